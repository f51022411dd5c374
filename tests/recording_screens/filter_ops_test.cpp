// The Filter Ops screen on the simulated bench, through the keys a user
// types: its menu and panels, moving each wheel to a filter, the park
// position, the filter labels, the filter wheel test with a wheel that
// comes up to speed and one that does not, and the refusals outside dual
// excitation.
#include "recording/screens/filter_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recording/counter_service.h"
#include "recording/filter_wheel.h"
#include "settings/settings.h"
#include "tests/support/program_pc_bench.h"

namespace {

using namespace test_pc::key;

// Keys and checks are queued first and take effect later, while run() has the screen polling the
// keyboard. A check therefore sees the state between the keys queued before and after it, and
// whatever its lambda captures by reference must live until run() returns. Plain statements after
// run() see the final state.
class FilterOps : public test_pc::ProgramPcWithBench {
 protected:
  void SetUp() override {
    ProgramPcWithBench::SetUp();
    open_screen();
    make_bench();
  }
  void TearDown() override {
    // A test may end with the acquisition still running, so it is stopped while the machine under
    // it still exists. After a normal end this does nothing.
    COUNTER_STOP();
    ProgramPcWithBench::TearDown();
  }
  void keys(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
  }
  // The screen updates wheel_running_ itself. A queue not used up means the screen was left before
  // it had taken all the keys and checks, so some expectations would never have run.
  void run() {
    FILTER_OPS(wheel_running_);
    EXPECT_TRUE(feed_.used_up());
  }
  // The machine runs on for about s seconds before the next key (each
  // keyboard poll takes 50 us).
  void pass(double s) { feed_.idle(static_cast<int>(s / 50e-6)); }
  const std::vector<std::string>& commands() { return bench_->dwl_wheel().command_log(); }
  // The angle is a fraction of one revolution, from 0 up to 1: filter B stands at 0, C at 2/8 and
  // A at 6/8.
  double zr_angle() { return bench_->zr_wheel().angle_in_revolution(); }

  bool wheel_running_ = false;
};

TEST_F(FilterOps, ShowsItsMenuBesideTheTitleStatusAndDiscPanels) {
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 1, 12), " Filter Ops ");
    EXPECT_EQ(grid_text(64, 2, 15), " Sel. filter F1");
    EXPECT_EQ(grid_text(64, 3, 15), " Test filter F2");
    EXPECT_EQ(grid_text(64, 4, 15), " Set scaling F3");
    EXPECT_EQ(grid_text(64, 5, 15), " Set Park    F4");
    EXPECT_EQ(grid_text(64, 6, 15), " Filt. table F5");
    EXPECT_EQ(grid_text(64, 7, 15), " Filter RPS  F6");
    EXPECT_EQ(grid_text(64, 8, 15), " Exit       ESC");
    EXPECT_EQ(grid_text(64, 20, 10), "Disc space");
    EXPECT_EQ(grid_text(3, 23, 54), std::string(54, ' '));
  });
  keys({kEsc});
  run();
}

TEST_F(FilterOps, TestAndIntervalOutsideDualExcitationAreRefusedInTheStatusPanel) {
  SETTINGS.EX = false;
  // Kept to show at the end that the refused F6 left the interval unchanged.
  const float dt = SETTINGS.DT;
  keys({F(2)});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 23, 42), "Not Available! Must be in EXCITATION mode "); });
  keys({F(5)});  // the next action blanks it
  feed_.check([&] { EXPECT_EQ(grid_text(3, 2, 18), " Emission filters "); });
  keys({kReturn});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 23, 54), std::string(54, ' ')); });
  keys({F(6)});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 23, 42), "Not Available! Must be in EXCITATION mode "); });
  keys({kEsc});
  run();
  EXPECT_FALSE(wheel_running_);
  EXPECT_FLOAT_EQ(SETTINGS.DT, dt);
  EXPECT_FALSE(counter_service_snapshot().running);
}

TEST_F(FilterOps, ParkMenuStoresTheItemChosenExitIncluded) {
  // The stored value is the item's number in the menu: Filter A is 1, Blank is 5 and Exit is 6.
  // Escape counts as choosing Exit, so it stores 6 instead of keeping the old value.
  SETTINGS.PRK = 2;
  keys({F(4)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 9), " Park at ");
    EXPECT_EQ(grid_text(3, 3, 15), " Filter A    F1");
    EXPECT_EQ(grid_text(3, 7, 15), " Blank       F5");
    EXPECT_EQ(grid_text(3, 8, 15), " Exit       ESC");
  });
  keys({F(5)});
  keys({F(4), kEsc});
  feed_.check([&] { EXPECT_EQ(SETTINGS.PRK, 6); });
  keys({F(4), kReturn});  // Return takes the highlighted item: the current PRK, 6
  feed_.check([&] { EXPECT_EQ(SETTINGS.PRK, 6); });
  // F3 stores 3 and closes the menu; the Escape after it leaves the screen.
  keys({F(4), F(3), kEsc});
  run();
  EXPECT_EQ(SETTINGS.PRK, 3);
}

TEST_F(FilterOps, FilterTableEditsTheExcitationOrTheEmissionLabels) {
  SETTINGS.EX = true;
  keys({F(5)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 20), " Excitation filters ");
    // A row is the label padded to 30 characters followed by the four-character value, 34 in all.
    EXPECT_EQ(grid_text(3, 3, 34), FixedText<30>(" Filter #A (nnn) nm").str() + "A   ");
    EXPECT_EQ(grid_text(3, 6, 34), FixedText<30>(" Filter #D (nnn) nm").str() + "D   ");
  });
  // The first digit typed replaces the old label, and the result is padded to four characters:
  // "340 ". Rows not visited, such as filter C, keep theirs.
  keys({ch('3'), ch('4'), ch('0'), kDown, ch('3'), ch('8'), ch('0'), kReturn, kEsc});
  run();
  EXPECT_EQ(SETTINGS.FX(1).str(), "340 ");
  EXPECT_EQ(SETTINGS.FX(2).str(), "380 ");
  EXPECT_EQ(SETTINGS.FX(3).str(), "C   ");

  SETTINGS.EX = false;
  keys({F(5)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 3, 34), FixedText<30>(" P.M.T. Filter #A (nnn) nm").str() + "A   ");
    EXPECT_EQ(grid_text(3, 4, 34), FixedText<30>(" P.M.T. Filter #B (nnn) nm").str() + "B   ");
  });
  // The first Escape closes the form and the second leaves the screen. Leaving the form by Escape
  // still stores what was typed, as the 485 below shows.
  keys({kDown, ch('4'), ch('8'), ch('5'), kEsc, kEsc});
  run();
  EXPECT_EQ(SETTINGS.FE(1).str(), "A   ");
  EXPECT_EQ(SETTINGS.FE(2).str(), "485 ");
}

TEST_F(FilterOps, SelectingFiltersMovesTheZrWheel) {
  SETTINGS.EX = true;
  keys({F(1)});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 2, 10), " Position "); });
  // The position menu stays open after each choice, so F3, F5 and F1 follow one another without
  // reopening it. That is why two Escapes are needed at the end, one for the menu and one for the
  // screen.
  keys({F(3)});
  feed_.check([&] {
    EXPECT_NEAR(zr_angle(), 2.0 / 8.0, 1e-6);  // filter C
    EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::C);
  });
  keys({F(5)});
  feed_.check([&] { EXPECT_EQ(bench_->light().excitation_at(machine_.clock().now_ns()), bench::Excitation::E); });
  keys({F(1)});
  feed_.check([&] { EXPECT_NEAR(zr_angle(), 6.0 / 8.0, 1e-6); });
  keys({kEsc, kEsc});
  run();
  EXPECT_FALSE(wheel_running_);
}

TEST_F(FilterOps, SelectingFiltersDrivesTheDwlControllerInPositionMode) {
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  SETTINGS.IFC = 1;
  keys({F(1), F(4)});
  feed_.check([&] { EXPECT_NEAR(bench_->dwl_wheel().step_in_revolution(), 1536.0, 1e-6); });
  keys({F(5), kEsc, kEsc});
  run();
  // The whole log is compared, after the screen has been left. F4 gives PA 1536 and F5 gives PA
  // 256, both within a single entry to position mode; the last three commands come from leaving
  // it.
  const std::vector<std::string> expected = {"MS", "RUN", "\x03", "MS", "PM", "MR",
                                             "PA 1536", "PA 256", "\x03", "MS", "RUN"};
  EXPECT_EQ(commands(), expected);
}

TEST_F(FilterOps, WheelTestShowsEachFiltersLightAndTheRevolutionTime) {
  SETTINGS.EX = true;
  SETTINGS.IFC = 1;
  SETTINGS.PRK = 2;
  SETTINGS.YS(1) = 3.0f;  // raised to 4
  keys({F(2)});
  // Two seconds are about 40000 polls, time for the wheel to come up to speed and for complete
  // revolutions to be measured.
  pass(2.0);
  feed_.check([&] {
    EXPECT_TRUE(wheel_running_);
    EXPECT_TRUE(counter_service_snapshot().running);
    EXPECT_EQ(counter_service_snapshot().mode, 6);
    EXPECT_EQ(grid_text(3, 2, 19), " Filter wheel test ");
    EXPECT_EQ(grid_text(3, 11, 20), " Press ESC to stop. ");
    EXPECT_EQ(grid_text(3, 4, 16), " 1 Filter A     ");
    EXPECT_EQ(grid_text(3, 7, 16), " 7 Filter D     ");
    // Every filter passes light: four numbers ending in the point.
    for (int row = 4; row <= 7; ++row) {
      // The number fills the field up to its last character, the point. A field left blank would
      // make std::stod throw, not return 0.
      const std::string value = grid_text(19, row, 12);
      EXPECT_EQ(value.back(), '.') << row;
      EXPECT_GT(std::stod(value), 0.0) << row;
    }
    // One revolution is 160 interrupts of 1 ms, give or take the one in
    // which the wheel moves on.
    EXPECT_EQ(grid_text(3, 8, 16), "   Period       ");
    EXPECT_NEAR(std::stod(grid_text(19, 8, 12)), 160.0, 1.0);
    EXPECT_EQ(grid_text(31, 8, 4), "msec");
    EXPECT_EQ(grid_text(3, 9, 19), "   Scale factor   4");
    EXPECT_EQ(grid_text(4, 10, 14), std::string(14, ' '));
  });
  // This Escape ends the test only: the acquisition stops and the wheel is parked before the menu
  // takes the next key.
  keys({kEsc});
  feed_.check([&] {
    EXPECT_FALSE(wheel_running_);
    EXPECT_FALSE(counter_service_snapshot().running);
    EXPECT_FALSE(bench_->zr_wheel().turning());
    EXPECT_NEAR(zr_angle(), 0.0, 1e-6);  // parked at filter B
  });
  keys({kEsc});
  run();
  EXPECT_FLOAT_EQ(SETTINGS.YS(1), 4.0f);
  EXPECT_FLOAT_EQ(SETTINGS.YS(2), 3.0f);  // copied before the factor was raised
}

TEST_F(FilterOps, WheelTestOfAZrWheelHeldBackSaysSoAndGoesOn) {
  bench::BenchParameters held;
  // With a spin-up of 1000 s the wheel cannot reach its speed in the time the screen waits.
  // make_bench replaces the bench made in SetUp, so it must come before the keys are played.
  held.zr_spin_up_s = 1000.0;
  make_bench(held);
  SETTINGS.EX = true;
  keys({F(2)});
  feed_.check([&] {
    // Nothing of the start's box line is left after the message.
    EXPECT_EQ(grid_text(3, 3, 30), " Filter wheel not in sync.    ");
    EXPECT_EQ(grid_text(3, 4, 30), " Press ESC to continue.       ");
    // The time is machine time, so the long wait is simulated.
    EXPECT_GT(now_s(), 30.0);
  });
  // Escape at the message does not end the test: the panel returns with the acquisition running.
  // The next Escape ends the test and the last one leaves the screen.
  keys({kEsc});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 3, 26), std::string(26, ' '));
    EXPECT_EQ(grid_text(3, 2, 19), " Filter wheel test ");
    EXPECT_TRUE(counter_service_snapshot().running);
  });
  keys({kEsc, kEsc});
  run();
  EXPECT_FALSE(wheel_running_);
  EXPECT_FALSE(counter_service_snapshot().running);
}

TEST_F(FilterOps, WheelTestOfADwlWheelThatDoesNotTurnSaysSo) {
  bench::BenchParameters weak;
  weak.dwl_acceleration = 1.0;
  make_bench(weak);
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  // The interval is the time of one revolution, so 0.0256 s asks for about 2344 rpm, far beyond
  // what this weak acceleration reaches in time.
  SETTINGS.DT = 0.0256f;
  keys({F(2)});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 3, 26), " Filter wheel not in sync."); });
  keys({kEsc, kEsc, kEsc});
  run();
  EXPECT_FALSE(wheel_running_);
}

TEST_F(FilterOps, WheelTestOfTheDwlWheelTimesItsRevolution) {
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  // One revolution in 0.256 s must be shown as 256 msec.
  SETTINGS.DT = 0.256f;
  keys({F(2)});
  pass(2.0);
  feed_.check([&] {
    EXPECT_EQ(counter_service_snapshot().mode, 9);
    EXPECT_NEAR(std::stod(grid_text(19, 8, 12)), 256.0, 1.0);
  });
  keys({kEsc, kEsc});
  run();
  // Stopped without being positioned.
  EXPECT_EQ(commands().back(), "RUN");
  EXPECT_NEAR(bench_->dwl_wheel().speed_rpm(), 0.0, 1e-9);
}

TEST_F(FilterOps, AWheelAlreadyRunningIsNotStartedAgain) {
  SETTINGS.EX = true;
  ASSERT_TRUE(WHEEL_START());
  wheel_running_ = true;
  // Taken after WHEEL_START has returned, so its spin-up is not counted. Less than 0.1 s until the
  // check shows that F2 went straight to the test without a second start.
  const double t0 = now_s();
  keys({F(2)});
  feed_.check([&] { EXPECT_LT(now_s() - t0, 0.1); });
  keys({kEsc, kEsc});
  run();
  // The test stops the wheel at its end even though it did not start it.
  EXPECT_FALSE(wheel_running_);
}

}  // namespace
