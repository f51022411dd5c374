// tyvtool transients on a dual excitation recording the program itself
// made headless on the ZR wheel: the onsets of the stimuli on channel 2
// against the bench's truth.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bench/bench_parameters.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

class TransientsRun : public program_run::ProgramRun {};

// A record of the wheel counts each filter over its own quarter of the
// 0.16 s turn (A first, then B) and reads channel 2 half a turn in, with
// B: a stimulus first seen in record i began within ((i - 1/2) dt,
// (i + 1/2) dt], and its fitted onset must hold the truth within its error.
TEST_F(TransientsRun, WheelOnsetsLieAboutTheLineReadingAndHoldTheTruth) {
  fs::create_directories(ini_file().parent_path());
  std::string ini = "PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=T\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n";
  ini.resize(512, ' ');
  std::ofstream(ini_file(), std::ios::binary) << ini;
  // Transients 20.0537 s apart fall at ever other phases of the turn.
  std::ofstream(dir_ / "cell.bench") << "TRANSIENT_EVERY_S=20.0537\n";
  const fs::path truth_file = dir_ / "truth.txt";
  // 4 halves at 0.16 s, then the binding equation on in playback.
  ASSERT_EQ(run("F2 F7 F2 ENTER F1 \"163.84\" ENTER ESC WAIT 3 F1 WAIT 175 ESC  F1 F1 DOWN \"y\" ESC ESC \"q\" \"y\"\n",
                "--bench '" + (dir_ / "cell.bench").string() + "' --truth '" + truth_file.string() + "'"),
            0)
      << stderr_;

  std::vector<double> calcium;  // every 0.01 s from power-on
  std::vector<double> starts;
  std::ifstream in(truth_file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# TRANSIENT_STARTS_S=", 0) == 0) {
      std::stringstream list(line.substr(line.find('=') + 1));
      for (std::string item; std::getline(list, item, ',');) starts.push_back(std::stod(item));
    } else if (!line.empty() && line[0] != '#') {
      std::istringstream row(line);
      double t = 0, c = 0;
      row >> t >> c;
      calcium.push_back(c);
    }
  }
  ASSERT_GT(starts.size(), 8u);
  const auto calcium_at = [&](double t) {
    const double i = std::clamp(t / 0.01, 0.0, static_cast<double>(calcium.size() - 2));
    const auto j = static_cast<size_t>(i);
    return calcium[j] + (calcium[j + 1] - calcium[j]) * (i - static_cast<double>(j));
  };

  // The machine time of record 1's start, from its calcium against the
  // truth: dye 1's lights (B over A) are counted over the first half of
  // the record, whose middle is 0.244 of it in.
  const fs::path file = c_drive() / "DEFAULT.TYV";
  const std::string bytes = program_run::read_all(file);
  constexpr int kNc = 10;
  constexpr double kDt = 0.16, kCounted = 0.038;
  const auto word = [&](size_t w) {
    const size_t at = 11 * 512 + 2 * w;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                      (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  };
  const size_t records = (bytes.size() - 11 * 512) / (2 * kNc);
  ASSERT_EQ(records, 1024u);
  const bench::BenchParameters p;
  const bench::DyeParameters& dye = p.dyes[0];
  std::vector<double> c(records);
  for (size_t k = 0; k < records; ++k) {
    const double b = word(k * kNc) - p.background_per_s[1][0] * kCounted;
    const double a = word(k * kNc + 1) - p.background_per_s[0][0] * kCounted;
    const double r = b / a;
    c[k] = dye.k_eff_uM * (r - dye.r_min) / (dye.r_max - r);
  }
  double start = 0, best = 1e300;
  for (double s = 0; s < 19; s += 0.001) {
    double score = 0;
    for (size_t k = 0; k < records; k += 2) {
      const double e = c[k] - calcium_at(s + (static_cast<double>(k) + 0.244) * kDt);
      score += e * e;
    }
    if (score < best) best = score, start = s;
  }

  const fs::path out = dir_ / "transients.json";
  ASSERT_EQ(std::system((std::string(TYVTOOL_BINARY) + " transients --json --stimulus ch2 '" + file.string() + "' >'" +
                         out.string() + "'")
                            .c_str()),
            0);
  const auto table = nlohmann::json::parse(program_run::read_all(out));
  ASSERT_GE(table.size(), 8u);
  int converged = 0;
  for (const auto& t : table) {
    const double stimulus = t["stimulus_s"].get<double>();
    double truth = 1e9;
    for (double s : starts)
      if (std::abs(s - start - stimulus) < std::abs(truth - stimulus)) truth = s - start;
    // The line's interval holds the truth (to the start's estimate).
    EXPECT_LE(std::abs(truth - stimulus), kDt / 2 + 0.003) << t.dump() << " truth " << truth;
    if (!t["fit_converged"].get<bool>()) continue;
    ++converged;
    const double onset = t["onset_s"].get<double>(), se = t["onset_se_s"].get<double>();
    EXPECT_LE(std::abs(onset - stimulus), kDt / 2 + 1e-9) << t.dump();
    EXPECT_LT(std::abs(onset - truth), 2.5 * se) << t.dump() << " truth " << truth;
  }
  EXPECT_GE(converged, 7);
}

}  // namespace
