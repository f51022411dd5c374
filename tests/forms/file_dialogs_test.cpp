// The file selector and the file name prompt on the screen, with files on
// the test's own drive C:: the list as DOS gives it, scrolling and paging,
// the "Exit" entry, the room of the list, the extension and the overwrite
// question.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "tests/support/program_pc.h"
#include "ui/file_dialogs.h"
#include "ui/text_grid.h"

namespace {

using namespace test_pc::key;

// Fixture for tests that run a whole dialog in one call. Keys and screen checks are queued in
// feed_ first, because the dialog returns only when a key ends it.
class Selector : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    // The base class sets up the PC first; the screen is opened on it afterwards.
    ProgramPc::SetUp();
    open_screen();
  }
  // Creates F01.TYV, F02.TYV and so on. The leading zero makes the order by name equal the order
  // by number, on which the expected entries rely.
  void files(int count) {
    for (int i = 1; i <= count; ++i) {
      write_host("DATA/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TYV", "x");
    }
  }
  // Selector at (3, 6) with 10 visible rows: entries at (4, 7) … (4, 16).
  DirectoryName select(int16_t m = 500, std::string_view pattern = "C:\\DATA\\*.tyv") {
    // Starts with text, so that a blank result proves that the selector cleared it on "Exit" or
    // ESC.
    DirectoryName result = "unchanged";
    FILE_SELECTOR(pattern, 0, result, 3, 6, 10, list_, m);
    return result;
  }
  // Row i of the visible part of the list, counted from 1. After scrolling this is no longer entry
  // i.
  std::string entry_row(int i) const { return grid_text(4, 6 + i, 12); }

  // Kept in the fixture so that a test can look at it after the call. It holds 500 names, the
  // default for m; a test may pass a smaller m, but a larger one would exceed the array.
  std::array<DirectoryName, 500> list_;
};

struct SelectCase {
  const char* name;
  int files;
  // The last key has to end the dialog, so it is RETURN or ESC in each case.
  std::vector<pc::KeyStroke> keys;
  const char* result;  // trailing blanks ignored
  const char* top;     // the entry in the first visible row at the last key
};

class SelectorKeys : public Selector, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectorKeys, ChoosesTheEntry) {
  const SelectCase& c = GetParam();
  files(c.files);
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    // The check is queued just before the last key, so it sees the screen after the earlier keys
    // have worked and while the list is still up. DirectoryName pads the expected name to the
    // width of the row.
    if (i + 1 == c.keys.size()) feed_.check([&] { EXPECT_EQ(entry_row(1), DirectoryName(c.top).str()); });
    feed_.key(c.keys[i]);
  }
  EXPECT_EQ(std::string(select().trimmed()), c.result);
  // Keys left over would mean that the dialog ended too early, even if its result happened to be
  // right.
  EXPECT_TRUE(feed_.used_up());
}

// "Exit" counts as an entry after the files, so 15 files make 16 entries. PgDn moves from entry 1
// to 11, and the top stops at 7, where rows 7 to 16 fill the ten lines. A second PgDn would reach
// 21 and is held at 16, "Exit". Ten times Down also reaches entry 11 but scrolls just one row, so
// the top is F02. With 3 files, PgDn is held at entry 4.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectorKeys,
    ::testing::Values(
        SelectCase{"return_on_the_first", 3, {kReturn}, "F01.TYV", "F01.TYV"},
        SelectCase{"up_on_the_first_stays", 3, {kUp, kUp, kReturn}, "F01.TYV", "F01.TYV"},
        SelectCase{"down_down", 3, {kDown, kDown, kReturn}, "F03.TYV", "F01.TYV"},
        // 3 files and 10 rows: PgDn selects "Exit" and nothing scrolls
        SelectCase{"pgdn_on_a_short_list_selects_exit", 3, {kPgDn, kReturn}, "", "F01.TYV"},
        SelectCase{"pgdn_then_up", 3, {kPgDn, kUp, kReturn}, "F03.TYV", "F01.TYV"},
        SelectCase{"down_on_exit_stays", 3, {kDown, kDown, kDown, kDown, kDown, kUp, kReturn}, "F03.TYV", "F01.TYV"},
        SelectCase{"escape_cancels", 3, {kDown, kEsc}, "", "F01.TYV"},
        SelectCase{"no_files_only_exit", 0, {kReturn}, "", "Exit"},
        SelectCase{"other_keys_are_ignored", 3, {ch('x'), F(1), kDown, kReturn}, "F02.TYV", "F01.TYV"},
        // 15 files: the list scrolls one row when the cursor leaves it
        SelectCase{"down_scrolls", 15, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kReturn},
                   "F11.TYV", "F02.TYV"},
        SelectCase{"up_scrolls_back",
                   15,
                   {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kUp, kUp, kUp, kUp, kUp, kUp,
                    kUp, kUp, kUp, kUp, kReturn},
                   "F01.TYV", "F01.TYV"},
        // PgDn: ten on, the top no further than a full last page
        SelectCase{"pgdn_pages", 15, {kPgDn, kReturn}, "F11.TYV", "F07.TYV"},
        SelectCase{"pgdn_twice_reaches_exit", 15, {kPgDn, kPgDn, kReturn}, "", "F07.TYV"},
        SelectCase{"pgdn_pgup", 15, {kPgDn, kPgUp, kReturn}, "F01.TYV", "F01.TYV"},
        SelectCase{"pgup_at_the_top_stays", 15, {kDown, kPgUp, kReturn}, "F01.TYV", "F01.TYV"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selector, DrawsThePatternTheEntriesAndTheHelp) {
  files(2);
  // Does not match *.tyv, so it must be absent from the rows checked below.
  write_host("DATA/NOTES.TXT", "not listed");
  write_host("DATA/lower.tyv", "listed in upper case");
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 6, 22), " Files: C:\\DATA\\*.tyv ");
    EXPECT_EQ(entry_row(1), "F01.TYV     ");
    EXPECT_EQ(entry_row(2), "F02.TYV     ");
    EXPECT_EQ(entry_row(3), "LOWER.TYV   ");
    // "Exit" follows directly after the last file, and the rows below it stay blank.
    EXPECT_EQ(entry_row(4), "Exit        ");
    EXPECT_EQ(entry_row(5), "            ");
    // The ten list rows end at row 16 whatever the number of files, so the dotted line and the
    // help keep their places.
    EXPECT_EQ(grid_text(4, 17, 15), "...............");
    EXPECT_EQ(grid_text(4, 18, 15), "ENTER to Select");
    EXPECT_EQ(grid_text(4, 19, 15), "ESC   to Cancel");
    EXPECT_EQ(grid_text(4, 20, 14), " ^v PgDn PgUp ");
  });
  feed_.key(kEsc);
  EXPECT_TRUE(select().is_blank());
}

// One place of the room is needed for "Exit", so with m = 4 three of the 15 files are listed.
TEST_F(Selector, ListsAtMostOneNameLessThanItsRoom) {
  files(15);
  feed_.key(kPgDn);
  feed_.check([&] {
    EXPECT_EQ(entry_row(3), "F03.TYV     ");
    EXPECT_EQ(entry_row(4), "Exit        ");
  });
  feed_.key(kReturn);
  EXPECT_TRUE(select(4).is_blank());
  // list_ counts from 0, so index 3 is the fourth and last place of the room.
  EXPECT_EQ(list_[3].str(), "Exit        ");
  EXPECT_EQ(list_[4].str(), "            ");  // nothing beyond the room was touched
}

// A directory that does not exist is treated like an empty one: the dialog still opens and can be
// left through "Exit".
TEST_F(Selector, AMissingDirectoryListsOnlyExit) {
  feed_.check([&] { EXPECT_EQ(entry_row(1), "Exit        "); });
  feed_.key(kReturn);
  EXPECT_TRUE(select(500, "C:\\NONE\\*.tyv").is_blank());
}

TEST_F(Selector, FindFirstAndNextGiveNamesAndAttributes) {
  files(2);
  FixedText<12> name = "old";
  // Starting values that the call must replace: -1 is not the expected status, and 0 is not the
  // expected attribute.
  int16_t status = -1;
  int16_t attribute = 0;
  // The pattern ends at its first blank; the words behind it must not affect the search.
  FIND_FIRST(status, "C:\\DATA\\*.tyv  ignored after the blank", attribute, name.span());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name.str(), "F01.TYV     ");
  EXPECT_EQ(attribute, 0x20);  // archive
  // Takes no pattern: it continues the search begun by the last FIND_FIRST, so the order of these
  // calls matters.
  FIND_NEXT(status, attribute, name.span());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name.str(), "F02.TYV     ");
  FIND_NEXT(status, attribute, name.span());
  // 18 is the DOS code for no more files. The name keeps the last file found, so a caller must
  // look at the status and not at the name.
  EXPECT_EQ(status, 18);
  EXPECT_EQ(name.str(), "F02.TYV     ");
  FIND_FIRST(status, "C:\\DATA\\*.XYZ", attribute, name.span());
  // A first search without a match gives the same 18, so one test for the end covers both calls.
  EXPECT_EQ(status, 18);
}

// --- the file name prompt -----------------------------------------------------

class Prompt : public Selector {
 protected:
  // The prompt at (3, 5): the name is edited at (5, 6), the question asked
  // at (4, 7).
  bool prompt(FixedText<30>& name) {
    // Starts as false, so a true result can only have been set by the prompt.
    bool cancelled = false;
    FILE_NAME_PROMPT(3, 5, name.span(), ".TYV", "NEW", " New file name ", cancelled);
    return cancelled;
  }
};

TEST_F(Prompt, DrawsTitleAndHelp) {
  FixedText<30> name = "C:\\";
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 5, 15), " New file name ");
    // The edit field is 30 wide, the full length of the name, so str() with its padding is
    // compared.
    EXPECT_EQ(grid_text(5, 6, 30), name.str());
    EXPECT_EQ(grid_text(4, 8, 38), " Press RETURN to continue, ESC=cancel ");
  });
  feed_.key(kEsc);
  prompt(name);
}

TEST_F(Prompt, PutsTheExtensionOnATypedName) {
  FixedText<30> name = "C:\\";
  // Typing starts at the first character and overwrites, so the "C:\" already there is replaced
  // and not doubled.
  feed_.text("C:\\DATA\\CELL1");
  feed_.key(kReturn);
  EXPECT_FALSE(prompt(name));
  EXPECT_EQ(std::string(name.trimmed()), "C:\\DATA\\CELL1.TYV");
  int16_t column = 0, row = 0;
  // The cursor is left at column 4, row 7, the place where the overwrite question would stand.
  WHERE_CELL(column, row);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(grid_text(4, 5, 15), " New file name ");  // the box stays for the caller
}

TEST_F(Prompt, ReplacesAnOtherExtension) {
  FixedText<30> name = "C:\\DATA\\CELL1.OLD";
  // RETURN alone accepts the name as it was passed in; the extension is replaced all the same.
  feed_.key(kReturn);
  EXPECT_FALSE(prompt(name));
  EXPECT_EQ(std::string(name.trimmed()), "C:\\DATA\\CELL1.TYV");
}

TEST_F(Prompt, AnExistingFileIsTakenOnlyAfterYes) {
  write_host("DATA/CELL1.TYV", "recording");
  FixedText<30> name = "C:\\DATA\\CELL1";
  // The name has no extension yet. The question that follows shows that .TYV is put on before the
  // check for an existing file.
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(grid_text(4, 7, 33), " File exists! Overwrite (Y/N) ?  "); });
  feed_.key(ch('n'));
  feed_.check([&] {
    // Back to editing: the question is gone, the name unchanged.
    EXPECT_EQ(grid_text(4, 7, 33), std::string(33, ' '));
    // Answering no does not take the extension off again: the field now shows the completed name.
    EXPECT_EQ(grid_text(5, 6, 30), "C:\\DATA\\CELL1.TYV             ");
  });
  feed_.key(kReturn);
  // At the question ESC returns to editing and does not cancel the prompt. Otherwise the two keys
  // after it would be left in the feed.
  feed_.key(kEsc);  // anything but Y is no
  feed_.key(kReturn);
  feed_.key(ch('y'));
  EXPECT_FALSE(prompt(name));
  EXPECT_EQ(std::string(name.trimmed()), "C:\\DATA\\CELL1.TYV");
  EXPECT_TRUE(feed_.used_up());
  EXPECT_EQ(host_bytes("DATA/CELL1.TYV"), "recording");  // the prompt only asks
}

// A file that is there but will not open is no free name: creating it
// would truncate it without the question.
class PromptUnopenable : public Prompt, public ::testing::WithParamInterface<bool> {};

TEST_P(PromptUnopenable, AsksBeforeTakingTheName) {
  const bool no_free_handle = GetParam();
  write_host("DATA/CELL1.TYV", "recording");
  std::vector<uint16_t> taken;
  if (no_free_handle) {
    write_host("DATA/OTHER.TYV", "x");
    // Opens the same file until DOS refuses, which uses up the free handles. They are kept so that
    // they can be closed afterwards.
    for (uint16_t h = 0; dos_.open_file("C:\\DATA\\OTHER.TYV", dos::kOpenRead, h) == 0;) taken.push_back(h);
    // Without a single successful open the loop would have failed for another reason, and the test
    // would say nothing about handles.
    ASSERT_FALSE(taken.empty());
  } else {
    std::filesystem::permissions(host("DATA/CELL1.TYV"), std::filesystem::perms::owner_read);
  }
  FixedText<30> name = "C:\\DATA\\CELL1";
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(grid_text(4, 7, 32), " File exists! Overwrite (Y/N) ? "); });
  feed_.key(ch('n'));
  feed_.key(kEsc);
  // After the no, ESC in the edit field cancels the prompt.
  EXPECT_TRUE(prompt(name));
  EXPECT_TRUE(feed_.used_up());
  // Undoes both preparations for either parameter; in the read-only case taken is empty and the
  // loop does nothing.
  for (uint16_t h : taken) EXPECT_EQ(dos_.close_file(h), dos::kOk);
  std::filesystem::permissions(host("DATA/CELL1.TYV"), std::filesystem::perms::owner_all);
  EXPECT_EQ(host_bytes("DATA/CELL1.TYV"), "recording");
}

INSTANTIATE_TEST_SUITE_P(Reasons, PromptUnopenable, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "no_free_handle" : "read_only"; });

// The edited text stays in the name after a cancel, so the caller has to go by the returned flag.
TEST_F(Prompt, EscapeCancelsWhateverTheNameHoldsAndClearsTheBox) {
  FixedText<30> name = "C:\\DATA\\CELL1";
  // Overwrites the drive letter, giving X:\DATA\CELL1. ESC leaves without completing this name.
  feed_.text("X");
  feed_.key(kEsc);
  EXPECT_TRUE(prompt(name));
  EXPECT_EQ(std::string(name.trimmed()), "X:\\DATA\\CELL1");  // no extension put on
  // Covers the rows of the title, the edit field, the question and the help, so nothing of the box
  // may remain.
  for (int row = 5; row <= 9; ++row) EXPECT_EQ(grid_text(3, row, 41), std::string(41, ' ')) << row;
}

}  // namespace
