// The real tyrven program, headless with key scripts, working with data
// files: the first start creates C:\default.tyv, the Files menu creates
// C:\DATA\CELL1.TYV and CELL2.TYV through the name prompt, changes DIR,
// lists and loads CELL1, deletes CELL2 and refuses to delete the open file;
// exit leaves FIL in the initialisation file and the second start reopens
// the file.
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

class FilesRun : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    fs::create_directories(c_drive() / "DATA");
  }
};

TEST_F(FilesRun, CreateListLoadDeleteThenReopenAtTheNextStart) {
  const int status = run(
      "SNAP main1\n"
      "F4 SNAP files\n"
      "F2 SNAP prompt \"C:\\DATA\\CELL1\" ENTER SNAP created\n"
      "F2 \"C:\\DATA\\CELL2\" ENTER\n"
      "F4 SNAP directory \"C:\\DATA\" ENTER\n"
      "F1 SNAP selector ENTER\n"                // CELL1.TYV, the first entry
      "F3 DOWN ENTER SNAP deleted\n"            // CELL2.TYV
      "F3 SNAP remaining ENTER SNAP refused\n"  // CELL1.TYV is open
      "ESC SNAP main2\n"
      "\"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(stdout_, "Stop - Program terminated.\r\n");

  // First start: default.tyv created empty.
  EXPECT_EQ(cells("main1", 3, 23, 31), "File: C:\\default.tyv (     5Kb)");
  ASSERT_TRUE(fs::exists(c_drive() / "DEFAULT.TYV"));
  EXPECT_EQ(fs::file_size(c_drive() / "DEFAULT.TYV"), 5632u);

  EXPECT_EQ(cells("files", 64, 1, 12), " Files Menu ");
  EXPECT_EQ(cells("files", 64, 2, 15), " Load  File F1 ");
  EXPECT_EQ(cells("files", 64, 6, 15), " Exit      ESC ");
  EXPECT_EQ(cells("prompt", 4, 5, 15), " New file name ");
  EXPECT_EQ(cells("prompt", 5, 6, 30), "C:\\                           ");
  EXPECT_EQ(cells("prompt", 4, 8, 38), " Press RETURN to continue, ESC=cancel ");
  EXPECT_EQ(cells("created", 2, 23, 60), std::string(60, ' '));  // no failure to tell
  EXPECT_EQ(cells("directory", 4, 5, 33), " Change default disc & directory ");
  EXPECT_EQ(cells("directory", 5, 6, 30), "C:\\                           ");

  // The selector lists DIR's data files as DOS names them.
  EXPECT_EQ(cells("selector", 3, 5, 22), " Load .TYV data file  ");
  EXPECT_EQ(cells("selector", 4, 6, 21), " Files: C:\\DATA\\*.tyv");
  EXPECT_EQ(cells("selector", 4, 7, 12), "CELL1.TYV   ");
  EXPECT_EQ(cells("selector", 4, 8, 12), "CELL2.TYV   ");
  EXPECT_EQ(cells("selector", 4, 9, 12), "Exit        ");
  EXPECT_EQ(cells("selector", 4, 18, 15), "ENTER to Select");

  EXPECT_EQ(cells("deleted", 2, 23, 60), std::string(60, ' '));
  EXPECT_EQ(cells("remaining", 4, 7, 12), "CELL1.TYV   ");
  EXPECT_EQ(cells("remaining", 4, 8, 12), "Exit        ");
  EXPECT_EQ(cells("refused", 3, 23, 31), " Not deleted: the file is open ");

  EXPECT_EQ(cells("main2", 3, 23, 34), "File: C:\\DATA\\CELL1.TYV (     5Kb)");

  EXPECT_EQ(fs::file_size(c_drive() / "DATA" / "CELL1.TYV"), 5632u);
  EXPECT_FALSE(fs::exists(c_drive() / "DATA" / "CELL2.TYV"));
  EXPECT_EQ(read_all(c_drive() / "DATA" / "CELL1.TYV").substr(0, 2), "V=");  // a data file of this program

  const std::string ini = read_all(ini_file());
  ASSERT_EQ(ini.size(), 512u);
  EXPECT_NE(ini.find("\r\nDIR=C:\\DATA\\\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\r\nFIL=C:\\DATA\\CELL1.TYV\r\n"), std::string::npos) << ini;

  // Second start: the last file is opened; had the start fallen back to
  // default.tyv, it would have created it again.
  fs::remove(c_drive() / "DEFAULT.TYV");
  const std::string cell1 = read_all(c_drive() / "DATA" / "CELL1.TYV");
  ASSERT_EQ(run("SNAP main3 \"Q\" \"Y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("main3", 3, 23, 34), "File: C:\\DATA\\CELL1.TYV (     5Kb)");
  EXPECT_FALSE(fs::exists(c_drive() / "DEFAULT.TYV"));
  EXPECT_EQ(read_all(c_drive() / "DATA" / "CELL1.TYV"), cell1);
}

TEST_F(FilesRun, LoadOfAFileThatIsNoDataFileIsToldAndTheFileKept) {
  std::ofstream(c_drive() / "JUNK.TYV", std::ios::binary) << "notes, not a recording";
  const int status = run("F4 F1 SNAP selector DOWN ENTER SNAP failed ESC SNAP main \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("selector", 4, 7, 12), "DEFAULT.TYV ");
  EXPECT_EQ(cells("selector", 4, 8, 12), "JUNK.TYV    ");
  EXPECT_EQ(cells("failed", 3, 23, 44), " Load failed: not a data file - no file open");
  EXPECT_EQ(read_all(c_drive() / "JUNK.TYV"), "notes, not a recording");
  // FIL keeps the last file's name; no file is open, none is written, and
  // the status line says so.
  EXPECT_EQ(cells("main", 3, 23, 39), "No data file open - not a data file    ");
  const std::string ini = read_all(ini_file());
  EXPECT_NE(ini.find("\r\nFIL=C:\\default.tyv\r\n"), std::string::npos) << ini;
}

// A full disc: New fails and says so, nothing half-written stays, and the
// ini names the last file that was whole.
TEST_F(FilesRun, NewOnAFullDiscIsToldAndLeavesNoFile) {
  // Room for the default file (5632 bytes) and the ini, not for another.
  const int status = run("F4 F2 \"C:\\CELL1\" ENTER SNAP failed ESC SNAP main \"Q\" \"Y\"\n", "--disc-free 8");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("failed", 3, 23, 53), " New failed: disc full or write error - no file open ");
  EXPECT_EQ(cells("main", 3, 23, 42), "No data file open - disc full or write err");
  EXPECT_FALSE(fs::exists(c_drive() / "CELL1.TYV"));
  EXPECT_EQ(read_all(c_drive() / "DEFAULT.TYV").size(), 5632u);
  const std::string ini = read_all(ini_file());
  EXPECT_NE(ini.find("\r\nFIL=C:\\default.tyv\r\n"), std::string::npos) << ini;
}

}  // namespace
