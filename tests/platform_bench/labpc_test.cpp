// The LAB-PC+ card at port level: the converter and its FIFO, the D/A
// outputs, and the clock chain of its two counter chips with the timer
// interrupt.
#include <cmath>

#include "bench_fixture.h"

namespace {

TEST_F(BenchTest, ConversionEntersTheFifoAfterItsTimeAndReadsLowThenHigh) {
  run_until(5.5);  // the stimulus is on channel 2: 2 V
  out(0x268, 0);
  out(0x260, 0x08 + 2);
  out(0x263, 0);
  EXPECT_EQ(in(0x260) & 0x01, 0);
  int polls = 0;
  while (!(in(0x260) & 0x01) && polls < 1000) ++polls;
  // 12 us at 1 us a port access.
  EXPECT_GE(polls, 8);
  EXPECT_LT(polls, 20);
  const uint16_t low = in(0x26A);
  EXPECT_EQ(in(0x260) & 0x01, 1);  // half a result is still in the FIFO
  const uint16_t high = in(0x26A);
  EXPECT_EQ(in(0x260) & 0x01, 0);
  EXPECT_NEAR(static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8))), 819, 5);
  // An empty FIFO reads 0.
  EXPECT_EQ(in(0x26A), 0);
}

TEST_F(BenchTest, ResultCodingFollowsCommandRegisterOne) {
  run_until(90.0);  // channel 3 at -1 V
  const int16_t twos = labpc_convert(3, true);
  const int16_t straight = labpc_convert(3, false);
  EXPECT_NEAR(twos, -410, 5);
  EXPECT_NEAR(straight, 2048 - 410, 5);
  // Channels without a signal read 0 V.
  EXPECT_EQ(labpc_convert(6, true), 0);
}

TEST_F(BenchTest, FifoKeepsResultsInOrderUntilCleared) {
  run_until(5.5);
  for (int channel : {2, 6, 2}) {
    out(0x260, static_cast<uint8_t>(0x08 + channel));
    out(0x263, 0);
    run_for(20e-6);
  }
  std::vector<int16_t> results;
  for (int i = 0; i < 2; ++i) {
    const uint16_t low = in(0x26A);
    results.push_back(static_cast<int16_t>(static_cast<uint16_t>(low | (in(0x26A) << 8))));
  }
  EXPECT_NEAR(results[0], 819, 5);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(in(0x260) & 0x01, 1);
  out(0x268, 0);
  EXPECT_EQ(in(0x260) & 0x01, 0);
}

TEST_F(BenchTest, IntegratorChannelsFollowTheLight) {
  bench::BenchParameters p = steady_cell(0.2);
  p.integrator_noise_volts = 0.0;
  make_bench(p);
  const bench::Cell::Rates rates = cell().rates(0.0);
  const int e = static_cast<int>(bench::Excitation::E);
  for (int channel = 0; channel < 2; ++channel) {
    double sum = 0;
    constexpr int kReadings = 400;
    for (int i = 0; i < kReadings; ++i) {
      sum += labpc_convert(channel);
      run_for(0.001);
    }
    const double expected = rates[e][channel] / 1e6 * p.integrator_volts_per_mhz / 5.0 * 2048;
    // Each reading holds about rate x 1 ms photons.
    const double photons = rates[e][channel] * p.integrator_time_s;
    EXPECT_NEAR(sum / kReadings, expected, 5 * expected / std::sqrt(photons * kReadings) + 1.0);
  }
}

TEST_F(BenchTest, DacsTakeTwosComplementOrStraightBinaryByCommandRegisterTwo) {
  out(0x261, 0x30);
  out(0x264, 0x00);
  out(0x265, 0x04);  // +1024: 2.5 V
  EXPECT_DOUBLE_EQ(bench().labpc().analogue_output_volts(0), 2.5);
  out(0x266, 0x00);
  out(0x267, 0x0C);  // 0xC00 = -1024: -2.5 V
  EXPECT_DOUBLE_EQ(bench().labpc().analogue_output_volts(1), -2.5);
  out(0x261, 0x00);
  out(0x264, 0x00);
  out(0x265, 0x0C);  // straight binary 3072: +2.5 V
  EXPECT_DOUBLE_EQ(bench().labpc().analogue_output_volts(0), 2.5);
}

// B0 divides the 2 MHz clock, B1 counts B0's output; the DWL wheel's index
// reloads B1.
TEST_F(BenchTest, CounterB1CountsDownAtTwentyKilohertzFromB0) {
  out(0x27B, 0x34);  // B0: mode 2
  out(0x27B, 0x74);  // B1: mode 2
  out(0x278, 100);
  out(0x278, 0);
  out(0x279, 32000 & 0xFF);
  out(0x279, 32000 >> 8);
  run_for(0.001);
  const uint16_t first = labpc_read_counter(0x27B, 0x279, 1);
  run_for(0.5);
  const uint16_t later = labpc_read_counter(0x27B, 0x279, 1);
  EXPECT_NEAR(first - later, 10000, 2);
  bench().labpc().index_pulse();
  EXPECT_NEAR(labpc_read_counter(0x27B, 0x279, 1), 32000, 1);
  // With B0 stopped by a new control word B1 stands still.
  out(0x27B, 0x34);
  const uint16_t held = labpc_read_counter(0x27B, 0x279, 1);
  run_for(0.1);
  EXPECT_EQ(labpc_read_counter(0x27B, 0x279, 1), held);
}

struct TimerCase {
  const char* name;
  bool a2_from_b0;
  uint16_t b0_count;  // 0: B0 not programmed
  uint16_t a2_count;
  double period_s;
};

class TimerInterruptTest : public BenchTest, public ::testing::WithParamInterface<TimerCase> {};

// The timer of the integrator modes: A2 in mode 2, clocked at 1 MHz or by
// B0's output, interrupts once per its count.
TEST_P(TimerInterruptTest, OneInterruptPerIntervalWhileCleared) {
  const TimerCase c = GetParam();
  take_irq7([this] { out(0x26C, 0); });
  if (c.a2_from_b0) out(0x261, 0x08);
  out(0x262, 0x08);
  if (c.b0_count != 0) {
    out(0x27B, 0x36);
    out(0x278, static_cast<uint8_t>(c.b0_count & 0xFF));
    out(0x278, static_cast<uint8_t>(c.b0_count >> 8));
  }
  out(0x277, 0xB4);
  out(0x276, static_cast<uint8_t>(c.a2_count & 0xFF));
  out(0x276, static_cast<uint8_t>(c.a2_count >> 8));
  run_for(20.5 * c.period_s);
  ASSERT_GE(irq7_times_.size(), 20u);
  EXPECT_LE(irq7_times_.size(), 21u);
  for (size_t i = 1; i < irq7_times_.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(irq7_times_[i] - irq7_times_[i - 1]) / 1e9, c.period_s, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TimerInterruptTest,
                         ::testing::Values(TimerCase{"emission_20ms", true, 2000, 20, 0.020},
                                           TimerCase{"emission_2ms", true, 2000, 2, 0.002},
                                           TimerCase{"wheel_1ms", false, 0, 1000, 0.001},
                                           TimerCase{"dwl_1ms", false, 100, 1000, 0.001}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchTest, AnUnclearedTimerInterruptBlocksTheNext) {
  take_irq7({});
  out(0x262, 0x08);
  out(0x277, 0xB4);
  out(0x276, 1000 & 0xFF);
  out(0x276, 1000 >> 8);
  run_for(0.0105);
  EXPECT_EQ(irq7_times_.size(), 1u);
  EXPECT_TRUE(in(0x260) & 0x08);
  out(0x26C, 0);
  EXPECT_FALSE(in(0x260) & 0x08);
  run_for(0.0011);
  EXPECT_EQ(irq7_times_.size(), 2u);
  // Disabled: the bit is set, no interrupt comes.
  out(0x26C, 0);
  out(0x262, 0x00);
  run_for(0.0011);
  EXPECT_TRUE(in(0x260) & 0x08);
  EXPECT_EQ(irq7_times_.size(), 2u);
  // Enabling it with the bit pending raises it.
  out(0x262, 0x08);
  run_for(0.0001);
  EXPECT_EQ(irq7_times_.size(), 3u);
}

}  // namespace
