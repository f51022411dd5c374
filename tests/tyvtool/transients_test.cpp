// tyvtool transients against the bench's truth: the decay time constant
// and the amplitude of simulated calcium transients come back within the
// standard errors the fit reports, over seeds; the descriptive measures
// agree with the simulated shape; the flags tell a cut transient.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  double worst = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const SimulatedRecording simulated = transients(static_cast<uint64_t>(seed));
    const auto file = make_recording("TR" + std::to_string(seed), simulated);
    std::string out, err;
    ASSERT_EQ(tyvtool("transients --json --stimulus ch2 " + file.string(), &out, &err), 0) << err;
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
      // The shape's own peak: 0.3 s rise, 3 s decay peak at 0.72 s.
      EXPECT_NEAR(t["time_to_peak_s"].get<double>(), 0.72, 0.4);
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

}  // namespace
