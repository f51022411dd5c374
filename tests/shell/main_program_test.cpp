// The main program run in-process on a test PC: start-up, the main screen,
// the Options menu and Exit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/bench/bench.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "recording/filter_wheel.h"
#include "ui/menu.h"
#include "shell/main_program.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;

class MainProgram : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TYRVEN_DATA_DIR) / "tyrven.HLP",
                               host("GEMAPPS/GEMSYS/TYRVEN.HLP"));
    WHEEL_RUNNING = false;
  }
  // Runs the program until it ends; its exit status.
  int run() {
    try {
      tyrven_main();
    } catch (const platform::ProgramExit& e) {
      return e.status;
    } catch (const test_pc::KeysUsedUp&) {
      ADD_FAILURE() << "the program asked for a key after the script";
      return -1;
    }
    ADD_FAILURE() << "tyrven_main returned";
    return -2;
  }
  void expect_main_screen_menu() {
    EXPECT_EQ(grid_text(64, 1, 9), " Options ");
    EXPECT_EQ(grid_text(64, 8, 15), "Exit         Q ");
  }
  // mode_line: status line 2 shows the dye mode (not why a choice did nothing).
  void expect_main_screen(bool mode_line = true) {
    EXPECT_EQ(grid_text(64, 1, 9), " Options ");
    EXPECT_EQ(grid_text(64, 2, 15), "Playback    F1 ");
    EXPECT_EQ(grid_text(64, 3, 15), "Record      F2 ");
    EXPECT_EQ(grid_text(64, 4, 15), "Setup       F3 ");
    EXPECT_EQ(grid_text(64, 5, 15), "Files       F4 ");
    EXPECT_EQ(grid_text(64, 6, 15), "Exc. Filter F5 ");
    EXPECT_EQ(grid_text(64, 7, 15), "Help        F6 ");
    EXPECT_EQ(grid_text(64, 8, 15), "Exit         Q ");
    EXPECT_EQ(grid_text(3, 23, 6), "File: ");
    if (mode_line) {
      EXPECT_EQ(grid_text(3, 24, 29), "Dual emission dye mode. DT=  ");
    }
    EXPECT_EQ(grid_text(64, 20, 10), "Disc space");
    EXPECT_EQ(grid_text(64, 22, 8), "Free RAM");
    EXPECT_EQ(grid_text(64, 24, 12), "Q417 + KX-33");
  }
  static std::string squeeze(std::string s) {  // the title's large letters spread over the cells
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  }
};

TEST_F(MainProgram, FirstStartShowsTheMainScreenAndExitSavesTheSettings) {
  feed_.check([&] {
    expect_main_screen();
    EXPECT_EQ(squeeze(grid_row(7).substr(0, 62)), "Tyrven");
    EXPECT_EQ(squeeze(grid_row(10)), "Cell");
    EXPECT_EQ(squeeze(grid_row(13)), "Fluorescence");
    EXPECT_EQ(squeeze(grid_row(16)), "AnalyserV5.2b");
    EXPECT_EQ(grid_text(3, 23, 31), "File: C:\\default.tyv (     5Kb)");
    EXPECT_EQ(grid_text(3, 24, 49), "Dual emission dye mode. DT=  50.0ms Pre-scale=  1");
    EXPECT_EQ(grid_text(64, 23, 14), "    400Kb     ");
    EXPECT_EQ(SETTINGS.DIR.trimmed(), "C:\\");
    EXPECT_FLOAT_EQ(SETTINGS.BLOCK_TIME, 0.05f * 256.0f / 6.0f);
  });
  feed_.key(ch('Q'));
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 23, 36), " Exit Program! Are you sure (Y/N) ? ");
    EXPECT_EQ(grid_text(3, 24, 20), std::string(20, ' '));  // the status lines were blanked
  });
  feed_.key(ch('y'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(console_, "Stop - Program terminated.\r\n");
  const std::string ini = host_bytes("GEMAPPS/GEMSYS/TYRVEN.INI");
  ASSERT_EQ(ini.size(), 512u);
  EXPECT_EQ(ini.substr(0, 70),
            "PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=F\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n");
  EXPECT_EQ(ini.substr(70), std::string(512 - 70, ' '));
  EXPECT_EQ(screen_log_->closes, 1);
}

// The start-up messages are drawn before the first main screen covers
// them, so they are looked for among the texts drawn.
TEST_F(MainProgram, StartUpSaysWhatItLoaded) {
  auto cell_of = [&](const std::string& text) {
    for (const test_pc::VdiCall& t : screen_log_->texts())
      if (t.text() == text) return std::pair<int, int>{t.ptsin[0] / 410 + 1, 25 - t.ptsin[1] / 1311};
    return std::pair<int, int>{0, 0};
  };
  // A first start creates default.tyv; the second opens it as the last file.
  for (const char* data_file_message : {"Default file created", "Last file loaded"}) {
    SCOPED_TRACE(data_file_message);
    screen_log_->clear();
    feed_.key(ch('Q'));
    feed_.key(ch('Y'));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(cell_of("Initialisation file loaded"), (std::pair<int, int>{2, 2}));
    EXPECT_EQ(cell_of(data_file_message), (std::pair<int, int>{2, 3}));
    EXPECT_EQ(host_bytes("DEFAULT.TYV").size(), 5632u);
    SETTINGS = SettingsRecord{};
    GRAPHICS_STATE = GraphicsState{};
    MENU_HIGHLIGHT = 1;
  }
}

TEST_F(MainProgram, AnswerOtherThanYesRedrawsTheMainScreen) {
  for (pc::KeyStroke answer : {ch('n'), kEsc, F(1)}) {
    feed_.key(kPgDn);  // PgDn is the Q key
    feed_.key(answer);
    feed_.check([&] { expect_main_screen(); });
  }
  feed_.key(ch('q'));
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
}

TEST_F(MainProgram, ItemsWithoutTheirScreensDoNothingAndKeepTheHighlight) {
  struct Step {
    pc::KeyStroke key;
    const char* highlighted;
  };
  for (Step s : {Step{F(1), "Playback    F1 "}}) {
    feed_.key(s.key);
    feed_.check([&, s] {
      // Playback of a file without samples: the screen says why not.
      expect_main_screen(false);
      EXPECT_EQ(grid_text(3, 24, 49), " Nothing to play back: the file holds no samples ");
      std::string last_inverse;
      for (const test_pc::VdiCall& t : screen_log_->texts())
        if (t.interior == 1) last_inverse = t.text();
      EXPECT_EQ(last_inverse, s.highlighted);
    });
  }
  // Return chooses the highlighted item again, the cursor keys move it.
  feed_.key(kReturn);
  for (int i = 0; i < 6; ++i) feed_.key(kDown);
  feed_.key(kReturn);
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
}

TEST_F(MainProgram, HelpShowsTheHelpFileThenTheMainScreenAgain) {
  feed_.key(F(6));
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 1, 19), " TYRVEN: Help file ");
    EXPECT_EQ(grid_text(5, 3, 40), "TYRVEN  Cell Fluorescence Analyser  -  H");
    EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, 4 * 410);
  });
  feed_.key(kPgDn);
  feed_.check([&] { EXPECT_EQ(grid_text(5, 3, 15), "THE MAIN SCREEN"); });
  feed_.key(kEsc);
  feed_.check([&] {
    expect_main_screen();
    EXPECT_EQ(grid_text(2, 1, 19), std::string(19, ' '));  // the screen was cleared
    EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, 0);
  });
  feed_.key(ch('Q'));
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
}

TEST_F(MainProgram, ExcFilterOpensFilterOpsAndExitStopsAndParksARunningWheel) {
  bench::Bench bench(machine_);
  platform::Services services;
  services.machine = &machine_;
  services.dos = &dos_;
  services.vdi = &vdi_;
  bench.install(services);
  binding_.reset();
  binding_.emplace(services);
  SETTINGS.EX = true;
  SETTINGS.PRK = 4;
  feed_.key(ctrl_F(5));
  feed_.check([&] { EXPECT_EQ(grid_text(64, 1, 12), " Filter Ops "); });
  feed_.key(kEsc);
  feed_.check([&] {
    expect_main_screen_menu();
    // As a recording screen leaves it: turning.
    ASSERT_TRUE(WHEEL_START());
    WHEEL_RUNNING = true;
  });
  feed_.key(ch('Q'));
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(WHEEL_RUNNING);
  EXPECT_FALSE(bench.zr_wheel().turning());
  EXPECT_NEAR(bench.zr_wheel().angle_in_revolution(), 4.0 / 8.0, 1e-6);  // filter D
  binding_.reset();
}

TEST_F(MainProgram, DivisionByZeroGivesInfinityAndTheProgramGoesOn) {
  // No data file: the channel count stays as set here.
  SETTINGS.NC = 0;
  std::string ini = "FIL=C:\\NODIR\\X.TYV\r\nDIR=C:\\NODIR\\\r\n";
  ini.resize(512, ' ');
  write_host("GEMAPPS/GEMSYS/TYRVEN.INI", ini);
  feed_.check([&] {
    EXPECT_TRUE(std::isinf(SETTINGS.BLOCK_TIME)) << SETTINGS.BLOCK_TIME;
    EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
    EXPECT_EQ(grid_text(3, 23, 35), "No data file open - path not found ");
  });
  feed_.key(ch('Q'));
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
}

// Exit tells on the console what it could not save; the ini is still written.
TEST_F(MainProgram, ExitTellsADataFileThatCouldNotBeSaved) {
  feed_.check([&] {
    ASSERT_NE(SETTINGS.FILE_HANDLE, 0);
    // The handle is taken from under the program: every later write fails.
    EXPECT_EQ(dos::close_file(static_cast<uint16_t>(SETTINGS.FILE_HANDLE)), dos::kOk);
  });
  feed_.key(ch('Q'));
  feed_.key(ch('Y'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(console_,
            "Data file C:\\default.tyv not saved: disc full or write error\r\n"
            "Stop - Program terminated.\r\n");
  EXPECT_NE(host_bytes("GEMAPPS/GEMSYS/TYRVEN.INI").find("FIL=C:\\default.tyv\r\n"), std::string::npos);
}

}  // namespace
