// The real program, headless in virtual time, on the Filter Ops screen:
// the filter wheel test of the ZR wheel, and a wheel the bench holds back,
// which gives the messages and ends like any other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

class FilterOpsRun : public program_run::ProgramRun {
 protected:
  // Dual excitation from the initialisation file.
  void dual_excitation() {
    fs::create_directories(ini_file().parent_path());
    std::string ini = "EX=T\r\n";
    ini.resize(512, ' ');
    std::ofstream(ini_file(), std::ios::binary) << ini;
  }
  std::string bench_file(const std::string& text) {
    const fs::path file = dir_ / "bench.txt";
    std::ofstream(file) << text;
    return "--bench '" + file.string() + "'";
  }
};

TEST_F(FilterOpsRun, WheelTestOfTheZrWheelThenExit) {
  dual_excitation();
  const int status = run(
      "F5 SNAP filter_ops\n"
      "F2 WAIT 2 SNAP wheel_test\n"
      "ESC SNAP stopped ESC\n"
      "\"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;

  EXPECT_EQ(cells("filter_ops", 64, 1, 12), " Filter Ops ");
  EXPECT_EQ(cells("filter_ops", 64, 2, 15), " Sel. filter F1");
  EXPECT_EQ(cells("filter_ops", 64, 8, 15), " Exit       ESC");
  EXPECT_EQ(cells("filter_ops", 64, 20, 10), "Disc space");
  EXPECT_TRUE(fs::exists(dir_ / "snaps" / "filter_ops.png"));

  EXPECT_EQ(cells("wheel_test", 3, 2, 19), " Filter wheel test ");
  for (int row = 4; row <= 7; ++row) EXPECT_GT(std::atof(cells("wheel_test", 19, row, 12).c_str()), 0.0) << row;
  EXPECT_NEAR(std::atof(cells("wheel_test", 19, 8, 12).c_str()), 160.0, 1.0);
  EXPECT_EQ(cells("wheel_test", 3, 9, 19), "   Scale factor   1");

  // Back in the menu once the wheel is parked.
  EXPECT_EQ(cells("stopped", 64, 1, 12), " Filter Ops ");
}

TEST_F(FilterOpsRun, AZrWheelHeldBackIsNotInSyncAndTheProgramGoesOn) {
  dual_excitation();
  const int status = run(
      "F5 F2 SNAP not_in_sync\n"
      "ESC SNAP test_without_sync ESC ESC\n"
      "\"q\" \"y\"\n",
      bench_file("ZR_SPIN_UP_S=1000\n"));
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("not_in_sync", 3, 3, 26), " Filter wheel not in sync.");
  EXPECT_EQ(cells("not_in_sync", 3, 4, 23), " Press ESC to continue.");
  EXPECT_EQ(cells("test_without_sync", 3, 2, 19), " Filter wheel test ");
  EXPECT_EQ(stdout_, "Stop - Program terminated.\r\n");
}

}  // namespace
