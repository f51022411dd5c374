/*
 * Edits fixed-length texts in place on the character screen and turns them into checked values.
 * form_edit draws the box and hands one row at a time to EDIT_LINE, whose ending key decides
 * whether to move to another row, stay or finish. The conversions run afterwards on the same texts
 * and report through the title, where blank means success, so a caller can show the form again
 * with the message. Callers of EDIT_LINE place the text cursor first, as the line is edited where
 * it stands.
 */
#include "ui/form_editor.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/number_format.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "ui/keyboard_input.h"
#include "ui/text_grid.h"
#include "ui/text_utilities.h"

namespace {
// The keys that leave the line to the form.
constexpr char kLineEndingKeys[] = {keys::kUp,       keys::kDown,   keys::kCtrlLeft, keys::kCtrlRight,
                                    keys::kShiftTab, keys::kEscape, 0};

constexpr char kTab = 9;
// Characters of a longer text beyond this are neither shown nor changed by EDIT_LINE.
constexpr std::size_t kMaxLine = 80;
// A value is read through a field of at most this many characters.
constexpr std::size_t kMaxNumberField = 16;
// The keys that start a new value instead of editing the old one.
constexpr std::string_view kNumberKeys = ".-+9876543210";
// " Edit with: ", the up, down, right and left arrow glyphs, " ESC to exit",
// in a field of 29 characters.
constexpr std::string_view kFooter{" Edit with: \x01\x02\x03\x04 ESC to exit ", 29};

int16_t cell(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void set_text(std::span<char> target, std::string_view text) {
  const std::size_t n = std::min(text.size(), target.size());
  std::copy_n(text.begin(), n, target.begin());
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), ' ');
}

std::string row_text(int16_t row) { return number_format::integer(row, 2); }

// The limits in the messages: 11 characters, 3 significant digits.
std::string limit_text(float limit) { return number_format::general(limit, 11, 3); }

}  // namespace

void EDIT_LINE(std::span<char> text, int16_t& length, char& key) {
  const std::size_t size = std::min(text.size(), kMaxLine);
  const auto L = static_cast<int16_t>(size);
  // The edit works on a copy that is written back at the end, whichever key ended it, so there is
  // no way to abandon the changes here.
  std::string copy(text.data(), size);

  int16_t column = 0;
  int16_t row = 0;
  WHERE_CELL(column, row);
  PRINT_INVERSE(copy);
  GOTO_CELL(column, row);
  INVERSE_ON();
  auto goto_position = [&](int16_t p) { GOTO_CELL(cell(column + p - 1), row); };
  auto at = [&copy](int16_t p) -> char& { return copy[static_cast<std::size_t>(p - 1)]; };

  // Positions run from 1 to L + 1. The last is reached by typing into position L; no cursor is
  // shown there and further characters are dropped.
  int16_t p = 1;
  bool first_key = true;
  for (;;) {
    if (p <= L) {
      goto_position(p);
      SHOW_CURSOR();
    }
    bool escape = false;
    WAIT_KEY(key, escape);
    // Typing a number replaces the old value, whatever key gave the digit.
    if (first_key && kNumberKeys.find(key) != std::string_view::npos) {
      // The key itself is not consumed here: with "12.50" in the field, a first 7 blanks it and is
      // then stored below as an ordinary character, leaving "7".
      copy.assign(size, ' ');
      GOTO_CELL(column, row);
      PRINT_TEXT(copy);
      p = 1;
    }
    // Cleared by a key of any kind, so moving the cursor first lets digits overwrite single
    // characters of the old value.
    first_key = false;
    if (p <= L) {
      goto_position(p);
      // Draws the character again at the edit position, which takes the cursor off before the
      // position changes.
      ECHO_CHAR(at(p));
    }
    // The flag tells control keys from characters with the same code: a "$" typed as text is
    // stored, while Escape, which has that code too, ends the edit.
    if (escape) {
      if (key == keys::kLeft) {
        p = std::max<int16_t>(static_cast<int16_t>(p - 1), 1);
      } else if (key == keys::kRight) {
        // Not beyond L, even from just past the end where typing the last
        // character left it; an empty text keeps p at 1.
        p = std::max<int16_t>(std::min<int16_t>(static_cast<int16_t>(p + 1), L), 1);
      } else if (std::string_view(kLineEndingKeys).find(key) != std::string_view::npos) {
        break;
      }
    } else if (key == keys::kBackspace) {
      // The characters to the right are not pulled in: in "ABC" at position 3, Backspace gives "A
      // C" and position 2. At position 1 it blanks the first character. The test below guards an
      // empty text, where position 1 does not exist.
      if (p > 1) --p;
      if (p <= L) {
        at(p) = ' ';
        goto_position(p);
        ECHO_CHAR(' ');
      }
    } else if (key == keys::kReturn || key == kTab) {
      break;
    } else if (p <= L) {
      at(p) = key;
      goto_position(p);
      ECHO_CHAR(key);
      ++p;
    }
  }

  const std::size_t last = copy.find_last_not_of(' ');
  length = static_cast<int16_t>(last == std::string::npos ? 0 : last + 1);
  std::copy(copy.begin(), copy.end(), text.begin());
  INVERSE_OFF();
}

void LEFT_ADJUST(std::string_view source, std::span<char> target) {
  const std::size_t first = source.find_first_not_of(' ');
  set_text(target, first == std::string_view::npos ? std::string_view() : source.substr(first));
}

namespace form_editor {

void form_edit(std::string_view labels, std::span<const std::span<char>> values, int16_t n, int16_t column,
               int16_t row, std::string_view title) {
  // Limits n to the values present, so that the row index stays valid; a negative n becomes 0.
  n = static_cast<int16_t>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max<int16_t>(n, 0)), 0,
                                                   values.size()));
  // The labels' length follows from the text: 60 characters for 3 rows make 20 each. For n = 0 the
  // division must not take place.
  const std::size_t label_length = n > 0 ? labels.size() / static_cast<std::size_t>(n) : 0;
  // The first value stands for all of them, so the values must be equally long for the frame to
  // fit.
  const std::size_t value_length = n > 0 ? values[0].size() : 0;
  const int16_t right = cell(column + static_cast<int32_t>(label_length + value_length) + 2);
  const int16_t bottom = cell(row + n + 1);
  const int16_t screen = GET_SCREEN_HANDLE();

  CLEAR_CELLS(column, row, right, bottom);
  FRAME_CELLS(column, row, right, bottom);

  vst_color(screen, COLOUR_BLUE);
  GOTO_CELL(cell(column + 1), row);
  const std::string_view shown =
      title.substr(0, std::min<std::size_t>(static_cast<std::size_t>(LAST_NONBLANK(title)) + 1, title.size()));
  if (shown.starts_with(" ERR") || shown.starts_with("ERR"))
    PRINT_INVERSE(shown);
  else
    PRINT_TEXT(shown);

  vst_color(screen, COLOUR_RED);
  GOTO_CELL(cell(column + 1), bottom);
  PRINT_TEXT(kFooter);

  // Set last and left so, since the rows and all later editing are drawn in this colour.
  vst_color(screen, COLOUR_BLACK);
  auto value_text = [&values](int16_t i) {
    const std::span<char> v = values[static_cast<std::size_t>(i - 1)];
    return std::string_view(v.data(), v.size());
  };
  for (int16_t i = 1; i <= n; ++i) {
    GOTO_CELL(cell(column + 1), cell(row + i));
    PRINT_TEXT(labels.substr(static_cast<std::size_t>(i - 1) * label_length, label_length));
    PRINT_TEXT(value_text(i));
  }
  // A form without rows is drawn but returns at once, as there is no value to edit.
  if (n < 1) return;

  int16_t i = 1;
  for (;;) {
    const int16_t value_column = cell(column + static_cast<int32_t>(label_length) + 1);
    GOTO_CELL(value_column, cell(row + i));
    int16_t length = 0;
    char key = 0;
    EDIT_LINE(values[static_cast<std::size_t>(i - 1)], length, key);
    GOTO_CELL(value_column, cell(row + i));
    // EDIT_LINE leaves the field in inverse video; printing it again shows the edited text in
    // normal video before the next row is taken.
    PRINT_TEXT(value_text(i));
    if (key == keys::kUp) {
      i = std::max<int16_t>(static_cast<int16_t>(i - 1), 1);
    } else if (key == keys::kDown) {
      i = std::min<int16_t>(static_cast<int16_t>(i + 1), n);
    } else if (key == keys::kEscape || key == keys::kReturn) {
      return;
    }
    // Tab, Shift-Tab, Ctrl-Left and Ctrl-Right edit the same row again.
  }
}

float form_real(std::span<char> value, float minimum, float maximum, int16_t row, std::span<char> title) {
  const std::string_view field(value.data(), std::min(value.size(), kMaxNumberField));
  const std::optional<float> number = number_format::read_real(field);
  // A text that cannot be read yields the minimum, so the result stays usable even if the caller
  // goes on.
  if (!number) {
    set_text(title, " ERROR! Row " + row_text(row) + " Not a number ");
    return minimum;
  }
  // Both limits belong to the range: with a maximum of 10, the value 10 passes and 10.5 gives the
  // message and 10.
  if (*number > maximum) {
    set_text(title, " ERROR! Row " + row_text(row) + " > Max." + limit_text(maximum));
    return maximum;
  }
  if (*number < minimum) {
    set_text(title, " ERROR! Row " + row_text(row) + " < Min." + limit_text(minimum));
    return minimum;
  }
  // The blank title is the sign of success, so an earlier message must be wiped here.
  set_text(title, "");
  return *number;
}

char form_choice(std::span<char> value, std::string_view allowed, int16_t row, std::span<char> title) {
  // The caller's text itself is changed, so the form shows capitals when drawn again. The allowed
  // letters must be capitals to be found.
  UPPER_CASE(value);
  const std::string_view text(value.data(), value.size());
  for (char letter : allowed) {
    // The blanks that pad a fixed-length text of letters choose nothing.
    if (letter == ' ') continue;
    // The order of allowed decides, not the position in the value: with "YN" allowed, "no" gives
    // N, but "ny" gives Y.
    if (text.find(letter) != std::string_view::npos) {
      set_text(title, "");
      return letter;
    }
  }
  set_text(title, "ERROR! Row " + row_text(row) + " must be " + std::string(allowed));
  // A blank cannot be mistaken for a choice, as the loop skips blanks in allowed.
  return ' ';
}

}  // namespace form_editor
