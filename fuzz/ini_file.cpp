// Reading the initialisation file, and writing it back.
#include <cstdint>

#include "fuzz/drive.h"
#include "platform/platform.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive& drive = fuzz_drive();
  drive.put("GEMAPPS/GEMSYS/TYRVEN.INI", data, size);
  try {
    READ_INI(INI_PATH);
    WRITE_INI(INI_PATH);
  } catch (const platform::ProgramExit&) {
    // A fatal stop is an answer, not a fault.
  }
  return 0;
}
