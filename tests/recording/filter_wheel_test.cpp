// The filter wheels against the simulated bench: the timing a DWL start
// passes on for each wheel interval, the controller's command texts and
// their order, bringing both wheels up to speed, parking the ZR wheel, and
// wheels that never come up to speed.
#include "recording/filter_wheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recording/counter_service.h"
#include "settings/settings.h"
#include "tests/support/program_pc_bench.h"

namespace {

// --- timing -------------------------------------------------------------------

struct TimingCase {
  float interval;
  int16_t speed, steps, sector_length, limit;
};

TEST(DwlTiming, EachWheelIntervalGivesItsSpeedStepsSectorAndLimit) {
  const TimingCase cases[] = {
      {1.024f, 2, 20480, 2561, 255}, {0.512f, 4, 10240, 1281, 127}, {0.256f, 8, 5120, 641, 63},
      {0.1024f, 20, 2048, 257, 24},  {0.0512f, 40, 1024, 129, 11},  {0.0256f, 80, 512, 65, 5},
  };
  for (const TimingCase& c : cases) {
    const DwlTiming t = dwl_timing(c.interval);
    EXPECT_EQ(t.speed, c.speed) << c.interval;
    EXPECT_EQ(t.steps, c.steps) << c.interval;
    EXPECT_EQ(t.end_count, 32000 - c.steps) << c.interval;
    EXPECT_EQ(t.sector_length, c.sector_length) << c.interval;
    EXPECT_EQ(t.limit, c.limit) << c.interval;
  }
}

TEST(DwlTiming, AnIntervalNoWheelTurnsAtGivesBoundsNotOverflow) {
  const DwlTiming t = dwl_timing(0.0f);
  EXPECT_EQ(t.speed, 32767);
  EXPECT_EQ(dwl_timing(1e30f).steps, 32767);
}

TEST(ZrTiming, TheLimitIs38WithTheBoardsInterruptAnd22WithThePcTimer) {
  EXPECT_EQ(zr_accumulation_limit(2), 38);
  EXPECT_EQ(zr_accumulation_limit(6), 38);
  EXPECT_EQ(zr_accumulation_limit(8), 38);
  EXPECT_EQ(zr_accumulation_limit(4), 22);
  EXPECT_NEAR(wheel_interrupt_period_ms(4), 1.7210f, 1e-4f);
}

// --- on the bench ------------------------------------------------------------

class Wheel : public test_pc::ProgramPcWithBench {
 protected:
  void SetUp() override {
    ProgramPcWithBench::SetUp();
    open_screen();
  }
  void TearDown() override {
    COUNTER_STOP();
    ProgramPcWithBench::TearDown();
  }
  const std::vector<std::string>& commands() { return bench_->dwl_wheel().command_log(); }
};

TEST_F(Wheel, ZrComesUpToSpeedTurnsOncePer160msAndPassesTheLimit) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.IFC = 1;
  EXPECT_TRUE(WHEEL_START());
  EXPECT_EQ(grid_text(3, 3, 29), "WAIT ... Filter wheel running");
  EXPECT_EQ(grid_text(3, 4, 12), "up to speed.");
  EXPECT_TRUE(bench_->zr_wheel().turning());
  const double a0 = bench_->zr_wheel().angle_in_revolution();
  machine_.wait_until(machine_.clock().now_ns() + 40'000'000);  // a quarter turn
  EXPECT_NEAR(std::fmod(bench_->zr_wheel().angle_in_revolution() - a0 + 1.0, 1.0), 0.25, 1e-6);
  EXPECT_EQ(counter_service_snapshot().accumulation_limit, 38);
}

TEST_F(Wheel, ZrStopParksAtTheFilterOfPrk) {
  make_bench();
  SETTINGS.EX = true;
  ASSERT_TRUE(WHEEL_START());
  // Filters A … D are centred at 6/8, 0, 2/8, 4/8 of a turn.
  SETTINGS.PRK = 3;
  WHEEL_STOP();
  EXPECT_FALSE(bench_->zr_wheel().turning());
  EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::C);
  EXPECT_NEAR(bench_->zr_wheel().angle_in_revolution(), 0.25, 1e-6);
}

TEST_F(Wheel, ZrStopWithPrk5Or6ParksAtTheBlank) {
  for (int16_t prk : {5, 6, 0}) {
    make_bench();
    SETTINGS.EX = true;
    SETTINGS.PRK = prk;
    ASSERT_TRUE(WHEEL_START());
    WHEEL_STOP();
    EXPECT_NEAR(bench_->zr_wheel().angle_in_revolution(), 7.0 / 8.0, 1e-6) << prk;
    // At rest in the blank, the emission set-up's light passes.
    EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::E) << prk;
  }
}

TEST_F(Wheel, ZrGotoFilterReachesEachFilter) {
  make_bench();
  SETTINGS.EX = true;
  const double centre[] = {6.0 / 8.0, 0.0, 2.0 / 8.0, 4.0 / 8.0};
  for (int16_t n : {4, 1, 2, 3}) {
    WHEEL_GOTO_FILTER(n);
    machine_.wait_until(machine_.clock().now_ns() + 1'000'000'000);
    EXPECT_NEAR(std::fmod(bench_->zr_wheel().angle_in_revolution() + 1.0 - centre[n - 1] + 0.5, 1.0), 0.5, 1e-6)
        << n;
  }
}

TEST_F(Wheel, ZrHeldBackGivesUpAfter30Seconds) {
  bench::BenchParameters p;
  p.zr_spin_up_s = 1000.0;
  make_bench(p);
  SETTINGS.EX = true;
  const double t0 = now_s();
  EXPECT_FALSE(WHEEL_START());
  EXPECT_NEAR(now_s() - t0, 30.1, 0.05);
}

TEST_F(Wheel, DwlStartSendsTheCommandsInOrderAndComesUpToSpeed) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  SETTINGS.DT = 0.0256f;
  EXPECT_FALSE(filter_wheel_state.serial_port_open);
  machine_.set_serial_parameters(1, 0x43);  // 300 baud, as some other program left it
  ASSERT_TRUE(WHEEL_START());
  EXPECT_TRUE(filter_wheel_state.serial_port_open);
  EXPECT_EQ(machine_.serial_parameters(1), 0xE3);
  const std::vector<std::string> expected = {"\x03", "MS", "DM", "DN", "AV  80", "MR"};
  EXPECT_EQ(commands(), expected);
  // 80 x 29.296875 rpm: one revolution in 25.6 ms, towards fewer steps.
  EXPECT_NEAR(bench_->dwl_wheel().speed_rpm(), -2343.75, 1e-6);
  const CounterServiceSnapshot s = counter_service_snapshot();
  EXPECT_EQ(s.revolution_end_count, 32000 - 512);
  EXPECT_EQ(s.sector_length, 65);
  EXPECT_EQ(s.accumulation_limit, 5);
  // The lowest count of a steady revolution is the end count (to a tick).
  EXPECT_NEAR(filter_wheel_state.lowest_count_kept, 32000 - 512, 2);
}

TEST_F(Wheel, DwlAtTheSlowestIntervalTurnsOncePer1024ms) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  SETTINGS.DT = 1.024f;
  const double t0 = now_s();
  ASSERT_TRUE(WHEEL_START());
  EXPECT_LT(now_s() - t0, 10.0);
  EXPECT_EQ(commands()[4], "AV   2");
  EXPECT_NEAR(bench_->dwl_wheel().speed_rpm(), -58.59375, 1e-6);
  const CounterServiceSnapshot s = counter_service_snapshot();
  EXPECT_EQ(s.revolution_end_count, 32000 - 20480);
  EXPECT_EQ(s.sector_length, 2561);
  EXPECT_EQ(s.accumulation_limit, 255);
}

TEST_F(Wheel, DwlStopAndMovesSendTheirTexts) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  WHEEL_STOP();
  WHEEL_GOTO_FILTER(1);
  WHEEL_GOTO_FILTER(4);
  WHEEL_BLANK();
  const std::vector<std::string> expected = {"AV   0", "MS", "PM", "MS", "RUN", "PA    0", "PA 1536", "PA 256"};
  EXPECT_EQ(commands(), expected);
}

TEST_F(Wheel, DwlPositionModeMovesReachTheFilters) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  // As the filter selection prepares the controller.
  for (const char* c : {"MS", "PM", "MR"}) WHEEL_SEND(c);
  WHEEL_GOTO_FILTER(3);
  machine_.wait_until(machine_.clock().now_ns() + 1'000'000'000);
  EXPECT_NEAR(bench_->dwl_wheel().step_in_revolution(), 1024.0, 1e-6);
  EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::C);
  WHEEL_BLANK();
  machine_.wait_until(machine_.clock().now_ns() + 1'000'000'000);
  EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::E);
}

TEST_F(Wheel, EachCharacterWaitsForItsEchoAndEachCommandAQuarterSecond) {
  make_bench();
  SETTINGS.DWL = true;
  WHEEL_SEND("MS");  // opens the line first
  const double t0 = now_s();
  WHEEL_SEND("RUN   ");  // trailing blanks are not sent
  // 4 characters out and 4 echoes back at 9600 baud (10 bits each), then 0.25 s.
  EXPECT_NEAR(now_s() - t0, 0.25 + 8 * 10.0 / 9600.0, 0.012);
  EXPECT_EQ(commands().back(), "RUN");
}

TEST_F(Wheel, DwlNotTurningIsNotUpToSpeedAndKeepsTheLastTiming) {
  make_bench();
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  SETTINGS.DT = 0.0256f;
  ASSERT_TRUE(WHEEL_START());
  WHEEL_STOP();

  // A stepper this weak hardly moves: counter B1 runs round on its own.
  bench::BenchParameters weak;
  weak.dwl_acceleration = 1.0;
  make_bench(weak);
  SETTINGS.DT = 1.024f;
  const double t0 = now_s();
  EXPECT_FALSE(WHEEL_START());
  // The commands take 1.75 s, then 10 s of waiting, told at the next
  // revolution of the counter or the next check between.
  EXPECT_GE(now_s() - t0, 11.75);
  EXPECT_LT(now_s() - t0, 12.6);
  const CounterServiceSnapshot s = counter_service_snapshot();
  EXPECT_EQ(s.sector_length, 65);
  EXPECT_EQ(s.accumulation_limit, 5);
}

TEST_F(Wheel, DwlStillSpeedingUpAfter10SecondsIsNotUpToSpeed) {
  bench::BenchParameters slow;
  slow.dwl_acceleration = 2000.0;  // 40 s to 80000 steps/s
  make_bench(slow);
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  SETTINGS.DT = 0.0256f;
  EXPECT_FALSE(WHEEL_START());
}

TEST_F(Wheel, WithoutAControllerEveryCharacterWaitsForTheTimeOutButTheCommandsComplete) {
  // No device on COM2: each send and each receive times out after 1 s.
  SETTINGS.DWL = true;
  const double t0 = now_s();
  WHEEL_SEND("MS");
  EXPECT_NEAR(now_s() - t0, 3 * 2.0 + 0.25, 0.01);
}

}  // namespace
