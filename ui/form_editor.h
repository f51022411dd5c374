#pragma once
// Forms: a framed box of rows, each a fixed label on the left and an
// editable value text on the right, all values edited in one go; and the
// conversions that take numbers and one-letter choices out of the values
// afterwards, reporting an error through the form's title.
//
// A form at (column, row) with n rows, labels of La characters and values
// of Lv characters spans columns column … column + La + Lv + 2 and rows
// row … row + n + 1; row i holds its label at (column + 1, row + i) and its
// value at (column + La + 1, row + i). The labels are one text of n labels
// side by side (label i is characters (i − 1) × La + 1 … i × La); the values
// are n texts of Lv characters, edited in place.
//
// Calling protocol of every form: start with a blank title; repeat { if the
// title is blank set it to the form's own title; FORM_EDIT; convert row by
// row with FORM_REAL, FORM_CHOICE and LEFT_ADJUST, stopping at the first
// conversion that leaves a non-blank title } until all rows convert. The
// form is then shown again with the error as its title, in inverse video.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"

// Edits text (at most its first 80 characters) in place at the text cursor,
// in inverse video. A first key that is one of ".-+9876543210" blanks the
// text first, so typing a number replaces the old value. Cursor left and
// right move, Backspace blanks the character to the left, other characters
// overwrite at the edit position. Return, Tab, Escape ("$"), cursor up and
// down, Ctrl-Left, Ctrl-Right and Shift-Tab end the edit; key is the code
// that ended it. length is the position of the last non-blank character
// (0 for a blank text).
void EDIT_LINE(std::span<char> text, int16_t& length, char& key);

// target = source from its first non-blank character on, cut or
// blank-padded to the target's length.
void LEFT_ADJUST(std::string_view source, std::span<char> target);

namespace form_editor {

void form_edit(std::string_view labels, std::span<const std::span<char>> values, int16_t n, int16_t column,
               int16_t row, std::string_view title);
float form_real(std::span<char> value, float minimum, float maximum, int16_t row, std::span<char> title);
char form_choice(std::span<char> value, std::string_view allowed, int16_t row, std::span<char> title);

template <std::size_t Lv, std::size_t E>
std::span<char> value_of(std::span<FixedText<Lv>, E> values, int16_t row) {
  if (row < 1 || static_cast<std::size_t>(row) > values.size()) throw std::out_of_range("form row");
  return values[static_cast<std::size_t>(row - 1)].span();
}

}  // namespace form_editor

// Draws the form and lets the user edit all values, starting in row 1.
// Cursor up and down change the row (not beyond the first and last);
// Return or Escape in any row ends the form. The edits are kept: Escape
// does not cancel. A title beginning with "ERR" or " ERR" is shown in
// inverse video.
template <std::size_t Lv, std::size_t E>
void FORM_EDIT(std::string_view labels, std::span<FixedText<Lv>, E> values, int16_t n, int16_t column, int16_t row,
               std::string_view title) {
  std::vector<std::span<char>> fields;
  for (FixedText<Lv>& value : values) fields.push_back(value.span());
  form_editor::form_edit(labels, fields, n, column, row, title);
}

// Value row as a real (its first 16 characters at most, blanks ignored, a
// blank value reads as 0), checked against the limits. On an error the
// title gets the message and the result is the limit broken (the minimum
// for a value that is no number); otherwise the title is blanked.
template <std::size_t Lv, std::size_t E>
float FORM_REAL(std::span<FixedText<Lv>, E> values, float minimum, float maximum, int16_t row,
                std::span<char> title) {
  return form_editor::form_real(form_editor::value_of(values, row), minimum, maximum, row, title);
}

// Upper-cases value row in place and returns the first of the allowed
// letters (in the order of allowed) found anywhere in it, blanking the
// title; none found: the title gets the message and the result is a blank.
template <std::size_t Lv, std::size_t E>
char FORM_CHOICE(std::span<FixedText<Lv>, E> values, std::string_view allowed, int16_t row,
                 std::span<char> title) {
  return form_editor::form_choice(form_editor::value_of(values, row), allowed, row, title);
}
