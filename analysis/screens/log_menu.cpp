#include "analysis/screens/log_menu.h"

#include <algorithm>
#include <array>
#include <string>

#include "analysis/screens/output_report.h"
#include "datafiles/experiment_log.h"
#include "base/number_format.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "settings/settings.h"
#include "ui/form_editor.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

namespace {

constexpr std::string_view kItems =
    " Edit  log  F1  "
    " Print log  F2  "
    " Exit      ESC  ";
constexpr std::string_view kKeys = "12$";
constexpr int16_t kItemCount = 3;

// Lines of a printed page, the file name counting on the first.
constexpr int kLinesPerPage = 62;

constexpr char kReturn = 13;

void print_at(int16_t column, int16_t row, std::string_view text) {
  GOTO_CELL(column, row);
  PRINT_TEXT(text);
}

// An entry's number as three digits and the blank that ends its cell.
std::string entry_number(int entry) { return number_format::integer(entry, 3) + " "; }

bool is_empty(const LogEntry& entry) { return entry(1) == '\0' || entry.is_blank(); }

void show_box(std::string_view line) {
  const std::array<std::string_view, 1> lines{line};
  SHOW_TEXT_BOX(3, 6, 30, std::span<const std::string_view>(lines), 1);
}

}  // namespace

int16_t log_entries_to_print() {
  int16_t last = LOG_ENTRIES;
  while (last > 1 && is_empty(LOG(last))) --last;
  return last;
}

void LOG_MENU() {
  int16_t choice = 1;
  for (;;) {
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kItems, kKeys, kItemCount, 2, 2, redraw, choice, " Edit log ", key);
    if (choice == 1) {
      EDIT_LOG();
    } else if (choice == 2) {
      show_box(" WAIT ... Printing ");
      JobOutput job;
      const bool printed = PRINT_LOG(job);
      show_box(std::string(19, ' '));
      SHOW_OUTPUT_REPORT(printed ? job_report(PRINTER_DEVICE, job) : "Printer not available - log not printed");
    } else {
      return;
    }
  }
}

void EDIT_LOG() {
  CLEAR_CELLS(1, 22, 62, 25);
  FRAME_CELLS(1, 22, 62, 25);
  print_at(2, 22, " Edit Log ");
  print_at(2, 25, " ESC to return to menu ");
  LOG_ENTRY = std::clamp<int16_t>(LOG_ENTRY, 1, LOG_ENTRIES);
  for (;;) {
    if (LOG_ENTRY < LOG_ENTRIES) {
      print_at(2, 24, entry_number(LOG_ENTRY + 1) + LOG(LOG_ENTRY + 1).str());
    } else {
      // No entry follows the last: the row is blanked rather than left
      // showing the entry that followed the one edited before.
      print_at(2, 24, std::string(4 + LOG_ENTRY_LENGTH, ' '));
    }
    print_at(2, 23, entry_number(LOG_ENTRY));
    int16_t length = 0;
    char key = ' ';
    EDIT_LINE(LOG(LOG_ENTRY).span(), length, key);
    // The entry is left in normal video.
    print_at(6, 23, LOG(LOG_ENTRY).view());
    if (key == 'U') {
      LOG_ENTRY = std::max<int16_t>(static_cast<int16_t>(LOG_ENTRY - 1), 1);
    } else if (key == 'D' || key == kReturn) {
      LOG_ENTRY = std::min<int16_t>(static_cast<int16_t>(LOG_ENTRY + 1), LOG_ENTRIES);
    } else if (key == '$') {
      return;
    }
  }
}

bool PRINT_LOG(JobOutput& job) {
  job = JobOutput{};
  const int16_t last = log_entries_to_print();
  const int16_t handle = OPEN_WORKSTATION(PRINTER_DEVICE);
  if (handle <= 0) return false;
  vst_load_fonts(handle, 0);
  vst_font(handle, 1);
  int16_t char_width = 0, char_height = 0, cell_width = 0, cell_height = 0;
  vst_point(handle, 10, char_width, char_height, cell_width, cell_height);
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(handle);
  const int16_t cw = text.cell_width;
  const int16_t ch = text.cell_height;
  const auto x = static_cast<int16_t>(5 * cw);
  const auto top = static_cast<int16_t>(32767 - 5 * ch);
  int16_t y = top;
  int count = 0;
  auto line = [&](std::string_view characters) {
    v_gtext(handle, x, y, characters);
    y = static_cast<int16_t>(y - ch);
    // 62 lines fill a page whose cells are small enough; on a printer with
    // taller ones the page ends before a line would fall off its bottom.
    if (++count == kLinesPerPage || y < ch) {
      v_updwk(handle);
      v_clrwk(handle);
      count = 1;
      y = top;
    }
  };
  line(SETTINGS.FIL.view());
  for (int16_t entry = 1; entry <= last; ++entry) line(LOG(entry).view());
  if (count != 1) {
    v_updwk(handle);
    v_clrwk(handle);
  }
  job = finish_output_job(handle);
  return true;
}
