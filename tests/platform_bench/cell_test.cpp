// The simulated cell and its bench file: the dyes' ratios against the
// binding equation, the truth table, the parameters a file gives, and runs
// that repeat exactly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench_fixture.h"

namespace {

// Across a transient, each dye's background-free ratio converts back to
// its ion through R.min, R.max and K.eff.
TEST(CellTest, RatiosConvertBackThroughTheBindingEquation) {
  const bench::BenchParameters p;
  const bench::Cell cell(p);
  for (double t : {0.0, 4.0, 5.2, 5.5, 6.0, 8.0, 15.0, 25.5, 100.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    for (int dye : {0, 2}) {
      const double c = bench::Cell::concentration_from_ratio(p.dyes[dye], cell.dye_ratio(dye, t));
      EXPECT_NEAR(c, cell.calcium_uM(t), 1e-9);
    }
    // The pH dye binds H+: the log scale gives the pH back.
    const double h = bench::Cell::concentration_from_ratio(p.dyes[1], cell.dye_ratio(1, t));
    EXPECT_NEAR(-std::log10(h * 1e-6), cell.ph(t), 1e-9);
  }
}

TEST(CellTest, RatesAreBackgroundPlusEachDyeOnItsChannels) {
  bench::BenchParameters p;
  p.bleach_time_s = 0;
  const bench::Cell cell(p);
  const double t = 5.6;
  const bench::Cell::Rates r = cell.rates(t);
  const auto& bg = p.background_per_s;
  auto ratio = [&](int x_num, int d_num, int x_den, int d_den) {
    return (r[x_num][d_num] - bg[x_num][d_num]) / (r[x_den][d_den] - bg[x_den][d_den]);
  };
  using X = bench::Excitation;
  EXPECT_NEAR(ratio(int(X::B), 0, int(X::A), 0), cell.dye_ratio(0, t), 1e-12);
  EXPECT_NEAR(ratio(int(X::D), 0, int(X::C), 0), cell.dye_ratio(1, t), 1e-12);
  EXPECT_NEAR(ratio(int(X::E), 0, int(X::E), 1), cell.dye_ratio(2, t), 1e-12);
  // The excitation dyes give nothing on detector 2, the emission dye
  // nothing through the filters.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r[x][1], bg[x][1]);
}

TEST(CellTest, CalciumRestsRisesAndDecaysOnItsSchedule) {
  const bench::BenchParameters p;
  const bench::Cell cell(p);
  EXPECT_DOUBLE_EQ(cell.calcium_uM(4.9), p.calcium_rest_uM);
  // The peak of the shape: at rise x ln((rise + decay) / rise) after the start.
  const double peak_s = p.transient_rise_s * std::log((p.transient_rise_s + p.transient_decay_s) / p.transient_rise_s);
  EXPECT_NEAR(cell.calcium_uM(5.0 + peak_s), p.calcium_rest_uM + p.transient_peak_uM, 1e-6);
  EXPECT_LT(cell.calcium_uM(24.9), p.calcium_rest_uM + 0.01);
  EXPECT_NEAR(cell.calcium_uM(25.0 + peak_s), p.calcium_rest_uM + p.transient_peak_uM, 1e-3);
  EXPECT_LT(cell.ph(6.5), p.ph_rest - 0.05);
  // Analogue channel 2 steps with each stimulus.
  EXPECT_EQ(cell.analogue_volts(2, 4.99), 0.0);
  EXPECT_EQ(cell.analogue_volts(2, 5.5), p.stimulus_volts);
  EXPECT_EQ(cell.analogue_volts(2, 6.01), 0.0);
  EXPECT_EQ(cell.analogue_volts(2, 25.5), p.stimulus_volts);
}

// Recordings must not change by a bit when the sum of the transients is
// worked out faster: the calcium and pH equal the plain sum of every
// transient's shape within the horizon, exactly, also where a transient's
// rise is long over (calcium after about 11 s, pH after about 76 s).
TEST(CellTest, TransientsSumToTheirShapesExactly) {
  const bench::BenchParameters p;
  const bench::Cell cell(p);
  const auto plain = [&](double t, double rise, double decay) {
    const double r = rise / (rise + decay);
    const double norm = 1.0 / ((decay / (rise + decay)) * std::pow(r, rise / decay));
    const double first =
        std::max(0.0, std::ceil((t - 25.0 * std::max(rise, decay) - p.transient_first_s) / p.transient_every_s));
    double sum = 0.0;
    for (double k = first; p.transient_first_s + k * p.transient_every_s <= t; ++k) {
      const double s = t - (p.transient_first_s + k * p.transient_every_s);
      sum += (1.0 - std::exp(-s / rise)) * std::exp(-s / decay);
    }
    return sum * norm;
  };
  for (double t : {5.0, 5.3, 16.39, 16.41, 16.5, 80.9, 81.0, 81.1, 99.7, 250.0, 1234.567, 86400.25}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    EXPECT_EQ(cell.calcium_uM(t),
              p.calcium_rest_uM + p.transient_peak_uM * plain(t, p.transient_rise_s, p.transient_decay_s));
    EXPECT_EQ(cell.ph(t), p.ph_rest - p.ph_dip * plain(t, p.ph_rise_s, p.ph_decay_s));
  }
}

TEST(CellTest, BleachingDimsTheDyesButNotTheirRatio) {
  bench::BenchParameters p = steady_cell();
  p.bleach_time_s = 100;
  const bench::Cell cell(p);
  const bench::Cell::Rates at0 = cell.rates(0.0), at100 = cell.rates(100.0);
  const int a = static_cast<int>(bench::Excitation::A);
  const int b = static_cast<int>(bench::Excitation::B);
  EXPECT_NEAR((at100[a][0] - p.background_per_s[a][0]) / (at0[a][0] - p.background_per_s[a][0]), std::exp(-1.0),
              1e-12);
  EXPECT_NEAR((at100[b][0] - p.background_per_s[b][0]) / (at100[a][0] - p.background_per_s[a][0]),
              cell.dye_ratio(0, 100.0), 1e-12);
}

TEST(CellTest, TruthTableReadsBackAsTheCellsCalcium) {
  bench::BenchParameters p;
  p.truth_step_s = 0.5;
  const bench::Cell cell(p);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tyrven-bench-truth." + std::to_string(::getpid()) + ".txt");
  std::string error;
  ASSERT_TRUE(cell.write_truth(file, 30.0, error)) << error;
  std::ifstream in(file);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "# time_s calcium_uM pH");
  int rows = 0;
  double t = 0, ca = 0, ph = 0;
  while (in >> t >> ca >> ph) {
    EXPECT_NEAR(t, rows * 0.5, 1e-9);
    EXPECT_NEAR(ca, cell.calcium_uM(t), 1e-6);
    EXPECT_NEAR(ph, cell.ph(t), 1e-5);
    ++rows;
  }
  EXPECT_EQ(rows, 61);
  std::filesystem::remove(file);
  EXPECT_FALSE(cell.write_truth("/nonexistent-folder/truth.txt", 1.0, error));
  EXPECT_NE(error.find("truth"), std::string::npos);
}

TEST(BenchFileTest, KeysSetTheirFieldsInAnyCaseWithComments) {
  const bench::ParsedBench parsed = bench::parse_bench_text(
      "# a cell of my own\n"
      "seed = 42\n"
      "CA_REST_UM=0.25   # higher rest\n"
      "\n"
      "DYE1_KD_UM=0.2\r\n"
      "DYE1_BETA=5\n"
      "DYE2=N\n"
      "DYE3_NUM=2\n"
      "DYE3_DEN=1\n"
      "BACKGROUND_E2=123\n"
      "TRIGGER=no\n"
      "TRANSIENT_EVERY_S=+2.5E1\n"
      "TRANSIENT_DECAY_S=.5\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  const bench::BenchParameters& p = *parsed.parameters;
  EXPECT_EQ(p.seed, 42u);
  EXPECT_DOUBLE_EQ(p.calcium_rest_uM, 0.25);
  EXPECT_DOUBLE_EQ(p.dyes[0].k_eff_uM, 1.0);  // Kd x beta
  EXPECT_FALSE(p.dyes[1].present);
  EXPECT_EQ(p.dyes[2].numerator, 1);
  EXPECT_EQ(p.dyes[2].denominator, 0);
  EXPECT_DOUBLE_EQ(p.background_per_s[4][1], 123.0);
  EXPECT_FALSE(p.trigger);
  EXPECT_DOUBLE_EQ(p.transient_every_s, 25.0);
  EXPECT_DOUBLE_EQ(p.transient_decay_s, 0.5);
  // Untouched keys keep their defaults.
  EXPECT_DOUBLE_EQ(p.transient_rise_s, bench::BenchParameters().transient_rise_s);
}

struct BadLine {
  const char* text;
  const char* error;
};

class BenchFileErrorTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BenchFileErrorTest, NamesTheLineAndTheFault) {
  const BadLine c = GetParam();
  const bench::ParsedBench parsed = bench::parse_bench_text(std::string("SEED=1\n") + c.text + "\n");
  EXPECT_FALSE(parsed.parameters);
  EXPECT_EQ(parsed.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BenchFileErrorTest,
    ::testing::Values(BadLine{"SEDE=1", "line 2: unknown key \"SEDE\""},
                      BadLine{"CA_REST_UM", "line 2: KEY=value expected, not \"CA_REST_UM\""},
                      BadLine{"CA_REST_UM=high", "line 2: CA_REST_UM takes a number from 0 up, not \"high\""},
                      BadLine{"CA_REST_UM=-1", "line 2: CA_REST_UM takes a number from 0 up, not \"-1\""},
                      BadLine{"TRANSIENT_DECAY_S=0", "line 2: TRANSIENT_DECAY_S takes a number above 0, not \"0\""},
                      BadLine{"TRANSIENT_EVERY_S=0.01",
                              "line 2: TRANSIENT_EVERY_S takes 0 or a number from 0.1 up, not \"0.01\""},
                      // the wheels' times and rates must fit the machine clock's nanoseconds
                      BadLine{"ZR_LOCK_S=1e20", "line 2: ZR_LOCK_S takes a number from 0 to 1e+06, not \"1e20\""},
                      BadLine{"ZR_SPIN_UP_S=1e12",
                              "line 2: ZR_SPIN_UP_S takes a number above 0, at most 1e+06, not \"1e12\""},
                      BadLine{"ZR_SPIN_DOWN_S=0",
                              "line 2: ZR_SPIN_DOWN_S takes a number above 0, at most 1e+06, not \"0\""},
                      BadLine{"DWL_ACCELERATION=1e-20",
                              "line 2: DWL_ACCELERATION takes a number from 1 up, not \"1e-20\""},
                      BadLine{"DWL_MOVE_SPEED=0.5", "line 2: DWL_MOVE_SPEED takes a number from 1 up, not \"0.5\""},
                      BadLine{"TRIGGER=maybe", "line 2: TRIGGER takes Y or N, not \"maybe\""},
                      BadLine{"DYE1_NUM=E", "line 2: DYE1_NUM takes a filter A, B, C or D, not \"E\""},
                      BadLine{"DYE3_DEN=3", "line 2: DYE3_DEN takes a detector 1 or 2, not \"3\""},
                      BadLine{"DYE2_ION=NA", "line 2: DYE2_ION takes CA or H, not \"NA\""},
                      BadLine{"SEED=-3", "line 2: SEED takes a whole number from 0 up, not \"-3\""},
                      // decimal numbers only, as a person writes them
                      BadLine{"CA_REST_UM=0x1p3", "line 2: CA_REST_UM takes a number from 0 up, not \"0x1p3\""},
                      BadLine{"CA_REST_UM=inf", "line 2: CA_REST_UM takes a number from 0 up, not \"inf\""},
                      BadLine{"CA_REST_UM=.", "line 2: CA_REST_UM takes a number from 0 up, not \".\""},
                      BadLine{"CA_REST_UM=1e", "line 2: CA_REST_UM takes a number from 0 up, not \"1e\""},
                      BadLine{"SEED=0x10", "line 2: SEED takes a whole number from 0 up, not \"0x10\""},
                      BadLine{"DYE1_KD_UM=0.2\nDYE1_KEFF_UM=1", "DYE1: give DYE1_KEFF_UM or DYE1_KD_UM, not both"},
                      BadLine{"DYE3_RMIN=5", "DYE3: R.max must be above R.min"},
                      BadLine{"DYE1_NUM=A", "DYE1: the numerator and the denominator must differ"}));

TEST(BenchFileTest, AMissingFileIsReported) {
  const bench::ParsedBench parsed = bench::load_bench_file("/nonexistent-folder/cell.txt");
  EXPECT_FALSE(parsed.parameters);
  EXPECT_EQ(parsed.error, "cannot read the bench file /nonexistent-folder/cell.txt");
}

// The same seed and the same program give the same counts; another seed
// other counts.
std::vector<uint32_t> record_counts(uint64_t seed) {
  pc::Machine machine(pc::ClockMode::virtual_time);
  bench::BenchParameters p;
  p.seed = seed;
  bench::Bench b(machine, p);
  std::vector<uint32_t> counts;
  b.counter_board().set_period_observer(
      [&](int64_t, int64_t, uint32_t c1, uint32_t c2) { counts.insert(counts.end(), {c1, c2}); });
  for (uint8_t v : {0x00, 0x08, 0x0F}) machine.out(0x280, v);
  machine.out(0x281, 17);
  for (int i = 0; i < 200; ++i) {
    machine.out(0x287, 0);
    machine.wait_until(machine.clock().now_ns() + 10'500'000);
  }
  return counts;
}

TEST(BenchDeterminismTest, SameSeedSameCounts) {
  const std::vector<uint32_t> a = record_counts(7);
  EXPECT_EQ(a.size(), 400u);
  EXPECT_EQ(record_counts(7), a);
  EXPECT_NE(record_counts(8), a);
}

// The calibration segments override the cell's calcium; the truth table
// ends with the protocol as bench-file lines.
TEST(CellTest, CalibrationSegmentsAndTheProtocolInTheTruth) {
  const auto parsed = bench::parse_bench_text(
      "CA_ZERO_FROM_S=10\nCA_ZERO_TO_S=20\nCA_SATURATING_FROM_S=30\nCA_SATURATING_TO_S=40\n"
      "CA_SATURATING_UM=5000\nTRANSIENT_FIRST_S=50\nTRANSIENT_EVERY_S=0\nTRANSIENT_DECAY_S=2.5\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  const bench::Cell cell(*parsed.parameters);
  EXPECT_EQ(cell.calcium_uM(9.99), 0.1);
  EXPECT_EQ(cell.calcium_uM(10.0), 0.0);
  EXPECT_EQ(cell.calcium_uM(19.99), 0.0);
  EXPECT_EQ(cell.calcium_uM(30.0), 5000.0);
  EXPECT_EQ(cell.calcium_uM(40.0), 0.1);
  // Saturated, the dye's ratio is R.max; free of calcium, R.min.
  EXPECT_NEAR(cell.dye_ratio(2, 35.0), parsed.parameters->dyes[2].r_max, 1e-3);
  EXPECT_DOUBLE_EQ(cell.dye_ratio(2, 15.0), parsed.parameters->dyes[2].r_min);
  const std::string protocol = cell.protocol_text(60.0);
  for (const char* line : {"# CA_ZERO_FROM_S=10\n", "# CA_SATURATING_UM=5000\n", "# TRANSIENT_DECAY_S=2.5\n",
                           "# DYE3_KEFF_UM=1\n", "# DYE3_BETA=3\n", "# TRANSIENT_STARTS_S=50\n"}) {
    EXPECT_NE(protocol.find(line), std::string::npos) << line;
  }
  EXPECT_FALSE(bench::parse_bench_text("CA_ZERO_TO_S=-1\n").parameters);
}

// A list of starts replaces the regular schedule: the calcium, the pH, the
// stimulus step and the truth's starts all follow it, in time order however
// listed; without a stimulus step and trigger the events come unannounced.
TEST(CellTest, TransientsAtListedTimes) {
  const auto parsed =
      bench::parse_bench_text("TRANSIENT_TIMES_S=12.5, 3,40.25\nTRANSIENT_EVERY_S=5\nSTIMULUS_VOLTS=0\nTRIGGER=N\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  const bench::BenchParameters& p = *parsed.parameters;
  const bench::Cell cell(p);
  const double peak_s = p.transient_rise_s * std::log((p.transient_rise_s + p.transient_decay_s) / p.transient_rise_s);
  for (double start : {3.0, 12.5, 40.25}) {
    SCOPED_TRACE(start);
    EXPECT_NEAR(cell.calcium_uM(start + peak_s) - cell.calcium_uM(start - 1e-9), p.transient_peak_uM, 0.01);
    EXPECT_LT(cell.ph(start + 2.0), p.ph_rest - 0.05);
  }
  EXPECT_DOUBLE_EQ(cell.calcium_uM(2.999), p.calcium_rest_uM);
  // Nothing on the regular schedule's times between them.
  EXPECT_LT(cell.calcium_uM(5.0 + peak_s), cell.calcium_uM(3.0 + peak_s) - 0.3);
  EXPECT_LT(cell.calcium_uM(39.0), p.calcium_rest_uM + 1e-3);
  EXPECT_EQ(cell.analogue_volts(2, 3.5), 0.0);
  EXPECT_FALSE(cell.trigger_high(2.0));
  EXPECT_NE(cell.protocol_text(60.0).find("# TRANSIENT_STARTS_S=3,12.5,40.25\n"), std::string::npos);
  // With the stimulus line, its step comes at each listed start.
  const bench::Cell driven(*bench::parse_bench_text("TRANSIENT_TIMES_S=3,12.5\n").parameters);
  EXPECT_EQ(driven.analogue_volts(2, 12.6), driven.parameters().stimulus_volts);
  EXPECT_EQ(driven.analogue_volts(2, 5.5), 0.0);
  for (const char* bad : {"TRANSIENT_TIMES_S=", "TRANSIENT_TIMES_S=1,,2", "TRANSIENT_TIMES_S=1,-2",
                          "TRANSIENT_TIMES_S=1,1.05"})
    EXPECT_FALSE(bench::parse_bench_text(std::string(bad) + "\n").parameters) << bad;
}

// Moved out of the light path, the cell gives no light: every detector
// sees its background alone, before, during and after a transient.
TEST(CellTest, OutOfTheLightPathOnlyTheBackgroundIsSeen) {
  const auto parsed = bench::parse_bench_text("CELL_OUT_FROM_S=4\nCELL_OUT_TO_S=8\nTRANSIENT_FIRST_S=5\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  const bench::Cell cell(*parsed.parameters);
  const auto& background = parsed.parameters->background_per_s;
  for (double t : {4.0, 5.5, 7.99}) EXPECT_EQ(cell.rates(t), background) << t;
  for (double t : {3.99, 8.0}) EXPECT_GT(cell.rates(t)[4][0], background[4][0] + 1000.0) << t;
  EXPECT_NE(cell.protocol_text(10.0).find("# CELL_OUT_FROM_S=4\n"), std::string::npos);
}

}  // namespace
