// The bench as the launcher builds it: --bench and --truth on the command
// line, the devices in place for the program, the truth written at the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/launcher/launcher.h"
#include "platform/launcher/launcher_options.h"
#include "platform/pc/cpu.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder with a help file and an empty key script. The script is there
// because a headless run is refused without --keys.
class LauncherBenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tyrven-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so pattern must be writable and dir_
    // can be set only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    help_ = dir_ / "help.txt";
    std::ofstream(help_) << "help\n";
    std::ofstream(dir_ / "none.keys") << "";
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure through it instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The fixed arguments come first, so an option repeated in extra wins. A refusal is recorded
  // with EXPECT, because ASSERT cannot be used in a function that returns a value; the test then
  // goes on with default options.
  launcher::Options options(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--root", (dir_ / "c").string(), "--screen", "headless", "--keys",
                                     (dir_ / "none.keys").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    launcher::ParsedOptions parsed = launcher::parse_options(args, launcher::host_environment());
    EXPECT_TRUE(parsed.options) << parsed.error;
    return parsed.options.value_or(launcher::Options{});
  }
  fs::path dir_, help_;
};

// Only parsing is tested here, so the named files need not exist. Both spellings of an option are
// covered, with a blank and with an equals sign, and an empty file name is refused.
TEST_F(LauncherBenchTest, OptionsNameTheFiles) {
  const launcher::Options o = options({"--bench", "cell.txt", "--truth=truth.txt"});
  EXPECT_EQ(o.bench.value_or(""), "cell.txt");
  EXPECT_EQ(o.truth.value_or(""), "truth.txt");
  EXPECT_FALSE(options({}).bench);
  EXPECT_FALSE(launcher::parse_options({"--root", "c", "--truth", ""}, launcher::host_environment()).options);
  EXPECT_NE(launcher::usage().find("--bench FILE"), std::string::npos);
  EXPECT_NE(launcher::usage().find("--truth FILE"), std::string::npos);
}

// The program talks to the devices from inside run, and the truth file is read back only after run
// has returned. Headless runs default to virtual time, so the port reads move the clock and the
// second does not depend on the host's speed.
TEST_F(LauncherBenchTest, ProgramFindsTheDevicesAndTheTruthCoversItsRun) {
  std::ofstream(dir_ / "cell.txt") << "CA_REST_UM=0.25\nTRUTH_STEP_S=0.1\n";
  const fs::path truth = dir_ / "truth.txt";
  int echoed = 0;
  uint8_t setup_seen = 0;
  const int status = launcher::run(
      options({"--bench", (dir_ / "cell.txt").string(), "--truth", truth.string()}),
      [&] {
        // The DWL controller answers on COM2, the counter board at 0x280.
        bios::serial(0, 1, 0xE3);
        bios::serial(1, 1, 'M');
        // Function 1 sent the byte and function 2 fetches the answer; the mask keeps the low byte,
        // which is the character.
        echoed = bios::serial(2, 1, 0) & 0xFF;
        cpu::out_byte(0x203, 0x91);
        setup_seen = cpu::in_byte(0x200);
        // A second of machine time in port reads.
        for (int i = 0; i < 1'000'000; ++i) cpu::in_byte(0x21E);
      },
      help_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(echoed, 'M');
  // Bits 4 to 6 carry the position, 7 << 4 being 0x70; the other bits are left unchecked.
  EXPECT_EQ(setup_seen & 0x70, 0x70);  // the ZR wheel at rest at its blank position 7
  std::ifstream in(truth);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "# time_s calcium_uM pH");
  // last_t starts below zero, so a file without rows fails the final check too.
  double t = 0, ca = 0, ph = 0, last_t = -1;
  int rows = 0;
  while (in >> t >> ca >> ph) {
    EXPECT_DOUBLE_EQ(ca, 0.25);
    last_t = t;
    ++rows;
  }
  // One second in steps of 0.1 s gives 11 rows when both 0 and 1.0 are counted.
  EXPECT_GE(rows, 11);
  EXPECT_GE(last_t, 1.0);
}

// The first setting is good and the second is not; one bad line is enough to refuse the file, with
// status 2 and without calling the program.
TEST_F(LauncherBenchTest, ABadBenchFileStopsBeforeTheProgram) {
  std::ofstream(dir_ / "cell.txt") << "CA_REST_UM=0.25\nDYE9=Y\n";
  bool ran = false;
  const int status =
      launcher::run(options({"--bench", (dir_ / "cell.txt").string()}), [&] { ran = true; }, help_);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(ran);
}

// The folders in the path do not exist. Status 1 keeps this failure apart from the 2 of a refused
// bench file.
TEST_F(LauncherBenchTest, ATruthThatCannotBeWrittenFailsTheRun) {
  const int status = launcher::run(options({"--truth", (dir_ / "no" / "such" / "truth.txt").string()}), [] {}, help_);
  EXPECT_EQ(status, 1);
}

}  // namespace
