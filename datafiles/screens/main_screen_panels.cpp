#include "datafiles/screens/main_screen_panels.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "datafiles/data_file.h"
#include "base/number_format.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "platform/dos/dos.h"
#include "hardware/hardware_code.h"
#include "settings/settings.h"
#include "ui/text_grid.h"

namespace {

void print_at(int16_t column, int16_t row, std::string_view text) {
  GOTO_CELL(column, row);
  PRINT_TEXT(text);
}

// The integer part of a real as a W-digit field; a value that no 32-bit
// integer holds (or NaN) is too wide for any field of the screen, so it
// shows as asterisks.
std::string integer_part(float value, int width) {
  if (!(std::fabs(value) < 2.0e9f)) return std::string(static_cast<std::size_t>(width), '*');
  return number_format::integer(static_cast<int32_t>(value), width);
}

}  // namespace

void DRAW_TITLE_PANEL() {
  const int16_t screen = GET_SCREEN_HANDLE();
  CLEAR_CELLS(1, 1, 62, 21);
  FRAME_CELLS(1, 1, 62, 21);
  int16_t char_width = 0, char_height = 0, cell_width = 0, cell_height = 0;
  vst_point(screen, 36, char_width, char_height, cell_width, cell_height);
  vst_color(screen, COLOUR_BLUE);
  print_at(10, 7, "T y r v e n");
  vst_color(screen, COLOUR_BLACK);
  print_at(10, 10, "Cell");
  print_at(10, 13, "Fluorescence");
  print_at(10, 16, "Analyser V5.2b");
  SET_TEXT_HEIGHT(screen, 1000);
}

void BUILD_STATUS_LINES(StatusLines& lines) {
  const std::string_view failure = data_file_failure();
  std::string line1;
  if (SETTINGS.FILE_HANDLE == 0) {
    line1 = "No data file open";
    if (!failure.empty()) line1 += " - " + std::string(failure);
  } else {
    line1 = "File: ";
    line1 += SETTINGS.FIL.trimmed();
    if (failure.empty()) {
      line1 += " (";
      line1 += number_format::integer(SETTINGS.MAX / 2, 6);
      line1 += "Kb)";
    } else {
      line1 += " NOT SAVED - " + std::string(failure);
    }
  }
  lines(1).assign(line1);

  std::string line2(chosen_kind().status_text);
  line2 += number_format::fixed(SETTINGS.DT * 1000.0f, 6, 1);
  line2 += "ms Pre-scale=";
  line2 += integer_part(SETTINGS.YS(1), 3);
  lines(2).assign(line2);
}

void DRAW_STATUS_PANEL(const StatusLines& lines) {
  CLEAR_CELLS(1, 22, 62, 25);
  FRAME_CELLS(1, 22, 62, 25);
  print_at(3, 23, lines(1).view());
  print_at(3, 24, lines(2).view());
}

void DRAW_DISC_PANEL() {
  FRAME_CELLS(63, 19, 79, 25);
  print_at(64, 20, "Disc space");

  uint16_t sectors_per_cluster = 0, free_clusters = 0, bytes_per_sector = 0, total_clusters = 0;
  // An invalid drive reports nothing: no free space shown.
  if (!dos::free_space(0, sectors_per_cluster, free_clusters, bytes_per_sector, total_clusters)) free_clusters = 0;
  const float free_kb = static_cast<float>(free_clusters) * static_cast<float>(sectors_per_cluster) *
                        static_cast<float>(bytes_per_sector) / 1024.0f;
  FixedText<14> disc(number_format::fixed(free_kb, 8, 0) + "Kb");
  print_at(64, 21, disc.view());

  print_at(64, 22, "Free RAM");
  FixedText<14> memory(number_format::integer(dos::largest_free_block() / 64, 7) + "Kb");
  print_at(64, 23, memory.view());

  const int16_t code = HARDWARE_CODE();
  std::string board = hardware_mode::has_photon_counter(code) ? "Q417 + " : "";
  board += hardware_mode::uses_labpc_card(code) ? "KX-33" : "KX-31";
  // A field as wide as the others, so a shorter name blanks a longer one
  // left from an earlier configuration.
  FixedText<14> hardware(board);
  print_at(64, 24, hardware.view());
}
