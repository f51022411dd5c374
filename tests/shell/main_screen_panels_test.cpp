// The panels of the main screen and the hardware code they show.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ui/text_grid.h"
#include "hardware/hardware_code.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

class Panels : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    // The panels draw through the screen, so it must be open before a test calls them.
    open_screen();
  }
};

// One row of the status table. set changes just the fields that matter to the case, so the others
// must still hold their defaults when it runs.
struct StatusCase {
  const char* name;
  std::function<void()> set;
  std::string line1, line2;
};

class StatusLinesFrom : public Panels, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLinesFrom, Settings) {
  GetParam().set();
  StatusLines lines;
  // Old contents must be replaced to the full width, not merely overwritten at the front.
  lines(1) = "stale text";
  BUILD_STATUS_LINES(lines);
  // Padding the expected text to 54 characters makes the comparison cover the trailing blanks too.
  EXPECT_EQ(lines(1).str(), FixedText<54>(GetParam().line1).str());
  EXPECT_EQ(lines(2).str(), FixedText<54>(GetParam().line2).str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLinesFrom,
    ::testing::Values(
        StatusCase{"empty_file",
                   [] {
                     SETTINGS.FILE_HANDLE = 5;
                     SETTINGS.FIL = "C:\\default.tyv";
                     SETTINGS.MIN = 12;
                     // The size shown is MAX halved and rounded down, as blocks of 512 bytes make:
                     // 11 gives 5Kb, and 32767, the largest 16-bit value, gives 16383Kb.
                     SETTINGS.MAX = 11;
                   },
                   "File: C:\\default.tyv (     5Kb)", "Dual emission dye mode. DT=  50.0ms Pre-scale=  1"},
        StatusCase{"excitation",
                   [] {
                     SETTINGS.FILE_HANDLE = 5;
                     SETTINGS.FIL = "D:\\DATA\\CELL0001.TYV";
                     SETTINGS.MAX = 32767;
                     SETTINGS.EX = true;
                     SETTINGS.DT = 0.2f;
                     // The pre-scale is cut to a whole number, not rounded: 16.9 shows as 16.
                     SETTINGS.YS(1) = 16.9f;
                   },
                   "File: D:\\DATA\\CELL0001.TYV ( 16383Kb)", "Dual excitation dye mode. DT= 200.0ms Pre-scale= 16"},
        StatusCase{"thirty_character_name",
                   [] {
                     SETTINGS.FILE_HANDLE = 5;
                     // A name that fills all 30 characters of FIL still leaves room for the size:
                     // 6 + 30 + 11 makes 47 of the 54.
                     SETTINGS.FIL = "C:\\A23456789012345678901234567";
                   },
                   "File: C:\\A23456789012345678901234567 (     0Kb)",
                   "Dual emission dye mode. DT=  50.0ms Pre-scale=  1"},
        StatusCase{"values_too_wide",
                   [] {
                     SETTINGS.FILE_HANDLE = 5;
                     SETTINGS.FIL = "C:\\X.TYV";
                     // DT is shown in milliseconds in 6 characters and the pre-scale in 3.
                     // 1000000.0 and 5000 do not fit, so asterisks fill the fields and the line
                     // keeps its layout.
                     SETTINGS.DT = 1000.0f;  // 1 000 000 ms
                     SETTINGS.YS(1) = 5000.0f;
                   },
                   "File: C:\\X.TYV (     0Kb)", "Dual emission dye mode. DT=******ms Pre-scale=***"},
        StatusCase{"not_numbers",
                   [] {
                     SETTINGS.FILE_HANDLE = 5;
                     SETTINGS.FIL = "C:\\X.TYV";
                     SETTINGS.DT = std::numeric_limits<float>::infinity();
                     // A NaN has no whole-number value and converting it to an integer is
                     // undefined in C++, so it has to end as asterisks like a value too wide.
                     SETTINGS.YS(1) = std::numeric_limits<float>::quiet_NaN();
                   },
                   "File: C:\\X.TYV (     0Kb)", "Dual emission dye mode. DT=******ms Pre-scale=***"},
        StatusCase{"no_file_open",
                   [] {
                     // FILE_HANDLE is not set here: without an open file the name and MAX are
                     // ignored, though both hold values.
                     SETTINGS.FIL = "C:\\X.TYV";
                     SETTINGS.MAX = 40;
                   },
                   "No data file open", "Dual emission dye mode. DT=  50.0ms Pre-scale=  1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Panels, StatusPanelPrintsBothLines) {
  StatusLines lines;
  lines(1) = "File: C:\\default.tyv (     5Kb)";
  lines(2) = "second";
  GOTO_CELL(3, 23);
  // Sixty marks reach six cells past the 54-character line, so blanks there prove that the panel
  // clears its area and does not just print over it.
  PRINT_TEXT(std::string(60, '#'));
  DRAW_STATUS_PANEL(lines);
  EXPECT_EQ(grid_text(3, 23, 60), FixedText<54>(lines(1)).str() + std::string(6, ' '));
  EXPECT_EQ(grid_text(3, 24, 6), "second");
}

TEST_F(Panels, TitlePanelUsesLargeLettersAndRestoresTheTextSize) {
  DRAW_TITLE_PANEL();
  std::vector<test_pc::VdiCall> sizes = screen_log_->with_opcode(107);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].intin[0], 36);
  std::vector<test_pc::VdiCall> texts = screen_log_->texts();
  // An assertion that stops the test, since texts[3] below would otherwise read past the end.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text(), "T y r v e n");
  EXPECT_EQ(texts[0].text_colour, 4);
  EXPECT_EQ(texts[3].text(), "Analyser V5.2b");
  EXPECT_EQ(texts[3].text_colour, 1);
  // back() takes the last such call, the one that decides the height later text is drawn with. The
  // cell width must be unchanged as well, because cell positions are reckoned from it.
  EXPECT_EQ(screen_log_->with_opcode(12).back().ptsin[1], 1000);
  EXPECT_EQ(GRAPHICS_STATE.CELL_WIDTH, 410);
}

TEST_F(Panels, DiscPanelShowsFreeSpaceMemoryAndBoard) {
  // 65535 paragraphs of 16 bytes are 1048560 bytes, which round down to 1023Kb. Taken as a signed
  // 16-bit number the count would be -1.
  dos_.set_free_paragraphs(0xFFFF);
  DRAW_DISC_PANEL();
  EXPECT_EQ(grid_text(64, 20, 10), "Disc space");
  // A real of 8 characters with no decimals (digits, then the point), "Kb",
  // blanks to 14.
  const std::string disc = grid_text(64, 21, 14);
  EXPECT_EQ(disc.substr(7), ".Kb    ") << disc;
  const std::string digits = disc.substr(0, 7);
  const std::size_t first = digits.find_first_not_of(' ');
  ASSERT_NE(first, std::string::npos) << disc;
  // From the first digit up to the point there may be nothing but digits. The amount itself is not
  // fixed by this test, so only its form is checked.
  EXPECT_EQ(digits.find_first_not_of("0123456789", first), std::string::npos) << disc;
  EXPECT_EQ(grid_text(64, 22, 8), "Free RAM");
  EXPECT_EQ(grid_text(64, 23, 14), "   1023Kb     ");
  EXPECT_EQ(grid_text(64, 24, 14), "Q417 + KX-33  ");
}

TEST_F(Panels, ShorterBoardNameBlanksTheLongerOne) {
  DRAW_DISC_PANEL();
  SETTINGS.IFC = 2;
  // Drawn again without clearing the screen: the 5 characters of the new name need 9 blanks to
  // cover the old one.
  DRAW_DISC_PANEL();
  EXPECT_EQ(grid_text(64, 24, 14), "KX-33         ");
}

struct CodeCase {
  int16_t ifc;
  bool ex, dwl;
  int16_t code;
  const char* board;
};

class HardwareCode : public Panels, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(HardwareCode, FromModeTypeAndWheel) {
  SETTINGS.IFC = GetParam().ifc;
  SETTINGS.EX = GetParam().ex;
  SETTINGS.DWL = GetParam().dwl;
  EXPECT_EQ(HARDWARE_CODE(), GetParam().code);
  // The panel is drawn from the same settings, so the board name is checked along with the code.
  DRAW_DISC_PANEL();
  EXPECT_EQ(grid_text(64, 24, 14), FixedText<14>(GetParam().board).str());
}

// DWL changes the code only in excitation mode with types 1 and 2: type 1 gives 6 without it and 9
// with it, but 5 either way when EX is false. Types 3 and 4 give the same code with or without it.
// The board name follows the type alone.
INSTANTIATE_TEST_SUITE_P(
    Table, HardwareCode,
    ::testing::Values(CodeCase{1, true, false, 6, "Q417 + KX-33"}, CodeCase{1, true, true, 9, "Q417 + KX-33"},
                      CodeCase{1, false, false, 5, "Q417 + KX-33"}, CodeCase{1, false, true, 5, "Q417 + KX-33"},
                      CodeCase{2, true, false, 8, "KX-33"}, CodeCase{2, true, true, 10, "KX-33"},
                      CodeCase{2, false, false, 7, "KX-33"}, CodeCase{3, true, false, 2, "Q417 + KX-31"},
                      CodeCase{3, true, true, 2, "Q417 + KX-31"}, CodeCase{3, false, false, 1, "Q417 + KX-31"},
                      CodeCase{4, true, false, 4, "KX-31"}, CodeCase{4, true, true, 4, "KX-31"},
                      CodeCase{4, false, false, 3, "KX-31"},
                      // A type outside the table counts as the default, type 1.
                      CodeCase{0, false, false, 5, "Q417 + KX-33"}, CodeCase{7, true, true, 9, "Q417 + KX-33"}));

}  // namespace
