// The Files menu with real data files on the test's own drive C:: loading,
// creating and deleting through the dialogs, changing DIR, the refusal to
// delete the open file, and the messages of failures in the status panel.
#include "datafiles/screens/files_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"
#include "ui/text_grid.h"

namespace {

using namespace test_pc::key;

const pc::KeyStroke kDel{0, 83};

// Tests queue keystrokes and checks in feed_ first and then call run(), because FILES_MENU() takes
// its keys from that queue. A check runs when the program asks for its next key, so it sees the
// screen as the keys before it left it.
class FilesMenu : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
    // FILES_WORKING_PATH and SETTINGS are globals that outlive a test. Without this reset and the
    // fixed DIR below, the directory and the proposed file name would depend on which test ran
    // before.
    FILES_WORKING_PATH.clear();
    std::filesystem::create_directories(host("DATA"));
    SETTINGS.DIR = "C:\\DATA\\";
  }
  void TearDown() override {
    int16_t status = 0;
    // The data file is closed while the test PC still exists, so this must come before
    // ProgramPc::TearDown(). The status is ignored because several tests have already closed the
    // file or lost it in a failed load.
    CLOSE_DATA_FILE(status);
    FILES_WORKING_PATH.clear();
    ProgramPc::TearDown();
  }
  // An empty data file with the current settings; it is current afterwards.
  void data_file(const char* name) {
    // Starts at -1 so that the assertion on 0 also proves that NEW_DATA_FILE has set the status.
    int16_t status = -1;
    NEW_DATA_FILE(name, status);
    ASSERT_EQ(status, 0) << name;
  }
  // Queues the last strokes behind whatever the test has already put in feed_, then runs the menu
  // to its end. The strokes must finish with the Esc that leaves the menu. used_up() then catches
  // a menu that returned early and left keys or checks unread.
  void run(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
    FILES_MENU();
    EXPECT_TRUE(feed_.used_up());
  }
  // Checks, at the next key, the status panel line where messages appear.
  void expect_message(const std::string& message) {
    // The message is captured by value because the check runs later, inside FILES_MENU(), when the
    // parameter no longer exists. FixedText<54> pads it with blanks to the width read from the
    // grid, so an empty message demands a blank line and leftovers of a longer one are noticed.
    feed_.check([this, message] { EXPECT_EQ(grid_text(3, 23, 54), FixedText<54>(message).str()); });
  }
  std::string fil() const { return std::string(SETTINGS.FIL.trimmed()); }
};

TEST_F(FilesMenu, ShowsItsMenuBesideTheTitleAndDiscPanels) {
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 1, 12), " Files Menu ");
    EXPECT_EQ(grid_text(64, 2, 15), " Load  File F1 ");
    EXPECT_EQ(grid_text(64, 3, 15), " New   File F2 ");
    EXPECT_EQ(grid_text(64, 4, 15), " Del.  File F3 ");
    EXPECT_EQ(grid_text(64, 5, 15), " Change Dir F4 ");
    EXPECT_EQ(grid_text(64, 6, 15), " Exit      ESC ");
    EXPECT_EQ(grid_text(64, 20, 10), "Disc space");
    EXPECT_EQ(grid_text(2, 23, 60), std::string(60, ' '));
    EXPECT_EQ(grid_text(2, 24, 60), std::string(60, ' '));
  });
  run({kEsc});
}

TEST_F(FilesMenu, LoadOpensTheChosenFileWithItsHeader) {
  // DT marks the two files: 0.1 goes into the header of CELL2 and 0.05 into that of CELL1, which
  // is created last and stays current. Reading 0.1 after the load therefore proves that the header
  // came from CELL2 and not from the settings in memory.
  SETTINGS.DT = 0.1f;
  data_file("C:\\DATA\\CELL2.TYV");
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  SETTINGS.DT = 0.05f;
  data_file("C:\\DATA\\CELL1.TYV");
  feed_.key(F(1));
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 5, 22), " Load .TYV data file  ");
    EXPECT_EQ(grid_text(4, 6, 22), " Files: C:\\DATA\\*.tyv ");
    EXPECT_EQ(grid_text(4, 7, 12), "CELL1.TYV   ");
    EXPECT_EQ(grid_text(4, 8, 12), "CELL2.TYV   ");
  });
  // Down moves from CELL1 to CELL2, Return loads it, and Esc leaves the menu.
  run({kDown, kReturn, kEsc});
  EXPECT_EQ(fil(), "C:\\DATA\\CELL2.TYV");
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.1f);
}

TEST_F(FilesMenu, EscapeOrExitInTheSelectorChangeNothing) {
  data_file("C:\\DATA\\CELL1.TYV");
  const int16_t handle = SETTINGS.FILE_HANDLE;
  // Three visits to the selector that must choose no file: F1 left with Esc, F3 with one Down past
  // the single file, and F1 with PgDn to the end of the list. The last Esc ends the menu.
  run({F(1), kEsc, F(3), kDown, kReturn, F(1), kPgDn, kReturn, kEsc});
  EXPECT_EQ(fil(), "C:\\DATA\\CELL1.TYV");
  EXPECT_EQ(SETTINGS.FILE_HANDLE, handle);
  EXPECT_TRUE(std::filesystem::exists(host("DATA/CELL1.TYV")));
}

TEST_F(FilesMenu, LoadOfAFileThatIsNoDataFileTellsAndLeavesItAlone) {
  data_file("C:\\DATA\\CELL1.TYV");
  write_host("DATA/JUNK.TYV", "not a recording");
  feed_.key(F(1));
  // JUNK.TYV is listed after CELL1.TYV, so one Down reaches it.
  feed_.key(kDown);
  feed_.key(kReturn);
  expect_message(" Load failed: not a data file - no file open ");
  run({kEsc});
  // The failed load has still closed CELL1, so the handle is 0 although FIL goes on naming that
  // file. A non-blank FIL is therefore no sign of an open file; FILE_HANDLE is.
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  EXPECT_EQ(fil(), "C:\\DATA\\CELL1.TYV");  // FIL keeps its value
  EXPECT_EQ(host_bytes("DATA/JUNK.TYV"), "not a recording");
  EXPECT_EQ(std::filesystem::file_size(host("DATA/CELL1.TYV")), EMPTY_DATA_FILE_BYTES);
}

TEST_F(FilesMenu, TheMessageGoesWithTheNextAction) {
  write_host("DATA/JUNK.TYV", "not a recording");
  feed_.key(F(1));
  feed_.key(kReturn);
  expect_message(" Load failed: not a data file - no file open ");
  feed_.key(F(1));
  // This check runs at the first key the selector asks for, so the line must be cleared before the
  // selector waits and not after it returns.
  expect_message("");  // gone as soon as the next action begins
  feed_.key(kEsc);
  expect_message("");
  run({kEsc});
}

TEST_F(FilesMenu, NewStartsFromDirAndCreatesAnEmptyDataFile) {
  data_file("C:\\DATA\\CELL1.TYV");
  feed_.key(F(2));
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 5, 15), " New file name ");
    EXPECT_EQ(grid_text(5, 6, 30), FixedText<30>("C:\\DATA\\").str());
  });
  // The typed path has no extension; the expectation on FIL below shows that .TYV is added.
  feed_.text("C:\\DATA\\CELL3");
  run({kReturn, kEsc});
  EXPECT_EQ(fil(), "C:\\DATA\\CELL3.TYV");
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
  // MAX is 11 in a file without samples. The delete test below uses 21 for ten recorded blocks, so
  // MAX grows by one per block from this start.
  EXPECT_EQ(SETTINGS.MAX, 11);
  EXPECT_EQ(std::filesystem::file_size(host("DATA/CELL3.TYV")), EMPTY_DATA_FILE_BYTES);
}

TEST_F(FilesMenu, NewThatCannotCreateTellsThatNoFileIsOpen) {
  data_file("C:\\DATA\\CELL1.TYV");
  feed_.key(F(2));
  // The directory C:\NODIR does not exist, so creation fails after CELL1 has been closed. As with
  // a failed load, the handle ends at 0 and FIL keeps the old name.
  feed_.text("C:\\NODIR\\X");
  feed_.key(kReturn);
  expect_message(" New failed: path not found - no file open ");
  run({kEsc});
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  EXPECT_EQ(fil(), "C:\\DATA\\CELL1.TYV");
}

TEST_F(FilesMenu, NewAfterLoadProposesTheLoadedFileAndAsksBeforeOverwriting) {
  data_file("C:\\DATA\\CELL1.TYV");
  feed_.key(F(1));
  feed_.key(kReturn);
  feed_.key(F(2));
  feed_.check([&] { EXPECT_EQ(grid_text(5, 6, 17), "C:\\DATA\\CELL1.TYV"); });
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(grid_text(4, 7, 32), " File exists! Overwrite (Y/N) ? "); });
  // The n declines the overwrite. Two Esc follow, one for the name dialog and one for the menu.
  run({ch('n'), kEsc, kEsc});
  EXPECT_EQ(fil(), "C:\\DATA\\CELL1.TYV");
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
}

// The open file may be named in another spelling than the selector's.
class DeleteOpenFile : public FilesMenu, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeleteOpenFile, IsRefusedAndTheRecordingSurvives) {
  data_file(GetParam());
  const int16_t handle = SETTINGS.FILE_HANDLE;
  SETTINGS.MAX = 21;  // as if ten blocks were recorded
  std::string samples(10 * 512, '\x11');
  // Appends ten blocks of 512 bytes behind the empty file's contents, directly on the host. Their
  // fill byte 0x11 lets the later comparison show whether any sample was lost or overwritten.
  write_host("DATA/CELL1.TYV", host_bytes("DATA/CELL1.TYV") + samples);
  feed_.key(F(3));
  feed_.check([&] { EXPECT_EQ(grid_text(3, 5, 24), " Delete .TYV data file  "); });
  feed_.key(kReturn);
  expect_message(" Not deleted: the file is open ");
  run({kEsc});
  ASSERT_TRUE(std::filesystem::exists(host("DATA/CELL1.TYV")));
  EXPECT_EQ(SETTINGS.FILE_HANDLE, handle);
  // The main loop goes on writing the header into the file that is there.
  WRITE_HEADER();
  // Read back after WRITE_HEADER(): the size must be unchanged and the samples intact, so the
  // header is rewritten in place. Searching for MAX=21 together with its line ends keeps a longer
  // number such as 210 from matching.
  const std::string bytes = host_bytes("DATA/CELL1.TYV");
  EXPECT_EQ(bytes.size(), EMPTY_DATA_FILE_BYTES + samples.size());
  EXPECT_EQ(bytes.substr(EMPTY_DATA_FILE_BYTES), samples);
  EXPECT_NE(bytes.find("\r\nMAX=21\r\n"), std::string::npos) << bytes.substr(0, 120);
}

// The four spellings name one file: as the selector builds it, in lower case, without a drive
// letter, and by way of a parent directory. A plain comparison of FIL with the selected name would
// recognise just the first.
INSTANTIATE_TEST_SUITE_P(Spellings, DeleteOpenFile,
                         ::testing::Values("C:\\DATA\\CELL1.TYV", "c:\\data\\cell1.tyv", "\\DATA\\CELL1.TYV",
                                           "C:\\DATA\\..\\DATA\\CELL1.TYV"));

TEST_F(FilesMenu, DeleteRemovesAnotherFileWithoutAQuestion) {
  data_file("C:\\DATA\\CELL2.TYV");
  // The second call makes CELL1 the open file. CELL2 is then an ordinary file in second place in
  // the list, which is why one Down selects it.
  data_file("C:\\DATA\\CELL1.TYV");
  feed_.key(F(3));
  feed_.key(kDown);
  feed_.key(kReturn);
  expect_message("");
  run({kEsc});
  EXPECT_FALSE(std::filesystem::exists(host("DATA/CELL2.TYV")));
  EXPECT_EQ(fil(), "C:\\DATA\\CELL1.TYV");
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
}

TEST_F(FilesMenu, DeleteOfTheLastFileWhenNoneIsOpen) {
  // With no file open, the file FIL names is an ordinary file.
  data_file("C:\\DATA\\CELL1.TYV");
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  run({F(3), kReturn, kEsc});
  EXPECT_FALSE(std::filesystem::exists(host("DATA/CELL1.TYV")));
}

TEST_F(FilesMenu, DeleteThatFailsTells) {
  write_host("DATA/KEEP.TYV", "read only");
  // Without write permission the file is read-only to DOS, and deleting it is answered with access
  // denied.
  std::filesystem::permissions(host("DATA/KEEP.TYV"), std::filesystem::perms::owner_read);
  feed_.key(F(3));
  feed_.key(kReturn);
  expect_message(" Delete failed: access denied ");
  run({kEsc});
  EXPECT_EQ(host_bytes("DATA/KEEP.TYV"), "read only");
  std::filesystem::permissions(host("DATA/KEEP.TYV"), std::filesystem::perms::owner_all);
}

struct DirCase {
  // The name is more than a label: the test looks for "refused" in it to decide which message to
  // expect. Renaming a case can change what it checks.
  const char* name;
  const char* before;
  std::vector<pc::KeyStroke> keys;
  const char* after;
};

class ChangeDirectory : public FilesMenu, public ::testing::WithParamInterface<DirCase> {};

TEST_P(ChangeDirectory, EditsDirAndEndsItWithABackslash) {
  SETTINGS.DIR = GetParam().before;
  feed_.key(F(4));
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 5, 33), " Change default disc & directory ");
    EXPECT_EQ(grid_text(4, 6, 31), " " + FixedText<30>(GetParam().before).str());
  });
  for (const pc::KeyStroke& k : GetParam().keys) feed_.key(k);
  feed_.key(kReturn);
  // The menu tells why it refused, until the next action.
  const bool refused = std::string_view(GetParam().name).find("refused") != std::string_view::npos;
  expect_message(refused ? " Not changed: too long (18 characters at most) " : "");
  run({kEsc});
  EXPECT_EQ(SETTINGS.DIR.str(), FixedText<30>(GetParam().after).str());
}

std::vector<pc::KeyStroke> typed(const std::string& s) {
  std::vector<pc::KeyStroke> out;
  for (char c : s) out.push_back(ch(c));
  return out;
}

// The longest case types 17 characters and gains a backslash, which makes exactly the 18 allowed.
// The too long one has 24, and the full one fills the 30-character field so that no backslash
// could be added. In the blank case Del as the first key empties the field, and the added
// backslash is all that remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeDirectory,
    ::testing::Values(DirCase{"appends_a_backslash", "C:\\", typed("C:\\DATA"), "C:\\DATA\\"},
                      DirCase{"keeps_a_final_backslash", "C:\\", typed("C:\\DATA\\"), "C:\\DATA\\"},
                      DirCase{"unchanged", "C:\\DATA\\", {}, "C:\\DATA\\"},
                      DirCase{"blank_becomes_backslash", "C:\\DATA\\", {kDel}, "\\"},
                      DirCase{"longest_that_fits", "C:\\", typed("C:\\ABCDEFGH\\IJKLM"), "C:\\ABCDEFGH\\IJKLM\\"},
                      // No room left for DEFAULT.TYV in a 30-character name: refused.
                      DirCase{"too_long_is_refused", "C:\\DATA\\", typed("C:\\EXPERIMS\\Y2024\\CELLS\\"), "C:\\DATA\\"},
                      DirCase{"full_is_refused", "C:\\", typed("C:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWXY"), "C:\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesMenu, TheSelectorListsTheNewDirectory) {
  write_host("OTHER/A.TYV", "x");
  // Starts from a DIR shorter than the typed path, so that no tail of the old value can remain
  // behind it.
  SETTINGS.DIR = "C:\\";
  feed_.key(F(4));
  feed_.text("C:\\OTHER");
  feed_.key(kReturn);
  feed_.key(F(1));
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 6, 23), " Files: C:\\OTHER\\*.tyv ");
    EXPECT_EQ(grid_text(4, 7, 12), "A.TYV       ");
  });
  run({kEsc, kEsc});
}

}  // namespace
