#pragma once
// The test PC of program_pc.h with the simulated bench on it: the
// counter board, the LAB-PC card and both filter wheels, the DWL controller
// on COM2. make_bench() (again) puts a fresh bench with the given
// parameters on the machine.
#include <memory>

#include "platform/bench/bench.h"
#include "platform/platform.h"
#include "tests/support/program_pc.h"

namespace test_pc {

class ProgramPcWithBench : public ProgramPc {
 protected:
  void TearDown() override {
    binding_.reset();
    bench_.reset();
    ProgramPc::TearDown();
  }
  void make_bench(const bench::BenchParameters& parameters = bench::BenchParameters()) {
    binding_.reset();
    bench_.reset();  // its boards leave the bus before the new ones join
    bench_ = std::make_unique<bench::Bench>(machine_, parameters);
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    bench_->install(services);
    binding_.emplace(services);
  }
  double now_s() { return static_cast<double>(machine_.clock().now_ns()) / 1e9; }

  std::unique_ptr<bench::Bench> bench_;
};

}  // namespace test_pc
