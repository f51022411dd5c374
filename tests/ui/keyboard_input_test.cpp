// The keyboard: every key of the PC keyboard as the BIOS gives it, through
// DOS and the real READ_KEY, into the program's one-character codes; the
// waiting read; delays.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_pc.h"
#include "ui/keyboard_input.h"

namespace {

using test_pc::key::ch;
using test_pc::key::extended;

// Each case pairs a keystroke, as character and scan code, with the code and escape flag READ_KEY
// must give for it. The parameterised tests push a stroke straight into the keyboard with the feed
// detached, while the waiting tests script a feed and measure elapsed time on the machine's own
// clock.
struct KeyCase {
  const char* name;
  pc::KeyStroke stroke;
  char code;
  bool escape;
};

// The TEST_F tests further down share this fixture but have no parameter, so they must not call
// GetParam().
class KeyCodes : public test_pc::ProgramPc, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodes, ReadKeyTranslates) {
  keyboard_.set_feed(nullptr);
  keyboard_.push(GetParam().stroke);
  char key = '?';
  // Starting from the opposite of the expected flag shows that READ_KEY really sets it.
  bool escape = !GetParam().escape;
  READ_KEY(key, escape);
  EXPECT_EQ(key, GetParam().code);
  EXPECT_EQ(escape, GetParam().escape);
  EXPECT_FALSE(keyboard_.has_key());  // the scan code byte was taken too
}

std::vector<KeyCase> key_table() {
  std::vector<KeyCase> t = {
      {"Escape", {27, 1}, keys::kEscape, true},
      {"Return", {13, 28}, keys::kReturn, false},
      {"Backspace", {8, 14}, keys::kBackspace, false},
      {"letter_a", {'a', 30}, 'a', false},
      {"letter_Q", {'Q', 16}, 'Q', false},
      {"digit_3", {'3', 4}, '3', false},
      {"blank", {' ', 57}, ' ', false},
      {"dollar_typed", {'$', 5}, '$', false},
      {"Home", extended(71), keys::kHome, true},
      {"End", extended(79), keys::kEnd, true},
      {"Up", extended(72), keys::kUp, true},
      {"Down", extended(80), keys::kDown, true},
      {"Left", extended(75), keys::kLeft, true},
      {"Right", extended(77), keys::kRight, true},
      {"PgUp", extended(73), keys::kPageUp, true},
      {"PgDn", extended(81), keys::kPageDown, true},
      {"Ins", extended(82), keys::kInsert, true},
      {"Del", extended(83), keys::kDelete, true},
      {"Ctrl_Left", extended(115), keys::kCtrlLeft, true},
      {"Ctrl_Right", extended(116), keys::kCtrlRight, true},
      {"Shift_Tab", extended(15), keys::kShiftTab, true},
      {"Num_Lock", extended(69), keys::kOtherExtended, true},
      {"Scroll_Lock", extended(70), keys::kOtherExtended, true},
      {"grey_minus", extended(74), keys::kOtherExtended, true},
      {"keypad_5", extended(76), keys::kOtherExtended, true},
      {"grey_plus", extended(78), keys::kOtherExtended, true},
      {"Ctrl_PrtSc", extended(114), keys::kOtherExtended, true},
      {"Ctrl_End", extended(117), keys::kOtherExtended, true},
      {"Ctrl_PgDn", extended(118), keys::kOtherExtended, true},
      {"Ctrl_Home", extended(119), keys::kOtherExtended, true},
      {"Alt_1", extended(120), keys::kOtherExtended, true},
      {"beyond_the_table", extended(121), keys::kOtherExtended, true},
      {"scan_255", extended(255), keys::kOtherExtended, true},
  };
  static const std::string names[4] = {"F", "Shift_F", "Ctrl_F", "Alt_F"};
  // A case holds only a char pointer, so the strings need static storage. A second call of
  // key_table would append here and could move the strings that earlier cases point to.
  static std::vector<std::string> keep;  // names outlive the cases
  for (int n = 1; n <= 10; ++n) {
    const char digit = keys::function_key(n);
    const pc::KeyStroke strokes[4] = {test_pc::key::F(n), test_pc::key::shift_F(n), test_pc::key::ctrl_F(n),
                                      test_pc::key::alt_F(n)};
    // For n = 3 the plain, Shift and Ctrl strokes all expect function_key(3); only Alt, m = 3,
    // expects kOtherExtended.
    for (int m = 0; m < 4; ++m) {
      keep.push_back(names[m] + std::to_string(n));
      t.push_back({nullptr, strokes[m], m == 3 ? keys::kOtherExtended : digit, true});
    }
  }
  // The pointers are taken only now because push_back may move the strings while keep grows. The
  // unnamed rows were added in the same order as the names, so k pairs them: the first gets "F1",
  // the next "Shift_F1".
  for (std::size_t i = 0, k = 0; i < t.size(); ++i)
    if (!t[i].name) t[i].name = keep[k++].c_str();
  return t;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyCodes, ::testing::ValuesIn(key_table()),
                         [](const auto& info) { return std::string(info.param.name); });

class NoKeyCodes : public test_pc::ProgramPc, public ::testing::WithParamInterface<pc::KeyStroke> {};

TEST_P(NoKeyCodes, GiveCharacterZeroAndLeaveEscape) {
  keyboard_.set_feed(nullptr);
  keyboard_.push(GetParam());
  for (bool escape_before : {false, true}) {
    // The first pass reads the stroke pushed above; the second needs a new one because READ_KEY
    // has taken it.
    if (!keyboard_.has_key()) keyboard_.push(GetParam());
    char key = '?';
    bool escape = escape_before;
    READ_KEY(key, escape);
    EXPECT_EQ(key, 0);
    // Both starting values are tried, since a flag that was merely set to a constant would pass
    // with one of them.
    EXPECT_EQ(escape, escape_before);
  }
}

// Alt-letters and other extended keys below F1 give no key.
INSTANTIATE_TEST_SUITE_P(Keys, NoKeyCodes,
                         ::testing::Values(test_pc::key::kAltA, extended(16), extended(50), extended(58), extended(1)));

TEST_F(KeyCodes, CharacterTwoFortyTwoIsIgnored) {
  // An ordinary character as far as escape goes, then dropped.
  keyboard_.set_feed(nullptr);
  keyboard_.push(pc::KeyStroke{242, 0});
  char key = '?';
  // Starts true so that the change to false is visible. This differs from the keys of NoKeyCodes,
  // which also give character zero but leave the flag alone.
  bool escape = true;
  READ_KEY(key, escape);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(escape);
}

TEST_F(KeyCodes, NoKeyWaitingGivesCharacterZero) {
  keyboard_.set_feed(nullptr);
  // Both start nonzero, so the poll has to clear them itself when no key is there.
  char ascii = 'x';
  int16_t scan = 9;
  POLL_KEYBOARD(ascii, scan);
  EXPECT_EQ(ascii, 0);
  EXPECT_EQ(scan, 0);
  char key = 'x';
  bool escape = true;
  READ_KEY(key, escape);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(escape);
}

TEST_F(KeyCodes, PollGivesTheScanCodeOfAnExtendedKey) {
  keyboard_.set_feed(nullptr);
  keyboard_.push(test_pc::key::F(7));
  char ascii = 'x';
  int16_t scan = 0;
  POLL_KEYBOARD(ascii, scan);
  EXPECT_EQ(ascii, 0);
  // The function keys' scan codes run on from 59 for F1, so F7 is 59 + 6 = 65.
  EXPECT_EQ(scan, 65);
}

class Waiting : public test_pc::ProgramPc {};

TEST_F(Waiting, WaitKeySkipsKeysWithoutACodeAndPollsEveryTwentiethSecond) {
  feed_.key(test_pc::key::kAltA);
  feed_.key(ch(2));
  feed_.idle(4);
  feed_.key(pc::KeyStroke{242, 0});
  feed_.key(test_pc::key::F(2));
  // Nothing of the feed is consumed before WAIT_KEY, so the difference covers exactly its polls.
  const int64_t start = machine_.clock().now_ns();
  char key = 0;
  bool escape = false;
  WAIT_KEY(key, escape);
  EXPECT_EQ(key, '2');
  EXPECT_TRUE(escape);
  // Seven empty answers (Alt-A, 2, four idle polls, 242), 0.05 s after each.
  const int64_t waited = machine_.clock().now_ns() - start;
  EXPECT_GE(waited, 7 * 50'000'000LL);
  // Seven waits make 0.35 s. Staying below 0.40 s shows that no eighth wait follows the key that
  // is accepted.
  EXPECT_LT(waited, 8 * 50'000'000LL);
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(Waiting, DelayLastsItsTime) {
  keyboard_.set_feed(nullptr);
  const int64_t start = machine_.clock().now_ns();
  DELAY(0.3f);
  const int64_t waited = machine_.clock().now_ns() - start;
  EXPECT_GE(waited, 300'000'000LL);
  EXPECT_LT(waited, 311'000'000LL);  // within the clock's 0.01 s
  DELAY(0.0f);
  DELAY(-1.0f);
  // start + waited is the moment the first delay ended, so this bounds the zero and negative
  // delays together: neither may wait for even one clock step.
  EXPECT_LT(machine_.clock().now_ns() - start - waited, 1'000'000LL);
}

class Midnight : public test_pc::ProgramPc {
 protected:
  // The clock starts 0.2 s before the day's 86,400 s are full, so a half-second delay ends 0.3 s
  // into the next day.
  Midnight() : ProgramPc(86'399'800'000'000LL) {}  // 23:59:59.80
};

TEST_F(Midnight, DelayAcrossMidnightEndsAfterItsTime) {
  const int64_t start = machine_.clock().now_ns();
  // The time of day falls from 86,399.8 to 0.3 during this call. The plain difference is
  // -86,399.5, and only with a day added does it give the 0.5 s that passed.
  DELAY(0.5f);
  const int64_t waited = machine_.clock().now_ns() - start;
  EXPECT_GE(waited, 490'000'000LL);  // the clock counts whole hundredths
  EXPECT_LT(waited, 520'000'000LL);
}

}  // namespace
