// tyvtool transients against the bench's truth: the decay time constant
// and the amplitude of simulated calcium transients come back within the
// standard errors the fit reports, over seeds; the descriptive measures
// agree with the simulated shape; the flags tell a cut transient.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "tests/tyvtool/recording_fixture.h"

namespace {

class TransientsTest : public RecordingFixture {
 protected:
  SimulatedRecording transients(uint64_t seed, double duration_s = 200.0) {
    const auto parsed = bench::parse_bench_text(
        "TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=40\nTRANSIENT_PEAK_UM=0.7\nTRANSIENT_RISE_S=0.3\n"
        "TRANSIENT_DECAY_S=3\nBLEACH_TIME_S=2400\nSEED=" +
        std::to_string(seed) + "\n");
    EXPECT_TRUE(parsed.parameters) << parsed.error;
    SimulatedRecording simulated;
    simulated.bench = *parsed.parameters;
    simulated.duration_s = duration_s;
    simulated.dt_s = 0.04f;
    return simulated;
  }
};

TEST_F(TransientsTest, RecoversDecayAndAmplitudeWithinTheReportedError) {
  constexpr int kSeeds = 8;
  int rows = 0, decay_within = 0, amplitude_within = 0;
  double worst = 0, peak_sum = 0;
  const double kTruePeak = 0.3 * std::log(11.0);
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const SimulatedRecording simulated = transients(static_cast<uint64_t>(seed));
    const auto file = make_recording("TR" + std::to_string(seed), simulated);
    std::string out, err;
    // The onsets as the protocol gives them: channel 2 would place each at
    // the very end of its record's interval, where an onset known only to
    // its interval is at its worst (the test below spreads them).
    ASSERT_EQ(tyvtool("transients --json --stimulus times:10,50,90,130,170 " + file.string(), &out, &err), 0) << err;
    const auto table = nlohmann::json::parse(out);
    ASSERT_EQ(table.size(), 5u) << "transients at 10, 50, 90, 130, 170 s";
    for (const auto& t : table) {
      ASSERT_TRUE(t["fit_converged"].get<bool>()) << t.dump();
      const double z_decay = (t["decay_s"].get<double>() - 3.0) / t["decay_se_s"].get<double>();
      const double z_amp = (t["amplitude"].get<double>() - 0.7) / t["amplitude_se"].get<double>();
      decay_within += std::abs(z_decay) < 2.0;
      amplitude_within += std::abs(z_amp) < 2.0;
      worst = std::max({worst, std::abs(z_decay), std::abs(z_amp)});
      ++rows;
      EXPECT_NEAR(t["stimulus_s"].get<double>(), 10.0 + 40.0 * (t["transient"].get<int>() - 1), 0.05);
      EXPECT_NEAR(t["baseline"].get<double>(), 0.1, 0.01);
      // The shape's own peak: 0.3 s rise, 3 s decay peak at 0.3 ln(11) s.
      EXPECT_NEAR(t["time_to_peak_s"].get<double>(), kTruePeak, 0.1);
      peak_sum += t["time_to_peak_s"].get<double>();
      // The shape's 10-90 % rise is 0.376 s, its half width 2.944 s.
      EXPECT_NEAR(t["rise_10_90_s"].get<double>(), 0.376, 0.2);
      EXPECT_NEAR(t["half_width_s"].get<double>(), 2.944, 0.3);
      EXPECT_LT(t["decay_se_s"].get<double>(), 0.3);
      EXPECT_TRUE(t["flags"].empty()) << t.dump();
    }
  }
  RecordProperty("decay_within_2se", decay_within);
  RecordProperty("amplitude_within_2se", amplitude_within);
  RecordProperty("transients", rows);
  // 2 SE hold 95 % of a normal error.
  EXPECT_GE(decay_within, rows * 85 / 100) << "worst |z| " << worst;
  EXPECT_GE(amplitude_within, rows * 85 / 100) << "worst |z| " << worst;
  EXPECT_LT(worst, 4.5);
  // The time to peak comes from the fitted time constants: without bias,
  // their mean is within a few ms of the shape's (a peak time taken at
  // rise decay / (rise + decay) ln(...) read 9 % early).
  EXPECT_NEAR(peak_sum / rows, kTruePeak, 0.015);
}

// The onset of a stimulus seen on channel 2 lies anywhere inside the
// record's interval in which the line first reads high: over seeds and
// onsets spread through the interval, in both kinds of recording, the
// onset, amplitude, rise and decay come back without bias and their +-2 SE
// intervals hold the truth 90-98 % of the time.
TEST_F(TransientsTest, OnsetsInsideTheIntervalAreUnbiasedAndTheErrorsCoverTheTruth) {
  constexpr int kSeeds = 40;
  constexpr double kFirst = 10.0, kEvery = 40.0173, kDt = 0.05;
  // Per measure: how often +-2 SE held the truth, the mean error (relative
  // to the truth but for the onset, in seconds) and its square.
  struct Tally {
    const char *value, *se;
    double truth;
    bool relative;
    int in = 0;
    double sum = 0, sum2 = 0;
  };
  for (const bool excitation : {false, true}) {
    SCOPED_TRACE(excitation ? "dual excitation" : "dual emission");
    Tally tallies[] = {{"amplitude", "amplitude_se", 0.7, true},
                       {"rise_tau_s", "rise_tau_se_s", 0.3, true},
                       {"decay_s", "decay_se_s", 3.0, true},
                       {"onset_s", "onset_se_s", 0.0, false}};
    int rows = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
      // Onsets at fractions of the interval that differ from transient to
      // transient and seed to seed.
      const double first = kFirst + kDt * std::fmod(seed * 0.6180339887, 1.0);
      const auto parsed = bench::parse_bench_text("TRANSIENT_FIRST_S=" + std::to_string(first) +
                                                  "\nTRANSIENT_EVERY_S=" + std::to_string(kEvery) +
                                                  "\nTRANSIENT_PEAK_UM=0.7\nTRANSIENT_RISE_S=0.3\nTRANSIENT_DECAY_S=3\n"
                                                  "BLEACH_TIME_S=2400\nSEED=" +
                                                  std::to_string(seed) + "\n");
      ASSERT_TRUE(parsed.parameters) << parsed.error;
      SimulatedRecording simulated;
      simulated.bench = *parsed.parameters;
      simulated.duration_s = 200.0;
      simulated.dt_s = static_cast<float>(kDt);
      simulated.dual_excitation = excitation;
      simulated.wheel_timing = true;
      const auto file = make_recording("ON" + std::to_string(seed), simulated);
      std::string out, err;
      ASSERT_EQ(tyvtool("transients --json --stimulus ch2 " + file.string(), &out, &err), 0) << err;
      const auto table = nlohmann::json::parse(out);
      ASSERT_EQ(table.size(), 5u);
      for (const auto& t : table) {
        ASSERT_TRUE(t["fit_converged"].get<bool>()) << t.dump();
        const double onset = std::stod(std::to_string(first)) + kEvery * (t["transient"].get<int>() - 1);
        // The stimulus is the line's record: the onset lies within it.
        EXPECT_LE(std::abs(t["stimulus_s"].get<double>() - onset), kDt / 2 + 1e-6) << t.dump();
        EXPECT_LE(std::abs(t["onset_s"].get<double>() - t["stimulus_s"].get<double>()), kDt / 2 + 1e-9) << t.dump();
        for (Tally& m : tallies) {
          const double truth = m.relative ? m.truth : onset;
          const double error = t[m.value].get<double>() - truth;
          m.in += std::abs(error) < 2 * t[m.se].get<double>();
          const double e = m.relative ? error / truth : error;
          m.sum += e;
          m.sum2 += e * e;
        }
        ++rows;
      }
    }
    for (const Tally& m : tallies) {
      const double coverage = 100.0 * m.in / rows, bias = m.sum / rows;
      const double scatter = std::sqrt(std::max(0.0, m.sum2 / rows - bias * bias));
      const double scale = m.relative ? 100 : 1000;
      std::printf("%s %-10s coverage %5.1f %%  bias %+.3f %s (+- %.3f)  scatter %.3f\n",
                  excitation ? "excitation" : "emission  ", m.value, coverage, scale * bias, m.relative ? "%" : "ms",
                  scale * scatter / std::sqrt(rows), scale * scatter);
      RecordProperty(std::string(excitation ? "excitation_" : "emission_") + m.value + "_coverage",
                     std::to_string(coverage));
      // A normal error is inside 2 SE 95 % of the time. The onset's is cut
      // off by its interval's ends, where the fit keeps it, and covers more.
      EXPECT_GE(coverage, 90.0) << m.value;
      if (m.relative) {
        EXPECT_LE(coverage, 98.0) << m.value;
      }
      // Unbiased within three standard errors of the mean: an onset taken
      // at the interval's start lengthens the rise by a tenth and more; one
      // fitted to the concentration's mean over a record rather than the
      // light's comes out 1-2 ms late, and the rise short.
      EXPECT_LT(std::abs(bias), 3 * scatter / std::sqrt(rows)) << m.value;
    }
  }
}

// A fit is believed only where it can be: with transients that overlap
// (the previous tail under the baseline) or a last window running into a
// calibration's segments, every row either holds the truth within its
// errors or is flagged and not converged; --window keeps the last one to
// its transient.
TEST_F(TransientsTest, FitsThatCannotBeBelievedAreFlagged) {
  const struct {
    std::string name, bench, stimulus, options;
    size_t rows, at_least_converged;
  } cases[] = {
      {"overlapping", "TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=5\nTRANSIENT_COUNT=6\n", "times:10,15,20,25,30,35", "", 6, 5},
      {"into the calibration",
       "TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=20\nTRANSIENT_COUNT=2\nCA_ZERO_FROM_S=45\nCA_ZERO_TO_S=55\n"
       "CA_SATURATING_FROM_S=60\nCA_SATURATING_TO_S=70\n",
       "times:10,30", "", 2, 1},
      {"windowed", "TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=20\nTRANSIENT_COUNT=2\nCA_ZERO_FROM_S=45\nCA_ZERO_TO_S=55\n"
       "CA_SATURATING_FROM_S=60\nCA_SATURATING_TO_S=70\n",
       "times:10,30", "--window 14", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = bench::parse_bench_text(c.bench + "SEED=3\nBLEACH_TIME_S=0\n");
    ASSERT_TRUE(parsed.parameters) << parsed.error;
    SimulatedRecording simulated;
    simulated.bench = *parsed.parameters;
    simulated.duration_s = 75.0;
    simulated.dt_s = 0.02f;
    const auto file = make_recording("FIT", simulated);
    std::string out, err;
    ASSERT_EQ(tyvtool("transients --json --stimulus " + c.stimulus + " " + c.options + " " + file.string(), &out, &err), 0)
        << err;
    const auto table = nlohmann::json::parse(out);
    ASSERT_EQ(table.size(), c.rows);
    size_t converged = 0;
    for (const auto& t : table) {
      if (!t["fit_converged"].get<bool>()) {
        EXPECT_FALSE(t["flags"].empty()) << "a fit not believed says why: " << t.dump();
        continue;
      }
      ++converged;
      EXPECT_NEAR(t["decay_s"].get<double>(), 3.0, 4 * t["decay_se_s"].get<double>()) << t.dump();
      EXPECT_NEAR(t["rise_tau_s"].get<double>(), 0.3, 4 * t["rise_tau_se_s"].get<double>()) << t.dump();
      EXPECT_NEAR(t["amplitude"].get<double>(), 0.7, 4 * t["amplitude_se"].get<double>() + 0.02) << t.dump();
      const auto& f = t["flags"];
      EXPECT_EQ(std::find(f.begin(), f.end(), "cut_by_end"), f.end()) << "no window here is cut: " << t.dump();
    }
    EXPECT_GE(converged, c.at_least_converged);
  }
}

// Downward transients: the pH dips of the second dye, fitted with
// --polarity down (and found by auto); fitted as upward ones they fail.
TEST_F(TransientsTest, DownwardTransientsWithPolarity) {
  const auto parsed = bench::parse_bench_text("TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=40\nSEED=6\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  SimulatedRecording simulated;
  simulated.bench = *parsed.parameters;
  simulated.duration_s = 130.0;
  simulated.dual_excitation = true;
  simulated.ph_dye = true;
  const auto file = make_recording("PH", simulated);
  for (const char* polarity : {"down", "auto"}) {
    SCOPED_TRACE(polarity);
    std::string out, err;
    ASSERT_EQ(tyvtool(std::string("transients --json --channel 6 --stimulus times:10,50,90 --polarity ") + polarity +
                          " " + file.string(),
                      &out, &err),
              0)
        << err;
    for (const auto& t : nlohmann::json::parse(out)) {
      ASSERT_TRUE(t["fit_converged"].get<bool>()) << t.dump();
      EXPECT_NEAR(t["amplitude"].get<double>(), -0.15, 4 * t["amplitude_se"].get<double>()) << t.dump();
      EXPECT_NEAR(t["decay_s"].get<double>(), 10.0, 4 * t["decay_se_s"].get<double>()) << t.dump();
      EXPECT_NEAR(t["baseline"].get<double>(), 7.2, 0.01) << t.dump();
    }
  }
  std::string out, err;
  ASSERT_EQ(tyvtool("transients --json --channel 6 --stimulus times:10,50,90 " + file.string(), &out, &err), 0);
  for (const auto& t : nlohmann::json::parse(out)) EXPECT_FALSE(t["fit_converged"].get<bool>()) << t.dump();
  EXPECT_EQ(tyvtool("transients --polarity sideways " + file.string(), &out, &err), 2);
}

TEST_F(TransientsTest, CsvTableFlagsAndStimulusForms) {
  const SimulatedRecording simulated = transients(1, 92.0);
  const auto file = make_recording("TR", simulated);
  std::string out, err;
  ASSERT_EQ(tyvtool("transients --stimulus times:10,50,90 " + file.string() + " " + file.string(), &out, &err), 0)
      << err;
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + 6u) << out;
  EXPECT_EQ(lines[0].rfind("file,transient,stimulus_s,baseline", 0), 0u);
  // The third transient starts 2 s before the end of the file.
  EXPECT_NE(lines[3].find("cut_by_end"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[1].find("cut_by_end"), std::string::npos) << lines[1];
  ASSERT_EQ(tyvtool("transients --json --stimulus marker " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(nlohmann::json::parse(out).size(), 3u);
  // Every point's photon-count SD: the scatter of the resting trace.
  ASSERT_EQ(tyvtool("transients --stimulus ch2 --points " + host("points.csv").string() + " " + file.string(), &out,
                    &err),
            0)
      << err;
  std::istringstream points(host_bytes("points.csv"));
  double sum = 0, sum2 = 0, sd = 0;
  int n = 0;
  while (std::getline(points, line)) {
    double t = 0, v = 0, s = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &t, &v, &s) != 3 || t < 1 || t > 9) continue;
    sum += v, sum2 += v * v, sd += s, ++n;
  }
  ASSERT_GT(n, 150);
  const double scatter = std::sqrt((sum2 - sum * sum / n) / (n - 1));
  EXPECT_NEAR(sd / n, scatter, 0.15 * scatter) << "the SD the counts give is the trace's scatter at rest";
  EXPECT_EQ(tyvtool("transients --stimulus sometimes " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("transients --channel 9 " + file.string(), &out, &err), 2);
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
  // A file that cannot be read is reported once; the files after it are still measured.
  const std::string missing = host("MISSING.TYV").string();
  ASSERT_EQ(tyvtool("transients --json --stimulus ch2 " + file.string(), &out, &err), 0) << err;
  const std::string alone = out;
  EXPECT_EQ(tyvtool("transients --json --stimulus ch2 " + missing + " " + file.string(), &out, &err), 1);
  EXPECT_EQ(err.find(missing), err.rfind(missing)) << err;
  EXPECT_EQ(out, alone);
}

// A line that shows no stimulus gives an empty table, as a file without
// transients does, and says which line it read, so that an empty table
// from the default line is no puzzle.
TEST_F(TransientsTest, NoStimulusOnTheLineSaysWhichLine) {
  const auto file = make_recording("QUIET", transients(1, 6.0)).string();  // the first transient is at 10 s
  std::string out, err;
  for (const char* line : {"marker", "ch2"}) {
    const std::string how = std::string(" --stimulus ") + line;
    ASSERT_EQ(tyvtool("transients" + how + " " + file, &out, &err), 0) << line << ": " << err;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "the header alone: " << out;
    const std::string named = std::string(line) == "marker" ? "the marker" : "channel 2";
    EXPECT_NE(err.find(file + ": no stimulus on " + named), std::string::npos) << err;
    EXPECT_NE(err.find("--detect"), std::string::npos) << err;
  }
  ASSERT_EQ(tyvtool("transients --stimulus times:3 " + file, &out, &err), 0) << err;
  EXPECT_EQ(err.find("no stimulus"), std::string::npos) << "times given are no line read: " << err;
}

}  // namespace
