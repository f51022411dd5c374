// F/F0 and dF/F0 against the bench's truth: each detector's light and the
// dye's ratio, the background taken off first, F0 from a named window or
// the baseline before the first stimulus; the existing columns keep their
// places and values.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>
#include <sstream>

#include "tests/tyvtool/export_table.h"
#include "tests/tyvtool/recording_fixture.h"
#include "tools/tyvtool/dff.h"

namespace {

using export_table::parse_csv;
using export_table::Table;

bench::BenchParameters bench_of(const std::string& text) {
  const auto parsed = bench::parse_bench_text(text);
  EXPECT_TRUE(parsed.parameters) << parsed.error;
  return parsed.parameters ? *parsed.parameters : bench::BenchParameters();
}

// The light each detector of a dual emission recording truly counted in
// record i, less the background: the mean of the cell's rates over the
// record's interval, as the recording's fixture integrates them.
std::array<double, 2> true_light(const bench::Cell& cell, double dt, int64_t i) {
  const auto e = static_cast<size_t>(bench::Excitation::E);
  std::array<double, 2> light{};
  constexpr int kSteps = 32;
  for (int k = 0; k < kSteps; ++k) {
    const bench::Cell::Rates at = cell.rates((static_cast<double>(i) + (k + 0.5) / kSteps) * dt);
    for (size_t d = 0; d < 2; ++d) light[d] += (at[e][d] - cell.parameters().background_per_s[e][d]) * dt / kSteps;
  }
  return light;
}

class DffTest : public RecordingFixture {
 protected:
  Table export_csv(const std::string& arguments) {
    std::string out, err;
    EXPECT_EQ(tyvtool("export " + arguments, &out, &err), 0) << err;
    return parse_csv(out);
  }
};

// A recording with zero levels 0 and a cell-out segment: with the
// background taken off, each column's mean over the transient equals the
// truth's; left in, the light's rise is diluted.
TEST_F(DffTest, ExportFollowsTheTruthWithF0FromAWindowOrBeforeTheStimulus) {
  SimulatedRecording spec;
  spec.bench = bench_of("CELL_OUT_FROM_S=30\nCELL_OUT_TO_S=38\nTRANSIENT_FIRST_S=12\nTRANSIENT_EVERY_S=30\nSEED=7\n");
  spec.duration_s = 40.0;
  spec.zero_background = false;
  const auto file = make_recording("DFF", spec).string();
  const bench::Cell cell(spec.bench);
  const double dt = spec.dt_s;
  const struct {
    std::string options, says;
    double f0_from, f0_to;  // the records F0 is truly the mean of
    bool background;
  } cases[] = {
      {"--background-from 31:37", "mean of 0:11.9 s, before the first stimulus (marker, after 11.95 s)", 0, 11.9, true},
      {"--background-from 31:37 --stimulus ch2", "mean of 0:11.9 s, before the first stimulus (ch2, after 11.95 s)", 0,
       11.9, true},
      {"--background-from 31:37 --f0 5:10", "mean of 5:10 s", 5, 10, true},
      {"--f0 5:10", "mean of 5:10 s", 5, 10, false},
  };
  const Table plain = export_csv(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Table t = export_csv("--dff " + c.options + " " + file);
    bool said = false;
    for (const std::string& line : t.metadata) said = said || line.find("# f0=" + c.says) == 0;
    EXPECT_TRUE(said) << "the metadata say which F0";
    // Every column of the export without --dff keeps its place.
    ASSERT_GE(t.names.size(), plain.names.size() + 6);
    EXPECT_EQ(std::vector<std::string>(t.names.begin(), t.names.begin() + static_cast<long>(plain.names.size())),
              plain.names);
    EXPECT_EQ(std::vector<std::string>(t.names.end() - 6, t.names.end()),
              (std::vector<std::string>{"A_F_F0", "A_dF_F0", "B_F_F0", "B_dF_F0", "Ca_R_R0", "Ca_dR_R0"}));
    if (!c.background) {
      EXPECT_EQ(t.column("A_counts"), plain.column("A_counts"));
      EXPECT_EQ(t.column("flags"), plain.column("flags"));
    }

    // The truth: F0 and R0 the mean over the same records.
    std::array<double, 2> f0{};
    int n0 = 0;
    for (auto i = static_cast<int64_t>(std::ceil(c.f0_from / dt - 1e-9)); i <= std::llround(c.f0_to / dt); ++i, ++n0) {
      const auto l = true_light(cell, dt, i);
      f0[0] += l[0], f0[1] += l[1];
    }
    const double r0 = f0[0] / f0[1];
    const auto e = static_cast<size_t>(bench::Excitation::E);
    const double bg[2] = {spec.bench.background_per_s[e][0] * dt, spec.bench.background_per_s[e][1] * dt};
    f0[0] /= n0, f0[1] /= n0;
    // Means over the transient's first 4 s (about 3 decays' worth).
    const std::vector<double> time = t.column("time_s"), a = t.column("A_dF_F0"), b = t.column("B_dF_F0"),
                              r = t.column("Ca_dR_R0"), rr = t.column("Ca_R_R0");
    double sum[3] = {}, truth[3] = {};
    int n = 0;
    for (size_t i = 0; i < time.size(); ++i) {
      if (time[i] < 12 || time[i] >= 16) continue;
      ASSERT_TRUE(std::isfinite(a[i]) && std::isfinite(b[i]) && std::isfinite(r[i])) << "row " << i;
      EXPECT_NEAR(rr[i] - r[i], 1.0, 1e-6);
      const auto l = true_light(cell, dt, static_cast<int64_t>(i));
      sum[0] += a[i], sum[1] += b[i], sum[2] += r[i];
      truth[0] += l[0] / f0[0] - 1, truth[1] += l[1] / f0[1] - 1, truth[2] += (l[0] / l[1]) / r0 - 1;
      ++n;
    }
    ASSERT_EQ(n, 80);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      ASSERT_GT(std::abs(truth[k] / n), 0.1) << "a transient to see";
      // Left in, the background under each light shrinks its relative
      // change by F0 / (F0 + background).
      const double expected = c.background || k == 2 ? truth[k] / n : truth[k] / n * f0[k] / (f0[k] + bg[k]);
      if (c.background || k < 2) {
        EXPECT_NEAR(sum[k] / n, expected, 0.01 * std::abs(truth[k] / n) + 0.002);
      }
    }
  }
}

TEST_F(DffTest, ErrorsAndMissingValues) {
  SimulatedRecording flat;
  flat.bench = bench_of("TRANSIENT_FIRST_S=100\nSEED=2\n");
  flat.duration_s = 10.0;
  const auto none = make_recording("FLAT", flat).string();
  std::string out, err;
  EXPECT_EQ(tyvtool("export --dff " + none, &out, &err), 2) << "no stimulus and no window";
  EXPECT_NE(err.find("--f0"), std::string::npos) << err;
  EXPECT_EQ(tyvtool("export --dff --f0 2:3 " + none, &out, &err), 0) << err;
  EXPECT_EQ(tyvtool("export --f0 2:3 " + none, &out, &err), 2) << "--f0 without --dff";
  EXPECT_EQ(tyvtool("export --dff --f0 20:30 " + none, &out, &err), 1) << "no record in the window";
  EXPECT_EQ(tyvtool("export --dff --f0 2:3 -o " + host("x.nwb").string() + " " + none, &out, &err), 2);
  EXPECT_EQ(tyvtool("export --dff --f0 2:3 --background A=100000 " + none, &out, &err), 1) << "F0 below 0";
  EXPECT_NE(err.find("not above 0"), std::string::npos) << err;

  // A dim cell: where the ratio is below the cut-off its columns are
  // empty (NaN in HDF5) and flagged, while the detectors' stay measured.
  SimulatedRecording dim;
  dim.bench = bench_of("DYE3_BRIGHTNESS=500\nTRANSIENT_FIRST_S=10\nSEED=3\n");
  dim.duration_s = 20.0;
  const auto file = make_recording("DIM", dim).string();
  ASSERT_EQ(tyvtool("export --dff " + file, &out, &err), 0) << err;
  const Table t = parse_csv(out);
  const std::vector<double> flags = t.column("flags"), ratio = t.column("Ca_dR_R0"), a = t.column("A_F_F0");
  int missing = 0;
  for (size_t i = 0; i < flags.size(); ++i) {
    EXPECT_EQ(std::isnan(ratio[i]), (static_cast<int>(flags[i]) & 2) != 0) << "row " << i;
    EXPECT_TRUE(std::isfinite(a[i])) << "row " << i;
    missing += std::isnan(ratio[i]);
  }
  EXPECT_GT(missing, 10);
  ASSERT_EQ(tyvtool("export --dff -o " + host("dim.h5").string() + " " + file, &out, &err), 0) << err;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t h5 = H5Fopen(host("dim.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(h5, 0);
  for (const std::string name : {"A_F_F0", "Ca_dR_R0"}) {
    SCOPED_TRACE(name);
    const std::vector<double> csv = t.column(name);
    std::vector<float> values(csv.size());
    const hid_t set = H5Dopen2(h5, name.c_str(), H5P_DEFAULT);
    ASSERT_GE(H5Dread(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    for (size_t i = 0; i < csv.size(); ++i) {
      if (std::isnan(csv[i])) {
        EXPECT_TRUE(std::isnan(values[i])) << "row " << i;
      } else {
        EXPECT_NEAR(values[i], csv[i], 1e-5 * std::max(1.0, std::abs(csv[i]))) << "row " << i;
      }
    }
    H5Dclose(set);
  }
  H5Fclose(h5);
}

// A transient's changes on made-up lights: baseline records 0 … 9, the
// rise from record 10 on. A light at or below zero at rest (its background
// set too high) has no relative change: dividing by it would turn a rise
// into a fall.
TEST(RelativeChanges, OnlyALightAboveZeroAtRestIsABaseline) {
  const std::vector<double> shape = {1.0, 0.95, 0.9, 0.85, 0.8, 0.5, 0.2};
  const auto light = [&](double rest, double rise) {
    std::vector<double> x(10, rest);
    for (double s : shape) x.push_back(rest + rise * s);
    return x;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double num_rest, num_rise, den_rest, den_rise;
    double num, den, ratio;  // NaN: missing
  } cases[] = {
      {"both lights above zero", 100, 100, 50, -25, 1.0, -0.5, 3.0},
      {"the numerator below zero at rest", -100, 50, 50, -25, nan, -0.5, nan},
      {"the denominator at zero at rest", 100, 100, 0, 10, 1.0, nan, nan},
      {"the denominator below zero at its peak", 100, 100, 50, -75, 1.0, -1.5, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tyvtool::TransientChanges t = tyvtool::relative_changes(light(c.num_rest, c.num_rise),
                                                                  light(c.den_rest, c.den_rise), 0, 10, shape);
    for (const auto& [got, want] : {std::pair{t.num.value, c.num}, {t.den.value, c.den}, {t.ratio.value, c.ratio}}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << got;
      else
        EXPECT_NEAR(got, want, 1e-9);
    }
  }
}

// transients' dF/F0 and dR/R0 amplitudes against the truth: the bench's
// light of each of the dye's two channels, less its background, at the
// calcium's peak and at rest; both modes, across seeds.
TEST_F(DffTest, TransientAmplitudesFollowTheTruthAcrossSeeds) {
  struct Tally {
    double bias = 0;
    int n = 0, within = 0;
  };
  for (const bool excitation : {false, true}) {
    SCOPED_TRACE(excitation ? "dual excitation" : "dual emission");
    std::map<std::string, Tally> tally;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SimulatedRecording spec;
      spec.bench = bench_of("TRANSIENT_FIRST_S=10\nTRANSIENT_EVERY_S=40\nSEED=" + std::to_string(seed) + "\n");
      spec.duration_s = 200.0;
      spec.dt_s = 0.04f;
      spec.dual_excitation = excitation;
      const std::string name = std::string(excitation ? "X" : "E") + std::to_string(seed);
      const auto file = make_recording(name, spec).string();
      std::string out, err;
      ASSERT_EQ(tyvtool("transients --json " + file, &out, &err), 0) << err;
      const bench::Cell cell(spec.bench);
      const bench::BenchParameters& p = spec.bench;
      const bench::DyeParameters& dye = p.dyes[excitation ? 0 : 2];
      const auto light = [&](int path, double t) {
        const bench::Cell::Rates r = cell.rates(t);
        const auto x = static_cast<size_t>(excitation ? path : static_cast<int>(bench::Excitation::E));
        const auto d = static_cast<size_t>(excitation ? 0 : path);
        return r[x][d] - p.background_per_s[x][d];
      };
      const double rise = p.transient_rise_s, decay = p.transient_decay_s;
      const double to_peak = rise * decay / (rise + decay) * std::log((rise + decay) / rise);
      for (const auto& tr : nlohmann::json::parse(out)) {
        const double start = p.transient_first_s + (tr["transient"].get<int>() - 1) * p.transient_every_s;
        // The baseline window's middle: the dye's bleaching is linear over it.
        const double rest_num = light(dye.numerator, start - 1), rest_den = light(dye.denominator, start - 1);
        const double peak_num = light(dye.numerator, start + to_peak),
                     peak_den = light(dye.denominator, start + to_peak);
        const std::map<std::string, double> truth = {
            {"dff_num_amplitude", peak_num / rest_num - 1},
            {"dff_den_amplitude", peak_den / rest_den - 1},
            {"drr_amplitude", (peak_num / peak_den) / (rest_num / rest_den) - 1}};
        for (const auto& [key, expected] : truth) {
          ASSERT_TRUE(tr[key].is_number() && tr[key + "_se"].is_number()) << tr.dump();
          const double v = tr[key].get<double>(), se = tr[key + "_se"].get<double>();
          Tally& t = tally[key];
          t.bias += (v - expected) / std::abs(expected);
          t.within += std::abs(v - expected) < 2 * se;
          ++t.n;
        }
      }
    }
    for (const auto& [key, t] : tally) {
      SCOPED_TRACE(key);
      std::printf("%s %s: %d transients, mean bias %+.3f %%, within 2 SE %.1f %%\n",
                  excitation ? "excitation" : "emission", key.c_str(), t.n, 100 * t.bias / t.n, 100.0 * t.within / t.n);
      EXPECT_EQ(t.n, 30);
      EXPECT_LT(std::abs(t.bias / t.n), 0.01) << "mean relative bias";
      EXPECT_GE(t.within, t.n * 8 / 10) << "the standard errors cover the truth";
    }
  }
}

}  // namespace
