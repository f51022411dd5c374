/*
 * Runs boxed menus as a loop of key steps, and asks one-key questions. CHOOSE_FROM_MENU feeds each
 * key from WAIT_KEY to MENU_STEP, which takes the inverse video off the old item, moves
 * MENU_HIGHLIGHT, looks for a choice and paints the new item. The first step must have redraw set,
 * since later steps repaint only the items that change.
 */
#include "ui/menu.h"

#include <algorithm>

#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "ui/keyboard_input.h"
#include "ui/text_grid.h"
#include "ui/text_utilities.h"
#include "base/program_state.h"

int16_t MENU_HIGHLIGHT = 1;
static const StateReset kResetMenu{[] { MENU_HIGHLIGHT = 1; }};

namespace {

// A blank, the up- and down-arrow glyphs, " Return ".
constexpr std::string_view kFooter{" \x01\x02 Return ", 11};

struct MenuBox {
  std::string_view items;
  int16_t n;
  int16_t column;
  int16_t row;
  std::size_t item_length;

  bool has_item(int16_t i) const { return i >= 1 && i <= n; }
  // Needs an i that has_item accepts: with length 10, item 2 starts at offset 10, but i = 0 would
  // wrap to a huge offset.
  std::string_view item(int16_t i) const {
    return items.substr(static_cast<std::size_t>(i - 1) * item_length, item_length);
  }
  // Item i on its line of the box. Only items 1 … n have a text.
  void print_item(int16_t i, bool inverse) const {
    if (!has_item(i)) return;
    GOTO_CELL(static_cast<int16_t>(column + 1), static_cast<int16_t>(row + i));
    if (inverse)
      PRINT_INVERSE(item(i));
    else
      PRINT_TEXT(item(i));
  }
};

int16_t clamped(int16_t highlight, int16_t n) { return n < 1 ? int16_t{1} : std::clamp<int16_t>(highlight, 1, n); }

}  // namespace

int16_t MENU_STEP(std::string_view items, std::string_view keys, int16_t n, int16_t column, int16_t row,
                  bool& redraw, int16_t& choice, std::string_view title, char& key) {
  const MenuBox box{items, n, column, row, n > 0 ? items.size() / static_cast<std::size_t>(n) : 0};
  const int16_t screen = GET_SCREEN_HANDLE();

  // An item beyond the list that a hot key chooses (an item without a
  // text) stays the highlighted one, shown as no item: Return keeps it.
  auto unlisted = [&](int16_t item) { return item > n && static_cast<std::size_t>(item) <= keys.size(); };
  // The highlight may be left over from a longer menu, so it is brought into this one's range
  // before it is used.
  if (!unlisted(MENU_HIGHLIGHT)) MENU_HIGHLIGHT = clamped(MENU_HIGHLIGHT, n);
  if (redraw) {
    const auto right = static_cast<int16_t>(column + static_cast<int>(box.item_length) + 1);
    const auto bottom = static_cast<int16_t>(row + n + 1);
    CLEAR_CELLS(column, row, right, bottom);
    FRAME_CELLS(column, row, right, bottom);
    vst_color(screen, COLOUR_BLUE);
    for (int16_t i = 1; i <= n; ++i) box.print_item(i, false);
    GOTO_CELL(static_cast<int16_t>(column + 1), row);
    PRINT_TEXT(title);
    vst_color(screen, COLOUR_RED);
    GOTO_CELL(static_cast<int16_t>(column + 1), bottom);
    PRINT_TEXT(kFooter);
    redraw = false;
    // A choice of 0, meaning nothing chosen yet, starts on item 1.
    MENU_HIGHLIGHT = unlisted(choice) ? choice : clamped(choice, n);
  } else {
    // Takes the inverse video off the highlighted item.
    vst_color(screen, COLOUR_BLUE);
    box.print_item(MENU_HIGHLIGHT, false);
  }
  vst_color(screen, COLOUR_BLACK);

  // Before upper-casing: a typed "u" or "d" does not move the highlight.
  if (key == keys::kUp) {
    // Wraps from item 1 to n. From an unlisted item, up goes to n and down to 1.
    MENU_HIGHLIGHT = MENU_HIGHLIGHT - 1 < 1 || MENU_HIGHLIGHT > n ? n : static_cast<int16_t>(MENU_HIGHLIGHT - 1);
  } else if (key == keys::kDown) {
    MENU_HIGHLIGHT = MENU_HIGHLIGHT + 1 > n ? int16_t{1} : static_cast<int16_t>(MENU_HIGHLIGHT + 1);
  }
  UPPER_CASE(key);

  int16_t result = 0;
  // The key is upper-cased by now, so keys must hold capitals. The arrow codes are looked up too:
  // a "U" or "D" in keys makes that arrow choose its item.
  const std::size_t k = keys.find(key);
  if (k != std::string_view::npos) {
    MENU_HIGHLIGHT = static_cast<int16_t>(k + 1);
    result = MENU_HIGHLIGHT;
  } else if (key == keys::kReturn) {
    result = MENU_HIGHLIGHT;
  }

  box.print_item(MENU_HIGHLIGHT, true);
  return result;
}

int16_t CHOOSE_FROM_MENU(std::string_view items, std::string_view keys, int16_t n, int16_t column, int16_t row,
                         bool& redraw, int16_t& choice, std::string_view title, char& key) {
  redraw = true;
  // A blank is neither an arrow nor Return, so the first step just draws, provided keys contains
  // no blank.
  key = ' ';
  for (;;) {
    const int16_t result = MENU_STEP(items, keys, n, column, row, redraw, choice, title, key);
    // Storing 0 here does not lose the starting highlight: choice is read only while redraw is
    // set, which the first step clears.
    choice = result;
    if (result != 0) return result;
    WAIT_KEY(key);
  }
}

void ASK_KEY(std::string_view prompt, char& answer) {
  PRINT_TEXT(prompt);
  INVERSE_ON();
  // Paints the solid input cell, then steps back so that the mark and the answer land on it. The
  // echo must come before INVERSE_OFF, or the cell would lose its inverse look.
  PRINT_CHAR(' ');
  CURSOR_LEFT();
  SHOW_CURSOR();
  WAIT_KEY(answer);
  UPPER_CASE(answer);
  ECHO_CHAR(answer);
  INVERSE_OFF();
  NEW_LINE();
}
