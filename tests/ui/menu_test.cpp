// Menu boxes: choosing by hot key, by cursor keys and Return, the shared
// highlight, what the box shows; one-key questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_pc.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

namespace {

using namespace test_pc::key;
using test_pc::VdiCall;

constexpr std::string_view kItems =
    "Playback    F1 "
    "Record      F2 "
    "Setup       F3 "
    "Files       F4 "
    "Exc. Filter F5 "
    "Help        F6 "
    "Exit         Q ";
constexpr std::string_view kKeys = "123456Q";

class Menu : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
  }
  int16_t choose(int16_t& choice, std::string_view items = kItems, std::string_view keys = kKeys, int16_t n = 7) {
    bool redraw = false;
    char key = 0;
    return CHOOSE_FROM_MENU(items, keys, n, 63, 1, redraw, choice, " Options ", key);
  }
  // The item texts drawn in inverse video, in order.
  std::vector<std::string> inverse_texts() const {
    std::vector<std::string> out;
    for (const VdiCall& t : screen_log_->texts())
      if (t.interior == 1 && t.text_colour == 0) out.push_back(t.text());
    return out;
  }
};

struct ChoiceCase {
  const char* name;
  std::vector<pc::KeyStroke> keys;
  int16_t item;
};

class MenuChoice : public Menu, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MenuChoice, ChoosesTheItem) {
  for (const pc::KeyStroke& k : GetParam().keys) feed_.key(k);
  int16_t choice = 1;
  EXPECT_EQ(choose(choice), GetParam().item);
  EXPECT_EQ(choice, GetParam().item);
  EXPECT_TRUE(feed_.used_up());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuChoice,
    ::testing::Values(ChoiceCase{"F3", {F(3)}, 3}, ChoiceCase{"Shift_F3", {shift_F(3)}, 3},
                      ChoiceCase{"Ctrl_F3", {ctrl_F(3)}, 3}, ChoiceCase{"digit_3", {ch('3')}, 3},
                      ChoiceCase{"F6", {F(6)}, 6}, ChoiceCase{"q", {ch('q')}, 7}, ChoiceCase{"Q", {ch('Q')}, 7},
                      ChoiceCase{"PgDn", {kPgDn}, 7}, ChoiceCase{"Return", {kReturn}, 1},
                      ChoiceCase{"Down_Down_Return", {kDown, kDown, kReturn}, 3},
                      ChoiceCase{"Up_wraps_to_the_last", {kUp, kReturn}, 7},
                      ChoiceCase{"Down_wraps_to_the_first", {kUp, kDown, kReturn}, 1},
                      ChoiceCase{"Escape_does_nothing", {kEsc, ch('x'), alt_F(1), F(7), F(2)}, 2},
                      ChoiceCase{"lower_u_d_do_not_move", {ch('d'), ch('u'), kReturn}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, DrawsTheBoxWithTitleItemsAndFooter) {
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 1, 9), " Options ");
    EXPECT_EQ(grid_text(64, 2, 15), "Playback    F1 ");
    EXPECT_EQ(grid_text(64, 8, 15), "Exit         Q ");
    EXPECT_EQ(grid_text(64, 9, 11), " ^v Return ");  // the arrow glyphs as the snapshot writes them
    // Items in blue, the footer in red, the highlighted item inverse.
    std::vector<VdiCall> texts = screen_log_->texts();
    EXPECT_EQ(texts.front().text_colour, 4);
    for (const VdiCall& t : texts) {
      if (t.text().find("Return") != std::string::npos) {
        EXPECT_EQ(t.text_colour, 2);
      }
    }
    EXPECT_EQ(inverse_texts(), (std::vector<std::string>{"Setup       F3 "}));
  });
  feed_.key(ch('1'));
  int16_t choice = 3;
  choose(choice);
  // Frame: columns 63 … 79 (item length 15 + 2), rows 1 … 9.
  std::vector<VdiCall> frames = screen_log_->with_opcode(6);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].ptsin[2], 78 * 410 + 205);
  EXPECT_EQ(frames[0].ptsin[5], 16 * 1311 + 655);
}

TEST_F(Menu, HighlightMovesAndTheOldOneLosesItsInverse) {
  feed_.key(kDown);
  feed_.check([&] {
    EXPECT_EQ(inverse_texts(), (std::vector<std::string>{"Playback    F1 ", "Record      F2 "}));
    // Before the new highlight, the old one was printed again plainly.
    std::vector<VdiCall> texts = screen_log_->texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2].text(), "Playback    F1 ");
    EXPECT_EQ(texts[texts.size() - 2].interior, 0);
    EXPECT_EQ(texts[texts.size() - 2].text_colour, 4);
  });
  feed_.key(kReturn);
  int16_t choice = 1;
  EXPECT_EQ(choose(choice), 2);
}

TEST_F(Menu, TheSameMenuAgainHighlightsTheCallersChoice) {
  feed_.key(F(5));
  int16_t choice = 1;
  EXPECT_EQ(choose(choice), 5);
  screen_log_->clear();
  feed_.check([&] { EXPECT_EQ(inverse_texts(), (std::vector<std::string>{"Exc. Filter F5 "})); });
  feed_.key(kReturn);
  EXPECT_EQ(choose(choice), 5);
}

TEST_F(Menu, ChoiceOutsideTheItemsIsClamped) {
  feed_.key(kReturn);
  int16_t choice = 0;  // as at program start
  EXPECT_EQ(choose(choice), 1);
  feed_.key(kReturn);
  choice = 99;
  EXPECT_EQ(choose(choice), 7);
}

TEST_F(Menu, TypedLowerUChoosesTheItemWhoseKeyIsU) {
  constexpr std::string_view items = "one  two  up   ";
  feed_.key(ch('u'));
  int16_t choice = 1;
  EXPECT_EQ(choose(choice, items, "12U", 3), 3);
  // The cursor key "U" moves the highlight instead.
  feed_.key(kUp);
  feed_.key(kReturn);
  choice = 1;
  EXPECT_EQ(choose(choice, items, "12U", 3), 3);
}

TEST_F(Menu, HotKeyBeyondTheItemsChoosesItsNumberAndHighlightsNothing) {
  // Six items, eight keys: the hardware configuration menu's layout.
  const std::string items(6 * 5, '.');
  constexpr std::string_view keys = "12345689";
  feed_.check([&] { screen_log_->clear(); });
  feed_.key(ch('9'));
  int16_t choice = 2;
  EXPECT_EQ(choose(choice, items, keys, 6), 8);
  EXPECT_EQ(MENU_HIGHLIGHT, 8);
  // Only the previous highlight was printed again; no item text past the
  // six was read or drawn in inverse video.
  EXPECT_TRUE(inverse_texts().empty());
  for (const VdiCall& t : screen_log_->texts()) EXPECT_EQ(t.text(), ".....");

  // The next step keeps the unlisted item: still nothing highlighted, and
  // Return chooses it again.
  bool redraw = false;
  char key = ' ';
  screen_log_->clear();
  EXPECT_EQ(MENU_STEP(items, keys, 6, 2, 2, redraw, choice, " Hardware ", key), 0);
  EXPECT_EQ(MENU_HIGHLIGHT, 8);
  EXPECT_TRUE(inverse_texts().empty());
  key = 13;
  EXPECT_EQ(MENU_STEP(items, keys, 6, 2, 2, redraw, choice, " Hardware ", key), 8);
}

TEST_F(Menu, AnUnlistedCurrentItemHighlightsNothingAndTheCursorKeysEnterTheList) {
  const std::string items(6 * 5, '.');
  constexpr std::string_view keys = "12345689";
  for (const auto& [k, expected] : {std::pair{kReturn, 7}, std::pair{kUp, 6}, std::pair{kDown, 1}}) {
    screen_log_->clear();
    feed_.check([&] { EXPECT_TRUE(inverse_texts().empty()); });
    feed_.key(k);
    if (k.scan != kReturn.scan) feed_.key(kReturn);
    int16_t choice = 7;
    EXPECT_EQ(choose(choice, items, keys, 6), expected);
  }
  // A current item that no key gives is clamped into the list.
  feed_.key(kReturn);
  int16_t choice = 9;
  EXPECT_EQ(choose(choice, items, keys, 6), 6);
}

TEST_F(Menu, StepWithoutAHotKeyReturnsZeroAndDrawsOnlyWhenAsked) {
  bool redraw = true;
  int16_t choice = 2;
  char key = 0;
  EXPECT_EQ(MENU_STEP(kItems, kKeys, 7, 63, 1, redraw, choice, " Options ", key), 0);
  EXPECT_FALSE(redraw);
  EXPECT_EQ(MENU_HIGHLIGHT, 2);
  screen_log_->clear();
  key = 'D';
  EXPECT_EQ(MENU_STEP(kItems, kKeys, 7, 63, 1, redraw, choice, " Options ", key), 0);
  EXPECT_EQ(MENU_HIGHLIGHT, 3);
  EXPECT_TRUE(screen_log_->with_opcode(6).empty());  // no frame: the box stays
  key = '4';
  EXPECT_EQ(MENU_STEP(kItems, kKeys, 7, 63, 1, redraw, choice, " Options ", key), 4);
}

TEST_F(Menu, HighlightIsSharedBetweenMenus) {
  feed_.key(kDown);
  feed_.key(kReturn);
  int16_t choice = 4;
  EXPECT_EQ(choose(choice), 5);
  // A step of another menu without redraw starts from the shared highlight.
  bool redraw = false;
  char key = 13;
  int16_t other = 1;
  EXPECT_EQ(MENU_STEP("aaabbbcccdddeeefff", "123456", 6, 2, 2, redraw, other, "", key), 5);
}

// --- one-key questions --------------------------------------------------------

TEST_F(Menu, AskKeyUpperCasesAndEchoes) {
  GOTO_CELL(2, 23);
  feed_.check([&] {
    // The input cell: inverse, with the cursor mark in colour 0.
    std::vector<VdiCall> lines = screen_log_->with_opcode(6);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().line_colour, 0);
    EXPECT_EQ(lines.back().ptsin[0], 37 * 410);
  });
  feed_.key(ch('y'));
  char answer = 0;
  ASK_KEY(" Exit Program! Are you sure (Y/N) ? ", answer);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(grid_text(2, 23, 37), " Exit Program! Are you sure (Y/N) ? Y");
  EXPECT_EQ(screen_log_->texts().back().text(), "Y");
  EXPECT_EQ(screen_log_->texts().back().text_colour, 0);  // drawn in the inverse cell
  EXPECT_FALSE(INVERSE_ACTIVE());
  int16_t c = 0, r = 0;
  WHERE_CELL(c, r);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 24);
}

TEST_F(Menu, AskKeyWaitsPastKeysWithoutACode) {
  GOTO_CELL(1, 10);
  feed_.key(kAltA);
  feed_.key(F(1));
  char answer = 0;
  ASK_KEY("? ", answer);
  EXPECT_EQ(answer, '1');
}

}  // namespace
