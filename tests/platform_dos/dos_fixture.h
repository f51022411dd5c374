#pragma once
// A test's own PC and DOS: drive C: on a fresh host folder (inside a parent
// folder that stands for "the rest of the host"), console and printer output
// caught, bound for the test's lifetime.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_system.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tests/support/host_files.h"

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tyrven-dos-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    host_ = pattern;
    root_ = host_ / "drive_c";
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(dos_.map_drive('C', root_));
    dos_.set_console_sink([this](dos::ConsoleStream s, std::string_view bytes) {
      (s == dos::ConsoleStream::out ? console_out_ : console_err_) += bytes;
    });
    dos_.set_printer_sink([this](std::string_view bytes) { printed_ += bytes; });
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    binding_.emplace(services);
  }
  void TearDown() override {
    binding_.reset();
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(host_, ec);
  }

  std::filesystem::path host(const std::string& relative) const { return root_ / relative; }
  void write_host(const std::string& relative, const std::string& bytes) const {
    host_files::write(host(relative), bytes);
  }
  std::string host_bytes(const std::string& relative) const { return host_files::read(host(relative)); }
  void make_read_only(const std::string& relative) const { ::chmod(host(relative).c_str(), 0444); }
  // Host names in a folder of drive C:, sorted.
  std::vector<std::string> host_names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ / folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every name that find first/next gives for a pattern (attribute 0).
  std::vector<std::string> find_all(const std::string& pattern, uint16_t attributes = 0) {
    std::vector<std::string> names;
    uint8_t dta[dos::kDtaSize + 5] = {};
    dos::set_dta(dta);
    for (uint16_t status = dos::find_first(pattern.c_str(), attributes); status == dos::kOk;
         status = dos::find_next()) {
      names.emplace_back(reinterpret_cast<const char*>(dta + dos::kDtaName));
    }
    dos::set_dta(nullptr);
    return names;
  }

  std::filesystem::path host_;  // stands for the host outside the drive
  std::filesystem::path root_;  // drive C:
  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  std::optional<platform::Binding> binding_;
  std::string console_out_, console_err_, printed_;
};
