/*
 * Maps character cells to VDI coordinates and draws text, boxes and the cursor mark there. The y
 * axis runs upward, so row 25 lies at y = 0 and the text cursor marks the lower left corner of a
 * cell. Printing fills the cells first, draws the characters over them and then advances the
 * shared cursor. g_inverse mirrors the fill, colour and writing mode set on the workstation, and
 * helpers that change one of these temporarily consult it to put the right value back.
 */
#include "ui/text_grid.h"

#include <algorithm>
#include <array>

#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "base/program_state.h"

namespace {

// Interior styles and writing modes of the VDI.
constexpr int16_t kHollow = 0;
constexpr int16_t kSolid = 1;
constexpr int16_t kReplace = 1;
constexpr int16_t kTransparent = 2;

bool g_inverse = false;
const StateReset kResetInverse{[] { g_inverse = false; }};

// Cell arithmetic is done in 32 bits; a coordinate beyond the 16-bit range
// (the right edge of column 80 lies at 32800) is pinned to it.
int16_t coordinate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

int16_t screen() { return GRAPHICS_STATE.SCREEN_WK; }
int32_t cell_width() { return GRAPHICS_STATE.CELL_WIDTH; }
int32_t cell_height() { return GRAPHICS_STATE.CELL_HEIGHT; }

void fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::array<int16_t, 4> rect{coordinate(x1), coordinate(y1), coordinate(x2), coordinate(y2)};
  vr_recfl(screen(), rect);
}

// The cells first … first + count − 1 of the cursor's row, from the lower
// left corner to one pixel short of the right and top edges.
void fill_cells_at_cursor(int32_t count) {
  const int32_t x = GRAPHICS_STATE.TEXT_CURSOR.x;
  const int32_t y = GRAPHICS_STATE.TEXT_CURSOR.y;
  fill(x, y, x + count * cell_width() - GRAPHICS_STATE.PIXEL_X, y + cell_height() - GRAPHICS_STATE.PIXEL_Y);
}

void move_cursor_right(int32_t cells) {
  GRAPHICS_STATE.TEXT_CURSOR.x = coordinate(GRAPHICS_STATE.TEXT_CURSOR.x + cells * cell_width());
}

void draw_text_at_cursor(std::string_view text) {
  v_gtext(screen(), GRAPHICS_STATE.TEXT_CURSOR.x, GRAPHICS_STATE.TEXT_CURSOR.y, text);
}

int16_t mode_now() { return g_inverse ? kTransparent : kReplace; }

// The cell in the current fill style, replace mode; the character over it
// in transparent mode.
void redraw_cell(char character) {
  // The fill needs replace mode so that even a hollow cell wipes out the old character and cursor
  // mark; the character then needs transparent mode so that its background does not cover the
  // fill.
  vswr_mode(screen(), kReplace);
  fill_cells_at_cursor(1);
  vswr_mode(screen(), kTransparent);
  draw_text_at_cursor(std::string_view(&character, 1));
  vswr_mode(screen(), mode_now());
}

}  // namespace

void GOTO_CELL(int16_t column, int16_t row) {
  // With cells 410 wide, column 3 starts at x = 820.
  GRAPHICS_STATE.TEXT_CURSOR.x = coordinate((column - 1) * cell_width());
  GRAPHICS_STATE.TEXT_CURSOR.y = coordinate((25 - row) * cell_height());
}

void WHERE_CELL(int16_t& column, int16_t& row) {
  // A failed screen open can leave no cell size: count every position as
  // the first column (or row) rather than divide by zero.
  const int32_t w = cell_width();
  const int32_t h = cell_height();
  // Division drops the remainder, so a position anywhere inside a cell gives that cell. With width
  // 410, printing in column 80 leaves x pinned at 32767, which still reads as column 80.
  column = static_cast<int16_t>(w > 0 ? GRAPHICS_STATE.TEXT_CURSOR.x / w + 1 : 1);
  row = static_cast<int16_t>(h > 0 ? 25 - GRAPHICS_STATE.TEXT_CURSOR.y / h : 1);
}

void PRINT_TEXT(std::string_view text) {
  // Cut before anything is drawn, so that the cells filled, the characters drawn and the cursor's
  // advance all agree.
  text = text.substr(0, std::min<std::size_t>(text.size(), kMaxTextCharacters));
  // A count of 0 would give a rectangle whose right edge lies left of its left edge.
  if (text.empty()) return;
  const auto n = static_cast<int32_t>(text.size());
  fill_cells_at_cursor(n);
  draw_text_at_cursor(text);
  move_cursor_right(n);
}

void PRINT_INVERSE(std::string_view text) {
  INVERSE_ON();
  PRINT_TEXT(text);
  INVERSE_OFF();
}

void PRINT_CHAR(char character) {
  redraw_cell(character);
  move_cursor_right(1);
}

void ECHO_CHAR(char character) { redraw_cell(character); }

void SHOW_CURSOR() {
  const int32_t x = GRAPHICS_STATE.TEXT_CURSOR.x;
  const int16_t y = GRAPHICS_STATE.TEXT_CURSOR.y;
  std::array<int16_t, 4> line{coordinate(x), y, coordinate(x + cell_width() - GRAPHICS_STATE.PIXEL_X), y};
  vsl_color(screen(), COLOUR_WHITE);
  v_pline(screen(), 2, line);
  // Gives back the line colour of the current mode, which FRAME_CELLS relies on.
  vsl_color(screen(), g_inverse ? COLOUR_WHITE : COLOUR_BLACK);
}

void INVERSE_ON() {
  // The flag and the four workstation settings must change together, since redraw_cell,
  // SHOW_CURSOR and CLEAR_CELLS restore settings from the flag alone.
  g_inverse = true;
  vsf_interior(screen(), kSolid);
  vst_color(screen(), COLOUR_WHITE);
  vsl_color(screen(), COLOUR_WHITE);
  vswr_mode(screen(), kTransparent);
}

// Sets fixed normal values rather than those in force before INVERSE_ON: calls do not nest, and a
// caller printing in another text colour must set it again.
void INVERSE_OFF() {
  g_inverse = false;
  vsf_interior(screen(), kHollow);
  vst_color(screen(), COLOUR_BLACK);
  vsl_color(screen(), COLOUR_BLACK);
  vswr_mode(screen(), kReplace);
}

bool INVERSE_ACTIVE() { return g_inverse; }

void NEW_LINE() {
  GRAPHICS_STATE.TEXT_CURSOR.x = GRAPHICS_STATE.TEXT_WINDOW.left;
  // Down means a smaller y. On the bottom row only x changes, so further lines overprint that row;
  // nothing scrolls.
  if (GRAPHICS_STATE.TEXT_CURSOR.y > GRAPHICS_STATE.TEXT_WINDOW.bottom)
    GRAPHICS_STATE.TEXT_CURSOR.y = coordinate(GRAPHICS_STATE.TEXT_CURSOR.y - cell_height());
}

void CURSOR_LEFT() {
  const int32_t x = GRAPHICS_STATE.TEXT_CURSOR.x - cell_width();
  // A step that would leave the window is dropped whole, not shortened to the edge.
  if (x >= GRAPHICS_STATE.TEXT_WINDOW.left) GRAPHICS_STATE.TEXT_CURSOR.x = coordinate(x);
}

void CURSOR_RIGHT() {
  const int32_t x = GRAPHICS_STATE.TEXT_CURSOR.x + cell_width();
  if (x <= GRAPHICS_STATE.TEXT_WINDOW.right) GRAPHICS_STATE.TEXT_CURSOR.x = coordinate(x);
}

void CLEAR_CELLS(int16_t column1, int16_t row1, int16_t column2, int16_t row2) {
  const int32_t w = cell_width();
  const int32_t h = cell_height();
  const int32_t x1 = (column1 - 1) * w;
  // The lower edge comes from row2, the larger row number, because y grows upward.
  const int32_t y1 = (25 - row2) * h;
  const int32_t x2 = column2 * w - GRAPHICS_STATE.PIXEL_X;
  // The top row's cells reach the top edge of the screen.
  const int32_t y2 = row1 == 1 ? 32767 : (26 - row1) * h - GRAPHICS_STATE.PIXEL_Y;
  // Clearing must blank the cells even in inverse video. Solid fill would paint them, and hollow
  // fill in transparent mode would leave the old pixels, so both settings change.
  if (g_inverse) {
    vsf_interior(screen(), kHollow);
    vswr_mode(screen(), kReplace);
  }
  fill(x1, y1, x2, y2);
  // Restores the two settings as INVERSE_ON left them; the colours were not touched.
  if (g_inverse) {
    vsf_interior(screen(), kSolid);
    vswr_mode(screen(), kTransparent);
  }
}

void FRAME_CELLS(int16_t column1, int16_t row1, int16_t column2, int16_t row2) {
  const int32_t w = cell_width();
  const int32_t h = cell_height();
  const int16_t left = coordinate((column1 - 1) * w + w / 2);
  const int16_t right = coordinate((column2 - 1) * w + w / 2);
  const int16_t top = coordinate((25 - row1) * h + h / 2);
  const int16_t bottom = coordinate((25 - row2) * h + h / 2);
  // The fifth point repeats the first to close the frame.
  std::array<int16_t, 10> points{left, top, right, top, right, bottom, left, bottom, left, top};
  v_pline(screen(), 5, points);
}

void CLEAR_SCREEN() { v_clrwk(screen()); }

void SHOW_TEXT_BOX(int16_t column, int16_t row, int16_t width, std::span<const std::string_view> lines, int16_t n) {
  // The box is width + 1 columns wide: column 10 with width 20 frames columns 10 to 30, and text
  // fills at most 11 to 28, leaving a blank before the frame.
  const auto right = static_cast<int16_t>(column + width);
  const auto bottom = static_cast<int16_t>(row + n + 1);
  CLEAR_CELLS(column, row, right, bottom);
  FRAME_CELLS(column, row, right, bottom);
  // Without the floor of 0, a width below 2 would turn into a huge unsigned length and the text
  // would not be cut.
  const std::size_t room = static_cast<std::size_t>(std::max(width - 2, 0));
  // When n exceeds the lines supplied, the box keeps its full height and the remaining rows stay
  // blank.
  const int16_t shown = static_cast<int16_t>(std::min(static_cast<std::size_t>(std::max<int16_t>(n, 0)), lines.size()));
  for (int16_t i = 1; i <= shown; ++i) {
    std::string_view line = lines[static_cast<std::size_t>(i - 1)];
    GOTO_CELL(static_cast<int16_t>(column + 1), static_cast<int16_t>(row + i));
    PRINT_TEXT(line.substr(0, std::min(line.size(), room)));
  }
}
