/*
 * Changes letters to capitals, finds where the text between outer blanks starts and ends, and
 * prints integers through the text grid.
 */
#include "ui/text_utilities.h"

#include <algorithm>

#include "base/number_format.h"
#include "ui/text_grid.h"

void UPPER_CASE(std::span<char> text) {
  for (char& c : text) UPPER_CASE(c);
}

void UPPER_CASE(char& character) {
  // Only "a" to "z" change; digits, key codes and accented characters pass through.
  if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
}

int16_t FIRST_NONBLANK(std::string_view text) {
  const std::size_t i = text.find_first_not_of(' ');
  // For "  ab" the offset 2 becomes position 3. An empty text gives 0, whereas LAST_NONBLANK gives
  // 1.
  const std::size_t position = i == std::string_view::npos ? text.size() : i + 1;
  return static_cast<int16_t>(std::min<std::size_t>(position, INT16_MAX));
}

int16_t LAST_NONBLANK(std::string_view text) {
  const std::size_t i = text.find_last_not_of(' ');
  if (i == std::string_view::npos) return 1;
  return static_cast<int16_t>(std::min<std::size_t>(i + 1, INT16_MAX));
}

void PRINT_INTEGER(int16_t n) { PRINT_TEXT(number_format::integer(n, 6)); }
