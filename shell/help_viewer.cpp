#include "shell/help_viewer.h"

#include <algorithm>
#include <array>

#include "base/file_primitives.h"
#include "graphics/workstations.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

namespace {

constexpr int kLinesPerPage = 22;
// Characters collected for one line: 78 and the carriage return. A longer
// line stops the reading.
constexpr std::size_t kLineBuffer = 79;
constexpr char kLineFeed = 10;

// A blank, the down-arrow glyph, " Next Page ", the up-arrow glyph,
// " Previous page  ESC Exit help file ".
constexpr std::string_view kFooter{" \x02 Next Page \x01 Previous page  ESC Exit help file ", 49};

// Reads lines until the end of the file, a line too long for the buffer or
// max_lines lines; returns the number of lines.
int16_t read_lines(int16_t handle, std::span<char> lines, int16_t max_lines, std::size_t width) {
  int16_t n = 0;
  std::array<char, kLineBuffer> line{};
  while (n < max_lines) {
    std::size_t length = 0;
    for (;;) {
      char byte = 0;
      int16_t count = 0, status = 0;
      READ_BYTES(handle, count, std::span<char>(&byte, 1), 1, status);
      // The end of the file (or a read that fails) ends the text; a last
      // line without its line feed is not shown.
      if (status != 0 || count != 1) return n;
      if (byte == kLineFeed) break;
      if (length == kLineBuffer) return n;
      line[length++] = byte;
    }
    ++n;
    // The line without its last character (the carriage return).
    std::size_t keep = std::min(length > 0 ? length - 1 : 0, width);
    std::span<char> slot = lines.subspan(static_cast<std::size_t>(n - 1) * width, width);
    std::copy_n(line.begin(), keep, slot.begin());
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(keep), slot.end(), ' ');
  }
  return n;
}

}  // namespace

void HELP_VIEWER(std::string_view title, std::string_view file_name, std::span<char> lines, int16_t max_lines) {
  CLEAR_SCREEN();
  FRAME_CELLS(1, 1, 80, 25);
  GOTO_CELL(2, 1);
  PRINT_TEXT(title);
  GOTO_CELL(2, 25);
  PRINT_TEXT(kFooter);
  SET_TEXT_WINDOW(5, 3, 79, 24);

  int16_t handle = 0, status = 0;
  OPEN_FILE(handle, status, file_name);
  if (status != 0) {
    GOTO_CELL(5, 5);
    PRINT_TEXT(" Sorry can't find help file  ");
    NEW_LINE();
    char answer = 0;
    ASK_KEY("Press ESC to continue  ", answer);
    return;
  }
  GOTO_CELL(5, 5);
  PRINT_TEXT("...WAIT...");

  max_lines = std::max<int16_t>(max_lines, 0);
  const std::size_t width = max_lines > 0 ? lines.size() / static_cast<std::size_t>(max_lines) : 0;
  const int16_t n = read_lines(handle, lines, max_lines, width);
  int16_t close_status = 0;
  CLOSE_FILE(handle, close_status);

  int16_t first = 1;
  for (;;) {
    CLEAR_CELLS(2, 2, 79, 24);
    GOTO_CELL(5, 3);
    const int16_t last = std::min<int16_t>(static_cast<int16_t>(first + kLinesPerPage - 1), n);
    for (int16_t i = first; i <= last; ++i) {
      PRINT_TEXT(std::string_view(lines.data() + static_cast<std::size_t>(i - 1) * width, width));
      NEW_LINE();
    }
    char key = 0;
    WAIT_KEY(key);
    if (key == keys::kDown || key == keys::kPageDown) {
      if (first + kLinesPerPage <= n) first = static_cast<int16_t>(first + kLinesPerPage);
    } else if (key == keys::kUp || key == keys::kPageUp) {
      if (first - kLinesPerPage >= 1) first = static_cast<int16_t>(first - kLinesPerPage);
    } else if (key == keys::kEscape) {
      return;
    }
  }
}
