#pragma once
// What a benchmark runs the program's code on: a PC of its own, its DOS
// with drive C: in a fresh temporary folder, and a VDI. bind() binds them
// once the simulated bench (if any) has assigned its devices; the end
// unbinds, puts the program's state back and removes the folder, unless
// TYRVEN_BENCHMARK_KEEP is set (the path is printed then, to look at the
// files).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/program_state.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

struct BenchmarkPc {
  BenchmarkPc() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tyrven-benchmark-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    if (!dos.map_drive('C', root) || !dos.set_current_drive('C')) std::abort();
  }
  ~BenchmarkPc() {
    binding.reset();
    reset_program_state();
    if (std::getenv("TYRVEN_BENCHMARK_KEEP")) {
      std::fprintf(stderr, "kept %s\n", root.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchmarkPc(const BenchmarkPc&) = delete;
  BenchmarkPc& operator=(const BenchmarkPc&) = delete;

  void bind() {
    platform::Services services;
    services.machine = &machine;
    services.dos = &dos;
    services.vdi = &vdi;
    binding = std::make_unique<platform::Binding>(services);
    reset_program_state();
  }

  std::filesystem::path root;
  pc::Machine machine{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard;
  dos::DosSystem dos{machine, keyboard};
  gem::Vdi vdi;
  std::unique_ptr<platform::Binding> binding;
};
