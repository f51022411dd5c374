// The launcher around a stub program: the PC it builds, the exit status it
// returns, the snapshot files, and its refusals before the program starts.
#include "platform/launcher/launcher.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/gem/screen_device.h"
#include "platform/platform.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Fills launcher::Options directly instead of parsing a command line. That lets a test start a
// headless run without keys, which parse_options would refuse.
class Run : public HostFolder {
 protected:
  void SetUp() override {
    // Must come first, since it sets dir_, from which the paths below are built.
    HostFolder::SetUp();
    help_ = dir_ / "data" / "tyrven.HLP";
    write(help_, "help\r\n");
    options_.root = dir_ / "drive_c";
    options_.screen = launcher::ScreenMode::headless;
    options_.clock = pc::ClockMode::virtual_time;
    options_.snapshots = dir_ / "snaps";
  }
  // Call this before run(), which hands over options_ as they are at that moment. Without it the
  // run has no key script.
  void keys(const std::string& script) {
    write(dir_ / "keys.txt", script);
    options_.keys = dir_ / "keys.txt";
  }
  int run(const launcher::Program& program) { return launcher::run(options_, program, help_); }

  std::filesystem::path help_;
  launcher::Options options_;
};

// Polls until the script delivers a key. The loop has no way out for a script that has run dry:
// the launcher then ends the program from within these DOS calls, with status 3.
uint8_t wait_key() {
  while (!dos::key_waiting()) {
  }
  return dos::read_char_no_echo();
}

TEST_F(Run, TheProgramFindsDriveCAndItsExitCodeIsTheStatus) {
  keys("\"x\"");
  testing::internal::CaptureStdout();
  int status = run([] {
    EXPECT_NE(platform::current().vdi, nullptr);
    // DOS counts drives from 0 for A, so 2 is C.
    EXPECT_EQ(dos::current_drive(), 2);
    uint16_t handle = 0, done = 0;
    // The path has no drive letter and is in lower case, yet the file must appear on the host
    // under drive_c in upper case. Creating it also needs GEMAPPS\GEMSYS to exist, so the launcher
    // has to make those folders before the program starts.
    ASSERT_EQ(dos::create_file("\\gemapps\\gemsys\\tyrven.ini", 0, handle), dos::kOk);
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
    EXPECT_EQ(wait_key(), 'x');
    const char* bye = "Stop - Program terminated.\r\n";
    EXPECT_EQ(dos::write_file(dos::kStdOut, bye, static_cast<uint16_t>(std::strlen(bye)), done), dos::kOk);
    // The code given here becomes the return value of run.
    dos::terminate(5);
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stop - Program terminated.\r\n");
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(std::filesystem::exists(options_.root / "GEMAPPS" / "GEMSYS" / "TYRVEN.INI"));
  EXPECT_EQ(read(options_.root / "GEMAPPS" / "GEMSYS" / "TYRVEN.HLP"), "help\r\n");
}

TEST_F(Run, AProgramThatReturnsEndsWithStatusZero) {
  EXPECT_EQ(run([] {}), 0);
}

// A missing script is treated like one that has just ended: same message, same status 3.
TEST_F(Run, HeadlessWithoutKeysEndsAtTheFirstKeyWithStatusThree) {
  testing::internal::CaptureStderr();
  int status = run([] { wait_key(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tyrven: key script ended\n");
  EXPECT_EQ(status, 3);
}

TEST_F(Run, SnapWritesTheScreenAndItsTextGrid) {
  keys("SNAP main");
  EXPECT_EQ(run([] { wait_key(); }), 3);
  EXPECT_TRUE(std::filesystem::file_size(dir_ / "snaps" / "main.png") > 0);
  std::string grid = read(dir_ / "snaps" / "main.txt");
  // 25 rows of 80 characters and a newline make 2025 bytes, with the newline of row r at r * 81 +
  // 80, so 161 for row 1. The ASSERT keeps the loop from indexing past a shorter file.
  ASSERT_EQ(grid.size(), 25u * 81u);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(grid[row * 81 + 80], '\n') << row;
}

TEST_F(Run, DiscFreeCapsWhatDriveCHolds) {
  // 4 KB is 4096 bytes, so of the 5120 written below 1024 do not fit. The write still returns kOk,
  // and only the count in done shows that it was cut short.
  options_.disc_free_kb = 4;
  EXPECT_EQ(run([] {
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(dos::create_file("C:\\DEFAULT.TYV", 0, handle), dos::kOk);
    static const char block[5120] = {};
    EXPECT_EQ(dos::write_file(handle, block, sizeof block, done), dos::kOk);
    EXPECT_EQ(done, 4096);
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
  }), 0);
  EXPECT_EQ(std::filesystem::file_size(options_.root / "DEFAULT.TYV"), 4096u);
}

// Three unusable scripts in turn: an unknown token, a missing file and a folder. Each must give
// status 2 with the program never called, so started stays false throughout.
TEST_F(Run, ABadKeyScriptStopsBeforeTheProgramStarts) {
  keys("F1\nF2\nBOGUS\n");
  bool started = false;
  testing::internal::CaptureStderr();
  int status = run([&] { started = true; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(started);
  EXPECT_NE(err.find("line 3"), std::string::npos) << err;
  EXPECT_NE(err.find("BOGUS"), std::string::npos) << err;
  options_.keys = dir_ / "missing.txt";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([&] { started = true; }), 2);
  // The text is dropped, but the call is needed: GoogleTest allows one capture of stderr at a
  // time, and another starts below.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  // A folder is no script either, and no internal error.
  std::filesystem::create_directories(dir_ / "scripts");
  options_.keys = dir_ / "scripts";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([&] { started = true; }), 2);
  err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  EXPECT_NE(err.find("is a folder"), std::string::npos) << err;
}

// Goes through launcher_main, so parsing and the printed usage are covered too. The last command
// line has valid options but lacks the key script that a headless run needs.
TEST_F(Run, BadCommandLinesGiveTheUsageAndStatusTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"tyrven", "--bogus"},
                                        std::vector<std::string>{"tyrven", "--screen", "tv"},
                                        std::vector<std::string>{"tyrven", "--screen", "headless"}}) {
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive and unchanged until
    // launcher_main returns.
    for (std::string& a : args) argv.push_back(a.data());
    bool started = false;
    testing::internal::CaptureStderr();
    int status = launcher::launcher_main(static_cast<int>(argv.size()), argv.data(), [&] { started = true; });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(started);
    EXPECT_NE(err.find("usage: tyrven"), std::string::npos) << err;
  }
}

}  // namespace
