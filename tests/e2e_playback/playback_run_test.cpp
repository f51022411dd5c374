// The real tyrven program, headless with a key script, playing back a
// recording that the test writes in the data file format beforehand (as
// C:\default.tyv, which the first start opens because it holds data):
// the screen, the cursor readout, the time origin, the expansion window
// and paging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "datafiles/data_file.h"
#include "base/file_primitives.h"
#include "base/program_state.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 8;  // 2048 records of 0.05 s: 102.4 s
constexpr float kDT = 0.05f;

// A calcium transient every 40 s from 10 s, seen by two detectors that
// move in opposite directions; analogue Ch.2 steps during the stimulus,
// Ch.3 is a slow sine; the marker is on during the stimulus.
std::vector<int16_t> recording() {
  std::vector<int16_t> v;
  for (int r = 0; r < kGroups * 256; ++r) {
    const float t = static_cast<float>(r) * kDT;
    const float since = std::fmod(t - 10.0f, 40.0f);
    const bool stimulus = t >= 10.0f && since < 2.0f;
    const float rise = t >= 10.0f ? std::min(since / 2.0f, 1.0f) * std::exp(-since / 12.0f) : 0.0f;
    v.push_back(static_cast<int16_t>(1500 + 1100 * rise + (r * 37) % 41));
    v.push_back(static_cast<int16_t>(2400 - 700 * rise + (r * 53) % 37));
    v.push_back(0);  // the ratio: recomputed in playback
    v.push_back(static_cast<int16_t>(2048 + (stimulus ? 800 : 0)));
    v.push_back(static_cast<int16_t>(2048 + 400 * std::sin(t / 30.0f * 6.2831853f)));
    v.push_back(static_cast<int16_t>(stimulus ? 3072 : 2048));
  }
  return v;
}

// Writes C:\DEFAULT.TYV through the data file library on a DOS of its own;
// with_equation: dye table 3 converts the ratio with the binding equation.
void write_recording(const fs::path& c_drive, bool with_equation = false) {
  program_run::OwnDos dos(c_drive);
  ASSERT_TRUE(dos.ready());

  SETTINGS.NC = 6;
  SETTINGS.DT = kDT;
  SETTINGS.FE(1) = "340";
  SETTINGS.FE(2) = "380";
  for (int c = 1; c <= 3; ++c) SETTINGS.ZERO(c) = 0;
  SETTINGS.EQ(3) = with_equation;
  int16_t status = -1;
  NEW_DATA_FILE("C:\\DEFAULT.TYV", status);
  ASSERT_EQ(status, 0);
  const std::vector<int16_t> values = recording();
  for (int g = 0; g < kGroups; ++g) {
    WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, std::span<const int16_t>(values).subspan(static_cast<std::size_t>(g) * 1536, 1536),
                 static_cast<int16_t>(FIRST_DATA_BLOCK + 6 * g), 6);
    ASSERT_EQ(status, 0);
  }
  SETTINGS.MAX = static_cast<int16_t>(FIRST_DATA_BLOCK + 6 * kGroups - 1);
  CLOSE_DATA_FILE(status);
  ASSERT_EQ(status, 0);
}

class PlaybackRun : public program_run::ProgramRun {};

TEST_F(PlaybackRun, ScreenCursorTimeZeroExpansionAndPaging) {
  write_recording(c_drive());
  const int status = run(
      "SNAP main\n"
      "F1 SNAP playback\n"
      "CTRL-RIGHT SNAP cursor\n"
      "F4 SNAP tzero\n"
      "INS \"1\" LEFT LEFT ENTER SNAP expanded\n"
      "PGDN SNAP next\n"
      "PGDN SNAP last\n"
      "PGUP PGUP PGUP SNAP first\n"
      "ESC SNAP back\n"
      "\"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("main", 3, 23, 34), "File: C:\\default.tyv (    29Kb)   ");

  // The whole recording, 2048 records taken every third: 683, the cursor
  // at record 341 (0.15 s a record).
  EXPECT_EQ(cells("playback", 64, 1, 10), " Playback ");
  EXPECT_EQ(cells("playback", 64, 17, 14), "T     51.00s  ");
  EXPECT_EQ(cells("playback", 64, 18, 4), "340 ");
  EXPECT_EQ(cells("playback", 64, 20, 8), "340/380 ");
  EXPECT_EQ(cells("playback", 50, 21, 9), "  102.4s ");  // the end of record 2048
  // Ctrl-Right: 683 / 20 = 34 records on.
  EXPECT_EQ(cells("cursor", 64, 17, 14), "T     56.10s  ");
  EXPECT_EQ(cells("tzero", 64, 17, 14), "T      0.00s  ");
  // Two groups fewer: blocks 12 … 47, 1536 records every other one.
  EXPECT_EQ(cells("expanded", 64, 17, 14), "T    -17.80s  ");
  EXPECT_EQ(cells("expanded", 50, 21, 9), "   76.8s ");
  // Blocks 24 … 59: from record 512, 25.6 s; the cursor at record 512 +
  // 383 x 2, 63.9 s.
  EXPECT_EQ(cells("next", 64, 17, 14), "T      7.80s  ");
  EXPECT_EQ(cells("next", 50, 21, 9), "  102.4s ");
  EXPECT_EQ(cells("last", 64, 17, 14), "T      7.80s  ");  // the last page already
  EXPECT_EQ(cells("first", 64, 17, 14), "T    -17.80s  ");
  EXPECT_EQ(cells("back", 64, 1, 9), " Options ");
  EXPECT_GT(fs::file_size(dir_ / "snaps" / "playback.png"), 1000u);
  // The picture in docs/ is this snapshot:
  //   TYRVEN_SNAPSHOT_COPY=docs/playback_screen.png build/tests/test_e2e_playback
  if (const char* copy = std::getenv("TYRVEN_SNAPSHOT_COPY"))
    fs::copy_file(dir_ / "snaps" / "playback.png", copy, fs::copy_options::overwrite_existing);
}

// The ion name of the default dye tables is two characters of code 0: the
// concentration channel's name is blank in the export's heading, on the
// screen and in the plot, never a NUL that a reader takes for text.
TEST_F(PlaybackRun, AnIonNameOfNulsIsWrittenAsBlanks) {
  write_recording(c_drive(), true);
  ASSERT_EQ(run("F1 SNAP shown F2 \"F\" \"PAGE.TXT\" ENTER F2 \"H\" \"PAGE.PLT\" ENTER ESC \"Q\" \"Y\"\n"), 0) << stderr_;
  const std::string ascii = program_run::read_all(c_drive() / "PAGE.TXT");
  ASSERT_FALSE(ascii.empty());
  EXPECT_EQ(ascii.find('\0'), std::string::npos);
  EXPECT_NE(ascii.find("'         (uM)',\t"), std::string::npos) << ascii.substr(0, 120);
  const std::string plot = program_run::read_all(c_drive() / "PAGE.PLT");
  ASSERT_FALSE(plot.empty());
  EXPECT_EQ(plot.find('\0'), std::string::npos);
  const std::string screen = program_run::read_all(dir_ / "snaps" / "shown.txt");
  EXPECT_EQ(screen.find('\0'), std::string::npos);
  EXPECT_EQ(cells("shown", 64, 20, 14).substr(0, 8), std::string(8, ' '));
}

TEST_F(PlaybackRun, AnEmptyFileDoesNotEnterPlayback) {
  const int status = run("F1 SNAP still F3 ESC SNAP later\n\"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("still", 64, 1, 9), " Options ");
  // The user is told why, until the next choice.
  EXPECT_EQ(cells("still", 3, 24, 49), " Nothing to play back: the file holds no samples ");
  EXPECT_EQ(cells("later", 3, 24, 36), "Dual emission dye mode. DT=  50.0ms ");
}

}  // namespace
