// Opening a data file: the header, the log, and the conversion of an older
// file; then the close, which writes header and log back.
#include <cstdint>

#include "datafiles/data_file.h"
#include "fuzz/drive.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive& drive = fuzz_drive();
  drive.put("FUZZ.TYV", data, size);
  try {
    int16_t status = -1;
    OPEN_DATA_FILE("C:\\FUZZ.TYV", status);
    if (status == 0) CLOSE_DATA_FILE(status);
  } catch (const platform::ProgramExit&) {
  }
  return 0;
}
