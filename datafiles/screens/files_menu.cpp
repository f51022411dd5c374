#include "datafiles/screens/files_menu.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "base/dos_path_rules.h"
#include "base/file_primitives.h"
#include "graphics/workstations.h"
#include "platform/dos/dos.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "ui/file_dialogs.h"
#include "ui/form_editor.h"
#include "ui/menu.h"
#include "ui/text_grid.h"
#include "base/program_state.h"

FileName FILES_WORKING_PATH;

namespace {

constexpr std::string_view kItems =
    " Load  File F1 "
    " New   File F2 "
    " Del.  File F3 "
    " Change Dir F4 "
    " Exit      ESC ";
constexpr std::string_view kKeys = "1234$";
constexpr int16_t kItemCount = 5;

constexpr int16_t kListRows = 10;
constexpr int16_t kListRoom = 500;

DirectoryName g_result;
// The selector's list.
std::array<DirectoryName, kListRoom> g_list;

// The status panel's message after the last action; blank for none.
FixedText<54> g_message;

const StateReset kResetFilesMenu{[] {
  FILES_WORKING_PATH = FileName{};
  g_result = DirectoryName{};
  g_list.fill(DirectoryName{});
  g_message = FixedText<54>{};
}};

void print_at(int16_t column, int16_t row, std::string_view text) {
  GOTO_CELL(column, row);
  PRINT_TEXT(text);
}

void draw_screen() {
  CLEAR_SCREEN();
  DRAW_TITLE_PANEL();
  DRAW_DISC_PANEL();
  CLEAR_CELLS(1, 22, 62, 25);
  FRAME_CELLS(1, 22, 62, 25);
  if (!g_message.is_blank()) print_at(3, 23, g_message.view());
}

bool choose_file(std::string_view heading) {
  print_at(3, 5, heading);
  JOIN_PATH(SETTINGS.DIR.view(), "*.tyv", FILES_WORKING_PATH.span());
  FILE_SELECTOR(FILES_WORKING_PATH.view(), 0, g_result, 3, 6, kListRows, g_list, kListRoom);
  if (g_result.is_blank()) return false;
  JOIN_PATH(SETTINGS.DIR.view(), g_result.view(), FILES_WORKING_PATH.span());
  return true;
}

void load_file() {
  if (!choose_file(" Load .TYV data file  ")) return;
  int16_t status = 0;
  OPEN_DATA_FILE(FILES_WORKING_PATH.view(), status);
  // The file that was current has been closed whatever the outcome.
  if (status != 0) g_message.assign(files_failure_message("Load", status, true));
}

void new_file() {
  if (FILES_WORKING_PATH.is_blank()) FILES_WORKING_PATH = SETTINGS.DIR;
  bool cancelled = false;
  FILE_NAME_PROMPT(3, 5, FILES_WORKING_PATH.span(), ".TYV", "NEW", " New file name ", cancelled);
  if (cancelled) return;
  if (const std::string invalid = INVALID_DOS_NAME(FILES_WORKING_PATH.view()); !invalid.empty()) {
    g_message.assign(" No valid DOS name: " + invalid + " ");
    return;
  }
  int16_t status = 0;
  NEW_DATA_FILE(FILES_WORKING_PATH.view(), status);
  if (status != 0) g_message.assign(files_failure_message("New", status, true));
}

void delete_file() {
  if (!choose_file(" Delete .TYV data file  ")) return;
  // The main loop rewrites the header of the open file through its handle:
  // deleting it would lose the recording and leave writes to a deleted file.
  if (SETTINGS.FILE_HANDLE != 0 && same_file_path(FILES_WORKING_PATH.view(), SETTINGS.FIL.view())) {
    g_message = " Not deleted: the file is open ";
    return;
  }
  int16_t status = 0;
  DELETE_FILE(status, FILES_WORKING_PATH.view());
  if (status != 0) g_message.assign(files_failure_message("Delete", status, false));
}

void change_directory() {
  FixedText<33> title(" Change default disc & directory ");
  const FileName before = SETTINGS.DIR;
  FORM_EDIT(" ", std::span<FileName>(&SETTINGS.DIR, 1), 1, 3, 5, title.view());
  end_with_backslash(SETTINGS.DIR.span());
  // The names built in it (DEFAULT.TYV, the file chosen) must fit FIL
  // whole: a longer folder is refused rather than cut into another name.
  if (!data_folder_fits(SETTINGS.DIR.view())) {
    g_message.assign(
        " Not changed: " + data_folder_too_long(SETTINGS.DIR.view()).substr(SETTINGS.DIR.trimmed().size() + 1) + " ");
    SETTINGS.DIR = before;
  }
}

// The path as DOS takes it, in one spelling: drive, then the components.
std::string normal_path(std::string_view path) {
  std::string s(path.substr(0, path.find(' ')));
  if (const std::size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  for (char& ch : s) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ch == '/') ch = '\\';
  }
  char drive = static_cast<char>('A' + dos::current_drive());
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    drive = s[0];
    s.erase(0, 2);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('\\', start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out{drive, ':'};
  for (std::string& part : parts) {
    // DOS drops the point of a name without an extension ("CELL." is CELL).
    if (part.size() > 1 && part.back() == '.') part.pop_back();
    out += '\\';
    out += part;
  }
  return out;
}

}  // namespace

bool same_file_path(std::string_view a, std::string_view b) { return normal_path(a) == normal_path(b); }

std::string files_failure_message(std::string_view action, int16_t status, bool file_closed) {
  // Appended piece by piece: " " + a temporary trips GCC 12's -Wrestrict.
  std::string message = " ";
  message.append(action);
  message += " failed: ";
  message += describe_file_status(status);
  message += file_closed ? " - no file open " : " ";
  return message;
}

void FILES_MENU() {
  SET_TEXT_WINDOW(1, 1, 80, 25);
  g_message.clear();
  int16_t choice = 0;
  for (;;) {
    draw_screen();
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kItems, kKeys, kItemCount, 63, 1, redraw, choice, " Files Menu ", key);
    // A message tells of the last action only.
    if (!g_message.is_blank()) {
      g_message.clear();
      CLEAR_CELLS(2, 23, 61, 23);
    }
    switch (choice) {
      case 1: load_file(); break;
      case 2: new_file(); break;
      case 3: delete_file(); break;
      case 4: change_directory(); break;
      default:
        CLEAR_SCREEN();
        return;
    }
  }
}
