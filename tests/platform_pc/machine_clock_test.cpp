/*
 * Checks the machine's clock in its two modes: virtual time moves only by charges and waits, real
 * time follows the host. The time of day comes from the same clock, shifted by a starting time and
 * wrapped at midnight.
 */
#include "platform/pc/machine_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using pc::ClockMode;
using pc::kNanosPerDay;
using pc::kNanosPerSecond;
using pc::MachineClock;

constexpr int64_t kMs = 1'000'000;

TEST(MachineClockTest, VirtualTimeStartsAtNineAndMovesOnlyWhenCharged) {
  MachineClock clock(ClockMode::virtual_time);
  EXPECT_EQ(clock.now_ns(), 0);
  EXPECT_EQ(clock.time_of_day_ns(), 9 * 3600 * kNanosPerSecond);
  EXPECT_EQ(clock.now_ns(), 0) << "reading the clock must not move it";

  clock.charge(1500);
  EXPECT_EQ(clock.now_ns(), 1500);
  clock.charge(-10);  // a negative cost is no cost
  EXPECT_EQ(clock.now_ns(), 1500);

  clock.wait_until(10 * kMs);
  EXPECT_EQ(clock.now_ns(), 10 * kMs);
  clock.wait_until(5 * kMs);  // never backwards
  EXPECT_EQ(clock.now_ns(), 10 * kMs);
}

TEST(MachineClockTest, TimeOfDayWrapsAtMidnight) {
  const int64_t before_midnight = kNanosPerDay - 10 * kMs;  // 23:59:59.99
  MachineClock clock(ClockMode::virtual_time, before_midnight);
  EXPECT_EQ(clock.time_of_day_ns(), before_midnight);
  // From 10 ms before midnight, 30 ms more lands 20 ms into the next day; three whole days then
  // change nothing.
  clock.charge(30 * kMs);
  EXPECT_EQ(clock.time_of_day_ns(), 20 * kMs);
  clock.charge(3 * kNanosPerDay);
  EXPECT_EQ(clock.time_of_day_ns(), 20 * kMs);
}

TEST(MachineClockTest, RealTimeFollowsTheHostAndSleepsUntilTheDeadline) {
  MachineClock clock(ClockMode::real_time);
  const int64_t t0 = clock.now_ns();
  EXPECT_GE(t0, 0);
  EXPECT_GE(clock.time_of_day_ns(), 0);
  EXPECT_LT(clock.time_of_day_ns(), kNanosPerDay);

  clock.charge(kNanosPerSecond);  // the host clock moves by itself
  // Had the charge counted, the difference would be at least a full second; half a second leaves
  // room for a slow host.
  EXPECT_LT(clock.now_ns() - t0, kNanosPerSecond / 2);

  const int64_t deadline = t0 + 20 * kMs;
  clock.wait_until(deadline);
  EXPECT_GE(clock.now_ns(), deadline);
  // Compares against the host's own clock, so the wait cannot have ended early there either.
  EXPECT_GE(std::chrono::steady_clock::now(), clock.host_time_point(deadline));
}

}  // namespace
