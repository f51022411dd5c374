// The start parameter of each hardware code from the sampling interval,
// and the pre-scale shift from the divisor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/program_state.h"
#include "recording/counter_service.h"
#include "hardware/hardware_code.h"
#include "settings/settings.h"

namespace {

struct TimebaseCase {
  int16_t ifc;
  bool ex;
  float interval_s;
  int16_t expected;  // kUnchanged: the parameter is left as it was
};
constexpr int16_t kUnchanged = -99;

class TimebaseTest : public ::testing::TestWithParam<TimebaseCase> {
 protected:
  void TearDown() override { reset_program_state(); }
};

TEST_P(TimebaseTest, GivesTheParameterOfTheHardwareCode) {
  const TimebaseCase& c = GetParam();
  SETTINGS = SettingsRecord{};
  SETTINGS.IFC = c.ifc;
  SETTINGS.EX = c.ex;
  int16_t parameter = kUnchanged;
  COUNTER_TIMEBASE(c.interval_s, parameter);
  EXPECT_EQ(parameter, c.expected) << "hardware code " << HARDWARE_CODE() << ", interval " << c.interval_s;
}

// The PC-timer list of the recording setup: 65536 / (2^(5 - k) x 1190000) s.
float timer_entry(int k) { return 65536.0f / (static_cast<float>(1 << (5 - k)) * 1190000.0f); }

INSTANTIATE_TEST_SUITE_P(
    Codes, TimebaseTest,
    ::testing::Values(
        // the counter board's time-base codes (hardware code 5, and 1)
        TimebaseCase{1, false, 0.002f, 14}, TimebaseCase{1, false, 0.005f, 16}, TimebaseCase{1, false, 0.01f, 17},
        TimebaseCase{1, false, 0.02f, 18}, TimebaseCase{1, false, 0.05f, 20}, TimebaseCase{1, false, 0.1f, 21},
        TimebaseCase{1, false, 0.2f, 22}, TimebaseCase{1, false, 0.5f, 24}, TimebaseCase{1, false, 1.0f, 25},
        TimebaseCase{3, false, 2.0f, 26}, TimebaseCase{3, false, 5.0f, 28}, TimebaseCase{3, false, 10.0f, 29},
        // not in the table, not even nearly
        TimebaseCase{1, false, 0.03f, kUnchanged}, TimebaseCase{1, false, 0.0200001f, kUnchanged},
        TimebaseCase{1, false, 0.16f, kUnchanged},
        // the card's timer in milliseconds (codes 7 and 8)
        TimebaseCase{2, false, 0.02f, 20}, TimebaseCase{2, false, 0.002f, 2}, TimebaseCase{2, false, 10.0f, 10000},
        TimebaseCase{2, true, 0.16f, 160}, TimebaseCase{2, false, 1.0e30f, kUnchanged},
        // 19.9 ms: the 0.1 added before the truncation makes it 20; 25.6 ms
        // is truncated, not rounded
        TimebaseCase{2, false, 0.0199f, 20}, TimebaseCase{2, false, 0.0256f, 25},
        TimebaseCase{2, false, std::numeric_limits<float>::quiet_NaN(), kUnchanged},
        // the PC timer exponent (codes 3 and 4): the shortest period not shorter
        TimebaseCase{4, false, timer_entry(1), 4}, TimebaseCase{4, false, timer_entry(2), 3},
        TimebaseCase{4, false, 0.013768f, 2}, TimebaseCase{4, false, timer_entry(4), 1},
        TimebaseCase{4, false, timer_entry(5), 0}, TimebaseCase{4, true, 0.001f, 5}, TimebaseCase{4, true, 0.0009f, 6},
        // a period may fall short of the interval by up to 0.1 ms: 13.8 ms
        // still takes the 13.77 ms timer, 13.9 ms no longer does
        TimebaseCase{4, false, 0.0138f, 2}, TimebaseCase{4, false, 0.0139f, 1},
        TimebaseCase{4, false, 0.1f, kUnchanged}));

struct PrescaleCase {
  float factor;
  int16_t shift;
  float power;
};

class PrescaleTest : public ::testing::TestWithParam<PrescaleCase> {};

TEST_P(PrescaleTest, RaisesTheFactorToAPowerOfTwo) {
  const PrescaleCase& c = GetParam();
  float factor = c.factor;
  int16_t shift = -1;
  PRESCALE_SHIFT(factor, shift);
  EXPECT_EQ(shift, c.shift);
  EXPECT_EQ(factor, c.power);
}

INSTANTIATE_TEST_SUITE_P(Factors, PrescaleTest,
                         ::testing::Values(PrescaleCase{1.0f, 0, 1.0f}, PrescaleCase{2.0f, 1, 2.0f},
                                           PrescaleCase{3.0f, 2, 4.0f}, PrescaleCase{256.0f, 8, 256.0f},
                                           PrescaleCase{0.5f, 0, 1.0f}, PrescaleCase{-4.0f, 0, 1.0f},
                                           PrescaleCase{std::numeric_limits<float>::quiet_NaN(), 0, 1.0f},
                                           // the loop ends where every 32-bit count is 0 already
                                           PrescaleCase{std::numeric_limits<float>::infinity(), 32, 4294967296.0f}));

}  // namespace
