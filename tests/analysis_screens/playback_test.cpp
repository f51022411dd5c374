// The playback screen on a recording made by the test in the data file
// format: entry with the whole recording, the cursor keys, paging at both
// ends, the time origin, the display adjustments (channel form, expansion
// window, smoothing, absolute levels), a file cut short and a failed load.
#include "analysis/screens/playback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "base/file_primitives.h"
#include "datafiles/screens/files_menu.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;

const pc::KeyStroke kLeft{0, 75}, kRight{0, 77}, kCtrlLeft{0, 115}, kCtrlRight{0, 116}, kIns{0, 82};

// Dual emission, 6 channels: photomultipliers 1 and 2, the ratio, two
// analogue channels and the marker (on for records 100 … 199).
int16_t value_of(int32_t r, int32_t c) {
  switch (c) {
    case 1: return 100;
    case 2: return static_cast<int16_t>(50 + r % 7);
    case 6: return r >= 100 && r < 200 ? 3072 : 2048;
    default: return static_cast<int16_t>(2048 + (r * 13 + c) % 500);
  }
}

class Playback : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
    SETTINGS.DIR = "C:\\";
  }
  void TearDown() override {
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
    ProgramPc::TearDown();
  }
  // C:\CELL.TYV with `groups` groups of 256 records (open afterwards), the
  // host file cut to cut_bytes when that is not 0.
  void make_recording(int32_t groups, uint64_t cut_bytes = 0) {
    SETTINGS.NC = 6;
    SETTINGS.DT = 0.01f;
    SETTINGS.YS(1) = 0.5f;
    for (int c = 1; c <= 3; ++c) SETTINGS.ZERO(c) = 0;
    int16_t status = -1;
    NEW_DATA_FILE("C:\\CELL.TYV", status);
    ASSERT_EQ(status, 0);
    std::vector<int16_t> values;
    for (int32_t r = 0; r < groups * 256; ++r)
      for (int32_t c = 1; c <= 6; ++c) values.push_back(value_of(r, c));
    for (int32_t g = 0; g < groups; ++g) {
      WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, std::span<const int16_t>(values).subspan(static_cast<std::size_t>(g) * 1536, 1536),
                   static_cast<int16_t>(FIRST_DATA_BLOCK + 6 * g), 6);
      ASSERT_EQ(status, 0);
    }
    SETTINGS.MAX = static_cast<int16_t>(FIRST_DATA_BLOCK + 6 * groups - 1);
    CLOSE_DATA_FILE(status);
    if (cut_bytes > 0) std::filesystem::resize_file(host("CELL.TYV"), cut_bytes);
    OPEN_DATA_FILE("C:\\CELL.TYV", status);
    ASSERT_EQ(status, 0);
  }
  void run(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
    feed_.key(kEsc);
    PLAYBACK();
    EXPECT_TRUE(feed_.used_up());
  }
  void expect_time(const std::string& text) {
    feed_.check([this, text] { EXPECT_EQ(grid_text(64, 17, 14), text); });
  }
  // A check of the page and cursor time at the next key.
  void expect_page(int16_t first, int16_t last) {
    feed_.check([first, last] {
      EXPECT_EQ(PLAYBACK_STATE.PAGE_FIRST, first);
      EXPECT_EQ(PLAYBACK_STATE.PAGE_LAST, last);
    });
  }
  PlaybackState& state() { return PLAYBACK_STATE; }
};

TEST_F(Playback, ANewFileIsShownWholeWithTheCursorInTheMiddle) {
  make_recording(4);  // 1024 records: decimated by 2 into 512
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 1, 10), " Playback ");
    EXPECT_EQ(grid_text(64, 2, 15), "Expand Disp.  +");
    EXPECT_EQ(grid_text(64, 13, 15), "Exit        ESC");
    EXPECT_EQ(grid_text(3, 23, 27), "File: C:\\CELL.TYV (    17Kb");
    EXPECT_EQ(grid_text(50, 21, 9), "   10.2s ");  // the end of record 1024, 10.24 s
    // Record 256 of 512, every other record: (256 - 1) * 0.02 s.
    EXPECT_EQ(grid_text(64, 17, 14), "T      5.10s  ");
    EXPECT_EQ(grid_text(64, 18, 14), "A        50.00");  // 100 counts x 0.5
  });
  expect_page(12, 35);
  run({});
}

TEST_F(Playback, CursorKeysMoveByOneAndByATwentieth) {
  make_recording(4);  // n = 512, k = 256, a twentieth 25 records
  expect_time("T      5.10s  ");
  feed_.key(kRight);
  expect_time("T      5.12s  ");
  feed_.key(kLeft);
  feed_.key(kLeft);
  expect_time("T      5.08s  ");
  feed_.key(kCtrlRight);
  expect_time("T      5.58s  ");
  feed_.key(kCtrlLeft);
  feed_.key(kCtrlLeft);
  expect_time("T      4.58s  ");
  // A typed "R" is no cursor key: it chooses nothing and moves nothing.
  feed_.key(ch('R'));
  expect_time("T      4.58s  ");
  run({});
}

TEST_F(Playback, ACutShortFileShowsTheRecordsThereAndCtrlRightOfNineteenMovesNothing) {
  // 19 whole records of the first group, then half a record.
  make_recording(2, 512u * 11u + 19u * 12u + 6u);
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 17, 14), "T      0.08s  ");  // k = 19 / 2 = 9
    EXPECT_EQ(grid_text(3, 24, 40), " The file ends early: 19 records of the ");
  });
  feed_.key(kCtrlRight);  // 19 / 20 = 0
  expect_time("T      0.08s  ");
  feed_.key(kRight);
  expect_time("T      0.09s  ");
  run({});
}

// Playback takes a recording as whole groups of blocks: a length between
// groups is cut to the groups before it, but a file with less than one
// group does not grow one (a recording made next would start after blocks
// that hold nothing).
TEST_F(Playback, TheRecordingIsCutToWholeGroupsButNeverLengthened) {
  struct Case {
    int32_t groups;
    int16_t extra_blocks;  // beyond the whole groups, in MAX
    int16_t max_after;
  };
  for (const Case c : {Case{0, 0, 11}, Case{0, 3, 14}, Case{2, 0, 23}, Case{2, 4, 23}}) {
    make_recording(c.groups);
    SETTINGS.MAX = static_cast<int16_t>(SETTINGS.MAX + c.extra_blocks);
    run({});
    EXPECT_EQ(SETTINGS.MAX, c.max_after) << c.groups << " groups and " << c.extra_blocks << " blocks";
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
  }
}

TEST_F(Playback, PagingKeepsTheLengthAndClampsAtBothEnds) {
  make_recording(8);  // blocks 12 … 59
  // Coming back to the same file keeps the page.
  state().SHOWN_FILE = SETTINGS.FIL;
  state().SHOWN_MAX = SETTINGS.MAX;
  state().PAGE_FIRST = 48;
  state().PAGE_LAST = 59;
  expect_page(48, 59);
  feed_.key(kPgDn);  // the last page: it stays; the cursor returns to the middle
  expect_page(48, 59);
  // The page starts at overview record 36 x 256 / 18 + 1 = 513 (overview
  // step 18 values, 0.03 s): 15.36 s; k = 256 adds 2.55 s.
  expect_time("T     17.91s  ");
  feed_.key(kRight);
  feed_.key(kPgDn);
  expect_time("T     17.91s  ");
  feed_.key(kPgUp);
  expect_page(36, 47);
  feed_.key(ch('p'));  // a hot key as a letter: PgUp
  feed_.key(kPgUp);
  expect_page(12, 23);
  feed_.check([&] { state().PAGE_FIRST = 18; state().PAGE_LAST = 29; });
  feed_.key(kPgUp);  // near the start: to MIN, the length kept
  expect_page(12, 23);
  run({});
}

TEST_F(Playback, LoadingAFileShowsItWhole) {
  make_recording(8);
  state().SHOWN_FILE = SETTINGS.FIL;
  state().SHOWN_MAX = SETTINGS.MAX;
  state().PAGE_FIRST = 48;
  state().PAGE_LAST = 59;
  expect_page(48, 59);
  feed_.key(F(8));
  feed_.key(kReturn);  // CELL.TYV, the only data file of the directory
  expect_page(12, 59);
  run({});
}

TEST_F(Playback, SetTimeZeroMakesTheCursorTimeZero) {
  make_recording(4);
  feed_.key(F(4));
  expect_time("T      0.00s  ");
  feed_.key(kRight);
  expect_time("T      0.02s  ");
  feed_.check([&] { EXPECT_FLOAT_EQ(state().T_ZERO, 5.1f); });
  run({});
  // Kept when the screen is left.
  EXPECT_FLOAT_EQ(state().T_ZERO, 5.1f);
}

TEST_F(Playback, SetTimeZeroThenSaveCursorWritesTimesFromTheNewOrigin) {
  make_recording(4);  // n = 512, k = 256: the marker is off there
  feed_.key(F(4));
  feed_.key(F(3));
  feed_.check([&] { EXPECT_EQ(grid_text(4, 5, 14), " Save to file "); });
  feed_.text("C:\\CUR.TXT");
  feed_.key(kReturn);
  feed_.key(kRight);
  feed_.key(F(3));
  feed_.check([&] { EXPECT_EQ(grid_text(3, 24, 19), "Points saved:     2"); });
  run({});
  const std::string rows = host_bytes("CUR.TXT");
  // Time, then channels 1 … 6: 7 columns of 13 characters and a line feed.
  ASSERT_EQ(rows.size(), 2u * (7 * 13 + 1));
  EXPECT_EQ(rows.substr(0, 12), "  0.0000    ");
  EXPECT_EQ(rows.substr(7 * 13 + 1, 12), " 2.00000E-02");
  EXPECT_EQ(rows.substr(13, 12), "  50.000    ");            // channel 1: 100 counts x 0.5
  EXPECT_EQ(rows.substr(6 * 13, 12), "  0.0000    ");        // the marker: off
}

TEST_F(Playback, DualExcitationShowsBothDyesAndTheirRatios) {
  SETTINGS.NC = 10;
  SETTINGS.DT = 0.1f;
  for (int c = 1; c <= 6; ++c) SETTINGS.ZERO(c) = 0;
  int16_t status = -1;
  NEW_DATA_FILE("C:\\EX.TYV", status);
  ASSERT_EQ(status, 0);
  // Filter B 2000 over A 1000 (dye 1), D 300 over C 600 (dye 2).
  std::vector<int16_t> values;
  for (int r = 0; r < 256; ++r)
    for (int16_t v : {2000, 1000, 0, 300, 600, 0, 2048, 2048, 2048, 0}) values.push_back(v);
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, values, FIRST_DATA_BLOCK, 10);
  ASSERT_EQ(status, 0);
  SETTINGS.MAX = FIRST_DATA_BLOCK + 9;
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 17, 14), "T     12.70s  ");  // k = 128, 0.1 s a record
    EXPECT_EQ(grid_text(64, 18, 14), "B      2000.00");
    EXPECT_EQ(grid_text(64, 20, 14), "B  /A     2.00");  // the ratio, recomputed
    EXPECT_EQ(grid_text(64, 23, 14), "D  /C     0.50");
    EXPECT_FALSE(SETTINGS.CHAN_IN_USE(9));  // six panels: no room for the marker
  });
  run({});
}

TEST_F(Playback, ReadoutShowsTheMarkerAtItsRecords) {
  make_recording(1);  // 256 records, k = 128: the marker is on
  feed_.check([&] { EXPECT_EQ(grid_text(64, 23, 14), "Marker On     "); });
  run({});
}

TEST_F(Playback, SmoothingFormRefusesZeroAndAHundredAndOne) {
  make_recording(1);
  feed_.key(F(7));
  feed_.text("0");
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(grid_text(4, 5, 12), " ERROR! Row "); });
  feed_.text("101");
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(grid_text(4, 5, 12), " ERROR! Row "); });
  feed_.text("5.9");
  feed_.key(kReturn);
  feed_.check([&] { EXPECT_EQ(state().SMOOTH, 5); });
  run({});
}

TEST_F(Playback, AbsoluteLevelSetsTheZeroSoThatTheChannelReadsTheValue) {
  make_recording(1);
  feed_.key(F(6));
  feed_.check([&] { EXPECT_EQ(grid_text(4, 3, 25), "A        absolute level ("); });
  feed_.text("10");  // channel 1: count 100, scale 0.5
  feed_.key(kReturn);
  feed_.check([&] {
    EXPECT_EQ(SETTINGS.ZERO(1), 80);
    EXPECT_EQ(grid_text(64, 18, 14), "A        10.00");
  });
  run({});
}

TEST_F(Playback, ChannelFormRebuildsTheLayoutAndRescalesV) {
  make_recording(1);
  feed_.key(F(1));
  feed_.check([&] { EXPECT_EQ(grid_text(3, 3, 12), " Display dye"); });
  feed_.text("no");  // the dye off: 3 panels, S = 2
  feed_.key(kReturn);
  feed_.check([&] {
    EXPECT_FALSE(SETTINGS.DY(3));
    EXPECT_FALSE(SETTINGS.CHAN_IN_USE(1));
    EXPECT_EQ(state().V(4), 2);  // 1 x 2 / 1
    EXPECT_EQ(grid_text(64, 18, 4), "C2  ");
  });
  run({});
}

TEST_F(Playback, ExpandingAChannelChangesItsPanelPartnerToo) {
  make_recording(4);
  feed_.key(kIns);
  feed_.key(ch('1'));
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 23, 21), " SCALE WINDOW: Using ");
    // The whole recording's times, none of the page's left beside them.
    EXPECT_EQ(grid_text(2, 21, 9), " 0.s     ");
    EXPECT_EQ(grid_text(50, 21, 8), "   10.2s");  // 512 overview records x 0.02 s
  });
  feed_.key(kDown);   // V + 1
  feed_.key(kRight);  // the page covers the whole file already: nothing
  feed_.key(kLeft);   // one group less
  feed_.key(ch(' '));
  feed_.check([&] { EXPECT_EQ(grid_text(2, 23, 20), " MOVE WINDOW: Using "); });
  feed_.key(kRight);  // one group later: 18 … 35
  feed_.key(kLeft);   // one group earlier: 12 … 29
  feed_.key(kUp);     // top 4096 / 2 + 0 + 128
  feed_.key(kReturn);
  feed_.check([&] {
    EXPECT_EQ(state().V(1), 2);
    EXPECT_EQ(state().V(2), 2);
    EXPECT_EQ(state().O(1), 128);
    EXPECT_EQ(state().O(2), 128);
    EXPECT_EQ(state().PAGE_FIRST, 12);
    EXPECT_EQ(state().PAGE_LAST, 29);
  });
  // Channel 3 alone: 1 and 2 keep theirs.
  feed_.key(kIns);
  feed_.key(ch('3'));
  feed_.key(kDown);
  feed_.key(kReturn);
  feed_.check([&] {
    EXPECT_EQ(state().V(3), 2);
    EXPECT_EQ(state().V(1), 2);
    EXPECT_EQ(state().O(3), 0);
  });
  run({});
}

TEST_F(Playback, AFailedLoadLeavesNoFileAnEmptyTraceAreaAndTheReason) {
  make_recording(2);
  std::filesystem::create_directories(host("JUNK"));
  write_host("JUNK/BAD.TYV", "not a data file");
  SETTINGS.DIR = "C:\\JUNK\\";
  feed_.key(F(8));
  feed_.check([&] { EXPECT_EQ(grid_text(3, 5, 22), " Load .TYV data file  "); });
  feed_.key(kReturn);  // BAD.TYV, the only entry
  const std::string reason = files_failure_message("Load", NOT_A_DATA_FILE, true);
  feed_.check([&] {
    EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
    EXPECT_EQ(grid_text(3, 23, 54), FixedText<54>(reason).str());
    EXPECT_EQ(grid_text(64, 17, 14), std::string(14, ' '));  // no readout
    EXPECT_EQ(grid_text(2, 21, 9), std::string(9, ' '));     // no times
  });
  // Nothing to page, move, mark or save; no block is read.
  feed_.key(kPgDn);
  feed_.key(kRight);
  feed_.key(F(4));
  feed_.key(F(3));
  feed_.check([&] { EXPECT_EQ(grid_text(3, 23, 54), FixedText<54>(reason).str()); });
  run({});
}

}  // namespace
