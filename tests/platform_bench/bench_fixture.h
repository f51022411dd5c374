#pragma once
// A test's own machine and bench, bound for the test's lifetime, with the
// port sequences the program uses to drive the devices, and an IRQ7 handler
// whose work the test chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bench/bench.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

// A cell whose light does not change: no transients, no bleaching, calcium
// and pH at rest.
inline bench::BenchParameters steady_cell(double calcium_uM = 0.1) {
  bench::BenchParameters p;
  p.calcium_rest_uM = calcium_uM;
  p.transient_count = 1;
  p.transient_first_s = 1e6;
  p.bleach_time_s = 0.0;
  return p;
}

class BenchTest : public ::testing::Test {
 protected:
  void SetUp() override { make_bench(bench::BenchParameters()); }
  void TearDown() override {
    active_ = nullptr;
    binding_.reset();
    bench_.reset();
  }

  void make_bench(const bench::BenchParameters& p) {
    binding_.reset();
    bench_.reset();
    bench_ = std::make_unique<bench::Bench>(machine_, p);
    platform::Services services;
    services.machine = &machine_;
    bench_->install(services);
    binding_.emplace(services);
    active_ = this;
  }

  bench::Bench& bench() { return *bench_; }
  const bench::Cell& cell() { return bench_->cell(); }

  uint8_t in(uint16_t port) { return machine_.in(port); }
  void out(uint16_t port, uint8_t value) { machine_.out(port, value); }
  int64_t now_ns() { return machine_.clock().now_ns(); }
  double now_s() { return static_cast<double>(now_ns()) / 1e9; }
  void run_for(double seconds) { machine_.wait_until(now_ns() + static_cast<int64_t>(seconds * 1e9)); }
  void run_until(double seconds) { machine_.wait_until(static_cast<int64_t>(seconds * 1e9)); }

  // --- the counter board ------------------------------------------------
  void counter_setup(uint8_t code) {
    out(0x280, 0x00);
    out(0x280, 0x08);
    out(0x280, 0x0F);
    out(0x281, code);
    out(0x287, code);
    out(0x285, code);
  }
  uint32_t read_detector1() {
    uint32_t v = in(0x283);
    v = (v << 8) | in(0x282);
    v = (v << 8) | in(0x281);
    return (v << 8) | in(0x280);
  }
  uint32_t read_detector2() {
    uint32_t v = in(0x286);
    v = (v << 8) | in(0x285);
    return (v << 8) | in(0x284);
  }

  // --- interrupts -----------------------------------------------------------
  // Installs the IRQ7 handler and unmasks the line; on_irq7 runs in it
  // before the end of interrupt.
  void take_irq7(std::function<void()> on_irq7) {
    on_irq7_ = std::move(on_irq7);
    irq7_times_.clear();
    machine_.set_vector(0x0F, &BenchTest::irq7_handler);
    out(0x21, static_cast<uint8_t>(in(0x21) & 0x7F));
  }
  std::vector<int64_t> irq7_times_;

  // --- the LAB-PC card ------------------------------------------------------
  int16_t labpc_convert(int channel, bool twos_complement = true) {
    out(0x260, static_cast<uint8_t>((twos_complement ? 0x08 : 0x00) + channel));
    out(0x263, 0);
    for (int poll = 0; poll < 1000 && !(in(0x260) & 0x01); ++poll) {
    }
    const uint16_t low = in(0x26A);
    const uint16_t high = in(0x26A);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  uint16_t labpc_read_counter(uint16_t control_port, uint16_t counter_port, int counter) {
    out(control_port, static_cast<uint8_t>(counter * 64));
    const uint16_t low = in(counter_port);
    return static_cast<uint16_t>(low | (in(counter_port) << 8));
  }

  // --- the DWL controller ---------------------------------------------------
  // Sends a command as the program does: each character exchanged for its
  // echo, then a carriage return; returns the echoes.
  std::string dwl_send(const std::string& text) {
    std::string echoes;
    for (char c : text + "\r") {
      bios::serial(1, 1, static_cast<uint8_t>(c));
      const uint16_t ax = bios::serial(2, 1, 0);
      if (!(ax & 0x8000)) echoes += static_cast<char>(ax & 0xFF);
    }
    return echoes;
  }

  pc::Machine machine_{pc::ClockMode::virtual_time};

 private:
  static void irq7_handler() {
    if (active_ != nullptr) {
      active_->irq7_times_.push_back(active_->now_ns());
      if (active_->on_irq7_) active_->on_irq7_();
    }
    cpu::out_byte(0x20, 0x20);
  }

  static inline BenchTest* active_ = nullptr;
  std::function<void()> on_irq7_;
  std::unique_ptr<bench::Bench> bench_;
  std::optional<platform::Binding> binding_;
};
