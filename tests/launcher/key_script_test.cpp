// Key scripts: every token to the BIOS pair, typed text, WAIT and SNAP, and
// errors that name their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/launcher/key_script.h"

namespace {

using launcher::ScriptStep;
using Kind = launcher::ScriptStep::Kind;

// One script token and the two bytes it must turn into. Keys that type no character have ascii 0
// and are told apart by scan alone; TAB and SHIFT-TAB share scan 15 and differ only in ascii, 9
// against 0.
struct KeyCase {
  std::string token;
  uint8_t ascii, scan;
};

// Builds the parameter table: 24 entries written out, then 40 function keys computed from their
// modifier, 64 in all. The lower-case and mixed-case spellings near the end of the list must give
// the same pair as the upper-case ones, so matching may not depend on case.
std::vector<KeyCase> all_named_keys() {
  std::vector<KeyCase> cases = {
      {"ESC", 27, 1},        {"ENTER", 13, 28},     {"BKSP", 8, 14},      {"TAB", 9, 15},     {"SHIFT-TAB", 0, 15},
      {"UP", 0, 72},         {"DOWN", 0, 80},       {"LEFT", 0, 75},      {"RIGHT", 0, 77},   {"PGUP", 0, 73},
      {"PGDN", 0, 81},       {"HOME", 0, 71},       {"END", 0, 79},       {"INS", 0, 82},     {"DEL", 0, 83},
      {"CTRL-LEFT", 0, 115}, {"CTRL-RIGHT", 0, 116}, {"ALT-A", 0, 30},     {"ALT-Q", 0, 16},   {"ALT-Z", 0, 44},
      {"ALT-M", 0, 50},      {"esc", 27, 1},        {"Ctrl-Left", 0, 115}, {"f10", 0, 68}};
  // Ten function keys under one modifier have consecutive scan codes, so the code of F1 is enough
  // to derive the others.
  struct Family {
    const char* prefix;
    uint8_t first;
  };
  for (Family f : {Family{"", 59}, Family{"SHIFT-", 84}, Family{"CTRL-", 94}, Family{"ALT-", 104}}) {
    for (int n = 1; n <= 10; ++n) {
      // CTRL-F3, for example, gets 94 + 3 - 1 = 96. The largest sum is 104 + 10 - 1 = 113 for
      // ALT-F10, so the narrowing cast loses nothing.
      cases.push_back({std::string(f.prefix) + "F" + std::to_string(n), 0, static_cast<uint8_t>(f.first + n - 1)});
    }
  }
  return cases;
}

class NamedKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NamedKeys, GiveTheBiosPair) {
  launcher::ParsedScript parsed = launcher::parse_key_script(GetParam().token);
  // The two ASSERTs guard what follows: steps is empty after a parse error, and front() needs at
  // least one element.
  ASSERT_TRUE(parsed.steps) << parsed.error;
  ASSERT_EQ(parsed.steps->size(), 1u);
  const ScriptStep& step = parsed.steps->front();
  EXPECT_EQ(step.kind, Kind::key);
  EXPECT_EQ(step.key.ascii, GetParam().ascii);
  EXPECT_EQ(step.key.scan, GetParam().scan);
}

// GoogleTest accepts only letters, digits and underscores in a test name and wants each name once.
// Other characters therefore become underscores, and the index keeps names apart if two tokens
// come out alike: CTRL-LEFT becomes CTRL_LEFT_15.
INSTANTIATE_TEST_SUITE_P(Table, NamedKeys, ::testing::ValuesIn(all_named_keys()),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           for (char c : info.param.token) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });

// Once C++ has resolved its own escapes, the quoted text holds eight characters, one of them a
// single backslash, which the script takes as itself and not as an escape. Shifted and unshifted
// characters share a scan code: '1' and '!' both give 2.
TEST(KeyScript, TypedTextGivesOneKeyPerCharacterWithItsScanCode) {
  launcher::ParsedScript parsed = launcher::parse_key_script("\"aZ 1!\\.~\"");
  ASSERT_TRUE(parsed.steps) << parsed.error;
  std::vector<std::pair<int, int>> pairs;
  for (const ScriptStep& s : *parsed.steps) pairs.emplace_back(s.key.ascii, s.key.scan);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{
                       {'a', 30}, {'Z', 44}, {' ', 57}, {'1', 2}, {'!', 2}, {'\\', 43}, {'.', 52}, {'~', 41}}));
  // Every printable character has a key.
  for (char c = ' '; c <= '~'; ++c) EXPECT_TRUE(launcher::typed_key(c)) << c;
  EXPECT_FALSE(launcher::typed_key('\t'));
}

// The six steps are F6, WAIT 1.5, SNAP help_1, the typed q, WAIT 0 and SNAP Last. Comments give no
// step, and neither a CR before the line feed nor leading blanks disturb a token.
TEST(KeyScript, StepsKeepScriptOrderWithWaitsSnapsAndComments) {
  launcher::ParsedScript parsed = launcher::parse_key_script(
      "# main menu\n"
      "F6 WAIT 1.5\r\n"
      "SNAP help_1   # first page\n"
      "  \"q\"\n"
      "WAIT\n"
      "  0\n"
      "snap Last\n");
  ASSERT_TRUE(parsed.steps) << parsed.error;
  const std::vector<ScriptStep>& s = *parsed.steps;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].kind, Kind::key);
  EXPECT_EQ(s[0].line, 2);
  EXPECT_EQ(s[1].kind, Kind::wait);
  EXPECT_DOUBLE_EQ(s[1].wait_s, 1.5);
  EXPECT_EQ(s[2].kind, Kind::snap);
  EXPECT_EQ(s[2].snap_name, "help_1");
  EXPECT_EQ(s[2].line, 3);
  EXPECT_EQ(s[3].key.ascii, 'q');
  EXPECT_EQ(s[4].kind, Kind::wait);  // its number on the next line
  EXPECT_DOUBLE_EQ(s[4].wait_s, 0.0);
  EXPECT_EQ(s[5].snap_name, "Last");  // names keep their case
  // An empty script is valid: steps is present and holds nothing, whereas after an error steps
  // itself is absent.
  EXPECT_TRUE(launcher::parse_key_script("").steps->empty());
}

struct ErrorCase {
  const char* script;
  const char* error_start;
};

class KeyScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

// rfind with start position 0 can match only at the very beginning, so a result of 0 means that
// the message starts with the expected text. The rest of the message is free to change.
TEST_P(KeyScriptErrors, NameTheLine) {
  launcher::ParsedScript parsed = launcher::parse_key_script(GetParam().script);
  EXPECT_FALSE(parsed.steps);
  EXPECT_EQ(parsed.error.rfind(GetParam().error_start, 0), 0u) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(Table, KeyScriptErrors,
                         ::testing::Values(ErrorCase{"F1\nF2\nF11\n", "line 3: unknown token \"F11\""},
                                           ErrorCase{"F0", "line 1: unknown token"},
                                           ErrorCase{"ALT-1", "line 1: unknown token"},
                                           ErrorCase{"CTRL-A", "line 1: unknown token"},
                                           ErrorCase{"ENTER\n\"abc\n\"", "line 2: the quoted text has no closing"},
                                           ErrorCase{"\n\"tab\there\"", "line 2: no key types"},
                                           ErrorCase{"WAIT", "line 1: WAIT needs a number"},
                                           ErrorCase{"WAIT soon", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT -1", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT 2s", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT nan", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT 1e300", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT 0x1p3", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT infinity", "line 1: WAIT takes seconds"},
                                           ErrorCase{"WAIT 1.5.", "line 1: WAIT takes seconds"},
                                           ErrorCase{"F1\nWAIT\n\n x", "line 4: WAIT takes seconds"},
                                           ErrorCase{"SNAP", "line 1: SNAP needs a name"},
                                           ErrorCase{"SNAP \"main\"", "line 1: SNAP needs a name"},
                                           ErrorCase{"SNAP ../main", "line 1: a SNAP name"}));

}  // namespace
