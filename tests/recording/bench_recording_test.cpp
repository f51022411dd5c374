// The acquisition against the simulated bench: a recording of the default
// cell gives back the calcium the bench simulated, and each configuration
// records the light it is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "base/program_state.h"
#include "hardware/alignment.h"
#include "hardware/labpc_driver.h"
#include "platform/bench/analogue_inputs.h"
#include "platform/bench/bench.h"
#include "platform/dos/dos_system.h"
#include "platform/pc/cpu.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "recording/counter_service.h"
#include "hardware/hardware_code.h"
#include "settings/settings.h"

namespace {

using Entry = std::array<int16_t, 4>;

struct Period {
  int64_t start_ns, end_ns;
  uint32_t count1, count2;
};

double seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }

class BenchAcquisition : public ::testing::Test {
 protected:
  BenchAcquisition() : dos_(machine_, keyboard_), bench_(machine_) {
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    bench_.install(services);
    binding_ = std::make_unique<platform::Binding>(services);
    reset_program_state();
    bench_.counter_board().set_period_observer(
        [this](int64_t start, int64_t end, uint32_t c1, uint32_t c2) { periods_.push_back({start, end, c1, c2}); });
  }
  ~BenchAcquisition() override {
    COUNTER_STOP();
    bench_.counter_board().set_period_observer({});
    reset_program_state();
  }

  // The ring as the recording screens place it: at the first element of a
  // word array that starts a paragraph.
  int16_t& ring_start(int16_t size_bytes) {
    ring_words_ = size_bytes / 2;
    int16_t index = 0;
    find_para_start(ring_array_, index);
    first_ = index - 1;
    return ring_array_[static_cast<size_t>(first_)];
  }

  // Consumes entries as a recording screen does, polling every poll_ns of
  // machine time, until machine time t_end.
  void consume_until(int64_t t_end, int64_t poll_ns = 5'000'000) {
    while (machine_.clock().now_ns() < t_end) {
      machine_.wait_until(std::min(t_end, machine_.clock().now_ns() + poll_ns));
      take_entries();
    }
  }
  void take_entries() {
    int16_t write = 0;
    COUNTER_WRITE_POS(write);
    while (read_ != write) {
      const int16_t* e = &ring_array_[static_cast<size_t>(first_ + read_)];
      entries_.push_back({e[0], e[1], e[2], e[3]});
      read_ = static_cast<int16_t>((read_ + 4) % ring_words_);
    }
  }

  // The ZR wheel started and brought up to speed by its control lines.
  void spin_zr_wheel() {
    cpu::out_byte(0x203, 0x91);
    cpu::out_byte(0x201, 0x10);
    machine_.wait_until(machine_.clock().now_ns() + 100'000'000);
    cpu::out_byte(0x201, 0x1C);
    const int64_t limit = machine_.clock().now_ns() + 30 * pc::kNanosPerSecond;
    while ((cpu::in_byte(0x200) & 0x0C) != 0x0C && machine_.clock().now_ns() < limit)
      machine_.wait_until(machine_.clock().now_ns() + 1'000'000);
    ASSERT_EQ(cpu::in_byte(0x200) & 0x0C, 0x0C) << "the ZR wheel came up to speed";
    cpu::out_byte(0x201, 0x14);
  }

  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_;
  bench::Bench bench_;
  std::unique_ptr<platform::Binding> binding_;
  std::vector<Period> periods_;
  std::vector<Entry> entries_;
  std::array<int16_t, 8192 + 7> ring_array_{};
  int first_ = 0;
  int ring_words_ = 8192;
  int16_t read_ = 0;
};

// 60 s of the default cell in mode 5 (photon counter, KX-33, dual
// emission) at 20 ms. Each entry's ratio of the two detectors after their
// background, converted with the cell's R.min, R.max and K.eff, must give
// the simulated calcium within five standard deviations of the photon
// noise of its own counts (Poisson: a count n has variance n, carried
// through the ratio and the binding equation to first order), plus the
// change of the true calcium during its counting period. Over the whole
// run the errors in units of that deviation must average near zero.
TEST_F(BenchAcquisition, Mode5RecordingGivesBackTheSimulatedCalcium) {
  SETTINGS.IFC = 1;
  SETTINGS.EX = false;
  const int16_t code = HARDWARE_CODE();
  ASSERT_EQ(code, 5);
  int16_t status = -1;
  INIT_LABPC(status);
  const float dt = 0.02f;
  int16_t parameter = 0, shift = -1;
  COUNTER_TIMEBASE(dt, parameter);
  float factor = SETTINGS.YS(1);
  PRESCALE_SHIFT(factor, shift);
  ASSERT_EQ(parameter, 18);
  ASSERT_EQ(shift, 0);

  const int16_t size = 16384;
  COUNTER_START(ring_start(size), size, shift, parameter, code);
  const int64_t t0 = machine_.clock().now_ns();
  consume_until(t0 + 60 * pc::kNanosPerSecond);
  COUNTER_STOP();
  take_entries();

  ASSERT_GE(periods_.size(), 2990u);
  ASSERT_LE(periods_.size(), 3000u);
  ASSERT_EQ(entries_.size(), periods_.size()) << "one entry per counting period, none lost";

  const bench::BenchParameters& p = bench_.parameters();
  const bench::DyeParameters& dye = p.dyes[2];
  const auto& background = p.background_per_s[static_cast<size_t>(bench::Excitation::E)];
  const int num = dye.numerator, den = dye.denominator;
  ASSERT_EQ(num, SETTINGS.NU(3) - 1);
  ASSERT_EQ(den, SETTINGS.DE(3) - 1);

  double sum_z = 0.0, worst_z = 0.0;
  int outside = 0, analogue_off = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    const Entry& e = entries_[k];
    const Period& period = periods_[k];
    // Shift 0: the low words of the board's counts exactly.
    ASSERT_EQ(e[0], static_cast<int16_t>(period.count1 & 0xFFFF)) << "entry " << k;
    ASSERT_EQ(e[1], static_cast<int16_t>(period.count2 & 0xFFFF)) << "entry " << k;

    const double t_s = seconds(period.end_ns - period.start_ns);
    const std::array<double, 2> n = {static_cast<double>(static_cast<uint16_t>(e[0])),
                                     static_cast<double>(static_cast<uint16_t>(e[1]))};
    const double s_num = n[static_cast<size_t>(num)] - background[static_cast<size_t>(num)] * t_s;
    const double s_den = n[static_cast<size_t>(den)] - background[static_cast<size_t>(den)] * t_s;
    ASSERT_GT(s_den, 0.0);
    const double r = s_num / s_den;
    const double c = dye.k_eff_uM * (r - dye.r_min) / (dye.r_max - r);
    const double sigma_r = r * std::sqrt(n[static_cast<size_t>(num)] / (s_num * s_num) +
                                         n[static_cast<size_t>(den)] / (s_den * s_den));
    const double dc_dr = dye.k_eff_uM * (dye.r_max - dye.r_min) / ((dye.r_max - r) * (dye.r_max - r));
    const double sigma_c = dc_dr * sigma_r;

    const double start_s = seconds(period.start_ns), end_s = seconds(period.end_ns);
    const double truth = bench_.cell().calcium_uM(0.5 * (start_s + end_s));
    const double drift = std::abs(bench_.cell().calcium_uM(end_s) - bench_.cell().calcium_uM(start_s));
    const double z = (c - truth) / sigma_c;
    sum_z += z;
    worst_z = std::max(worst_z, std::abs(z));
    outside += std::abs(c - truth) > 5.0 * sigma_c + drift;

    // Analogue channels 2 and 3, converted just after the period ends.
    for (int ch = 2; ch <= 3; ++ch) {
      const int expected = 2048 + bench::convert_bipolar(bench_.cell().analogue_volts(ch, end_s));
      analogue_off += std::abs(e[static_cast<size_t>(ch)] - expected) > 6;
    }
  }
  const double mean_z = sum_z / static_cast<double>(entries_.size());
  EXPECT_EQ(outside, 0) << "worst error " << worst_z << " standard deviations";
  EXPECT_LT(std::abs(mean_z), 0.15);
  EXPECT_LE(analogue_off, 2) << "a sample may fall on a step edge";
  // The run saw the transients, not only the rest level.
  double peak = 0.0;
  for (const Period& period : periods_) peak = std::max(peak, bench_.cell().calcium_uM(seconds(period.end_ns)));
  EXPECT_GT(peak, 0.5);
}

struct ConfigurationCase {
  int16_t mode;
  int16_t ifc;
  bool ex, dwl;
  float dt;  // the sampling interval (one revolution in the wheel modes)
};

class ConfigurationTest : public BenchAcquisition, public ::testing::WithParamInterface<ConfigurationCase> {
 protected:
  void send_dwl(const char* text) {
    for (const char* c = text; *c; ++c) {
      bios::serial(1, 1, static_cast<uint8_t>(*c));
      bios::serial(2, 1, 0);
    }
    bios::serial(1, 1, 0x0D);
    bios::serial(2, 1, 0);
  }
  // The DWL wheel turning once per dt, timed by LAB-PC counter B1, and its
  // timing given to the service.
  void spin_dwl_wheel(float dt) {
    COUNTER_MODE_LABPC(2, 0, 2);
    COUNTER_MODE_LABPC(2, 1, 2);
    COUNTER_LOAD_LABPC(2, 0, 100);
    COUNTER_LOAD_LABPC(2, 1, 32000);
    bios::serial(0, 1, 0xE3);
    const int speed = static_cast<int>(60.0f / dt / 29.296875f + 0.01f);
    char av[16];
    std::snprintf(av, sizeof av, "AV %3d", speed);
    for (const char* command : {"MS", "DM", "DN", static_cast<const char*>(av), "MR"}) send_dwl(command);
    machine_.wait_until(machine_.clock().now_ns() + 2 * pc::kNanosPerSecond);
    const int16_t steps = static_cast<int16_t>(dt / 0.00005f);
    WHEEL_SET_TIMING(static_cast<int16_t>(32000 - steps), static_cast<int16_t>(steps / 8 + 1),
                     static_cast<int16_t>(static_cast<int>(dt / 0.004f) - 1));
  }
};

// Every configuration records light at its own rate (the integrator modes
// on the KX-31 included); the wheel modes give the filters in turn.
TEST_P(ConfigurationTest, RecordsLightAtItsRate) {
  const ConfigurationCase& c = GetParam();
  SETTINGS.IFC = c.ifc;
  SETTINGS.EX = c.ex;
  SETTINGS.DWL = c.dwl;
  const int16_t code = HARDWARE_CODE();
  ASSERT_EQ(code, c.mode);
  if (code >= 5) {
    int16_t status = 0;
    INIT_LABPC(status);
  }
  const bool wheel = c.ex;
  int16_t parameter = 0;
  double entry_period_s = c.dt;
  if (wheel) {
    if (c.dwl) {
      spin_dwl_wheel(c.dt);
      entry_period_s = c.dt / 4.0;
    } else {
      spin_zr_wheel();
      const int16_t limit = code == 4 ? 22 : 38;
      WHEEL_SET_TIMING(0, 0, limit);
      entry_period_s = 0.16 / 4.0;
    }
    parameter = code == 4 ? 5 : 13;
  } else {
    COUNTER_TIMEBASE(c.dt, parameter);
  }
  if (code == 3) entry_period_s = 16384.0 / 1193182.0;

  const int16_t size = 16384, shift = 0;
  COUNTER_START(ring_start(size), size, shift, parameter, code);
  const double run_s = 2.0;
  const int64_t t0 = machine_.clock().now_ns();
  consume_until(t0 + static_cast<int64_t>(run_s * 1e9), 2'000'000);
  COUNTER_STOP();

  const double expected = run_s / entry_period_s;
  EXPECT_NEAR(static_cast<double>(entries_.size()), expected, 0.03 * expected + 2);
  ASSERT_GT(entries_.size(), 8u);

  double light = 0.0;
  int out_of_turn = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    light += entries_[k][0];
    // The ZR wheel turns through the positions upwards; the DWL position
    // counts down through a revolution (filters A, D, C, B).
    const int step = c.dwl ? 6 : 2;
    if (wheel && k > 0) out_of_turn += entries_[k][1] != (entries_[k - 1][1] + step) % 8;
  }
  EXPECT_GT(light / static_cast<double>(entries_.size()), 100.0) << "light recorded in mode " << code;
  if (wheel) {
    EXPECT_EQ(out_of_turn, 0);
    EXPECT_TRUE(entries_[0][1] == 1 || entries_[0][1] == 3 || entries_[0][1] == 5 || entries_[0][1] == 7);
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, ConfigurationTest,
                         ::testing::Values(ConfigurationCase{1, 3, false, false, 0.02f},
                                           ConfigurationCase{2, 3, true, false, 0.16f},
                                           ConfigurationCase{3, 4, false, false, 0.013768f},
                                           ConfigurationCase{4, 4, true, false, 0.16f},
                                           ConfigurationCase{5, 1, false, false, 0.005f},
                                           ConfigurationCase{6, 1, true, false, 0.16f},
                                           ConfigurationCase{7, 2, false, false, 0.02f},
                                           ConfigurationCase{8, 2, true, false, 0.16f},
                                           ConfigurationCase{9, 1, true, true, 0.0256f},
                                           ConfigurationCase{10, 2, true, true, 0.1024f}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

}  // namespace

namespace {

// The live ratio goes out on the card's D/As as two's complement in every
// LAB-PC mode; starting mode 7 must not switch the converters' coding.
TEST_F(BenchAcquisition, LiveOutputKeepsItsCodingInEveryLabPcMode) {
  for (int16_t mode : {5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(mode);
    int16_t& ring = ring_start(1024);
    int16_t size = 1024, shift = 0, parameter = mode == 7 ? 20 : 21;
    COUNTER_START(ring, size, shift, parameter, mode);
    ANALOG_OUT_PAIR(0, 2048);
    COUNTER_STOP();
    EXPECT_NEAR(bench_.labpc().analogue_output_volts(0), 0.0, 0.01);
  }
}

}  // namespace
