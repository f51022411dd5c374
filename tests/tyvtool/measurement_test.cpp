// What tyvtool measures against the bench's truth: the background taken
// off before the ratio, clipped lights flagged, values that cannot be
// measured missing rather than 0, concentrations above the display range
// kept, dim cells binned; and the small conventions of the exports.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/tyvtool/export_table.h"
#include "tests/tyvtool/recording_fixture.h"

namespace {

using export_table::parse_csv;
using export_table::Table;

double mean_between(const Table& t, const std::string& name, double from_s, double to_s) {
  const std::vector<double> time = t.column("time_s"), v = t.column(name);
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (time[i] >= from_s && time[i] < to_s && std::isfinite(v[i])) sum += v[i], ++n;
  return n ? sum / n : NAN;
}

bench::BenchParameters bench_of(const std::string& text) {
  const auto parsed = bench::parse_bench_text(text);
  EXPECT_TRUE(parsed.parameters) << parsed.error;
  return parsed.parameters ? *parsed.parameters : bench::BenchParameters();
}

class MeasurementTest : public RecordingFixture {
 protected:
  Table export_csv(const std::string& arguments) {
    std::string out, err;
    EXPECT_EQ(tyvtool("export " + arguments, &out, &err), 0) << err;
    return parse_csv(out);
  }
};

// A recording made as the program makes one: zero levels 0, the cell moved
// out of the light path for a while. The file's zero levels leave the
// background in the ratio; --background and --background-from take it off.
TEST_F(MeasurementTest, BackgroundIsTakenOffBeforeTheRatio) {
  SimulatedRecording spec;
  spec.bench = bench_of("CELL_OUT_FROM_S=2\nCELL_OUT_TO_S=8\nTRANSIENT_FIRST_S=20\nTRANSIENT_EVERY_S=40\nSEED=4\n");
  spec.duration_s = 100.0;
  spec.zero_background = false;
  const auto file = make_recording("BG", spec).string();
  const auto e = static_cast<size_t>(bench::Excitation::E);
  const double bg_a = spec.bench.background_per_s[e][0] * spec.dt_s, bg_b = spec.bench.background_per_s[e][1] * spec.dt_s;
  char given[64];
  std::snprintf(given, sizeof given, "--background A=%g,B=%g", bg_a, bg_b);
  const struct {
    std::string options, says;
    bool true_rest;
  } cases[] = {
      {"", "zero levels of the file: A=0 B=0", false},
      {given, "given: A=125 B=100", true},
      {"--background-from 2.5:7.5", "mean of 2.5:7.5 s: A=12", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Table t = export_csv(c.options + " " + file);
    bool said = false;
    for (const std::string& line : t.metadata) said = said || line.find("# background=" + c.says) == 0;
    EXPECT_TRUE(said) << "the metadata say which background";
    const double rest = mean_between(t, "Ca_uM", 10, 19.9);
    if (c.true_rest) {
      EXPECT_NEAR(rest, 0.1, 0.003);
      EXPECT_NEAR(mean_between(t, "A_counts", 2.5, 7.5), 0.0, 1.5) << "no light left with the cell out";
    } else {
      EXPECT_GT(rest, 0.104) << "the background raises the rest";
    }
    std::string out, err;
    ASSERT_EQ(tyvtool("transients --json --stimulus times:20,60 " + c.options + " " + file, &out, &err), 0) << err;
    for (const auto& tr : nlohmann::json::parse(out)) {
      if (!c.true_rest) continue;
      EXPECT_NEAR(tr["baseline"].get<double>(), 0.1, 0.003) << tr.dump();
      EXPECT_NEAR(tr["amplitude"].get<double>(), 0.7, 4 * tr["amplitude_se"].get<double>() + 0.01) << tr.dump();
    }
  }
  std::string out, err;
  EXPECT_EQ(tyvtool("export --background Q=3 " + file, &out, &err), 2);
  EXPECT_NE(err.find("A, B"), std::string::npos) << "the names it takes: " << err;
  EXPECT_EQ(tyvtool("export --background A=x " + file, &out, &err), 2);
  EXPECT_EQ(tyvtool("export --background A=1 --background-from 2:7 " + file, &out, &err), 2);
  EXPECT_EQ(tyvtool("export --background-from 200:300 " + file, &out, &err), 1) << "no record there";
}

// An in-situ calibration of a recording with zero levels 0: with the
// background from the cell-out segment, R.min, R.max, beta and K.eff come
// back within the uncertainty calibrate reports (the background's own
// included), over seeds.
TEST_F(MeasurementTest, CalibrationWithTheBackgroundOfACellOutSegment) {
  constexpr int kSeeds = 12;
  int within = 0;
  double worst = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SimulatedRecording spec;
    spec.bench = bench_of("CA_ZERO_FROM_S=5\nCA_ZERO_TO_S=15\nCA_SATURATING_FROM_S=20\nCA_SATURATING_TO_S=30\n"
                          "CELL_OUT_FROM_S=31\nCELL_OUT_TO_S=39\nTRANSIENT_FIRST_S=100\nBLEACH_TIME_S=0\nSEED=" +
                          std::to_string(seed) + "\n");
    spec.duration_s = 40.0;
    spec.dt_s = 0.02f;
    spec.zero_background = false;
    const auto file = make_recording("CALBG", spec).string();
    const bench::DyeParameters& dye = spec.bench.dyes[2];
    std::string out, err;
    ASSERT_EQ(tyvtool("calibrate --json --rmin 6:14 --rmax 21:29 --background-from 32:38 --kd " +
                          std::to_string(dye.kd_uM()) + " " + file,
                      &out, &err),
              0)
        << err;
    const auto j = nlohmann::json::parse(out);
    bool all = true;
    for (const auto& [key, truth] : std::map<std::string, double>{
             {"r_min", dye.r_min}, {"r_max", dye.r_max}, {"beta", dye.beta}, {"k_eff_uM", dye.k_eff_uM}}) {
      const std::string se = key == "k_eff_uM" ? "k_eff_uM_se" : key + "_se";
      const double z = (j[key].get<double>() - truth) / j[se].get<double>();
      worst = std::max(worst, std::abs(z));
      all = all && std::abs(z) < 2.0;
    }
    within += all;
    EXPECT_EQ(j["saturated_records_rmax"], 0);
  }
  EXPECT_GE(within, kSeeds * 6 / 10) << "worst |z| " << worst;
  EXPECT_LT(worst, 4.5);
}

// calibrate --write with a background stores it as the file's zero levels
// (whole counts): R.min and R.max hold for it, and every later command
// takes it off by default, as it did when given.
TEST_F(MeasurementTest, CalibrateWriteStoresTheBackgroundItUsed) {
  SimulatedRecording spec;
  spec.bench = bench_of(
      "CA_ZERO_FROM_S=5\nCA_ZERO_TO_S=15\nCA_SATURATING_FROM_S=20\nCA_SATURATING_TO_S=30\n"
      "CELL_OUT_FROM_S=31\nCELL_OUT_TO_S=39\nTRANSIENT_FIRST_S=100\nSEED=3\n");
  spec.duration_s = 40.0;
  spec.dt_s = 0.02f;
  spec.zero_background = false;
  const auto numbers = [](const std::string& csv) {
    std::string rows;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') rows += line + "\n";
    return rows;
  };
  const struct {
    std::string name, background;
  } cases[] = {{"GIVEN", "--background A=50,B=40"}, {"MEASURED", "--background-from 32:38"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    const std::string file = make_recording(c.name, spec).string();
    const std::string calibration = "calibrate --json --rmin 6:14 --rmax 21:29 " + file;
    std::string out, err, with_given;
    ASSERT_EQ(tyvtool(calibration + " " + c.background, &with_given, &err), 0) << err;
    ASSERT_EQ(tyvtool("calibrate --write --rmin 6:14 --rmax 21:29 " + c.background + " " + file, &out, &err), 0) << err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(err, said, std::regex("zero levels of .* to whole counts: A=(-?\\d+) B=(-?\\d+)")))
        << err;
    const std::string level_a = said[1].str(), stored = "--background A=" + level_a + ",B=" + said[2].str();
    if (c.name == "GIVEN") {
      EXPECT_EQ(stored, c.background);
    } else {
      // The mean it measured, to whole counts.
      const std::string used = nlohmann::json::parse(with_given)["background"].get<std::string>();
      std::smatch m;
      ASSERT_TRUE(std::regex_search(used, m, std::regex("mean of 32:38 s: A=([0-9.]+) B=([0-9.]+)"))) << used;
      EXPECT_EQ(stored, "--background A=" + std::to_string(std::lround(std::stod(m[1].str()))) +
                            ",B=" + std::to_string(std::lround(std::stod(m[2].str()))));
    }
    std::string exported, default_export;
    ASSERT_EQ(tyvtool("export --from 4 --to 39 " + file, &default_export, &err), 0) << err;
    EXPECT_NE(default_export.find("# background=zero levels of the file: A=" + level_a + " "), std::string::npos);
    ASSERT_EQ(tyvtool("export --from 4 --to 39 " + stored + " " + file, &exported, &err), 0) << err;
    const std::string now = numbers(default_export), then = numbers(exported);
    const auto differs = std::mismatch(now.begin(), now.end(), then.begin(), then.end()).first - now.begin();
    EXPECT_EQ(now, then) << "first difference at "
                         << now.substr(static_cast<size_t>(std::max<long>(0, differs - 60)), 120);
    // And the calibration it wrote comes back by default.
    ASSERT_EQ(tyvtool(calibration, &out, &err), 0) << err;
    const auto before = nlohmann::json::parse(with_given), after = nlohmann::json::parse(out);
    for (const char* key : {"r_min", "r_max", "beta"}) {
      const double tolerance = c.name == "GIVEN" ? 1e-12 : 0.5 * before[std::string(key) + "_se"].get<double>();
      EXPECT_NEAR(after[key].get<double>(), before[key].get<double>(), tolerance) << key;
    }
  }
}

// The dye bleaches (the bench's default, 2400 s) between the zero-calcium
// and the saturating segment: beta, corrected by the denominator's drift
// within the segments, holds the truth within 2 SE over seeds; taken as
// measured it is too high by the fading (0.6 % here).
TEST_F(MeasurementTest, BetaIsCorrectedForBleachingBetweenTheSegments) {
  constexpr int kSeeds = 16;
  int within = 0;
  double z_uncorrected = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SimulatedRecording spec;
    spec.bench = bench_of("CA_ZERO_FROM_S=5\nCA_ZERO_TO_S=15\nCA_SATURATING_FROM_S=20\nCA_SATURATING_TO_S=30\n"
                          "TRANSIENT_FIRST_S=100\nSEED=" + std::to_string(seed) + "\n");
    spec.duration_s = 31.0;
    spec.dt_s = 0.02f;
    const auto file = make_recording("BLEACH", spec).string();
    const double truth = spec.bench.dyes[2].beta;
    std::string out, err;
    ASSERT_EQ(tyvtool("calibrate --json --rmin 5.5:14.5 --rmax 20.5:29.5 " + file, &out, &err), 0) << err;
    const auto j = nlohmann::json::parse(out);
    within += std::abs(j["beta"].get<double>() - truth) < 2 * j["beta_se"].get<double>();
    ASSERT_EQ(tyvtool("calibrate --json --no-bleach-correction --rmin 5.5:14.5 --rmax 20.5:29.5 " + file, &out, &err), 0);
    const auto raw = nlohmann::json::parse(out);
    z_uncorrected += (raw["beta"].get<double>() - truth) / raw["beta_se"].get<double>() / kSeeds;
    EXPECT_DOUBLE_EQ(raw["beta"].get<double>(), j["beta_without_bleach_correction"].get<double>());
    EXPECT_NEAR(j["bleach_per_s"].get<double>(), 1 / 2400.0, 4 * j["bleach_per_s_se"].get<double>());
  }
  EXPECT_GE(within, kSeeds * 85 / 100);
  EXPECT_GT(z_uncorrected, 2.0) << "uncorrected, beta lies well above the truth";
}

// Lights clipped at 4096 counts: check counts them and names the first,
// the export flags each record, transients flags a transient through them.
TEST_F(MeasurementTest, SaturatedRecordsAreFlagged) {
  SimulatedRecording spec;
  spec.bench = bench_of("TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=20\nDYE3_BRIGHTNESS=86000\nSEED=2\n");
  spec.duration_s = 45.0;
  const auto file = make_recording("SAT", spec).string();
  std::string out, err;
  EXPECT_EQ(tyvtool("check " + file, &out, &err), 1) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("(\\d+) records with a detector at its clip \\(4096 counts or more\\), "
                                                   "the first at ([0-9.]+) s")))
      << out;
  EXPECT_GT(std::stoi(m[1]), 5);
  EXPECT_GT(std::stod(m[2]), 10.0);
  EXPECT_LT(std::stod(m[2]), 11.5) << "on the way up to the first peak";
  const Table t = export_csv(file);
  ASSERT_EQ(t.names.back(), "flags");
  const std::vector<double> a = t.column("A_counts"), b = t.column("B_counts"), flags = t.column("flags");
  int flagged = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Counts are less the zero levels (125, 100): the clip is 4096 less them.
    const bool clipped = a[i] >= 4096 - 125 || b[i] >= 4096 - 100;
    EXPECT_EQ((static_cast<int>(flags[i]) & 1) != 0, clipped) << "row " << i;
    flagged += clipped;
  }
  EXPECT_EQ(flagged, std::stoi(m[1]));
  ASSERT_EQ(tyvtool("transients --json --stimulus times:10,30 " + file, &out, &err), 0) << err;
  for (const auto& tr : nlohmann::json::parse(out)) {
    const auto& f = tr["flags"];
    EXPECT_NE(std::find(f.begin(), f.end(), "saturated"), f.end()) << tr.dump();
  }
  // Unclipped, no flag and a clean check.
  spec.bench = bench_of("TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=20\nSEED=2\n");
  spec.dt_s = 0.02f;
  const auto clean = make_recording("CLEAN", spec).string();
  EXPECT_EQ(tyvtool("check " + clean, &out, &err), 0) << out;
}

// A dim cell: a ratio whose light is at or below the cut-off is missing
// (an empty field, NaN in HDF5, flag 2), never 0 uM; binning sums records
// before the ratio and gives the rest back.
TEST_F(MeasurementTest, UnmeasurableValuesAreMissingAndBinningLiftsThem) {
  SimulatedRecording spec;
  spec.bench = bench_of("DYE3_BRIGHTNESS=500\nTRANSIENT_FIRST_S=100\nSEED=3\n");
  spec.duration_s = 40.0;
  const auto file = make_recording("DIM", spec).string();
  const Table t = export_csv(file);
  const std::vector<double> ca = t.column("Ca_uM"), flags = t.column("flags");
  int missing = 0;
  for (size_t i = 0; i < ca.size(); ++i) {
    const bool flagged = (static_cast<int>(flags[i]) & 2) != 0;
    EXPECT_EQ(std::isnan(ca[i]), flagged) << "row " << i;
    EXPECT_TRUE(std::isnan(ca[i]) || ca[i] != 0.0) << "row " << i << ": 0 uM is no measurement";
    missing += flagged;
  }
  EXPECT_GT(missing, static_cast<int>(ca.size()) / 5) << "a dim cell's records fall below the cut-off";
  // The HDF5 export holds NaN where the CSV is empty.
  ASSERT_EQ(tyvtool("export -o " + host("dim.h5").string() + " " + file), 0);
  {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t h5 = H5Fopen(host("dim.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(h5, 0);
    std::vector<float> values(ca.size());
    std::vector<uint8_t> bits(ca.size());
    const hid_t set = H5Dopen2(h5, "Ca_uM", H5P_DEFAULT), flag_set = H5Dopen2(h5, "flags", H5P_DEFAULT);
    ASSERT_GE(H5Dread(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    ASSERT_GE(H5Dread(flag_set, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, bits.data()), 0);
    for (size_t i = 0; i < ca.size(); ++i) {
      EXPECT_EQ(std::isnan(values[i]), std::isnan(ca[i])) << "row " << i;
      EXPECT_EQ(bits[i], flags[i]) << "row " << i;
    }
    H5Dclose(set);
    H5Dclose(flag_set);
    H5Fclose(h5);
  }
  // Ten records per row: the ratio of the sums.
  const Table binned = export_csv("--bin 10 " + file);
  const std::vector<double> bca = binned.column("Ca_uM"), time = binned.column("time_s");
  ASSERT_EQ(bca.size(), ca.size() / 10);
  EXPECT_DOUBLE_EQ(time[1], 0.5) << "a row's time is its first record's";
  int binned_missing = 0;
  for (double v : bca) binned_missing += std::isnan(v);
  EXPECT_LT(binned_missing * 10, static_cast<int>(bca.size())) << "fewer than a tenth, against a fifth and more";
  EXPECT_NEAR(mean_between(binned, "Ca_uM", 0, 40), 0.1, 0.02) << "the rest, from a dim cell";
  std::string out, err;
  EXPECT_EQ(tyvtool("export --bin 0 " + file, &out, &err), 2);
  EXPECT_EQ(tyvtool("export --bin 2 --every 2 " + file, &out, &err), 2);
}

// The export keeps a concentration above the display range (2 uM here):
// the program's screen shows its range, a measurement shows the value.
TEST_F(MeasurementTest, ConcentrationsAreNotLimitedToTheDisplayRange) {
  SimulatedRecording spec;
  spec.bench = bench_of("TRANSIENT_FIRST_S=5\nTRANSIENT_EVERY_S=0\nTRANSIENT_PEAK_UM=2.5\nSEED=5\n");
  spec.duration_s = 20.0;
  spec.dt_s = 0.02f;  // the peak's counts stay below 4096
  spec.cm_uM = 2.0f;
  const auto file = make_recording("HIGH", spec).string();
  const Table t = export_csv(file);
  const std::vector<double> ca = t.column("Ca_uM");
  double top = 0;
  for (double v : ca) top = std::max(top, v);
  EXPECT_GT(mean_between(t, "Ca_uM", 5.6, 6.0), 2.3) << "the peak of 2.6 uM";
  EXPECT_GT(top, 2.4);
  std::string out, err;
  ASSERT_EQ(tyvtool("transients --json --stimulus times:5 " + file, &out, &err), 0) << err;
  const auto tr = nlohmann::json::parse(out)[0];
  EXPECT_NEAR(tr["amplitude"].get<double>(), 2.5, 4 * tr["amplitude_se"].get<double>() + 0.02) << tr.dump();
}

// A Stop fills the rest of its group of 256 records with zeros; a later
// recording into the same file goes on after them. Those zeros are no
// records: every value missing, the marker off, flag 4; a bin across
// them is the mean of the records taken; the plot's traces break there.
TEST_F(MeasurementTest, ZerosBetweenTwoRecordingsAreNoRecords) {
  SimulatedRecording spec;
  spec.bench = bench_of("TRANSIENT_FIRST_S=100\nSEED=4\n");
  spec.duration_s = 25.0;  // 500 records at 0.05 s: two groups
  const auto file = make_recording("GAP", spec);
  constexpr int kNc = 6, kFirstZero = 202, kGroup = 256;
  std::string out, err;
  const auto paths_of_plot = [&](const std::string& name) {
    EXPECT_EQ(tyvtool("plot -o " + host(name).string() + " " + file.string(), &out, &err), 0) << err;
    std::ifstream in(host(name));
    const std::string svg((std::istreambuf_iterator<char>(in)), {});
    int paths = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
    return paths;
  };
  const int whole = paths_of_plot("whole.svg");
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5632 + kFirstZero * kNc * 2);
    const std::string zeros((kGroup - kFirstZero) * kNc * 2, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(f.good());
  }
  const Table t = export_csv(file.string());
  ASSERT_GT(t.rows.size(), static_cast<size_t>(kGroup + 10));
  for (size_t i = kFirstZero - 2; i < kGroup + 2; ++i) {
    const bool gap = i >= kFirstZero && i < kGroup;
    const auto& row = t.rows[i];
    EXPECT_EQ(static_cast<int>(t.column("flags")[i]), gap ? 4 : 0) << "row " << i;
    EXPECT_EQ(t.column("Mark")[i], 0.0) << "row " << i;
    for (const char* name : {"A_counts", "B_counts", "Ca_uM", "C2_mV", "C3_mV"})
      EXPECT_EQ(std::isnan(t.column(name)[i]), gap) << name << " row " << i << " of " << row.size();
  }
  // A bin of four across the gap's start holds two records taken.
  const Table binned = export_csv("--bin 4 " + file.string());
  const size_t across = (kFirstZero - 2) / 4;
  const double a0 = t.column("A_counts")[kFirstZero - 2], a1 = t.column("A_counts")[kFirstZero - 1];
  EXPECT_NEAR(binned.column("A_counts")[across], (a0 + a1) / 2, 0.01);
  EXPECT_EQ(static_cast<int>(binned.column("flags")[across]), 4);
  EXPECT_TRUE(std::isnan(binned.column("A_counts")[across + 1])) << "a bin of none taken";
  // A background measured over the gap is the mean of the records taken.
  double z1 = 0;
  for (const std::string& line : t.metadata)
    if (line.rfind("# Z1=", 0) == 0) z1 = std::stod(line.substr(5));
  const std::vector<double> a = t.column("A_counts");
  double sum = 0;
  int taken = 0;
  for (size_t i = 180; i <= 260; ++i)  // 9 … 13 s
    if (!std::isnan(a[i])) sum += a[i] + z1, ++taken;
  const Table measured = export_csv("--background-from 9:13 " + file.string());
  std::smatch m;
  std::string background;
  for (const std::string& line : measured.metadata)
    if (line.rfind("# background=", 0) == 0) background = line;
  ASSERT_TRUE(std::regex_search(background, m, std::regex(" A=([0-9.]+)"))) << background;
  EXPECT_NEAR(std::stod(m[1]), sum / taken, 2.0) << background;
  EXPECT_EQ(paths_of_plot("gap.svg"), whole + 5) << "the traces of A, B, Ca, C2 and C3 break at the gap, the marker's not";
}

TEST_F(MeasurementTest, VersionTypedAttributesAndUnknownFormats) {
  std::string out, err;
  ASSERT_EQ(tyvtool("--version", &out, &err), 0) << err;
  EXPECT_EQ(out, "tyvtool 5.2b\n");
  SimulatedRecording spec;
  spec.duration_s = 5.0;
  const auto file = make_recording("SMALL", spec).string();
  for (const char* name : {"x.mat", "x.xls", "x.parquet"}) {
    EXPECT_EQ(tyvtool("export -o " + host(name).string() + " " + file, &out, &err), 2) << name;
    EXPECT_FALSE(host_exists(name)) << name;
    EXPECT_NE(err.find("no export format of this build"), std::string::npos) << err;
  }
  ASSERT_EQ(tyvtool("export -o " + host("typed.h5").string() + " " + file), 0);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t h5 = H5Fopen(host("typed.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(h5, 0);
  const struct {
    const char* name;
    H5T_class_t type;
  } attributes[] = {{"NC", H5T_INTEGER}, {"MAX", H5T_INTEGER}, {"DT", H5T_FLOAT}, {"MX3", H5T_FLOAT},
                    {"DI3", H5T_STRING}, {"DY3", H5T_STRING},  {"FE1", H5T_STRING}, {"interval_s", H5T_FLOAT}};
  for (const auto& a : attributes) {
    const hid_t attr = H5Aopen(h5, a.name, H5P_DEFAULT);
    ASSERT_GE(attr, 0) << a.name;
    const hid_t type = H5Aget_type(attr);
    EXPECT_EQ(H5Tget_class(type), a.type) << a.name;
    if (a.type == H5T_STRING) {
      EXPECT_EQ(H5Tget_cset(type), H5T_CSET_UTF8) << a.name;
    }
    H5Tclose(type);
    H5Aclose(attr);
  }
  long long nc = 0;
  const hid_t attr = H5Aopen(h5, "NC", H5P_DEFAULT);
  H5Aread(attr, H5T_NATIVE_LLONG, &nc);
  EXPECT_EQ(nc, 6);
  H5Aclose(attr);
  H5Fclose(h5);
}

}  // namespace
