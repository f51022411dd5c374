// The text grid on the screen: cursor arithmetic, text output and what it
// clears, inverse video, the text window, frames and boxes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics/workstations.h"
#include "tests/support/program_pc.h"
#include "ui/text_grid.h"
#include "ui/text_utilities.h"

namespace {

using test_pc::VdiCall;

// Every test here checks two records of the same drawing: the characters left in the grid, read
// with grid_text and grid_row, and the VDI calls in screen_log_ with the attributes in force at
// each call. A wrong colour or edge shows in the second even when the characters are right.
class TextGrid : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
  }
  std::pair<int16_t, int16_t> where() {
    int16_t c = 0, r = 0;
    WHERE_CELL(c, r);
    return {c, r};
  }
  // Size of one pixel in screen coordinates. Expected fills and the cursor mark subtract it from
  // the next cell's edge, since the far edge belongs to the neighbouring cell.
  int16_t px() const { return GRAPHICS_STATE.PIXEL_X; }
  int16_t py() const { return GRAPHICS_STATE.PIXEL_Y; }
  // Opcode 114 is the VDI filled rectangle. The list is taken anew at each call, so it reflects
  // whatever the log holds at that moment.
  std::vector<VdiCall> fills() const { return screen_log_->with_opcode(114); }
};

TEST_F(TextGrid, CellsAndCursorPositions) {
  struct Case {
    int16_t column, row;
    int16_t x, y;
  };
  // A cell is 410 wide and 1311 high, with y counted from the bottom: x = (column - 1) * 410 and y
  // = (25 - row) * 1311. Row 19 therefore gives 6 * 1311 = 7866, and row 25 gives 0.
  for (Case c : {Case{1, 1, 0, 24 * 1311}, Case{80, 25, 79 * 410, 0}, Case{63, 19, 62 * 410, 6 * 1311},
                 Case{2, 23, 410, 2 * 1311}}) {
    GOTO_CELL(c.column, c.row);
    EXPECT_EQ(GRAPHICS_STATE.TEXT_CURSOR.x, c.x);
    EXPECT_EQ(GRAPHICS_STATE.TEXT_CURSOR.y, c.y);
    EXPECT_EQ(where(), std::make_pair(c.column, c.row));
  }
}

TEST_F(TextGrid, PrintTextClearsItsCellsDrawsAndMovesOn) {
  GOTO_CELL(10, 5);
  // The X's make the clearing visible: the two trailing blanks must replace two of them, and the
  // last four must survive. The log is emptied afterwards so that the counts below concern the
  // second print alone.
  PRINT_TEXT("XXXXXXXX");
  screen_log_->clear();
  GOTO_CELL(10, 5);
  PRINT_TEXT("Ab  ");  // trailing blanks are printed, and clear
  EXPECT_EQ(grid_text(10, 5, 8), "Ab  XXXX");
  EXPECT_EQ(where(), std::make_pair(int16_t{14}, int16_t{5}));

  ASSERT_EQ(fills().size(), 1u);
  const int16_t x = 9 * 410, y = 20 * 1311;
  EXPECT_EQ(fills()[0].ptsin, (std::vector<int16_t>{x, y, static_cast<int16_t>(x + 4 * 410 - px()),
                                                     static_cast<int16_t>(y + 1311 - py())}));
  EXPECT_EQ(fills()[0].interior, 0);  // hollow: the background
  std::vector<VdiCall> texts = screen_log_->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text(), "Ab  ");
  EXPECT_EQ(texts[0].ptsin, (std::vector<int16_t>{x, y}));
}

TEST_F(TextGrid, PrintTextTakesAtMostEightyCharacters) {
  GOTO_CELL(1, 3);
  PRINT_TEXT(std::string(90, 'z'));
  EXPECT_EQ(screen_log_->texts().at(0).text().size(), 80u);
  EXPECT_EQ(grid_row(3), std::string(80, 'z'));
}

TEST_F(TextGrid, InverseVideoAndBackToNormal) {
  GOTO_CELL(3, 3);
  // PRINT_INVERSE must restore normal video itself, because the PRINT_TEXT after it follows
  // without any reset. Interior 1 with text colour 0 is the inverse pair, interior 0 with colour 1
  // the normal one.
  PRINT_INVERSE("Hi");
  PRINT_TEXT("lo");
  std::vector<VdiCall> texts = screen_log_->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].interior, 1);
  EXPECT_EQ(texts[0].text_colour, 0);
  EXPECT_EQ(texts[0].mode, 2);
  EXPECT_EQ(texts[1].interior, 0);
  EXPECT_EQ(texts[1].text_colour, 1);
  EXPECT_EQ(texts[1].mode, 1);
  EXPECT_FALSE(INVERSE_ACTIVE());
  EXPECT_EQ(grid_text(3, 3, 4), "Hilo");
}

TEST_F(TextGrid, PrintCharAndEchoChar) {
  GOTO_CELL(5, 5);
  PRINT_CHAR('a');
  EXPECT_EQ(where(), std::make_pair(int16_t{6}, int16_t{5}));
  // PRINT_CHAR moved the cursor from column 5 to 6, so one step left puts 'b' over 'a'. ECHO_CHAR
  // then leaves the cursor on the cell it wrote.
  CURSOR_LEFT();
  ECHO_CHAR('b');
  EXPECT_EQ(where(), std::make_pair(int16_t{5}, int16_t{5}));
  EXPECT_EQ(grid_text(5, 5, 1), "b");
  // Each fills its cell in replace mode and draws in transparent mode; the
  // normal replace mode is back afterwards.
  for (const VdiCall& t : screen_log_->texts()) EXPECT_EQ(t.mode, 2);
  for (const VdiCall& f : fills()) EXPECT_EQ(f.mode, 1);
  PRINT_TEXT("c");
  EXPECT_EQ(screen_log_->texts().back().mode, 1);
}

TEST_F(TextGrid, CursorMarkIsALineInColourZeroAlongTheCellBottom) {
  GOTO_CELL(4, 10);
  SHOW_CURSOR();
  std::vector<VdiCall> lines = screen_log_->with_opcode(6);
  ASSERT_EQ(lines.size(), 1u);
  const int16_t x = 3 * 410, y = 15 * 1311;
  EXPECT_EQ(lines[0].ptsin, (std::vector<int16_t>{x, y, static_cast<int16_t>(x + 410 - px()), y}));
  EXPECT_EQ(lines[0].line_colour, 0);
  PRINT_TEXT("x");
  // The mark was drawn in line colour 0. If that colour stayed set, this frame would be drawn in
  // the background colour and be invisible.
  FRAME_CELLS(1, 1, 3, 3);
  EXPECT_EQ(screen_log_->with_opcode(6).back().line_colour, 1);
}

TEST_F(TextGrid, NewLineAndCursorMovesStayInTheTextWindow) {
  // The arguments are left, top, right and bottom. NEW_LINE returns to column 5, the window's left
  // edge, not to column 1 of the screen.
  SET_TEXT_WINDOW(5, 3, 79, 24);
  GOTO_CELL(30, 10);
  NEW_LINE();
  EXPECT_EQ(where(), std::make_pair(int16_t{5}, int16_t{11}));
  GOTO_CELL(30, 24);
  NEW_LINE();
  EXPECT_EQ(where(), std::make_pair(int16_t{5}, int16_t{24}));  // the bottom row holds

  GOTO_CELL(5, 4);
  CURSOR_LEFT();
  EXPECT_EQ(where(), std::make_pair(int16_t{5}, int16_t{4}));
  CURSOR_RIGHT();
  EXPECT_EQ(where(), std::make_pair(int16_t{6}, int16_t{4}));
  GOTO_CELL(79, 4);
  CURSOR_RIGHT();
  EXPECT_EQ(where(), std::make_pair(int16_t{79}, int16_t{4}));
  CURSOR_LEFT();
  EXPECT_EQ(where(), std::make_pair(int16_t{78}, int16_t{4}));
}

TEST_F(TextGrid, ClearCellsOnePixelShortOrToTheTopEdge) {
  GOTO_CELL(1, 1);
  PRINT_TEXT(std::string(80, '#'));
  GOTO_CELL(1, 2);
  PRINT_TEXT(std::string(80, '#'));
  screen_log_->clear();
  CLEAR_CELLS(3, 2, 5, 4);
  // The far edges would be 80 * 410 = 32800 and 25 * 1311 = 32775, both beyond int16_t, so they
  // must be limited before the narrowing or they would wrap to negative values.
  CLEAR_CELLS(63, 1, 80, 9);
  ASSERT_EQ(fills().size(), 2u);
  EXPECT_EQ(fills()[0].ptsin, (std::vector<int16_t>{2 * 410, 21 * 1311, static_cast<int16_t>(5 * 410 - px()),
                                                    static_cast<int16_t>(24 * 1311 - py())}));
  // Row 1 reaches the top edge; column 80's right edge is pinned to 32767.
  EXPECT_EQ(fills()[1].ptsin, (std::vector<int16_t>{62 * 410, 16 * 1311, 32767, 32767}));
  // Columns 3 to 5 are blank, while column 6 still has its mark: the right column is included in
  // the clearing and its neighbour is untouched.
  EXPECT_EQ(grid_row(2).substr(0, 6), "##   #");
  EXPECT_EQ(grid_row(1).substr(60), "##" + std::string(18, ' '));
}

TEST_F(TextGrid, ClearCellsClearsEvenInInverseVideo) {
  INVERSE_ON();
  // Clearing must use the hollow interior whatever the video state, then put the inverse
  // attributes back for the next print.
  CLEAR_CELLS(1, 5, 10, 6);
  EXPECT_EQ(fills().back().interior, 0);
  EXPECT_EQ(fills().back().mode, 1);
  PRINT_TEXT("x");
  EXPECT_EQ(screen_log_->texts().back().interior, 1);  // inverse still on
  INVERSE_OFF();
}

TEST_F(TextGrid, FrameRunsThroughTheCentresOfTheBorderCells) {
  FRAME_CELLS(63, 19, 79, 25);
  std::vector<VdiCall> lines = screen_log_->with_opcode(6);
  ASSERT_EQ(lines.size(), 1u);
  // Half a cell is 205 across and 655 up (1311 / 2 rounded down). The polyline has five points
  // because the first is repeated to close the frame.
  const int16_t l = 62 * 410 + 205, r = 78 * 410 + 205, t = 6 * 1311 + 655, b = 0 * 1311 + 655;
  EXPECT_EQ(lines[0].ptsin, (std::vector<int16_t>{l, t, r, t, r, b, l, b, l, t}));
}

TEST_F(TextGrid, ClearScreenBlanksTheGrid) {
  GOTO_CELL(40, 12);
  PRINT_TEXT("something");
  CLEAR_SCREEN();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(grid_row(r), std::string(80, ' '));
}

TEST_F(TextGrid, TextBoxCutsLinesToItsWidth) {
  const std::array<std::string_view, 3> lines{"WAIT ... Filter wheel running", "up to speed.", "not shown"};
  // The count of 2 keeps the third line out, although the array holds it. Text starts one cell in
  // from the corner, at column 3, row 3.
  SHOW_TEXT_BOX(2, 2, 20, lines, 2);
  EXPECT_EQ(grid_text(3, 3, 20), "WAIT ... Filter wh  ");  // 18 characters: width − 2
  EXPECT_EQ(grid_text(3, 4, 13), "up to speed. ");
  EXPECT_EQ(grid_text(3, 5, 9), std::string(9, ' '));
  std::vector<VdiCall> frame = screen_log_->with_opcode(6);
  ASSERT_EQ(frame.size(), 1u);
  // Columns 2 … 22, rows 2 … 5.
  EXPECT_EQ(frame[0].ptsin[0], 1 * 410 + 205);
  // The right border is column 2 + 20 = 22, whose index from zero is 21. The bottom border is one
  // row below the last line shown: 2 + 2 + 1 = 5.
  EXPECT_EQ(frame[0].ptsin[2], 21 * 410 + 205);
  EXPECT_EQ(frame[0].ptsin[5], 20 * 1311 + 655);
}

TEST_F(TextGrid, TextBoxOfFixedTexts) {
  const std::array<FixedText<12>, 1> lines{FixedText<12>(" .. Wait .. ")};
  // A width of 14 leaves 12 characters, exactly the length of the fixed text, so its outer blanks
  // are kept and nothing is cut.
  SHOW_TEXT_BOX<12>(4, 6, 14, lines, 1);
  EXPECT_EQ(grid_text(5, 7, 12), " .. Wait .. ");
}

// --- text utilities ---------------------------------------------------------

TEST(TextUtilities, FirstAndLastNonblank) {
  struct Case {
    std::string_view text;
    int16_t first, last;
  };
  // A blank text gives no zero or error: the forward scan ends at the last position and the
  // backward one at the first, so three blanks give 3 and 1. A single blank gives 1 and 1, just as
  // a single letter does. The NUL case needs its explicit length, and shows that NUL counts as
  // nonblank.
  for (Case c : {Case{"   ", 3, 1}, Case{" ", 1, 1}, Case{"abc", 1, 3}, Case{"  ab  ", 3, 4}, Case{"a     ", 1, 1},
                 Case{"     z", 6, 6}, Case{std::string_view("\0  ", 3), 1, 1}}) {
    EXPECT_EQ(FIRST_NONBLANK(c.text), c.first) << "[" << c.text << "]";
    EXPECT_EQ(LAST_NONBLANK(c.text), c.last) << "[" << c.text << "]";
  }
}

TEST(TextUtilities, UpperCaseChangesOnlyLetters) {
  // The brace follows 'z' directly in ASCII, so a letter range one too wide would change it. The
  // text has 11 characters, hence the padding blank in the result.
  FixedText<12> t("ab-Yz 09{}~");
  UPPER_CASE(t.span());
  EXPECT_EQ(t.str(), "AB-YZ 09{}~ ");
  char c = 'y';
  UPPER_CASE(c);
  EXPECT_EQ(c, 'Y');
}

TEST_F(TextGrid, PrintIntegerIsSixCharactersRightAligned) {
  GOTO_CELL(1, 4);
  PRINT_INTEGER(42);
  // The lowest int16_t value fills all six places, so it follows the previous number with no blank
  // between them.
  PRINT_INTEGER(-32768);
  EXPECT_EQ(grid_text(1, 4, 12), "    42-32768");
}

}  // namespace
