#pragma once
// A PC with drive C: on a host folder of its own (in memory where the host
// has /dev/shm) and a screen, bound for the whole run of a fuzz target; the
// folder goes when the process ends.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/program_state.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

class FuzzDrive {
 public:
  FuzzDrive() {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tyrven-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ / "GEMAPPS" / "GEMSYS");
    if (!dos_.map_drive('C', root_) || !dos_.set_current_drive('C')) std::abort();
    vdi_.assign(1, screen_.driver());
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    platform::bind(services);
  }
  ~FuzzDrive() {
    platform::bind(platform::Services{});
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Puts the bytes on drive C: under a host path, fresh program state.
  void put(const std::string& relative, const uint8_t* data, size_t size) {
    reset_program_state();
    std::ofstream out(root_ / relative, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }

  // The bytes of a host file on drive C: (empty when it is missing).
  std::string bytes(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  gem::ScreenDevice screen_;
  gem::Vdi vdi_;
};

inline FuzzDrive& fuzz_drive() {
  static FuzzDrive drive;
  return drive;
}
