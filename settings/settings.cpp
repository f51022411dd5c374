#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/file_primitives.h"
#include "base/key_value_text.h"
#include "base/overloaded.h"
#include "hardware/fatal_error.h"
#include "platform/dos/dos.h"
#include "base/program_state.h"

SettingsRecord SETTINGS;
static const StateReset kResetSettings{[] { SETTINGS = SettingsRecord{}; }};

namespace {

using IniText = FixedText<512>;

using IniField = std::variant<int16_t*, bool*, std::span<char>>;

struct IniLine {
  std::string_view key;
  IniField (*field)();
  // What a value read from the file is made into, if not taken as it is.
  void (*after_reading)() = nullptr;
};

// The file's lines in the order written; the reader takes the same keys.
// A new value is one more line here. Values out of range, as a hand-edited
// file may hold, are brought into range as they are read, so that they are
// never written back as asterisks.
const IniLine kIniLines[] = {
    // Any position but 1-4 means the blank position.
    {"PRK=", []() -> IniField { return &SETTINGS.PRK; },
     [] {
       if (SETTINGS.PRK < 1 || SETTINGS.PRK > 4) SETTINGS.PRK = 0;
     }},
    {"IFC=", []() -> IniField { return &SETTINGS.IFC; },
     [] { SETTINGS.IFC = std::clamp<int16_t>(SETTINGS.IFC, 1, 4); }},
    {"DIR=", []() -> IniField { return SETTINGS.DIR.span(); }, [] { end_with_backslash(SETTINGS.DIR.span()); }},
    {"FIL=", []() -> IniField { return SETTINGS.FIL.span(); }},
    {"EX=", []() -> IniField { return &SETTINGS.EX; }},
    {"DWL=", []() -> IniField { return &SETTINGS.DWL; }},
    {"REP=", []() -> IniField { return &SETTINGS.REP; }},
    {"TRG=", []() -> IniField { return &SETTINGS.TRG; }},
};

constexpr std::string_view kIntegerFormat = "(i4)";

std::string path_text(std::string_view path) {
  std::size_t end = path.find_first_of(std::string_view(" \0", 2));
  return std::string(path.substr(0, end));
}

[[noreturn]] void cannot_open(std::string_view path) {
  FATAL_ERROR("Cannot open or create the initialisation file " + path_text(path));
}

// The temporary file of the rewrite, beside the file.
FixedText<80> temporary_beside(std::string_view path) {
  FixedText<80> temporary;
  TEMPORARY_PATH_BESIDE(path, temporary.span());
  return temporary;
}

// Copies the bytes of the file beyond its first 512, if it has any, to the
// end of the temporary file; false when that fails.
bool copy_tail(std::string_view path, int16_t temporary) {
  int16_t handle = 0;
  int16_t status = 0;
  OPEN_FILE(handle, status, path);
  if (status == dos::kFileNotFound) return true;
  if (status != 0) return false;
  bool ok = true;
  SEEK_FILE(handle, status, 0, static_cast<int16_t>(sizeof(IniText)));
  ok = status == 0;
  std::array<char, 4096> chunk{};
  while (ok) {
    int16_t count = 0;
    READ_BYTES(handle, count, chunk, static_cast<int16_t>(chunk.size()), status);
    if (status != 0) ok = false;
    if (!ok || count == 0) break;
    int16_t written = 0;
    WRITE_BYTES(temporary, written, chunk, count, status);
    ok = status == 0 && written == count;
  }
  CLOSE_FILE(handle, status);
  return ok;
}

// What READ_INI refused of the file, for the start-up screen.
std::string g_ini_refusal;
const StateReset kResetIniRefusal{[] { g_ini_refusal.clear(); }};

}  // namespace

void READ_INI(std::string_view path) {
  g_ini_refusal.clear();
  const FixedText<80> temporary = temporary_beside(path);
  int16_t status = 0;
  // Left by a kill during the last rewrite: the file itself is whole.
  DELETE_FILE(status, temporary.view());
  int16_t handle = 0;
  OPEN_FILE(handle, status, path);
  if (status == dos::kFileNotFound) {
    // Written at exit; now only made sure that it can be. Nothing is left
    // behind, so a run that is killed leaves no empty file.
    CREATE_FILE(handle, status, temporary.view());
    if (status != 0) cannot_open(path);
    CLOSE_FILE(handle, status);
    DELETE_FILE(status, temporary.view());
    return;
  }
  if (status != 0) cannot_open(path);
  IniText text;
  READ_BLOCKS(handle, status, text.span(), 1, 1);
  const FixedText<30> folder_before = SETTINGS.DIR;
  if (status == 0) {
    const std::string_view t = text.view();
    for (const IniLine& line : kIniLines)
      std::visit(Overloaded{
                     [&](int16_t* v) { GET_INTEGER(line.key, t, *v); },
                     [&](bool* v) { GET_LOGICAL(line.key, t, *v); },
                     [&](std::span<char> v) { GET_TEXT(line.key, t, v); },
                 },
                 line.field());
    for (const IniLine& line : kIniLines)
      if (line.after_reading) line.after_reading();
    // A data folder that leaves no room for a file's name is refused, not
    // cut into another name later.
    if (!data_folder_fits(SETTINGS.DIR.view())) {
      g_ini_refusal =
          "DIR=" + data_folder_too_long(SETTINGS.DIR.view()) + " - " + std::string(folder_before.trimmed()) + " used";
      SETTINGS.DIR = folder_before;
    }
  }
  CLOSE_FILE(handle, status);
}

std::string_view ini_refusal() { return g_ini_refusal; }

void WRITE_INI(std::string_view path) {
  IniText text;
  const std::span<char> t = text.span();
  for (const IniLine& line : kIniLines)
    std::visit(Overloaded{
                   [&](int16_t* v) { PUT_INTEGER(*v, line.key, t, kIntegerFormat); },
                   [&](bool* v) { PUT_LOGICAL(*v, line.key, t); },
                   [&](std::span<char> v) { PUT_TEXT(std::string_view(v.data(), v.size()), line.key, t); },
               },
               line.field());
  // Written whole to the temporary file, then put in the file's place.
  const FixedText<80> temporary = temporary_beside(path);
  int16_t handle = 0;
  int16_t status = 0;
  CREATE_FILE(handle, status, temporary.view());
  if (status != 0) cannot_open(path);
  int16_t write_status = 0;
  WRITE_BLOCKS(handle, write_status, text.span(), 1, 1);
  bool ok = write_status == 0 && copy_tail(path, handle);
  int16_t commit_status = 0;
  if (ok) COMMIT_FILE(handle, commit_status);
  int16_t close_status = 0;
  CLOSE_FILE(handle, close_status);
  ok = ok && commit_status == 0 && close_status == 0;
  int16_t replace_status = 0;
  if (ok) REPLACE_FILE(replace_status, temporary.view(), path);
  if (!ok || replace_status != 0) {
    int16_t ignored = 0;
    DELETE_FILE(ignored, temporary.view());
    FATAL_ERROR("Cannot write the initialisation file " + path_text(path));
  }
}
