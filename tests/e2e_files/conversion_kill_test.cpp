// The real program converting an older data file at its start, killed
// (SIGKILL) at many moments of the conversion: the file is always either
// the older one or the converted one, byte for byte, and the next start
// removes the copy that a kill left and converts the file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

class ConversionKill : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    fs::create_directories(c_drive() / "GEMAPPS" / "GEMSYS");
    // An older file of 2400 blocks: long enough for many kills to land
    // inside its conversion.
    older_ = "MAX=2400\\DT=0.05\\RT=100\\IY3=300\\";
    older_.resize(512, ' ');
    older_ += std::string(5120, ' ');
    const std::size_t samples = (2400 - 11) * std::size_t{512};
    for (std::size_t i = 0; i < samples; ++i) older_ += static_cast<char>((i * 7 + i / 512) & 0xFF);
    std::string ini = "FIL=C:\\OLD.TYV\r\nDIR=C:\\\r\n";
    ini.resize(512, ' ');
    write(ini_file(), ini);
    write(dir_ / "exit.keys", "\"q\" \"y\"\n");
  }

  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  fs::path old_file() const { return c_drive() / "OLD.TYV"; }
  fs::path copy_file() const { return c_drive() / "TYRVEN.$$$"; }

  // Starts the program on the exit script; killed after `delay` unless it
  // ended before. True when it was killed.
  bool run_killed_after(std::chrono::microseconds delay) { return run_killed(delay, false); }

  // The same, the delay counted from the moment the conversion's copy is
  // seen on the disc: a kill then lands inside the conversion however busy
  // the host is.
  bool run_killed_inside(std::chrono::microseconds delay) { return run_killed(delay, true); }

  bool run_killed(std::chrono::microseconds delay, bool from_copy) {
    const std::string binary = TYRVEN_BINARY;
    const std::string root = c_drive().string();
    const std::string keys = (dir_ / "exit.keys").string();
    std::vector<std::string> args = {binary, "--root", root, "--screen", "headless", "--keys", keys};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << binary;
      return false;
    }
    if (from_copy) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int status = 0;
      while (!fs::exists(copy_file()) && std::chrono::steady_clock::now() < give_up) {
        if (waitpid(pid, &status, WNOHANG) == pid) return false;  // ended without a copy seen
        const timespec poll{0, 20'000};
        nanosleep(&poll, nullptr);
      }
    }
    const timespec pause{static_cast<time_t>(delay.count() / 1'000'000),
                         static_cast<long>(delay.count() % 1'000'000) * 1000};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::string older_;
};

TEST_F(ConversionKill, LeavesTheOlderFileOrTheConvertedOneNeverAMix) {
  // The converted file, and how long a whole run takes on this host.
  write(old_file(), older_);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("\"q\" \"y\"\n"), 0) << stderr_;
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const std::string converted = read_all(old_file());
  ASSERT_NE(converted, older_);
  ASSERT_EQ(converted.substr(0, 4), "V=5\r");
  EXPECT_FALSE(fs::exists(copy_file()));

  // Kills spread over a whole run, and two counted from the copy's
  // appearance, which land inside the conversion on any host.
  constexpr int kKills = 12;
  int left_a_copy = 0;
  int left_the_older_file = 0;
  for (int k = 0; k < kKills + 2; ++k) {
    write(old_file(), older_);
    const bool inside = k >= kKills;
    const auto delay = inside ? std::chrono::microseconds(k == kKills ? 0 : 200) : whole * k / kKills;
    if (!(inside ? run_killed_inside(delay) : run_killed_after(delay))) continue;  // ended before the kill
    const std::string after = read_all(old_file());
    EXPECT_TRUE(after == older_ || after == converted) << "killed after " << delay.count() << " us";
    if (after == older_) ++left_the_older_file;
    if (fs::exists(copy_file())) ++left_a_copy;
    // The next start removes the copy and converts the file whole.
    ASSERT_EQ(run("\"q\" \"y\"\n"), 0) << stderr_;
    EXPECT_FALSE(fs::exists(copy_file())) << "killed after " << delay.count() << " us";
    EXPECT_EQ(read_all(old_file()), converted) << "killed after " << delay.count() << " us";
  }
  // Most kills land inside the conversion, which takes most of a run.
  EXPECT_GT(left_a_copy, 0) << left_the_older_file;
  EXPECT_GT(left_the_older_file, 0);
}

}  // namespace
