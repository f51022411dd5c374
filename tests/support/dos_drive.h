#pragma once
// A test's own PC, DOS (drive C: mapped to a fresh host folder) and GEM
// screen, bound for the test's lifetime, with the program's state back at
// its start-up values. open_screen() opens the screen workstation for tests that
// look at what the program printed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/program_state.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tests/support/host_files.h"

class DosDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tyrven-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "GEMAPPS" / "GEMSYS");
    ASSERT_TRUE(dos_.map_drive('C', root_));
    ASSERT_TRUE(dos_.set_current_drive('C'));
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    vdi_.assign(SCREEN_DEVICE, screen_.driver());
    binding_.emplace(services);
    reset_program_state();
  }
  void TearDown() override {
    if (GRAPHICS_STATE.SCREEN_WK != 0) CLOSE_WORKSTATION(GRAPHICS_STATE.SCREEN_WK);
    binding_.reset();
    reset_program_state();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Host side of drive C:, for checking what the program left on disc.
  std::filesystem::path host(const std::string& relative) const { return root_ / relative; }
  std::string host_bytes(const std::string& relative) const { return host_files::read(host(relative)); }
  void write_host(const std::string& relative, const std::string& bytes) const {
    host_files::write(host(relative), bytes);
  }
  bool host_exists(const std::string& relative) const { return std::filesystem::exists(host(relative)); }

  void open_screen() { ASSERT_NE(OPEN_WORKSTATION(SCREEN_DEVICE), 0); }
  // Row r (1 … 25) of the text grid as the screen shows it.
  std::string screen_row(int row) const { return screen_.text_grid()[static_cast<std::size_t>(row - 1)]; }

  std::filesystem::path root_;
  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  gem::ScreenDevice screen_;
  gem::Vdi vdi_;
  std::optional<platform::Binding> binding_;
};
