// Onsets found in the signal itself. The detector on traces of a known
// shape in normal noise; then tyvtool transients --detect against the
// bench's truth: a cell's own events, with no stimulus on any line, at
// onsets the test knows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

#include "platform/bench/random.h"
#include "tests/tyvtool/recording_fixture.h"
#include "tools/tyvtool/onset_detection.h"

namespace {

constexpr double kDt = 0.05;

// One event's shape (peak 1, rise 0.3 s, decay 3 s), as a record counting
// over its interval sees it.
double record_of_shape(size_t i, double onset_s, double rise_s = 0.3, double decay_s = 3.0) {
  const double peak_s = rise_s * decay_s / (rise_s + decay_s) * std::log((rise_s + decay_s) / rise_s);
  const double peak = (1 - std::exp(-peak_s / rise_s)) * std::exp(-peak_s / decay_s);
  double v = 0;
  constexpr int kSteps = 16;
  for (int k = 0; k < kSteps; ++k) {
    const double s = (static_cast<double>(i) + (k + 0.5) / kSteps) * kDt - onset_s;
    if (s > 0) v += (1 - std::exp(-s / rise_s)) * std::exp(-s / decay_s) / peak / kSteps;
  }
  return v;
}

// A trace of n records at rest 1 with noise SD 1 and events of the given
// amplitudes (in noise SDs; negative: a dip).
std::vector<double> trace(uint64_t seed, size_t n, const std::vector<std::pair<double, double>>& events) {
  bench::Random random(seed, 3);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = 1 + random.normal();
    for (const auto& [onset, amplitude] : events) x[i] += amplitude * record_of_shape(i, onset);
  }
  return x;
}

// Over seeds and onsets spread through the record interval: every event is
// found, once, without bias, and its reported error holds the truth.
TEST(OnsetDetection, FindsEachEventOnceAndItsErrorHoldsTheOnset) {
  const struct {
    double amplitude;
    double coverage_at_least;  // of +-2 reported SD
  } cases[] = {{30, 0.88}, {100, 0.88}, {-30, 0.88}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    constexpr int kSeeds = 150;
    int within = 0;
    double bias = 0, spread = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const double onset = 10 + 0.6180339887 * seed - std::floor(0.6180339887 * seed);
      tyvtool::DetectionOptions o;
      o.polarity = c.amplitude > 0 ? 1 : -1;
      const auto found =
          tyvtool::detect_onsets(trace(static_cast<uint64_t>(seed), 600, {{onset, c.amplitude}}), kDt, o);
      ASSERT_EQ(found.size(), 1u) << "seed " << seed;
      const double error = found[0].onset_s - onset;
      EXPECT_EQ(found[0].polarity, o.polarity);
      within += std::abs(error) < 2 * found[0].sd_s;
      bias += error / kSeeds;
      spread += error * error / kSeeds;
    }
    const double sd = std::sqrt(spread - bias * bias);
    EXPECT_GE(within, c.coverage_at_least * kSeeds);
    EXPECT_LT(std::abs(bias), 3 * sd / std::sqrt(kSeeds)) << "sd " << sd;
    EXPECT_LT(sd, 0.6 / std::abs(c.amplitude)) << "a record's worth at 12 SD";
  }
}

TEST(OnsetDetection, EdgesOfTheFileAndWhatIsNoEvent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Nothing to measure: no events, no noise, no values.
  EXPECT_TRUE(tyvtool::detect_onsets({}, kDt, {}).empty());
  EXPECT_TRUE(tyvtool::detect_onsets(std::vector<double>(500, 2.0), kDt, {}).empty());
  EXPECT_TRUE(tyvtool::detect_onsets(std::vector<double>(500, nan), kDt, {}).empty());
  // Pure noise: at 5 SD no false event in 150 minutes, either way.
  int false_events = 0;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    tyvtool::DetectionOptions either;
    either.polarity = 0;
    false_events += static_cast<int>(tyvtool::detect_onsets(trace(seed, 3600, {}), kDt, either).size());
  }
  EXPECT_EQ(false_events, 0);
  // An event half a second into the file, one a second before its end, and
  // one with records missing around its onset.
  std::vector<double> x = trace(4, 1000, {{0.5, 30}, {24.0, 30}, {49.0, 30}});
  for (size_t i = 478; i < 484; i += 2) x[i] = nan;
  const auto found = tyvtool::detect_onsets(x, kDt, {});
  ASSERT_EQ(found.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const double truth[] = {0.5, 24.0, 49.0};
    EXPECT_NEAR(found[k].onset_s, truth[k], 3 * found[k].sd_s);
    EXPECT_LT(found[k].sd_s, 0.1);
  }
}

// Events close together and of both directions: one on the tail of another
// is found, two closer than the refractory time count once, the fall after
// an event is no dip, and either polarity finds each with its own.
TEST(OnsetDetection, NeighboursPolarityAndRefractoryTime) {
  const struct {
    std::string name;
    std::vector<std::pair<double, double>> events;
    int polarity;
    double refractory_s;
    std::vector<std::pair<double, int>> expected;  // onset, polarity
  } cases[] = {
      {"on the tail", {{5, 40}, {7, 40}}, 1, 1.0, {{5, 1}, {7, 1}}},
      {"within the refractory time", {{5, 40}, {7, 40}}, 1, 3.0, {{5, 1}}},
      {"the fall after an event", {{5, 40}, {15, 40}}, 0, 1.0, {{5, 1}, {15, 1}}},
      {"dips", {{5, -40}, {15, -40}}, -1, 1.0, {{5, -1}, {15, -1}}},
      {"either way", {{5, 40}, {15, -40}}, 0, 1.0, {{5, 1}, {15, -1}}},
      {"dips not looked for", {{5, 40}, {15, -40}}, 1, 1.0, {{5, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tyvtool::DetectionOptions o;
    o.polarity = c.polarity;
    o.refractory_s = c.refractory_s;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      const auto found = tyvtool::detect_onsets(trace(seed, 600, c.events), kDt, o);
      ASSERT_EQ(found.size(), c.expected.size()) << "seed " << seed;
      for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_NEAR(found[k].onset_s, c.expected[k].first, 0.1) << "seed " << seed;
        EXPECT_EQ(found[k].polarity, c.expected[k].second) << "seed " << seed;
      }
    }
  }
}

class DetectionTest : public RecordingFixture {
 protected:
  // Events at the given starts; no stimulus step, marker or trigger.
  static SimulatedRecording spontaneous(uint64_t seed, const std::vector<double>& starts, double duration_s,
                                        const std::string& more = "") {
    const auto parsed = bench::parse_bench_text(
        (starts.empty() ? std::string("TRANSIENT_FIRST_S=1e6\n") : "TRANSIENT_TIMES_S=" + list(starts) + "\n") +
        "STIMULUS_VOLTS=0\nTRIGGER=N\nSEED=" + std::to_string(seed) + "\n" + more);
    EXPECT_TRUE(parsed.parameters) << parsed.error;
    SimulatedRecording simulated;
    simulated.bench = *parsed.parameters;
    simulated.duration_s = duration_s;
    simulated.dt_s = static_cast<float>(kDt);
    return simulated;
  }

  static std::string list(const std::vector<double>& times) {
    std::string text;
    for (double t : times) text += (text.empty() ? "" : ",") + std::to_string(t);
    return text;
  }

  nlohmann::json detect(const std::filesystem::path& file, const std::string& options = "") {
    std::string out, err;
    EXPECT_EQ(tyvtool("transients --json --detect " + options + " " + file.string(), &out, &err), 0) << err;
    return out.empty() ? nlohmann::json::array() : nlohmann::json::parse(out);
  }
};

// Across seeds, events at irregular times (onsets anywhere in their
// records) over the first 170 s, then a minute of rest. An event is a hit
// if an onset was found within 0.25 s of its start (under the rise's time
// constant; events are 6 s apart at least), a miss if not; every other
// onset is a false event. The detected onsets go through the stimulus's
// fit: its errors hold the truth about as often as with known onsets.
TEST_F(DetectionTest, HitsMissesAndFalseEventsAgainstTheBench) {
  const struct {
    std::string name, bench;
    double peak_uM;
    double hit_rate_at_least;
    int false_at_most;
  } cases[] = {
      {"default cell", "", 0.7, 1.0, 0},
      {"events a seventh as large", "TRANSIENT_PEAK_UM=0.1\n", 0.1, 1.0, 0},
      {"a cell a twentieth as bright", "DYE3_BRIGHTNESS=4000\n", 0.7, 0.97, 2},
  };
  constexpr double kTolerance = 0.25, kRestFrom = 175, kDuration = 235;
  constexpr int kSeeds = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int events = 0, hits = 0, false_events = 0, false_at_rest = 0, converged = 0, amplitude_in = 0, rise_in = 0;
    double error = 0, error2 = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      bench::Random random(seed, 7);
      std::vector<double> starts;
      for (double t = 3 + 5 * random.uniform(); t < 170; t += 6 + 10 * random.uniform()) starts.push_back(t);
      const auto file = make_recording("DET" + std::to_string(seed), spontaneous(seed, starts, kDuration, c.bench));
      std::vector<bool> matched(starts.size(), false);
      for (const auto& t : detect(file)) {
        EXPECT_TRUE(t["detected"].get<bool>());
        const double onset = t["stimulus_s"].get<double>();
        size_t k = 0;
        while (k < starts.size() && (matched[k] || std::abs(onset - starts[k]) > kTolerance)) ++k;
        if (k == starts.size()) {
          ++false_events;
          false_at_rest += onset >= kRestFrom;
          continue;
        }
        matched[k] = true;
        ++hits;
        error += onset - starts[k];
        error2 += std::pow(onset - starts[k], 2);
        if (!t["fit_converged"].get<bool>()) continue;
        ++converged;
        amplitude_in += std::abs(t["amplitude"].get<double>() - c.peak_uM) < 2 * t["amplitude_se"].get<double>();
        rise_in += std::abs(t["rise_tau_s"].get<double>() - 0.3) < 2 * t["rise_tau_se_s"].get<double>();
      }
      events += static_cast<int>(starts.size());
    }
    const double minutes = kSeeds * kDuration / 60, mean = error / hits, sd = std::sqrt(error2 / hits - mean * mean);
    std::printf(
        "%s: %d events, hit rate %.1f %% (within %.2f s), %d false events (%.3f a minute; %d in the %d minutes "
        "at rest), onset error %+.4f s, SD %.4f s; %d fits converged, amplitude within 2 SE %.0f %%, rise %.0f %%\n",
        c.name.c_str(), events, 100.0 * hits / events, kTolerance, false_events, false_events / minutes, false_at_rest,
        kSeeds, mean, sd, converged, 100.0 * amplitude_in / converged, 100.0 * rise_in / converged);
    RecordProperty(c.name, std::to_string(hits) + " of " + std::to_string(events) + " hit, " +
                               std::to_string(false_events) + " false");
    EXPECT_GE(hits, c.hit_rate_at_least * events);
    EXPECT_LE(false_events, c.false_at_most);
    EXPECT_EQ(false_at_rest, 0);
    EXPECT_LT(std::abs(mean), 0.02);
    EXPECT_LT(sd, 0.05);
    EXPECT_GE(converged, hits * 9 / 10);
    EXPECT_GE(amplitude_in, converged * 80 / 100);
    EXPECT_GE(rise_in, converged * 80 / 100);
  }
}

// No events at all, an event at the start and one at the end of the file,
// a cell so dim that a fifth of its ratios are missing, and records at the
// clip: nothing is made up, and what is found carries the flags a stimulus
// would give it.
TEST_F(DetectionTest, EdgesOfTheRecording) {
  std::string out, err;
  // At rest, and a dim cell at rest: no event in any seed.
  for (const std::string& more : {std::string(), std::string("DYE3_BRIGHTNESS=500\n")}) {
    SCOPED_TRACE(more);
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      const auto file = make_recording("REST", spontaneous(seed, {}, 120.0, more));
      EXPECT_EQ(detect(file).size(), 0u) << "seed " << seed;
    }
  }
  const auto rest = make_recording("REST", spontaneous(1, {}, 60.0));
  ASSERT_EQ(tyvtool("transients --detect " + rest.string(), &out, &err), 0) << err;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "the header alone: " << out;

  // 0.6 s into the file and 1 s before its end.
  const auto edges = make_recording("EDGES", spontaneous(2, {0.6, 20.0, 39.0}, 40.0));
  const auto table = detect(edges);
  ASSERT_EQ(table.size(), 3u) << table.dump();
  EXPECT_NEAR(table[0]["stimulus_s"].get<double>(), 0.6, 0.05);
  EXPECT_NEAR(table[2]["stimulus_s"].get<double>(), 39.0, 0.05);
  EXPECT_TRUE(table[0]["fit_converged"].get<bool>()) << table[0].dump();
  const auto& last_flags = table[2]["flags"];
  EXPECT_NE(std::find(last_flags.begin(), last_flags.end(), "cut_by_end"), last_flags.end()) << table[2].dump();
  EXPECT_FALSE(table[2]["fit_converged"].get<bool>());

  // In a cell dim to a fifth of its ratios missing, what is found is there;
  // a little less dim, every event is found, once.
  for (const char* brightness : {"500", "1500"}) {
    SCOPED_TRACE(brightness);
    const auto dim =
        make_recording("DIM", spontaneous(3, {10, 30, 50}, 70.0, std::string("DYE3_BRIGHTNESS=") + brightness + "\n"));
    const auto dim_table = detect(dim);
    if (std::string(brightness) != "500") {
      EXPECT_EQ(dim_table.size(), 3u) << dim_table.dump();
    }
    for (const auto& t : dim_table) {
      const double onset = t["stimulus_s"].get<double>();
      EXPECT_NEAR(onset, 10.0 + 20.0 * std::round((onset - 10.0) / 20.0), 0.25) << t.dump();
    }
  }

  // Clipped lights: found, and flagged as a stimulus's transient would be.
  const auto clipped = make_recording("SAT", spontaneous(2, {10, 30}, 45.0, "DYE3_BRIGHTNESS=86000\n"));
  const auto saturated = detect(clipped);
  ASSERT_EQ(saturated.size(), 2u) << saturated.dump();
  for (const auto& t : saturated) {
    const auto& f = t["flags"];
    EXPECT_NE(std::find(f.begin(), f.end(), "saturated"), f.end()) << t.dump();
  }
}

// The pH dye's dips (dual excitation, channel 6): found with polarity
// down or auto and fitted as dips; looked for as rises, the pH's return
// from each is no event.
TEST_F(DetectionTest, DipsOfThePhDye) {
  SimulatedRecording simulated = spontaneous(6, {10, 50, 90}, 130.0);
  simulated.dual_excitation = true;
  simulated.ph_dye = true;
  const auto file = make_recording("PH", simulated);
  for (const char* polarity : {"down", "auto"}) {
    SCOPED_TRACE(polarity);
    const auto table = detect(file, std::string("--channel 6 --polarity ") + polarity);
    ASSERT_EQ(table.size(), 3u) << table.dump();
    for (size_t k = 0; k < 3; ++k) {
      const auto& t = table[k];
      // The pH dip rises with a 2 s time constant: its start is known to
      // half of that.
      EXPECT_NEAR(t["stimulus_s"].get<double>(), 10.0 + 40.0 * k, 1.0) << t.dump();
      ASSERT_TRUE(t["fit_converged"].get<bool>()) << t.dump();
      EXPECT_NEAR(t["amplitude"].get<double>(), -0.15, 4 * t["amplitude_se"].get<double>()) << t.dump();
    }
  }
  EXPECT_EQ(detect(file, "--channel 6 --polarity up").size(), 0u);
}

// With a stimulus line, the onsets found agree with the line's; the table
// says which were found; --detect stands instead of --stimulus, and its
// options only with it.
TEST_F(DetectionTest, AgreesWithTheStimulusLineAndSaysSo) {
  const auto parsed = bench::parse_bench_text("TRANSIENT_FIRST_S=10.013\nTRANSIENT_EVERY_S=20\nSEED=4\n");
  ASSERT_TRUE(parsed.parameters) << parsed.error;
  SimulatedRecording simulated;
  simulated.bench = *parsed.parameters;
  simulated.duration_s = 75.0;
  simulated.dt_s = static_cast<float>(kDt);
  const auto file = make_recording("LINE", simulated);
  std::string out, err;
  ASSERT_EQ(tyvtool("transients --json --stimulus ch2 " + file.string(), &out, &err), 0) << err;
  const auto line = nlohmann::json::parse(out);
  const auto found = detect(file);
  ASSERT_EQ(found.size(), line.size());
  for (size_t k = 0; k < found.size(); ++k) {
    EXPECT_FALSE(line[k]["detected"].get<bool>());
    EXPECT_TRUE(found[k]["detected"].get<bool>());
    EXPECT_NEAR(found[k]["stimulus_s"].get<double>(), 10.013 + 20.0 * k, 0.05);
    EXPECT_NEAR(found[k]["amplitude"].get<double>(), line[k]["amplitude"].get<double>(),
                2 * line[k]["amplitude_se"].get<double>());
  }
  ASSERT_EQ(tyvtool("transients --detect --threshold 6 --refractory 2 " + file.string(), &out, &err), 0) << err;
  std::istringstream rows(out);
  std::string header, row;
  std::getline(rows, header);
  EXPECT_EQ(header.substr(header.rfind(',') + 1), "detected");
  while (std::getline(rows, row)) EXPECT_EQ(row.substr(row.rfind(',') + 1), "1") << row;
  for (const char* bad : {"--detect --stimulus ch2", "--threshold 4", "--refractory 2", "--detect --threshold 0",
                          "--detect --refractory -1"})
    EXPECT_EQ(tyvtool(std::string("transients ") + bad + " " + file.string(), &out, &err), 2) << bad;
}

}  // namespace
