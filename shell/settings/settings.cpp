/*
 * Loads and saves a handful of SETTINGS fields as key-and-value text in an initialisation file.
 * One table pairs each key with a pointer to its field; reading and writing both walk it and let
 * the pointer's type choose the matching GET_ or PUT_ routine. Either direction creates a missing
 * file, and the program stops when the file can be neither opened nor created.
 */
#include "shell/settings/settings.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "datafiles/primitives/file_primitives.h"
#include "datafiles/primitives/key_value_text.h"
#include "hardware/fatal_error.h"
#include "platform/dos/dos.h"
#include "datafiles/primitives/program_state.h"

SettingsRecord SETTINGS;
static const StateReset kResetSettings{[] { SETTINGS = SettingsRecord{}; }};

namespace {

using IniText = FixedText<512>;

using IniField = std::variant<int16_t*, bool*, std::span<char>>;

// The pointer type that field returns selects the conversion, so a new kind of value needs another
// IniField alternative and a handler in both visits.
struct IniLine {
  std::string_view key;
  IniField (*field)();
};

// The file's lines in the order written; the reader takes the same keys.
// A new value is one more line here.
const IniLine kIniLines[] = {
    {"PRK=", []() -> IniField { return &SETTINGS.PRK; }},
    {"IFC=", []() -> IniField { return &SETTINGS.IFC; }},
    {"DIR=", []() -> IniField { return SETTINGS.DIR.span(); }},
    {"FIL=", []() -> IniField { return SETTINGS.FIL.span(); }},
    {"EX=", []() -> IniField { return &SETTINGS.EX; }},
    {"DWL=", []() -> IniField { return &SETTINGS.DWL; }},
    {"REP=", []() -> IniField { return &SETTINGS.REP; }},
    {"TRG=", []() -> IniField { return &SETTINGS.TRG; }},
};

constexpr std::string_view kIntegerFormat = "(i4)";

// Merges several lambdas into one callable; std::visit picks the overload for the alternative
// held, and an alternative without one fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string path_text(std::string_view path) {
  // Cuts at the first blank or NUL, so "A.INI  " gives "A.INI"; with neither present the whole
  // path is kept. The explicit length 2 keeps the NUL in the search set.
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
  // Only a missing file is created; any other open error goes straight to the fatal check.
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
  // After a failed read the fields keep the values they had.
  if (status == 0) {
    const std::string_view t = text.view();
    for (const IniLine& line : kIniLines)
      std::visit(Overloaded{
                     [&](int16_t* v) { GET_INTEGER(line.key, t, *v); },
                     [&](bool* v) { GET_LOGICAL(line.key, t, *v); },
                     [&](std::span<char> v) { GET_TEXT(line.key, t, v); },
                 },
                 line.field());
  }
  CLOSE_FILE(handle, status);
}

void WRITE_INI(std::string_view path) {
  bool created = false;
  int16_t handle = open_or_create(path, created);
  // One block is written, so all the lines together must fit in these 512 characters.
  IniText text;
  const std::span<char> t = text.span();
  for (const IniLine& line : kIniLines)
    std::visit(Overloaded{
                   [&](int16_t* v) { PUT_INTEGER(*v, line.key, t, kIntegerFormat); },
                   [&](bool* v) { PUT_LOGICAL(*v, line.key, t); },
                   [&](std::span<char> v) { PUT_TEXT(std::string_view(v.data(), v.size()), line.key, t); },
               },
               line.field());
  // Two statuses, so that a successful close cannot hide a failed write.
  int16_t write_status = 0;
  int16_t close_status = 0;
  WRITE_BLOCKS(handle, write_status, text.span(), 1, 1);
  CLOSE_FILE(handle, close_status);
  if (write_status != 0 || close_status != 0)
    FATAL_ERROR("Cannot write the initialisation file " + path_text(path));
}
