// The two filter wheels at port level and on the serial line: the ZR
// wheel's sequences, positions and filters; the DWL controller's echo,
// commands, speed, moves and index pulse; and the light that each filter
// code's entries collect.
#include <cmath>
#include <map>

#include "bench_fixture.h"

namespace {

class ZrTest : public BenchTest {
 protected:
  // The start sequence of the filter wheel controller; true when the
  // up-to-speed bits came on within 30 s.
  bool zr_start() {
    out(0x203, 0x91);
    out(0x201, 0x10);
    run_for(0.1);
    out(0x201, 0x1C);
    const double give_up = now_s() + 30;
    while ((in(0x200) & 0x0C) != 0x0C) {
      if (now_s() > give_up) return false;
      run_for(0.001);
    }
    out(0x201, 0x14);
    return true;
  }
  void zr_goto(int filter) {  // 1-4, or 5 for the blank position
    out(0x203, 0x91);
    run_for(0.1);
    out(0x201, 0x10);
    run_for(0.1);
    out(0x201, 0x19);
    run_for(2);
    out(0x201, 0x10);
    run_for(0.1);
    if (filter == 5) {
      out(0x201, 0x1D);
      run_for(1);
      out(0x201, 0x10);
      run_for(0.1);
      return;
    }
    out(0x201, 0x1F);
    run_for(0.1);
    out(0x201, 0x10);
    run_for(0.1);
    for (int i = 1; i < filter; ++i) {
      out(0x201, 0x1A);
      run_for(1);
      out(0x201, 0x10);
      run_for(0.1);
    }
  }
  void zr_stop(int park) {
    out(0x201, 0x10);
    run_for(3);
    zr_goto(park);
    run_for(1);
    out(0x201, 0x00);
  }
};

TEST_F(ZrTest, StartsTurnsOncePer160msThroughEightPositions) {
  EXPECT_EQ(in(0x200) & 0x0C, 0);
  const double t0 = now_s();
  ASSERT_TRUE(zr_start());
  // Spin-up 1 s and 0.3 s more to come in phase.
  EXPECT_NEAR(now_s() - t0, 0.1 + 1.0 + 0.3, 0.01);
  // Sample the position each 0.5 ms over five revolutions: every position
  // comes in order, for 20 ms each time.
  std::vector<std::pair<int, double>> runs;  // position, start
  for (int i = 0; i < 1600; ++i) {
    const int p = (in(0x200) >> 4) & 7;
    if (runs.empty() || runs.back().first != p) runs.emplace_back(p, now_s());
    run_for(0.0005);
  }
  ASSERT_GT(runs.size(), 30u);
  for (size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first, (runs[i - 1].first + 1) % 8);
    EXPECT_NEAR(runs[i + 1].second - runs[i].second, 0.020, 0.0011);
  }
  EXPECT_EQ(in(0x200) & 0x0C, 0x0C);
}

TEST_F(ZrTest, StopSequenceBringsTheBitsDownAndParks) {
  ASSERT_TRUE(zr_start());
  zr_stop(2);
  EXPECT_FALSE(bench().zr_wheel().turning());
  EXPECT_EQ(in(0x200) & 0x0C, 0);
  // Filter B is centred on the boundary of positions 7 and 0.
  EXPECT_EQ(bench().zr_wheel().excitation_at(now_ns()), bench::Excitation::B);
  const double a = bench().zr_wheel().angle_in_revolution();
  run_for(1);
  EXPECT_EQ(bench().zr_wheel().angle_in_revolution(), a);
}

struct ParkCase {
  int filter;  // 5: blank
  bench::Excitation light;
  int position;
};

class ZrParkTest : public ZrTest, public ::testing::WithParamInterface<ParkCase> {};

TEST_P(ZrParkTest, MoveSequencePutsTheFilterInTheBeam) {
  const ParkCase c = GetParam();
  zr_goto(c.filter);
  EXPECT_EQ(bench().zr_wheel().excitation_at(now_ns()), c.light);
  EXPECT_EQ((in(0x200) >> 4) & 7, c.position);
  // From another filter as well.
  zr_goto(c.filter == 1 ? 3 : 1);
  zr_goto(c.filter);
  EXPECT_EQ(bench().zr_wheel().excitation_at(now_ns()), c.light);
}

INSTANTIATE_TEST_SUITE_P(Filters, ZrParkTest,
                         ::testing::Values(ParkCase{1, bench::Excitation::A, 6}, ParkCase{2, bench::Excitation::B, 0},
                                           ParkCase{3, bench::Excitation::C, 2}, ParkCase{4, bench::Excitation::D, 4},
                                           ParkCase{5, bench::Excitation::E, 7}));

// Where the wheel answers for a whole interval at once, its filter is the
// one it shows at every moment of that interval, through spin-up, full
// speed, braking, a park at the blank and moves to filters; it answers for
// most intervals at full speed and never while it stands.
TEST_F(ZrTest, AFilterForAWholeIntervalIsTheFilterAtEachMomentOfIt) {
  const bench::ZrWheel& wheel = bench().zr_wheel();
  const int64_t begin = now_ns();
  ASSERT_TRUE(zr_start());
  run_for(0.5);
  const int64_t full_from = now_ns(), full_to = full_from + 320'000'000;
  run_for(0.5);
  zr_stop(5);
  zr_goto(3);
  const int64_t end = now_ns();
  ASSERT_LT(end - begin, 50 * int64_t{1'000'000'000});  // all still in the wheel's memory

  int answered = 0, full_speed = 0, full_speed_answered = 0;
  for (const int64_t length :
       {int64_t{0}, int64_t{20'000}, int64_t{980'000}, int64_t{7'000'000}, int64_t{30'000'000}}) {
    for (int64_t t0 = begin; t0 + length <= end; t0 += 370'001) {
      const int64_t t1 = t0 + length;
      const std::optional<bench::Excitation> run = wheel.excitation_throughout(t0, t1);
      const bool at_full = t0 >= full_from && t1 <= full_to;
      full_speed += at_full && length == 980'000;
      if (!run) continue;
      ++answered;
      full_speed_answered += at_full && length == 980'000;
      EXPECT_FALSE(wheel.at_rest(t0, t1)) << t0;
      for (int64_t t = t0; t < t1; t += 1'999) ASSERT_EQ(wheel.excitation_at(t), *run) << t0 << " " << t;
      ASSERT_EQ(wheel.excitation_at(t1), *run) << t0;
    }
  }
  EXPECT_GT(answered, 0);
  // A 1 ms interval at full speed lies within one eighth (20 ms) mostly.
  EXPECT_GT(full_speed_answered, full_speed * 8 / 10);
}

TEST_F(ZrTest, ControlLinesDoNothingUntilPortBIsAnOutput) {
  out(0x201, 0x1C);
  run_for(2);
  EXPECT_EQ(in(0x200) & 0x0C, 0);
  EXPECT_FALSE(bench().zr_wheel().turning());
}

// The acquisition stores an entry when the position becomes odd, with the
// filter code (p + 2) mod 8, holding the light of the two positions before:
// that light must be the filter the code names ((code + 1) / 2 = A … D).
TEST_F(ZrTest, EachFilterCodeCollectsItsFiltersLight) {
  make_bench(steady_cell(0.3));
  ASSERT_TRUE(zr_start());
  uint32_t accumulated = 0;
  int count = 0;
  int last_position = (in(0x200) >> 4) & 7;
  std::map<int, std::vector<double>> by_code;
  take_irq7([&] {
    if (count < 38) {
      accumulated += read_detector1();
      ++count;
    }
    out(0x287, 0);
    const int p = (in(0x200) >> 4) & 7;
    if (p == last_position) return;
    last_position = p;
    if (p % 2 == 0) return;
    by_code[(p + 2) % 8].push_back(accumulated);
    accumulated = 0;
    count = 0;
  });
  counter_setup(13);
  run_for(20.0);
  const bench::BenchParameters& p = bench().parameters();
  const bench::Cell::Rates rates = cell().rates(0.0);
  ASSERT_EQ(by_code.size(), 4u);
  std::array<double, 4> mean{};
  for (auto& [code, values] : by_code) {
    ASSERT_GT(values.size(), 100u);
    values.erase(values.begin());  // the first holds less than two positions
    double sum = 0;
    for (double v : values) sum += v;
    const int filter = (code + 1) / 2 - 1;
    mean[filter] = sum / values.size();
    // 38 periods of 1 ms of that filter's light.
    EXPECT_NEAR(mean[filter], rates[filter][0] * 0.038, 0.02 * rates[filter][0] * 0.038) << "code " << code;
  }
  // Table 1 forms B over A: after background it is dye 1's ratio.
  const double bg_a = p.background_per_s[0][0] * 0.038, bg_b = p.background_per_s[1][0] * 0.038;
  const double ratio = (mean[1] - bg_b) / (mean[0] - bg_a);
  EXPECT_NEAR(bench::Cell::concentration_from_ratio(p.dyes[0], ratio), 0.3, 0.02);
}

class DwlTest : public BenchTest {
 protected:
  void open_line() { bios::serial(0, 1, 0xE3); }
  // The wheel start of the filter wheel controller at speed v, with the
  // LAB-PC counters B0 and B1 set up.
  void dwl_start(int v) {
    out(0x27B, 0x34);
    out(0x27B, 0x74);
    out(0x278, 100);
    out(0x278, 0);
    out(0x279, 32000 & 0xFF);
    out(0x279, 32000 >> 8);
    open_line();
    dwl_send("\x03");
    dwl_send("MS");
    dwl_send("DM");
    dwl_send("DN");
    char speed[16];
    std::snprintf(speed, sizeof speed, "AV %3d", v);
    dwl_send(speed);
    dwl_send("MR");
  }
};

TEST_F(DwlTest, EchoesEveryCharacterOnlyWhenTheLineIsSetUpRight) {
  bios::serial(0, 1, 0x83);  // 1200 baud: the controller hears noise
  EXPECT_EQ(dwl_send("MS"), "");
  open_line();
  EXPECT_EQ(dwl_send("AV  80"), "AV  80\r");
  EXPECT_EQ(dwl_send("\x03"), "\x03\r");
  ASSERT_FALSE(bench().dwl_wheel().command_log().empty());
  EXPECT_EQ(bench().dwl_wheel().command_log().front(), "AV  80");
}

struct SpeedCase {
  int v;
  double rpm;
};

class DwlSpeedTest : public DwlTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(DwlSpeedTest, SpeedIsVTimes29Point296875RpmTowardsFewerSteps) {
  const SpeedCase c = GetParam();
  dwl_start(c.v);
  run_for(1.0);
  EXPECT_DOUBLE_EQ(bench().dwl_wheel().speed_rpm(), -c.rpm);
  dwl_send("AV   0");
  run_for(2.0);
  EXPECT_EQ(bench().dwl_wheel().speed_rpm(), 0.0);
}

// The six wheel intervals 1.024 … 0.0256 s.
INSTANTIATE_TEST_SUITE_P(Speeds, DwlSpeedTest,
                         ::testing::Values(SpeedCase{2, 58.59375}, SpeedCase{4, 117.1875}, SpeedCase{8, 234.375},
                                           SpeedCase{20, 585.9375}, SpeedCase{40, 1171.875},
                                           SpeedCase{80, 2343.75}));

TEST_F(DwlTest, IndexPulseReloadsB1OncePerRevolution) {
  dwl_start(80);  // one revolution in 25.6 ms
  run_for(1.0);
  uint16_t previous = labpc_read_counter(0x27B, 0x279, 1);
  int reloads = 0;
  std::vector<uint16_t> lowest;
  uint16_t low = previous;
  const double t0 = now_s();
  while (now_s() - t0 < 1.024) {
    const uint16_t c = labpc_read_counter(0x27B, 0x279, 1);
    if (c > previous) {
      ++reloads;
      lowest.push_back(low);
      low = c;
    }
    low = std::min(low, c);
    previous = c;
  }
  EXPECT_NEAR(reloads, 40, 1);
  // 512 counts of 50 us per revolution, read a few microseconds apart.
  for (size_t i = 1; i < lowest.size(); ++i) EXPECT_NEAR(lowest[i], 32000 - 512, 2);
}

TEST_F(DwlTest, PositionMovesGoToTheFilterSteps) {
  open_line();
  dwl_send("MS");
  dwl_send("PM");
  dwl_send("MR");
  struct Move {
    const char* command;
    double step;
    bench::Excitation light;
  } moves[] = {{"PA 1536", 1536, bench::Excitation::D}, {"PA    0", 0, bench::Excitation::A},
               {"PA  512", 512, bench::Excitation::B},  {"PA 1024", 1024, bench::Excitation::C},
               {"PA 256", 256, bench::Excitation::E}};
  for (const Move& m : moves) {
    dwl_send(m.command);
    run_for(0.5);
    SCOPED_TRACE(m.command);
    EXPECT_NEAR(bench().dwl_wheel().step_in_revolution(), m.step, 1e-6);
    EXPECT_EQ(bench().dwl_wheel().excitation_at(now_ns()), m.light);
  }
  // Without the motor enabled a move does nothing.
  dwl_send("MS");
  dwl_send("PA 1536");
  run_for(0.5);
  EXPECT_NEAR(bench().dwl_wheel().step_in_revolution(), 256, 1e-6);
}

// Turning towards fewer steps, the acquisition's sectors after the index
// see A (sectors 7 and 0), D, C, B: entries of codes 1, 7, 5, 3 in turn.
TEST_F(DwlTest, SectorsAfterTheIndexSeeTheFiltersInTheOrderADCB) {
  dwl_start(8);  // 0.256 s a revolution
  run_for(1.0);
  // Wait for an index pulse: B1 jumps back up.
  uint16_t previous = labpc_read_counter(0x27B, 0x279, 1);
  for (;;) {
    const uint16_t c = labpc_read_counter(0x27B, 0x279, 1);
    if (c > previous) break;
    previous = c;
  }
  const double sector_s = 0.256 / 8;
  const bench::Excitation expected[8] = {bench::Excitation::A, bench::Excitation::D, bench::Excitation::D,
                                         bench::Excitation::C, bench::Excitation::C, bench::Excitation::B,
                                         bench::Excitation::B, bench::Excitation::A};
  const int64_t start = now_ns();
  for (int q = 0; q < 8; ++q) {
    const auto t = start + static_cast<int64_t>((q + 0.5) * sector_s * 1e9);
    EXPECT_EQ(bench().light().excitation_at(t), expected[q]) << "sector " << q;
  }
}

}  // namespace
