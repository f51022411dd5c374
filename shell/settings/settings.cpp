#include "shell/settings/settings.h"

#include <string>

#include "datafiles/primitives/file_primitives.h"
#include "datafiles/primitives/key_value_text.h"
#include "hardware/fatal_error.h"
#include "platform/dos/dos.h"
#include "datafiles/primitives/program_state.h"

SettingsRecord SETTINGS;
static const StateReset kResetSettings{[] { SETTINGS = SettingsRecord{}; }};

namespace {

using IniText = FixedText<512>;

std::string path_text(std::string_view path) {
  std::size_t end = path.find_first_of(std::string_view(" \0", 2));
  return std::string(path.substr(0, end));
}

[[noreturn]] void cannot_open(std::string_view path) {
  FATAL_ERROR("Cannot open or create the initialisation file " + path_text(path));
}

// Opens the file for reading and writing, creating it empty when it does
// not exist; created tells which. Stops the program when neither works.
int16_t open_or_create(std::string_view path, bool& created) {
  int16_t handle = 0;
  int16_t status = 0;
  created = false;
  OPEN_FILE(handle, status, path);
  if (status == dos::kFileNotFound) {
    CREATE_FILE(handle, status, path);
    created = status == 0;
  }
  if (status != 0) cannot_open(path);
  return handle;
}

}  // namespace

void READ_INI(std::string_view path) {
  bool created = false;
  int16_t handle = open_or_create(path, created);
  int16_t status = 0;
  if (created) {
    // The empty file is filled at exit; nothing to read now.
    CLOSE_FILE(handle, status);
    return;
  }
  IniText text;
  READ_BLOCKS(handle, status, text.span(), 1, 1);
  if (status == 0) {
    GET_INTEGER("IFC=", text.view(), SETTINGS.IFC);
    GET_INTEGER("PRK=", text.view(), SETTINGS.PRK);
    GET_TEXT("DIR=", text.view(), SETTINGS.DIR.span());
    GET_TEXT("FIL=", text.view(), SETTINGS.FIL.span());
    GET_LOGICAL("EX=", text.view(), SETTINGS.EX);
    GET_LOGICAL("DWL=", text.view(), SETTINGS.DWL);
    GET_LOGICAL("REP=", text.view(), SETTINGS.REP);
    GET_LOGICAL("TRG=", text.view(), SETTINGS.TRG);
  }
  CLOSE_FILE(handle, status);
}

void WRITE_INI(std::string_view path) {
  bool created = false;
  int16_t handle = open_or_create(path, created);
  IniText text;
  PUT_INTEGER(SETTINGS.PRK, "PRK=", text.span(), "(i4)");
  PUT_INTEGER(SETTINGS.IFC, "IFC=", text.span(), "(i4)");
  PUT_TEXT(SETTINGS.DIR.view(), "DIR=", text.span());
  PUT_TEXT(SETTINGS.FIL.view(), "FIL=", text.span());
  PUT_LOGICAL(SETTINGS.EX, "EX=", text.span());
  PUT_LOGICAL(SETTINGS.DWL, "DWL=", text.span());
  PUT_LOGICAL(SETTINGS.REP, "REP=", text.span());
  PUT_LOGICAL(SETTINGS.TRG, "TRG=", text.span());
  int16_t write_status = 0;
  int16_t close_status = 0;
  WRITE_BLOCKS(handle, write_status, text.span(), 1, 1);
  CLOSE_FILE(handle, close_status);
  if (write_status != 0 || close_status != 0)
    FATAL_ERROR("Cannot write the initialisation file " + path_text(path));
}
