// The counter board at port level: counting periods and their interrupt,
// counts against the light, the converter, the trigger and the outputs.
#include <cmath>
#include <numeric>

#include "bench_fixture.h"

namespace {

struct TimeBaseCase {
  uint8_t code;
  double period_s;  // 0: no period ends
};

class TimeBaseTest : public BenchTest, public ::testing::WithParamInterface<TimeBaseCase> {};

TEST_P(TimeBaseTest, OnePeriodPerRestartAndAnInterruptAtItsEnd) {
  const TimeBaseCase c = GetParam();
  std::vector<std::pair<int64_t, int64_t>> periods;
  bench().counter_board().set_period_observer(
      [&](int64_t start, int64_t end, uint32_t, uint32_t) { periods.emplace_back(start, end); });
  take_irq7([this] { out(0x287, 0); });
  counter_setup(c.code);
  const double span_s = c.period_s > 0 ? 4.5 * c.period_s : 1.0;
  run_for(span_s);
  if (c.period_s == 0) {
    EXPECT_TRUE(irq7_times_.empty());
    EXPECT_TRUE(periods.empty());
    return;
  }
  ASSERT_EQ(irq7_times_.size(), 4u);
  ASSERT_EQ(periods.size(), 4u);
  const auto period_ns = static_cast<int64_t>(std::llround(c.period_s * 1e9));
  for (size_t i = 0; i < periods.size(); ++i) {
    EXPECT_EQ(periods[i].second - periods[i].first, period_ns);
    // The interrupt comes at the end of the period, and the handler's
    // restart begins the next one there.
    EXPECT_EQ(irq7_times_[i], periods[i].second);
    if (i > 0) {
      EXPECT_EQ(periods[i].first, irq7_times_[i - 1]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, TimeBaseTest,
                         ::testing::Values(TimeBaseCase{13, 0.001}, TimeBaseCase{14, 0.002}, TimeBaseCase{16, 0.005},
                                           TimeBaseCase{17, 0.01}, TimeBaseCase{18, 0.02}, TimeBaseCase{20, 0.05},
                                           TimeBaseCase{21, 0.1}, TimeBaseCase{22, 0.2}, TimeBaseCase{24, 0.5},
                                           TimeBaseCase{25, 1.0}, TimeBaseCase{26, 2.0}, TimeBaseCase{28, 5.0},
                                           TimeBaseCase{29, 10.0}, TimeBaseCase{12, 0}, TimeBaseCase{15, 0},
                                           TimeBaseCase{19, 0}, TimeBaseCase{30, 0}));

TEST_F(BenchTest, WithoutARestartTheCountsHoldAndNoFurtherPeriodRuns) {
  take_irq7({});
  counter_setup(18);
  run_for(0.010);
  const uint32_t half_way = read_detector1();
  EXPECT_EQ(in(0x287) & 0x01, 0);
  run_for(0.030);
  ASSERT_EQ(irq7_times_.size(), 1u);
  EXPECT_EQ(in(0x287) & 0x01, 1);
  const uint32_t held = read_detector1();
  EXPECT_GT(half_way, 0u);
  EXPECT_GT(held, half_way);
  run_for(0.1);
  EXPECT_EQ(read_detector1(), held);
  EXPECT_EQ(irq7_times_.size(), 1u);
}

TEST_F(BenchTest, ResetStopsThePeriodAndClearsTheCounters) {
  take_irq7([this] { out(0x287, 0); });
  counter_setup(17);
  run_for(0.025);
  EXPECT_EQ(irq7_times_.size(), 2u);
  out(0x280, 0x00);
  EXPECT_EQ(read_detector1(), 0u);
  EXPECT_EQ(read_detector2(), 0u);
  // A restart after a reset alone does not count: the board needs its
  // set-up again.
  out(0x287, 0);
  run_for(0.1);
  EXPECT_EQ(irq7_times_.size(), 2u);
  EXPECT_EQ(read_detector1(), 0u);
}

// Counts of many periods of a steady cell: Poisson with the mean the light
// gives.
TEST_F(BenchTest, CountsArePoissonAboutTheLight) {
  make_bench(steady_cell(0.2));
  constexpr int kPeriods = 2000;
  constexpr double kPeriod_s = 0.02;
  std::vector<double> d1, d2;
  take_irq7([&] {
    d1.push_back(read_detector1());
    d2.push_back(read_detector2());
    out(0x287, 0);
  });
  counter_setup(18);
  // Each period starts when the handler restarts it, a few microseconds
  // after the last one ended.
  run_for(kPeriods * (kPeriod_s + 1e-4));
  ASSERT_GE(d1.size(), static_cast<size_t>(kPeriods));
  d1.resize(kPeriods);
  d2.resize(kPeriods);
  const bench::Cell::Rates rates = cell().rates(0.0);
  const int e = static_cast<int>(bench::Excitation::E);
  for (int d = 0; d < 2; ++d) {
    const std::vector<double>& v = d == 0 ? d1 : d2;
    const double lambda = rates[e][d] * kPeriod_s;
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / kPeriods;
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    const double variance = ss / (kPeriods - 1);
    SCOPED_TRACE("detector " + std::to_string(d + 1));
    EXPECT_GT(lambda, 300.0);
    // Five standard errors of the mean and of the sample variance.
    EXPECT_NEAR(mean, lambda, 5 * std::sqrt(lambda / kPeriods));
    EXPECT_NEAR(variance, lambda, 5 * std::sqrt(2.0 * lambda * lambda / kPeriods));
  }
}

// The two detectors' counts after background give the emission dye's ratio,
// and the binding equation turns it back into the cell's calcium.
class EmissionRatioTest : public BenchTest, public ::testing::WithParamInterface<double> {};

TEST_P(EmissionRatioTest, BackgroundFreeRatioConvertsBackToTheCalcium) {
  const double calcium = GetParam();
  make_bench(steady_cell(calcium));
  constexpr int kPeriods = 500;
  constexpr double kPeriod_s = 0.02;
  double sum1 = 0, sum2 = 0;
  int n = 0;
  take_irq7([&] {
    if (n++ < kPeriods) {
      sum1 += read_detector1();
      sum2 += read_detector2();
    }
    out(0x287, 0);
  });
  counter_setup(18);
  run_for(kPeriods * (kPeriod_s + 1e-4));
  ASSERT_GE(n, kPeriods);
  const bench::BenchParameters& p = bench().parameters();
  const double time_s = kPeriods * kPeriod_s;
  const int e = static_cast<int>(bench::Excitation::E);
  const double s1 = sum1 - p.background_per_s[e][0] * time_s;
  const double s2 = sum2 - p.background_per_s[e][1] * time_s;
  const double ratio = s1 / s2;
  const bench::DyeParameters& dye = p.dyes[2];
  const double measured = bench::Cell::concentration_from_ratio(dye, ratio);
  // Shot noise of the sums, carried through the binding equation.
  const double ratio_sd = ratio * std::sqrt(sum1 / (s1 * s1) + sum2 / (s2 * s2));
  const double slope = dye.k_eff_uM * (dye.r_max - dye.r_min) / ((dye.r_max - ratio) * (dye.r_max - ratio));
  EXPECT_NEAR(measured, calcium, 5 * slope * ratio_sd);
  EXPECT_NEAR(ratio, cell().dye_ratio(2, 0.0), 5 * ratio_sd);
}

INSTANTIATE_TEST_SUITE_P(Calcium, EmissionRatioTest, ::testing::Values(0.05, 0.2, 0.6, 1.5));

TEST_F(BenchTest, Kx31ConverterIsBusyForItsConversionThenHoldsTheSignedResult) {
  // Channel 2 carries the stimulus from the first transient (5 s) for 1 s.
  run_until(5.5);
  out(0x219, 2);
  out(0x218, 0);
  EXPECT_TRUE(in(0x218) & 0x80);
  int polls = 0;
  while ((in(0x218) & 0x80) && polls < 1000) ++polls;
  EXPECT_GE(polls, 10);
  EXPECT_LT(polls, 30);
  const uint16_t high = in(0x21B);
  const uint16_t low = in(0x21A);
  const auto code = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  EXPECT_NEAR(code, 2.0 / 5.0 * 2048, 5);

  // A negative reading: at 90 s the slow signal is at its trough, -1 V.
  run_until(90.0);
  out(0x219, 3);
  out(0x218, 0);
  while (in(0x218) & 0x80) {
  }
  const uint16_t high3 = in(0x21B);
  const uint16_t low3 = in(0x21A);
  EXPECT_EQ(high3, 0xFE);
  EXPECT_NEAR(static_cast<int16_t>(static_cast<uint16_t>(low3 | (high3 << 8))), -1.0 / 5.0 * 2048, 5);
}

struct TriggerPort {
  uint16_t port;
  bool labpc;
};

class TriggerTest : public BenchTest, public ::testing::WithParamInterface<TriggerPort> {};

TEST_P(TriggerTest, PulseLeadsTheTransientByItsLead) {
  const TriggerPort t = GetParam();
  if (t.labpc) out(0x273, 0x90);
  run_until(3.9);
  double rose_s = -1, fell_s = -1;
  while (now_s() < 4.1) {
    const bool high = in(t.port) & 0x01;
    if (high && rose_s < 0) rose_s = now_s();
    if (!high && rose_s >= 0 && fell_s < 0) fell_s = now_s();
  }
  // First transient at 5 s, lead 1 s, width 10 ms.
  EXPECT_NEAR(rose_s, 4.0, 1e-5);
  EXPECT_NEAR(fell_s - rose_s, 0.01, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Ports, TriggerTest, ::testing::Values(TriggerPort{0x21E, false}, TriggerPort{0x270, true}));

TEST_F(BenchTest, NoTriggerWhenTheBenchHasNone) {
  bench::BenchParameters p;
  p.trigger = false;
  make_bench(p);
  run_until(3.99);
  bool seen = false;
  while (now_s() < 4.02) seen = seen || (in(0x21E) & 0x01);
  EXPECT_FALSE(seen);
}

TEST_F(BenchTest, AnalogueOutputsAndRecordingLines) {
  // The KX-31's outputs take offset binary: 2048 + value / 2 as the
  // program writes them; the output changes with the high byte.
  out(0x21A, 0x00);
  EXPECT_EQ(bench().counter_board().analogue_output_volts(0), 0.0);
  out(0x21B, 0x0C);  // 0xC00 = 3072: +2.5 V
  EXPECT_DOUBLE_EQ(bench().counter_board().analogue_output_volts(0), 2.5);
  out(0x21C, 0x00);
  out(0x21D, 0x04);  // 0x400 = 1024: -2.5 V
  EXPECT_DOUBLE_EQ(bench().counter_board().analogue_output_volts(1), -2.5);

  out(0x21E, 0xFF);
  EXPECT_EQ(bench().counter_board().recording_lines(), 0xFF);
  out(0x21E, 0x00);
  EXPECT_EQ(bench().counter_board().recording_lines(), 0x00);

  // The LAB-PC card's recording lines are its ports B and C, once made
  // outputs.
  out(0x271, 0xFF);
  EXPECT_EQ(bench().labpc().digital_output(1), 0x00);
  out(0x273, 0x90);
  out(0x271, 0xFF);
  out(0x272, 0xFF);
  EXPECT_EQ(bench().labpc().digital_output(1), 0xFF);
  EXPECT_EQ(bench().labpc().digital_output(2), 0xFF);
}

}  // namespace
