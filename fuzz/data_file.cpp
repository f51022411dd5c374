// Opening a data file: the header, the log, and the conversion of an older
// file; then the close, which writes header and log back. A file refused as
// no data file must come out byte for byte as it went in.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datafiles/data_file.h"
#include "fuzz/drive.h"
#include "platform/platform.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive& drive = fuzz_drive();
  drive.put("FUZZ.TYV", data, size);
  try {
    int16_t status = -1;
    OPEN_DATA_FILE("C:\\FUZZ.TYV", status);
    if (status == NOT_A_DATA_FILE &&
        drive.bytes("FUZZ.TYV") != std::string(reinterpret_cast<const char*>(data), size))
      std::abort();
    if (status == 0) CLOSE_DATA_FILE(status);
    // The start's fall-back to the data folder's DEFAULT.TYV, which makes a
    // new file where there is none: a file there that is no data file stays.
    drive.put("DEFAULT.TYV", data, size);
    SETTINGS.DIR = "C:\\";
    OPEN_OR_CREATE_DEFAULT_FILE(status);
    if (status == NOT_A_DATA_FILE &&
        drive.bytes("DEFAULT.TYV") != std::string(reinterpret_cast<const char*>(data), size))
      std::abort();
    if (status == 0) CLOSE_DATA_FILE(status);
  } catch (const platform::ProgramExit&) {
  }
  return 0;
}
