// tyvtool calibrate against the bench's truth: a recording with a
// zero-calcium and a saturating segment gives back the simulated R.min,
// R.max and K.eff within the uncertainty it reports, over many seeds; with
// --write only the header changes, after a backup.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tyvtool/recording_fixture.h"

namespace {

class CalibrateTest : public RecordingFixture {
 protected:
  SimulatedRecording calibration(uint64_t seed) {
    const auto parsed = bench::parse_bench_text(
        "CA_ZERO_FROM_S=5\nCA_ZERO_TO_S=15\nCA_SATURATING_FROM_S=20\nCA_SATURATING_TO_S=30\n"
        "TRANSIENT_FIRST_S=100\nBLEACH_TIME_S=0\nSEED=" +
        std::to_string(seed) + "\n");
    EXPECT_TRUE(parsed.parameters) << parsed.error;
    SimulatedRecording simulated;
    simulated.bench = *parsed.parameters;
    simulated.duration_s = 35.0;
    simulated.dt_s = 0.02f;  // the counts of the brightest segment stay below 4096
    return simulated;
  }
};

TEST_F(CalibrateTest, RecoversTheDyeWithinItsUncertainty) {
  constexpr int kSeeds = 20;
  int within_2se = 0;
  double worst_z = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const SimulatedRecording simulated = calibration(static_cast<uint64_t>(seed));
    const auto file = make_recording("CAL" + std::to_string(seed), simulated);
    std::string out, err;
    ASSERT_EQ(tyvtool("calibrate --json --rmin 6:14 --rmax 21:29 --kd " + std::to_string(simulated.bench.dyes[2].kd_uM()) +
                          " " + file.string(),
                      &out, &err),
              0)
        << err;
    const auto j = nlohmann::json::parse(out);
    const bench::DyeParameters& dye = simulated.bench.dyes[2];
    const double z[] = {(j["r_min"].get<double>() - dye.r_min) / j["r_min_se"].get<double>(),
                        (j["r_max"].get<double>() - dye.r_max) / j["r_max_se"].get<double>(),
                        (j["beta"].get<double>() - dye.beta) / j["beta_se"].get<double>(),
                        (j["k_eff_uM"].get<double>() - dye.k_eff_uM) / j["k_eff_uM_se"].get<double>()};
    bool all = true;
    for (double v : z) {
      worst_z = std::max(worst_z, std::abs(v));
      all = all && std::abs(v) < 2.0;
    }
    within_2se += all;
    EXPECT_LT(j["r_max_se"].get<double>(), 0.05) << "a usable calibration";
  }
  // Four independent estimates within 2 SE: 0.95^4 = 81 % of the seeds.
  EXPECT_GE(within_2se, kSeeds * 6 / 10) << "worst |z| " << worst_z;
  EXPECT_LT(worst_z, 4.5);
  RecordProperty("within_2se", within_2se);
}

// A dual excitation recording: dye table 1, filter B over A.
TEST_F(CalibrateTest, DualExcitationTableOne) {
  SimulatedRecording simulated = calibration(5);
  simulated.dual_excitation = true;
  const auto file = make_recording("EXC", simulated);
  std::string out, err;
  ASSERT_EQ(tyvtool("info --json " + file.string(), &out, &err), 0) << err;
  const auto info = nlohmann::json::parse(out)[0];
  EXPECT_EQ(info["recording"], "dual excitation");
  EXPECT_EQ(info["channels"].size(), 6u) << "dye 1's three channels, both analogue inputs, the marker";
  ASSERT_EQ(tyvtool("calibrate --json --rmin 6:14 --rmax 21:29 --kd " + std::to_string(simulated.bench.dyes[0].kd_uM()) +
                        " " + file.string(),
                    &out, &err),
            0)
      << err;
  const auto j = nlohmann::json::parse(out);
  const bench::DyeParameters& dye = simulated.bench.dyes[0];
  EXPECT_EQ(j["table"], 1);
  EXPECT_NEAR(j["r_min"].get<double>(), dye.r_min, 4 * j["r_min_se"].get<double>());
  EXPECT_NEAR(j["r_max"].get<double>(), dye.r_max, 4 * j["r_max_se"].get<double>());
  EXPECT_NEAR(j["k_eff_uM"].get<double>(), dye.k_eff_uM, 4 * j["k_eff_uM_se"].get<double>());
  EXPECT_EQ(tyvtool("calibrate --table 3 --rmin 6:14 --rmax 21:29 " + file.string(), &out, &err), 2);
}

TEST_F(CalibrateTest, WriteChangesOnlyTheHeaderAfterABackup) {
  const auto file = make_recording("CAL", calibration(3));
  const std::string before = host_bytes("CAL.TYV");
  std::string out, err;
  ASSERT_EQ(tyvtool("calibrate --rmin 6:14 --rmax 21:29 --kd 0.3333 " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("CAL.TYV"), before) << "no --write, no change";
  EXPECT_NE(out.find("# R.max Maximum ratio"), std::string::npos) << out;
  ASSERT_EQ(tyvtool("calibrate --write --rmin 6:14 --rmax 21:29 --kd 0.3333 " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("CAL.TYV.bak"), before);
  const std::string after = host_bytes("CAL.TYV");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(512), before.substr(512)) << "only block 1 changes";
  EXPECT_NE(after.substr(0, 512), before.substr(0, 512));
  ASSERT_EQ(tyvtool("info --json " + file.string(), &out, &err), 0);
  const auto dye = nlohmann::json::parse(out)[0]["dyes"][0];
  EXPECT_NEAR(dye["r_max"].get<double>(), 4.0, 0.05);
  EXPECT_NEAR(dye["r_min"].get<double>(), 0.1, 0.005);
  EXPECT_NEAR(dye["k_eff_uM"].get<double>(), 1.0, 0.02);
  // A second write keeps the first backup.
  ASSERT_EQ(tyvtool("calibrate --write --rmin 6:14 --rmax 21:29 " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("CAL.TYV.bak"), before);
  EXPECT_EQ(host_bytes("CAL.TYV.bak1"), after);
  EXPECT_EQ(tyvtool("check " + file.string(), &out), 0) << out;
}

// Segments given the wrong way round give an R.min above R.max: shown,
// but stored only when asked to with --force.
TEST_F(CalibrateTest, AnRMinAboveRMaxIsWrittenOnlyWithForce) {
  const auto file = make_recording("CAL", calibration(3));
  const std::string before = host_bytes("CAL.TYV");
  std::string out, err;
  EXPECT_EQ(tyvtool("calibrate --write --rmin 21:29 --rmax 6:14 " + file.string(), &out, &err), 1);
  EXPECT_NE(err.find(file.string() + ": R.min 4.0"), std::string::npos) << err;
  EXPECT_NE(err.find("is not below R.max 0.09"), std::string::npos) << err;
  EXPECT_NE(err.find("not written (--force writes it all the same)"), std::string::npos) << err;
  EXPECT_EQ(host_bytes("CAL.TYV"), before);
  EXPECT_FALSE(host_exists("CAL.TYV.bak"));
  EXPECT_EQ(tyvtool("calibrate --write --force --rmin 21:29 --rmax 6:14 " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("CAL.TYV.bak"), before);
  ASSERT_EQ(tyvtool("info --json " + file.string(), &out, &err), 0);
  const auto dye = nlohmann::json::parse(out)[0]["dyes"][0];
  EXPECT_GT(dye["r_min"].get<double>(), dye["r_max"].get<double>());
}

// What --write stores must fit its field in the header: a zero level
// beyond its four characters, or a K.eff beyond 99.999, would be written
// as asterisks and read back as another value. Refused, the file as it
// was; the widest that fit are stored and read back.
TEST_F(CalibrateTest, AValueTheHeaderCannotHoldIsNotWritten) {
  const auto file = make_recording("CAL", calibration(3));
  const std::string before = host_bytes("CAL.TYV");
  // --force: the ratios such backgrounds give are no concern here.
  const std::string calibrate = "calibrate --write --force --rmin 6:14 --rmax 21:29 ";
  const struct {
    std::string options, refused;  // empty: written
  } cases[] = {
      {"--background A=10000,B=40", "the zero level of A 10000"},
      {"--background A=50,B=-1000", "the zero level of B -1000"},
      {"--background A=32767,B=40", "the background of A"},
      {"--kd 500", "K.eff"},
      {"--background A=9999,B=-999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out, err;
    if (!c.refused.empty()) {
      EXPECT_EQ(tyvtool(calibrate + c.options + " " + file.string(), &out, &err), 1);
      EXPECT_NE(err.find(c.refused), std::string::npos) << err;
      EXPECT_NE(err.find("dye table not written"), std::string::npos) << err;
      EXPECT_EQ(host_bytes("CAL.TYV"), before);
      EXPECT_FALSE(host_exists("CAL.TYV.bak"));
      continue;
    }
    ASSERT_EQ(tyvtool(calibrate + c.options + " " + file.string(), &out, &err), 0) << err;
    ASSERT_EQ(tyvtool("info " + file.string(), &out, &err), 0) << err;
    EXPECT_NE(out.find("\nZ1=9999\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nZ2=-999\n"), std::string::npos) << out;
  }
}

TEST_F(CalibrateTest, SegmentsOutsideTheRecordingAreErrors) {
  const auto file = make_recording("CAL", calibration(1));
  std::string out, err;
  EXPECT_EQ(tyvtool("calibrate --rmin 100:200 --rmax 21:29 " + file.string(), &out, &err), 1);
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
  EXPECT_EQ(tyvtool("calibrate --rmin 6:14 --rmax 21:29 --table 1 " + file.string(), &out, &err), 2) << err;
}

// A table is the recording kind's: one of the other kind, or of none, is
// bad usage, named with the tables the file has, and nothing is written.
TEST_F(CalibrateTest, OnlyTheTablesOfTheRecordingsKindAreTaken) {
  SimulatedRecording excitation = calibration(7);
  excitation.dual_excitation = true;
  const auto emission_file = make_recording("EMI", calibration(7));
  const auto excitation_file = make_recording("EXC", excitation);
  struct Case {
    std::filesystem::path file;
    int table;
    int exit;
    std::string said;  // in the output (taken) or the error (refused)
  };
  const std::string emission_tables = "is not one of a dual emission recording (its dye tables: 3)";
  const std::string excitation_tables = "is not one of a dual excitation recording (its dye tables: 1, 2)";
  const Case cases[] = {
      {emission_file, 3, 0, "\"table\": 3"},
      {emission_file, 1, 2, "dye table 1 " + emission_tables},
      {emission_file, 2, 2, "dye table 2 " + emission_tables},
      {emission_file, 4, 2, "dye table 4 " + emission_tables},
      {emission_file, 0, 2, "dye table 0 " + emission_tables},
      {excitation_file, 1, 0, "\"table\": 1"},
      {excitation_file, 3, 2, "dye table 3 " + excitation_tables},
      {excitation_file, 4, 2, "dye table 4 " + excitation_tables},
      {excitation_file, 5, 2, "dye table 5 " + excitation_tables},
      {excitation_file, -1, 2, "dye table -1 " + excitation_tables},
  };
  for (const Case& c : cases) {
    const std::string name = c.file.filename().string();
    const std::string before = host_bytes(name);
    std::string out, err;
    EXPECT_EQ(tyvtool("calibrate --json --write --rmin 6:14 --rmax 21:29 --table " + std::to_string(c.table) + " " +
                          c.file.string(),
                      &out, &err),
              c.exit)
        << name << " table " << c.table << ": " << err;
    const std::string& said = c.exit == 0 ? out : err;
    EXPECT_NE(said.find(c.said), std::string::npos) << name << " table " << c.table << ": " << said;
    if (c.exit != 0) {
      EXPECT_NE(err.find(c.file.string() + ": "), std::string::npos) << err;
      EXPECT_EQ(host_bytes(name), before) << name << " table " << c.table;
    }
  }
  // The refused tables left no backup; the taken ones made one each.
  EXPECT_TRUE(host_exists("EMI.TYV.bak"));
  EXPECT_FALSE(host_exists("EMI.TYV.bak1"));
  EXPECT_TRUE(host_exists("EXC.TYV.bak"));
  EXPECT_FALSE(host_exists("EXC.TYV.bak1"));
}

}  // namespace
