#pragma once
// Runs the real tyrven binary headless on a key script, in a folder of its
// own: drive C: in c/, snapshots in snaps/, the console in stdout/stderr.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tests/support/host_files.h"

namespace program_run {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) { return host_files::read(p); }

// The program's own libraries in the test's process, on a run's drive C:,
// for writing the files the run starts from: a PC, a DOS with C: mapped
// there and a VDI, bound while this lives; the program's state is reset
// at both ends. The test asserts ready() first.
class OwnDos {
 public:
  explicit OwnDos(const fs::path& c_drive) {
    ready_ = dos_.map_drive('C', c_drive) && dos_.set_current_drive('C');
    if (!ready_) return;
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    binding_.emplace(services);
    reset_program_state();
  }
  ~OwnDos() {
    if (ready_) reset_program_state();
  }
  OwnDos(const OwnDos&) = delete;
  OwnDos& operator=(const OwnDos&) = delete;
  bool ready() const { return ready_; }

 private:
  pc::Machine machine_{pc::ClockMode::virtual_time, -1};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  gem::Vdi vdi_;
  std::optional<platform::Binding> binding_;
  bool ready_ = false;
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tyrven-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(c_drive());
    fs::create_directories(dir_ / "snaps");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path c_drive() const { return dir_ / "c"; }
  fs::path ini_file() const { return c_drive() / "GEMAPPS" / "GEMSYS" / "TYRVEN.INI"; }

  // Runs the program on the script (with further launcher options, e.g.
  // "--bench FILE"); its exit status.
  int run(const std::string& script, const std::string& options = "") {
    std::ofstream(dir_ / "script.keys") << script;
    const std::string command = std::string("'") + TYRVEN_BINARY + "' --root '" + c_drive().string() +
                                "' --screen headless --keys '" + (dir_ / "script.keys").string() +
                                "' --snapshots '" + (dir_ / "snaps").string() + "' " + options + " >'" +
                                (dir_ / "stdout").string() + "' 2>'" + (dir_ / "stderr").string() + "'";
    const int raw = std::system(command.c_str());
    stdout_ = read_all(dir_ / "stdout");
    stderr_ = read_all(dir_ / "stderr");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // The text grid of a snapshot: 25 rows of 80 characters.
  std::vector<std::string> grid(const std::string& name) const {
    std::vector<std::string> rows;
    std::ifstream in(dir_ / "snaps" / (name + ".txt"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  // Columns column … column + length − 1 of a row (both from 1).
  static std::string cells(const std::vector<std::string>& g, int column, int row, int length) {
    if (row < 1 || static_cast<std::size_t>(row) > g.size()) return "<no row>";
    return g[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(column - 1),
                                                       static_cast<std::size_t>(length));
  }
  std::string cells(const std::string& snap, int column, int row, int length) const {
    return cells(grid(snap), column, row, length);
  }

  fs::path dir_;
  std::string stdout_, stderr_;
};

}  // namespace program_run
