#include "platform/pc/pit8253.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace {

using pc::ClockMode;
using pc::Machine;
using pc::Pit8253;

constexpr int64_t kUs = 1'000;
constexpr int64_t kMs = 1'000'000;
constexpr int kControl = 3;

struct Edge {
  int counter;
  bool level;
  int64_t t_ns;
};

// Control word for counter c: low then high byte, the given mode.
void program_counter(Pit8253& pit, int c, int mode, uint16_t count, bool bcd = false) {
  pit.write(kControl, static_cast<uint8_t>(c << 6 | 0x30 | mode << 1 | (bcd ? 1 : 0)));
  pit.write(c, static_cast<uint8_t>(count));
  pit.write(c, static_cast<uint8_t>(count >> 8));
}

// A chip on a virtual-time machine whose output changes are recorded.
class PitTest : public ::testing::Test {
 protected:
  explicit PitTest(std::array<double, 3> clock_hz = {0, 0, 0})
      : machine_(ClockMode::virtual_time),
        pit_(std::make_unique<Pit8253>(machine_, clock_hz, [this](int counter, bool level) {
          edges_.push_back({counter, level, machine_.clock().now_ns()});
          if (on_edge_) on_edge_(counter, level);
        })) {}

  void program(int c, int mode, uint16_t count, bool bcd = false) { program_counter(*pit_, c, mode, count, bcd); }
  uint16_t read_both(int c) {
    const uint8_t low = pit_->read(c);
    return static_cast<uint16_t>(low | pit_->read(c) << 8);
  }
  uint16_t latch_and_read(int c) {
    pit_->write(kControl, static_cast<uint8_t>(c << 6));
    return read_both(c);
  }

  Machine machine_;
  std::unique_ptr<Pit8253> pit_;
  std::vector<Edge> edges_;
  std::function<void(int, bool)> on_edge_;
};

// Externally clocked counter 0, driven one step at a time:
//   p = one clock pulse, t = trigger (gate low, then high),
//   g = gate low, G = gate high.
// After each step the count and the output are observed.
struct ModeCase {
  const char* name;
  int mode;
  uint16_t count;
  bool out_after_write;
  std::string steps;
  std::vector<std::pair<uint16_t, bool>> expected;
};

class PitModeTest : public PitTest, public ::testing::WithParamInterface<ModeCase> {};

constexpr bool H = true, L = false;

const ModeCase kModeCases[] = {
    {"mode0_terminal_count", 0, 3, L, "ppppp", {{3, L}, {2, L}, {1, L}, {0, H}, {0xFFFF, H}}},
    {"mode0_gate_holds", 0, 3, L, "pgpGp", {{3, L}, {3, L}, {3, L}, {3, L}, {2, L}}},
    {"mode1_one_shot_retriggered",
     1,
     2,
     H,
     "ptpppptp",
     {{0, H}, {0, H}, {2, L}, {1, L}, {0, H}, {0xFFFF, H}, {0xFFFF, H}, {2, L}}},
    {"mode2_rate", 2, 3, H, "pppppp", {{3, H}, {2, H}, {1, L}, {3, H}, {2, H}, {1, L}}},
    {"mode2_gate_low_holds_and_restarts", 2, 3, H, "ppgpGpp", {{3, H}, {2, H}, {2, H}, {2, H}, {2, H}, {3, H}, {2, H}}},
    {"mode2_gate_low_forces_output_high", 2, 3, H, "pppgG", {{3, H}, {2, H}, {1, L}, {1, H}, {1, H}}},
    {"mode3_even", 3, 4, H, "ppppp", {{4, H}, {2, H}, {4, L}, {2, L}, {4, H}}},
    {"mode3_odd", 3, 5, H, "pppppp", {{5, H}, {3, H}, {1, H}, {5, L}, {2, L}, {5, H}}},
    {"mode4_strobe", 4, 2, H, "ppppp", {{2, H}, {1, H}, {0, L}, {0xFFFF, H}, {0xFFFE, H}}},
    {"mode4_gate_holds", 4, 2, H, "pgpGpp", {{2, H}, {2, H}, {2, H}, {2, H}, {1, H}, {0, L}}},
    {"mode5_triggered_strobe", 5, 2, H, "ptpppp", {{0, H}, {0, H}, {2, H}, {1, H}, {0, L}, {0xFFFF, H}}},
};

TEST_P(PitModeTest, CountAndOutputFollowTheDataSheet) {
  const ModeCase& c = GetParam();
  program(0, c.mode, c.count);
  EXPECT_EQ(pit_->mode(0), c.mode);
  EXPECT_EQ(pit_->output(0), c.out_after_write);
  std::vector<bool> levels_changed;
  if (!c.out_after_write) levels_changed.push_back(false);  // power-up OUT is high
  bool out = c.out_after_write;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    switch (c.steps[i]) {
      case 'p':
        pit_->clock_pulses(0, 1);
        break;
      case 't':
        pit_->set_gate(0, false);
        pit_->set_gate(0, true);
        break;
      case 'g':
        pit_->set_gate(0, false);
        break;
      case 'G':
        pit_->set_gate(0, true);
        break;
    }
    SCOPED_TRACE("step " + std::to_string(i) + " '" + c.steps[i] + "'");
    EXPECT_EQ(pit_->count(0), c.expected[i].first);
    EXPECT_EQ(pit_->output(0), c.expected[i].second);
    EXPECT_EQ(latch_and_read(0), c.expected[i].first) << "a latched read gives the same count";
    if (c.expected[i].second != out) levels_changed.push_back(c.expected[i].second);
    out = c.expected[i].second;
  }
  // Every change of the output was reported, once, in order.
  std::vector<bool> reported;
  for (const Edge& e : edges_) reported.push_back(e.level);
  EXPECT_EQ(reported, levels_changed);
}

INSTANTIATE_TEST_SUITE_P(Modes, PitModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TimedPitTest : public PitTest {
 protected:
  static constexpr double kClockHz = 1e6;  // counter 0
  TimedPitTest() : PitTest({kClockHz, 1e3, 20e3}) {}
};

TEST_F(TimedPitTest, OutputChangesAreReportedAtTheirMachineTime) {
  // Counter 1 at 1 kHz, mode 2, count 10: the count is loaded on the
  // pulse at 1 ms, OUT falls for one pulse at count 1.
  program(1, 2, 10);
  machine_.wait_until(100 * kMs);
  std::vector<int64_t> falls, rises;
  for (const Edge& e : edges_) (e.level ? rises : falls).push_back(e.t_ns);
  ASSERT_EQ(falls.size(), 10u);
  ASSERT_EQ(rises.size(), 9u);
  for (size_t k = 0; k < falls.size(); ++k) EXPECT_EQ(falls[k], static_cast<int64_t>(k + 1) * 10 * kMs);
  for (size_t k = 0; k < rises.size(); ++k) EXPECT_EQ(rises[k], static_cast<int64_t>(k + 1) * 10 * kMs + kMs);
}

TEST_F(TimedPitTest, LatchHoldsBothBytesOfOneMomentUntilRead) {
  program(0, 2, 50000);  // 1 MHz: loaded at 1 us
  machine_.wait_until(1000 * kUs);
  pit_->write(kControl, 0x00);  // latch counter 0
  machine_.wait_until(1200 * kUs);
  pit_->write(kControl, 0x00);  // a second latch before the read is ignored
  const uint8_t low = pit_->read(0);
  machine_.wait_until(1300 * kUs);
  const uint8_t high = pit_->read(0);
  EXPECT_EQ(low | high << 8, 50000 - 999);
  // Released: the next reads are live again.
  EXPECT_EQ(read_both(0), 50000 - 1299);
  EXPECT_EQ(latch_and_read(0), 50000 - 1299);
}

TEST_F(TimedPitTest, SingleByteAccessModes) {
  // Low byte only: the high byte of the count is 0.
  pit_->write(kControl, 0x14);  // counter 0, LSB, mode 2
  pit_->write(0, 0x12);
  EXPECT_EQ(pit_->initial_count(0), 0x12u);
  machine_.wait_until(1 * kUs);
  EXPECT_EQ(pit_->read(0), 0x12);
  EXPECT_EQ(pit_->read(0), 0x12) << "every read gives the low byte";

  // High byte only: the low byte is 0.
  pit_->write(kControl, 0x24);  // counter 0, MSB, mode 2
  pit_->write(0, 0x12);
  EXPECT_EQ(pit_->initial_count(0), 0x1200u);
  machine_.wait_until(2 * kUs + 0x100 * kUs);  // loaded at 2 us, then 256 pulses
  EXPECT_EQ(pit_->count(0), 0x1100);
  EXPECT_EQ(pit_->read(0), 0x11);
  pit_->write(kControl, 0x00);  // latch, one read releases it
  EXPECT_EQ(pit_->read(0), 0x11);
  machine_.wait_until(2 * kUs + 0x200 * kUs);
  EXPECT_EQ(pit_->read(0), 0x10);
}

TEST_F(TimedPitTest, CountZeroMeans65536AndBcdCountsInDecimal) {
  program(2, 2, 0);
  EXPECT_EQ(pit_->initial_count(2), 65536u);
  pit_->set_clock_hz(2, 0);
  edges_.clear();
  pit_->clock_pulses(2, 1);  // load
  EXPECT_EQ(pit_->count(2), 0);
  pit_->clock_pulses(2, 1);
  EXPECT_EQ(pit_->count(2), 0xFFFF);
  pit_->clock_pulses(2, 65534);  // count 1: OUT low
  EXPECT_FALSE(pit_->output(2));
  pit_->clock_pulses(2, 1);
  EXPECT_TRUE(pit_->output(2));
  EXPECT_EQ(edges_.size(), 2u);

  program(2, 2, 0x0100, /*bcd=*/true);  // 100 in BCD
  EXPECT_EQ(pit_->initial_count(2), 100u);
  pit_->clock_pulses(2, 1);
  EXPECT_EQ(pit_->count(2), 0x0100);
  pit_->clock_pulses(2, 1);
  EXPECT_EQ(pit_->count(2), 0x0099);
  pit_->clock_pulses(2, 98);
  EXPECT_EQ(pit_->count(2), 0x0001);
  pit_->clock_pulses(2, 1);
  EXPECT_EQ(pit_->count(2), 0x0100);
  program(2, 0, 0, /*bcd=*/true);
  EXPECT_EQ(pit_->initial_count(2), 10000u);
}

TEST_F(TimedPitTest, RewritingTheCount) {
  pit_->set_clock_hz(0, 0);
  // Mode 0: the first byte of a new count stops the counter with OUT low.
  program(0, 0, 5);
  pit_->clock_pulses(0, 6);
  ASSERT_TRUE(pit_->output(0));
  pit_->write(0, 3);
  EXPECT_FALSE(pit_->output(0));
  const uint16_t held = pit_->count(0);
  pit_->clock_pulses(0, 4);
  EXPECT_EQ(pit_->count(0), held);
  pit_->write(0, 0);
  pit_->clock_pulses(0, 1);
  EXPECT_EQ(pit_->count(0), 3);

  // Mode 2: a new count takes over at the end of the current period.
  program(0, 2, 10);
  pit_->clock_pulses(0, 4);
  ASSERT_EQ(pit_->count(0), 7);
  pit_->write(0, 4);
  pit_->write(0, 0);
  pit_->clock_pulses(0, 1);
  EXPECT_EQ(pit_->count(0), 6);
  pit_->clock_pulses(0, 6);  // count reached 1, then the reload
  EXPECT_EQ(pit_->count(0), 4);
  pit_->clock_pulses(0, 4);
  EXPECT_EQ(pit_->count(0), 4) << "the period is now 4";
}

TEST_F(TimedPitTest, ReloadRestartsTheCountAtOnce) {
  // Counter 2 at 20 kHz counting down from 32000, like the DWL angle timer.
  program(2, 2, 32000);
  machine_.wait_until(10 * kMs);  // 200 pulses, the first one loads
  EXPECT_EQ(latch_and_read(2), 32000 - 199);
  pit_->reload(2);
  EXPECT_EQ(latch_and_read(2), 32000);
  machine_.wait_until(10 * kMs + 50 * kUs);
  EXPECT_EQ(latch_and_read(2), 31999);
}

TEST_F(TimedPitTest, ClockCanBeSwitchedToExternalPulsesAndBack) {
  program(2, 2, 1000);
  machine_.wait_until(1 * kMs);  // 20 pulses
  ASSERT_EQ(pit_->count(2), 1000 - 19);
  pit_->set_clock_hz(2, 0);
  machine_.wait_until(5 * kMs);
  EXPECT_EQ(pit_->count(2), 1000 - 19) << "no clock, no counting";
  pit_->clock_pulses(2, 5);
  EXPECT_EQ(pit_->count(2), 1000 - 24);
  pit_->set_clock_hz(2, 1e3);
  machine_.wait_until(15 * kMs);
  EXPECT_EQ(pit_->count(2), 1000 - 34);
}

TEST_F(PitTest, CascadedCountersThroughTheOutputCallback) {
  // Counter 0 divides by 4 and clocks counter 1 on each rising edge, the
  // way a board wires OUT of one counter to CLK of the next.
  on_edge_ = [this](int counter, bool level) {
    if (counter == 0 && level) pit_->clock_pulses(1, 1);
  };
  program(0, 2, 4);
  program(1, 2, 1000);
  pit_->clock_pulses(0, 41);  // load, then ten periods of 4
  EXPECT_EQ(pit_->count(1), 1000 - 9) << "ten pulses: one loads, nine count";
}

TEST_F(TimedPitTest, UnwatchedOutputsScheduleNothing) {
  pit_->watch_output(0, false);
  program(0, 3, 2);  // 500 kHz square wave
  machine_.wait_until(10 * kMs);
  EXPECT_TRUE(edges_.empty());
  pit_->watch_output(0, true);
  machine_.wait_until(10 * kMs + 4 * kUs);
  EXPECT_EQ(edges_.size(), 4u);
}

TEST_F(TimedPitTest, DestroyedChipLeavesNoEventBehind) {
  program(0, 2, 100);
  pit_.reset();
  machine_.wait_until(10 * kMs);  // the chip's events must be gone
  EXPECT_TRUE(edges_.empty());
}

// The output rate a board reads to clock another counter from this one.
TEST_F(TimedPitTest, OutputRateOfTheRateModes) {
  pit_->watch_output(0, false);
  EXPECT_EQ(pit_->output_rate_hz(0), 0.0) << "no count yet";
  pit_->write(kControl, 0x34);  // counter 0, low then high, mode 2
  pit_->write(0, 100);
  EXPECT_EQ(pit_->output_rate_hz(0), 0.0) << "half a count";
  pit_->write(0, 0);
  EXPECT_DOUBLE_EQ(pit_->output_rate_hz(0), kClockHz / 100);
  pit_->write(0, 200);  // half of a new count: the old one goes on
  EXPECT_DOUBLE_EQ(pit_->output_rate_hz(0), kClockHz / 100);
  pit_->write(0, 0);
  EXPECT_DOUBLE_EQ(pit_->output_rate_hz(0), kClockHz / 200);
  pit_->set_gate(0, false);
  EXPECT_EQ(pit_->output_rate_hz(0), 0.0) << "gate low";
  pit_->set_gate(0, true);
  EXPECT_DOUBLE_EQ(pit_->output_rate_hz(0), kClockHz / 200);
  pit_->write(kControl, 0x36);  // mode 3, waiting for its count
  EXPECT_EQ(pit_->output_rate_hz(0), 0.0);
  pit_->write(0, 1);
  pit_->write(0, 0);
  EXPECT_DOUBLE_EQ(pit_->output_rate_hz(0), kClockHz / 2) << "a count of 1 runs as 2";
  pit_->write(kControl, 0x30);  // mode 0: no rate
  pit_->write(0, 10);
  pit_->write(0, 0);
  EXPECT_EQ(pit_->output_rate_hz(0), 0.0);
  EXPECT_EQ(pit_->output_rate_hz(1), 0.0);
}

// Counter 0 on a 1 MHz clock, its output watched on both edges or on the
// rising ones only, on a machine of its own.
struct WatchedChip {
  explicit WatchedChip(bool rising_only)
      : pit(machine, {1e6, 1e6, 1e6}, [this](int counter, bool level) {
          edges.push_back({counter, level, machine.clock().now_ns()});
        }) {
    if (rising_only) pit.watch_rising_edges(0);
    pit.watch_output(1, false);
    pit.watch_output(2, false);
  }
  void wait_us(int64_t t_us) { machine.wait_until(t_us * kUs); }
  std::vector<int64_t> rise_times() const {
    std::vector<int64_t> t;
    for (const Edge& e : edges)
      if (e.level) t.push_back(e.t_ns);
    return t;
  }

  Machine machine{ClockMode::virtual_time};
  std::vector<Edge> edges;
  Pit8253 pit;
};

struct RiseCase {
  const char* name;
  std::function<void(WatchedChip&)> run;
};

// With a count of 10 in mode 3, loaded at 1 us, the output is low from 6 to
// 11 us: the changes at 8 us come while a fall has passed with no event.
const RiseCase kRiseCases[] = {
    {"square_wave",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 10);
       c.wait_us(200);
     }},
    {"odd_square_wave",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 7);
       c.wait_us(200);
     }},
    {"rate_generator",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 2, 10);
       c.wait_us(200);
     }},
    {"strobe",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 4, 20);
       c.wait_us(100);
     }},
    {"retriggered_one_shot",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 1, 5);
       for (int64_t t : {10, 30, 33}) {
         c.wait_us(t);
         c.pit.set_gate(0, false);
         c.pit.set_gate(0, true);
       }
       c.wait_us(60);
     }},
    {"terminal_count_rewritten",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 0, 5);
       c.wait_us(10);
       c.pit.write(0, 3);  // OUT low at once
       c.wait_us(12);
       c.pit.write(0, 0);
       c.wait_us(30);
     }},
    {"new_mode_in_the_low_half",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 10);
       c.wait_us(8);
       program_counter(c.pit, 0, 2, 10);  // the control word sets OUT high
       c.wait_us(100);
     }},
    {"gate_low_in_the_low_half",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 10);
       c.wait_us(8);
       c.pit.set_gate(0, false);  // forces OUT high
       c.wait_us(50);
       c.pit.set_gate(0, true);
       c.wait_us(100);
     }},
    {"reload_in_the_low_half",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 10);
       c.wait_us(8);
       c.pit.reload(0);
       c.wait_us(50);
     }},
    {"new_count_in_the_low_half",
     [](WatchedChip& c) {
       program_counter(c.pit, 0, 3, 10);
       c.wait_us(8);
       c.pit.write(0, 6);
       c.pit.write(0, 0);
       c.wait_us(100);
     }},
    {"external_pulses_in_the_low_half",
     [](WatchedChip& c) {
       c.pit.set_clock_hz(0, 0);
       program_counter(c.pit, 0, 3, 4);
       c.pit.clock_pulses(0, 4);  // low after the third
       c.pit.clock_pulses(0, 9);
       c.wait_us(10);
       c.pit.set_clock_hz(0, 1e6);
       c.wait_us(50);
     }},
};

void PrintTo(const RiseCase& c, std::ostream* os) { *os << c.name; }

class PitRisingEdgesTest : public ::testing::TestWithParam<RiseCase> {};

// A board watching the rising edges only hears of the same rises, at the
// same times, as one watching both, whatever is done to the counter while a
// fall has gone by unreported; it never hears of a fall.
TEST_P(PitRisingEdgesTest, SameRisesAsAWatchOfBothEdges) {
  WatchedChip both(false), rising(true);
  GetParam().run(both);
  GetParam().run(rising);
  ASSERT_FALSE(both.rise_times().empty());
  EXPECT_EQ(rising.rise_times(), both.rise_times());
  for (const Edge& e : rising.edges) EXPECT_TRUE(e.level) << "a fall reported at " << e.t_ns;
}

INSTANTIATE_TEST_SUITE_P(Changes, PitRisingEdgesTest, ::testing::ValuesIn(kRiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The chip's events are where a spinning poll stops: watching the rises
// only, a square wave is one event a period, not two.
TEST(PitRisingEdges, ASquareWaveIsOneEventAPeriod) {
  for (bool rising_only : {false, true}) {
    SCOPED_TRACE(rising_only ? "rising edges" : "both edges");
    WatchedChip chip(rising_only);
    program_counter(chip.pit, 0, 3, 10);
    std::vector<int64_t> stops, changes;
    chip.machine.poll(Machine::PollKind::clock, INT64_MAX);  // the first: no jump
    while (chip.machine.clock().now_ns() < 100 * kUs) {
      chip.machine.poll(Machine::PollKind::clock, INT64_MAX);
      stops.push_back(chip.machine.clock().now_ns());
    }
    for (const Edge& e : chip.edges) changes.push_back(e.t_ns);
    EXPECT_EQ(stops, changes);
    EXPECT_EQ(stops.size(), rising_only ? 10u : 20u);
  }
}

}  // namespace
