// The real tyrven program, started headless with a key script: what the
// screen shows, the help pages, Exit, the console line and the
// initialisation file left on drive C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

class Program : public program_run::ProgramRun {
 protected:
  // Drops the spaces so that the banner can be checked by its characters alone: a row reading "C e
  // l l" gives "Cell", whatever the gaps or the indent. Other characters, digits and dots
  // included, stay in order.
  static std::string letters(std::string s) {
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  }
};

TEST_F(Program, MainScreenHelpAndExit) {
  const int status = run(
      "SNAP main\n"
      "F6 SNAP help1 PGDN SNAP help2 DOWN SNAP help3 UP SNAP help2again ESC\n"
      "SNAP back\n"
      "\"q\" SNAP asking \"y\"\n");
  EXPECT_EQ(status, 0) << stderr_;
  // The whole of stdout is compared, so one stray line printed by the program fails the test.
  EXPECT_EQ(stdout_, "Stop - Program terminated.\r\n");

  const std::vector<std::string> main = grid("main");
  // The later checks address rows up to 25, so a snapshot with fewer rows ends the test here.
  ASSERT_EQ(main.size(), 25u);
  for (const std::string& row : main) EXPECT_EQ(row.size(), 80u);
  EXPECT_EQ(cells(main, 64, 1, 9), " Options ");
  const char* items[] = {"Playback    F1 ", "Record      F2 ", "Setup       F3 ", "Files       F4 ",
                         "Exc. Filter F5 ", "Help        F6 ", "Exit         Q "};
  // The menu entries fill rows 2 to 8 under the title in row 1, each 15 cells wide with its
  // padding.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(cells(main, 64, 2 + i, 15), items[i]);
  EXPECT_EQ(letters(cells(main, 1, 7, 62)), "Tyrven");
  EXPECT_EQ(letters(cells(main, 1, 10, 62)), "Cell");
  EXPECT_EQ(letters(cells(main, 1, 13, 62)), "Fluorescence");
  EXPECT_EQ(letters(cells(main, 1, 16, 62)), "AnalyserV5.2b");
  // The new file is 5632 bytes, a 512-byte header with 5120 bytes of log and no samples; that is
  // 5.5 Kb, shown as 5.
  EXPECT_EQ(cells(main, 3, 23, 31), "File: C:\\default.tyv (     5Kb)");
  EXPECT_EQ(cells(main, 3, 24, 49), "Dual emission dye mode. DT=  50.0ms Pre-scale=  1");
  EXPECT_EQ(cells(main, 64, 20, 10), "Disc space");
  EXPECT_EQ(cells(main, 64, 22, 8), "Free RAM");
  // The board goes with IFC=1 in the ini checked below.
  EXPECT_EQ(cells(main, 64, 24, 12), "Q417 + KX-33");
  EXPECT_TRUE(fs::exists(dir_ / "snaps" / "main.png"));

  const std::vector<std::string> help1 = grid("help1"), help2 = grid("help2"), help3 = grid("help3");
  EXPECT_EQ(cells(help1, 2, 1, 19), " TYRVEN: Help file ");
  EXPECT_EQ(cells(help1, 2, 25, 49), " v Next Page ^ Previous page  ESC Exit help file ");
  EXPECT_EQ(cells(help1, 5, 3, 11), "TYRVEN  Cel");
  EXPECT_EQ(cells(help2, 5, 3, 15), "THE MAIN SCREEN");
  EXPECT_EQ(cells(help3, 5, 3, 8), "THE KEYS");
  // UP after DOWN must bring back the very same page, cell for cell.
  EXPECT_EQ(grid("help2again"), help2);

  EXPECT_EQ(grid("back"), main);  // the main screen again, highlight on Help
  EXPECT_EQ(cells(grid("asking"), 2, 23, 36), " Exit Program! Are you sure (Y/N) ? ");

  const std::string ini = read_all(ini_file());
  ASSERT_EQ(ini.size(), 512u);
  const std::string lines = "PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=F\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n";
  // The eight lines take 70 bytes, so the 442 bytes left of the 512 must all be spaces.
  EXPECT_EQ(ini.substr(0, lines.size()), lines);
  EXPECT_EQ(ini.substr(lines.size()), std::string(512 - lines.size(), ' '));
}

TEST_F(Program, NoToTheExitQuestionGoesBackToTheMainMenu) {
  // PgDn is the Q key; after "n" the highlight stays on Exit, so Return
  // asks again.
  const int status = run("SNAP main PGDN \"n\" SNAP again ENTER SNAP asking \"Y\"\n");
  EXPECT_EQ(status, 0) << stderr_;
  const std::vector<std::string> main = grid("main"), again = grid("again");
  // The loop below indexes rows 0 to 24 of this grid, so a short one must stop the test first.
  ASSERT_EQ(again.size(), 25u);
  for (int row = 1; row <= 25; ++row) {
    const auto r = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(again[r], main[r]) << "row " << row;  // the highlight shows in the picture, not the text
  }
  EXPECT_EQ(cells(grid("asking"), 2, 23, 36), " Exit Program! Are you sure (Y/N) ? ");
  EXPECT_EQ(stdout_, "Stop - Program terminated.\r\n");
}

TEST_F(Program, SecondStartReadsTheSettingsOfTheFirst) {
  ASSERT_EQ(run("\"q\" \"y\"\n"), 0) << stderr_;
  // Read before the second run, which may write the file again at its exit.
  const std::string first = read_all(ini_file());
  ASSERT_EQ(run("SNAP main \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells(grid("main"), 3, 23, 31), "File: C:\\default.tyv (     5Kb)");
  // Settings read and written back must give the same bytes: a key lost, reordered or formatted
  // otherwise would show here.
  EXPECT_EQ(read_all(ini_file()), first);
}

}  // namespace
