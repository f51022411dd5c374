// The line editor and the form editor on the screen, driven key by key:
// replacing a value by typing a number, editing at the cursor, the keys that
// end an edit, moving between rows, and what the form shows.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/one_based.h"
#include "tests/support/program_pc.h"
#include "ui/form_editor.h"
#include "ui/text_grid.h"

namespace {

using namespace test_pc::key;
using test_pc::VdiCall;

// A keystroke is a character and a scan code. Cursor and other extended keys have character 0 and
// are told apart by the scan code alone.
const pc::KeyStroke kLeft{0, 75};
const pc::KeyStroke kRight{0, 77};
const pc::KeyStroke kBackspace{8, 14};
const pc::KeyStroke kTab{9, 15};
// Has the same scan code as Tab; the character 0 in place of 9 is the whole difference.
const pc::KeyStroke kShiftTab{0, 15};
const pc::KeyStroke kCtrlLeft{0, 115};
const pc::KeyStroke kCtrlRight{0, 116};
const pc::KeyStroke kDel{0, 83};
const pc::KeyStroke kHome{0, 71};

class Screen : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
  }
  void keys(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
  }
  // The texts drawn in inverse video, in order.
  std::vector<std::string> inverse_texts() const {
    // Inverse video is recognised by a filled interior (1) with text in colour 0. Normal text has
    // interior 0, as the Escape test of the form checks.
    std::vector<std::string> out;
    for (const VdiCall& t : screen_log_->texts())
      if (t.interior == 1 && t.text_colour == 0) out.push_back(t.text());
    return out;
  }
};

// --- EDIT_LINE ---------------------------------------------------------------

struct EditCase {
  const char* name;
  const char* before;
  std::vector<pc::KeyStroke> keys;
  const char* after;  // 5 characters
  // The code EDIT_LINE returns for the key that ended the edit: 13 for Return, 9 for Tab, '$' for
  // Esc, and letters for the extended keys, such as 'U' for up and 'B' for Ctrl-left.
  char key;
  // Position of the last non-blank character, counted from 1, and 0 for a blank text. Blanks in
  // between count, so "x cde" has length 5.
  int16_t length;
};

class EditLine : public Screen, public ::testing::WithParamInterface<EditCase> {};

// Runs one edit of a five-character field at column 10, row 5. The text returned and the text on
// the grid are compared with the same expectation, so an edit that changes just one of them fails.
TEST_P(EditLine, EditsTheText) {
  const EditCase& c = GetParam();
  FixedText<5> text = c.before;
  keys(c.keys);
  GOTO_CELL(10, 5);
  // Length and key start with values that no case expects, so a result left unset is noticed.
  int16_t length = -1;
  char key = 0;
  EDIT_LINE(text.span(), length, key);
  EXPECT_EQ(text.str(), c.after);
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(grid_text(10, 5, 5), c.after);
  EXPECT_TRUE(feed_.used_up());
  EXPECT_FALSE(INVERSE_ACTIVE());
}

// The first key decides how the edit goes on. A 5 typed first on "4.000" blanks the field and
// gives "5    ", but after cursor-right it overwrites the point and gives "45000". A letter typed
// first overwrites without blanking. Backspace steps left and blanks what it lands on: after x and
// y the cursor is at position 3, so "xycde" becomes "x cde".
INSTANTIATE_TEST_SUITE_P(
    Keys, EditLine,
    ::testing::Values(
        EditCase{"digit_first_replaces", "4.000", {ch('5'), kReturn}, "5    ", 13, 1},
        EditCase{"right_then_digit_edits", "4.000", {kRight, ch('5'), kReturn}, "45000", 13, 5},
        EditCase{"point_first_replaces", "4.000", {ch('.'), ch('5'), kReturn}, ".5   ", 13, 2},
        EditCase{"minus_first_replaces", "4.000", {ch('-'), ch('2'), kReturn}, "-2   ", 13, 2},
        // whatever key gives the digit: F5 blanks the value and is ignored
        EditCase{"function_key_first_blanks", "4.000", {F(5), kReturn}, "     ", 13, 0},
        EditCase{"del_first_blanks", "4.000", {kDel, ch('7'), kReturn}, "7    ", 13, 1},
        EditCase{"letter_first_overwrites", "4.000", {ch('a'), ch('b'), kReturn}, "ab000", 13, 5},
        EditCase{"digit_later_overwrites", "abcde", {ch('x'), ch('9'), kReturn}, "x9cde", 13, 5},
        EditCase{"backspace_at_first_blanks_and_stays", "4.000", {kBackspace, ch('7'), kReturn}, "7.000", 13, 5},
        EditCase{"backspace_blanks_to_the_left", "abcde", {ch('x'), ch('y'), kBackspace, kReturn}, "x cde", 13, 5},
        EditCase{"left_stops_at_the_start", "abcde", {kLeft, kLeft, ch('z'), kReturn}, "zbcde", 13, 5},
        EditCase{"right_stops_at_the_end", "abcde", {kRight, kRight, kRight, kRight, kRight, kRight, ch('z'), kReturn},
                 "abcdz", 13, 5},
        // typing the last character leaves p past the end; cursor-right
        // brings it back to the last character, which the next key replaces
        EditCase{"right_after_typing_the_last_returns_to_it", "abcde",
                 {kRight, kRight, kRight, kRight, ch('x'), kRight, ch('y'), kReturn}, "abcdy", 13, 5},
        EditCase{"typing_beyond_the_end_is_ignored", "ab   ",
                 {ch('v'), ch('w'), ch('x'), ch('y'), ch('z'), ch('!'), ch('?'), kReturn}, "vwxyz", 13, 5},
        EditCase{"typed_dollar_and_letters_are_characters", "ab   ", {ch('U'), ch('$'), ch('L'), kReturn},
                 "U$L  ", 13, 3},
        EditCase{"blank_text", "abc  ", {ch(' '), ch(' '), ch(' '), kReturn}, "     ", 13, 0},
        EditCase{"escape_ends", "abc  ", {ch('x'), kEsc}, "xbc  ", '$', 3},
        EditCase{"up_ends", "abc  ", {kUp}, "abc  ", 'U', 3}, EditCase{"down_ends", "abc  ", {kDown}, "abc  ", 'D', 3},
        EditCase{"tab_ends", "abc  ", {kTab}, "abc  ", 9, 3},
        EditCase{"shift_tab_ends", "abc  ", {kShiftTab}, "abc  ", 'T', 3},
        EditCase{"ctrl_left_ends", "abc  ", {kCtrlLeft}, "abc  ", 'B', 3},
        EditCase{"ctrl_right_ends", "abc  ", {kCtrlRight}, "abc  ", 'F', 3},
        EditCase{"other_extended_keys_are_ignored", "abc  ", {kPgDn, kPgUp, F(1), kHome, kReturn}, "abc  ", 13, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Screen, EditLineShowsTheTextInInverseVideoAndBlanksItForANumber) {
  FixedText<5> text = "4.000";
  feed_.check([&] {
    EXPECT_EQ(grid_text(10, 5, 5), "4.000");
    EXPECT_EQ(inverse_texts(), std::vector<std::string>{"4.000"});
    // Empties the log so that the next check sees just what the digit caused to be drawn.
    screen_log_->clear();
  });
  feed_.key(ch('5'));
  feed_.check([&] {
    EXPECT_EQ(grid_text(10, 5, 5), "5    ");
    // The blank field, then the digit, in inverse video.
    EXPECT_EQ(inverse_texts(), (std::vector<std::string>{"     ", " ", "5"}));
  });
  feed_.key(kReturn);
  GOTO_CELL(10, 5);
  int16_t length = 0;
  char key = 0;
  EDIT_LINE(text.span(), length, key);
  EXPECT_EQ(text.str(), "5    ");
}

TEST_F(Screen, EditLineKeepsCharactersBeyondEighty) {
  FixedText<90> text;
  // Puts a character behind the first 80 positions. It must survive the edit, and the expected
  // length of 1 shows that it is not counted either.
  text(85) = 'k';
  keys({ch('a'), kReturn});
  GOTO_CELL(1, 5);
  int16_t length = 0;
  char key = 0;
  EDIT_LINE(text.span(), length, key);
  EXPECT_EQ(text(1), 'a');
  EXPECT_EQ(text(85), 'k');
  EXPECT_EQ(length, 1);
}

TEST_F(Screen, EditLineOfAnEmptyTextTakesNoCharacter) {
  // The span passed below has length 0 but points at this real character. A write to the first
  // position in spite of the length would change the 'k' and be seen.
  std::vector<char> storage = {'k'};
  // Moves in both directions around a typed letter, so that the cursor limits are tried where no
  // valid position exists.
  keys({kRight, ch('a'), kLeft, kRight, kReturn});
  GOTO_CELL(10, 5);
  int16_t length = -1;
  char key = 0;
  EDIT_LINE(std::span<char>(storage.data(), 0), length, key);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(key, 13);
  EXPECT_EQ(storage[0], 'k');
  EXPECT_EQ(grid_text(9, 5, 2), "  ");  // nothing drawn left of the field or in it
  EXPECT_TRUE(feed_.used_up());
}

// --- FORM_EDIT ---------------------------------------------------------------

constexpr std::string_view kLabels =
    "Trigger   "
    "Interval  "
    "Duration  ";
using Values = OneBased<FixedText<8>, 3>;

class Form : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    values_(1) = "N";
    values_(2) = "0.0500";
    values_(3) = "200.0";
  }
  void edit(std::string_view title = " Recording ") { FORM_EDIT(kLabels, values_.all(), 3, 5, 4, title); }
  Values values_;
};

TEST_F(Form, DrawsTitleLabelsValuesAndFooter) {
  feed_.check([&] {
    // Frame: columns 5 … 5 + 10 + 8 + 2 = 25, rows 4 … 8.
    EXPECT_EQ(grid_text(6, 4, 12), " Recording  ");
    EXPECT_EQ(grid_text(6, 5, 18), "Trigger   N       ");
    EXPECT_EQ(grid_text(6, 6, 18), "Interval  0.0500  ");
    EXPECT_EQ(grid_text(6, 7, 18), "Duration  200.0   ");
    EXPECT_EQ(grid_text(6, 8, 29), " Edit with: ^v>< ESC to exit ");
    const std::vector<VdiCall> texts = screen_log_->texts();
    // Gives the colour of the first drawing of exactly this text, or -1 if it was never drawn, so
    // a missing text fails the comparison and cannot pass as some colour.
    auto colour_of = [&](const std::string& text) {
      for (const VdiCall& t : texts)
        if (t.text() == text) return t.text_colour;
      return int16_t{-1};
    };
    EXPECT_EQ(colour_of(" Recording "), 4);
    // The arrows are drawn as the characters 1 to 4, while the grid check above reads them back as
    // ^v><. The log has to be searched for the raw characters.
    EXPECT_EQ(colour_of(std::string(" Edit with: \x01\x02\x03\x04 ESC to exit ")), 2);
    EXPECT_EQ(colour_of("Interval  "), 1);
    EXPECT_TRUE(inverse_texts() == std::vector<std::string>{"N       "});  // the first row is being edited
  });
  feed_.key(kReturn);
  edit();
}

TEST_F(Form, CursorKeysMoveBetweenRowsAndStopAtTheEnds) {
  // Up in row 1 stays in row 1; Down twice to row 3, once more stays there.
  keys({kUp, ch('1'), kDown, kDown, kDown, ch('7'), kUp, ch('9'), kReturn});
  // The 9 is typed after one Up from row 3, so it must land in row 2. The three distinct digits
  // show which row received which key.
  edit();
  EXPECT_EQ(values_(1).str(), "1       ");
  EXPECT_EQ(values_(2).str(), "9       ");
  EXPECT_EQ(values_(3).str(), "7       ");
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(Form, TabAndShiftTabEditTheSameRowAgain) {
  // In row 2 the 1 replaces "0.0500". Tab starts a new edit there, so the 2 replaces the 1. After
  // Shift-Tab, Right steps behind the 2 and the 3 is added, giving "23". Ctrl-left and Ctrl-right
  // again end an edit without leaving the row or changing its text.
  keys({kDown, ch('1'), kTab, ch('2'), kShiftTab, kRight, ch('3'), kCtrlLeft, kCtrlRight, kReturn});
  edit();
  EXPECT_EQ(values_(2).str(), "23      ");  // each new edit begins at the first character
  EXPECT_EQ(values_(1).str(), "N       ");
}

TEST_F(Form, EscapeKeepsTheEditsAndTheValuesAreShownNormally) {
  keys({ch('7'), kEsc});
  edit();
  EXPECT_EQ(values_(1).str(), "7       ");
  // Column 16 is the first value column: the frame at 5, one column for the border and ten for the
  // label.
  EXPECT_EQ(grid_text(16, 5, 8), "7       ");
  // The last drawing of the value is in normal video.
  const std::vector<VdiCall> texts = screen_log_->texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text(), "7       ");
  EXPECT_EQ(texts.back().interior, 0);
}

TEST_F(Form, ErrorTitleIsShownInInverseVideoCutAfterItsLastCharacter) {
  FixedText<40> title = " ERROR! Row  2 > Max.   10.0    ";
  feed_.check([&] {
    const std::vector<std::string> inverse = inverse_texts();
    ASSERT_FALSE(inverse.empty());
    EXPECT_EQ(inverse.front(), " ERROR! Row  2 > Max.   10.0 ");  // last non-blank + 1
  });
  feed_.key(kReturn);
  // Passes the full 40 characters with the trailing blanks, so it is the form that has to cut the
  // title.
  edit(title.view());
}

TEST_F(Form, TitleWithoutLeadingBlankErrorIsInverseToo) {
  FixedText<30> title = "ERROR! Row  1 must be YN";
  // This title has no blank in front, and one is still shown after its last character.
  feed_.check([&] { EXPECT_EQ(inverse_texts().front(), "ERROR! Row  1 must be YN "); });
  feed_.key(kReturn);
  edit(title.view());
}

// The calling protocol: a value of letters in a real row comes back as the
// form's title in inverse video, and the form is done once it converts.
TEST_F(Form, CallingProtocolShowsTheFormAgainWithTheError) {
  char trigger = 0;
  float interval = 0, duration = 0;
  FixedText<40> title;
  int passes = 0;
  // Keys of the first pass. The letters overwrite the start of "200.0" and leave "abc.0", which is
  // no number. Up then leads to row 2, where the 1 replaces "0.0500". The check queued next
  // therefore runs at the first key of the second pass.
  keys({kDown, kDown, ch('a'), ch('b'), ch('c'), kUp, ch('1'), kReturn});
  feed_.check([&] {
    EXPECT_EQ(grid_text(6, 4, 28), " ERROR! Row  3 Not a number ");
    EXPECT_EQ(inverse_texts().front(), " ERROR! Row  3 Not a number ");
  });
  // Second pass: the 5, typed first in row 3, replaces the whole of "abc.0".
  keys({kDown, kDown, ch('5'), kReturn});
  do {
    // The title carries the error from one pass to the next. It is filled in here just when blank,
    // so an error message survives until FORM_EDIT has shown it.
    if (title.is_blank()) title = " Recording ";
    FORM_EDIT(kLabels, values_.all(), 3, 5, 4, title.view());
    ++passes;
    // Without this, the first inverse text found in the second pass would still be one from the
    // first.
    screen_log_->clear();
    trigger = FORM_CHOICE(values_.all(), "YN", 1, title.span());
    // In a do-while loop, continue jumps to the condition. That is true while the title holds an
    // error, so the form opens again and the later rows are not converted.
    if (!title.is_blank()) continue;
    interval = FORM_REAL(values_.all(), 0.001f, 1.0f, 2, title.span());
    if (!title.is_blank()) continue;
    duration = FORM_REAL(values_.all(), 1.0f, 10000.0f, 3, title.span());
  } while (!title.is_blank());
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(trigger, 'N');
  // The accepted 1.0 equals the upper limit given to FORM_REAL, so the limit itself is allowed.
  EXPECT_FLOAT_EQ(interval, 1.0f);
  EXPECT_FLOAT_EQ(duration, 5.0f);
  EXPECT_TRUE(feed_.used_up());
}

}  // namespace
