#pragma once
// Menu boxes with one hot key per item, and one-key questions.
//
// items holds n item texts of equal length L side by side (item i is
// characters (i − 1) × L + 1 … i × L); keys holds the hot keys, the k-th
// choosing item k (keys beyond n choose item numbers beyond n, which have
// no text: then no item is shown highlighted, also when such an item is the
// current one as the menu opens). The box's top left cell is
// (column, row); it spans columns column … column + L + 1 and rows
// row … row + n + 1, with title on the top frame line and a footer of
// arrows and " Return " on the bottom one.
//
// One highlight position is shared by all menus and kept between calls.
#include <cstdint>
#include <string_view>

// Draws the menu and waits until an item is chosen; the item number is
// returned and stored in choice (whose value on entry is highlighted first).
int16_t CHOOSE_FROM_MENU(std::string_view items, std::string_view keys, int16_t n, int16_t column, int16_t row,
                         bool& redraw, int16_t& choice, std::string_view title, char& key);
// One step of the same menu for a key the caller has read: draws the whole
// box first when redraw is set (and clears it). Cursor up "U" and down "D"
// move the highlight round the items, a hot key chooses its item, Return
// the highlighted one. Returns the item chosen, or 0.
int16_t MENU_STEP(std::string_view items, std::string_view keys, int16_t n, int16_t column, int16_t row,
                  bool& redraw, int16_t& choice, std::string_view title, char& key);
// Prints the prompt at the text cursor, then reads one key (upper-cased)
// into answer in an inverse input cell; the cursor goes to the next line.
void ASK_KEY(std::string_view prompt, char& answer);

// The shared highlight (tests set and read it).
extern int16_t MENU_HIGHLIGHT;
