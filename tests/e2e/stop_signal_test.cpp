// The real program asked to stop by SIGTERM, SIGINT or SIGHUP while it
// waits in the main menu: it ends as Exit ends it, the data file's header
// and log and the initialisation file written, and says so in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

struct SignalCase {
  const char* name;
  int signal;
};

class StopRun : public program_run::ProgramRun {
 protected:
  // Starts the program, waits for it to sit in the main menu (its snapshot
  // "ready"), sends the signal; the raw wait status.
  int run_signalled(int signal, const std::string& keys = "") {
    std::ofstream(dir_ / "wait.keys") << keys << "SNAP ready WAIT 100000\n";
    const std::string binary = TYRVEN_BINARY;
    std::vector<std::string> args = {binary,
                                     "--root",
                                     c_drive().string(),
                                     "--screen",
                                     "headless",
                                     "--clock",
                                     "real",
                                     "--keys",
                                     (dir_ / "wait.keys").string(),
                                     "--snapshots",
                                     (dir_ / "snaps").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << binary;
      return -1;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir_ / "snaps" / "ready.txt") && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(dir_ / "snaps" / "ready.txt")) << "the program never reached its menu";
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    stdout_ = read_all(out);
    stderr_ = read_all(err);
    return status;
  }
};

class StopSignal : public StopRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, RunsTheWritesOfExitAndSaysSo) {
  const SignalCase& c = GetParam();
  const int status = run_signalled(c.signal);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
  EXPECT_EQ(stdout_, "Stop - Program terminated.\r\n");
  EXPECT_EQ(stderr_, "tyrven: " + std::string(c.name) + ": ended as Exit ends, header, log and ini written\n");
  // The first start in a fresh folder: the ini is written whole, naming the
  // default file, which has its header and log.
  const std::string ini = read_all(ini_file());
  ASSERT_EQ(ini.size(), 512u);
  EXPECT_NE(ini.find("\r\nFIL=C:\\default.tyv\r\n"), std::string::npos) << ini;
  EXPECT_EQ(read_all(c_drive() / "DEFAULT.TYV").size(), 5632u);
}

// In the middle of a recording: the stop arrives at the recording screen's
// key poll; the acquisition is stopped and the records taken so far are
// written as a stop by key writes them: every whole half, then the half
// being filled with zeros after its last record, all counted in MAX.
TEST_F(StopRun, WhileRecordingWritesTheRecordsTakenSoFar) {
  const int status = run_signalled(SIGTERM, "F2 F1 WAIT 3\n");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(stderr_, "tyrven: SIGTERM: ended as Exit ends, header, log and ini written\n");
  EXPECT_NE(read_all(ini_file()).find("\r\nFIL=C:\\default.tyv\r\n"), std::string::npos);

  const std::string data = read_all(c_drive() / "DEFAULT.TYV");
  const std::size_t at = data.find("\r\nMAX=");
  ASSERT_NE(at, std::string::npos);
  const int max = std::stoi(data.substr(at + 6, 5));
  // DT 20 ms: a half of 256 records (6 blocks) every 5.12 s; the stop comes
  // about 3 s in, so the file ends with a half only partly lit.
  ASSERT_GE(max, 11 + 6);
  ASSERT_EQ((max - 11) % 6, 0);
  ASSERT_GE(data.size(), static_cast<std::size_t>(max) * 512);
  auto word = [&data](int record, int ch) {
    const std::size_t w = 11 * 512 + 2 * static_cast<std::size_t>((record - 1) * 6 + ch - 1);
    return static_cast<int16_t>(static_cast<unsigned char>(data[w]) | (static_cast<unsigned char>(data[w + 1]) << 8));
  };
  const int records = (max - 11) * 256 / 6;
  int lit = 0;
  while (lit < records && word(lit + 1, 1) > 300) ++lit;
  EXPECT_GT(lit, records - 256) << "the last half holds the records of its first seconds";
  EXPECT_LT(lit, records) << "the records after the last one taken are zeros";
  for (int r = lit + 1; r <= records; ++r)
    for (int ch = 1; ch <= 6; ++ch) ASSERT_EQ(word(r, ch), 0) << "record " << r << " channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
