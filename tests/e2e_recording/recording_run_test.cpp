// The real program records the simulated cell headless in virtual time:
// every record of the file, its ratio converted to calcium, must give back
// the calcium the bench simulated (its --truth) within the photon noise of
// the record's own counts; and what a full disc or a killed program leaves
// in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/bench/bench_parameters.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

struct DataFile {
  int max = 0;
  std::string bytes;
  // Word w (1-based) of the records from block 12 on.
  int16_t word(std::size_t w) const {
    const std::size_t at = 11 * 512 + 2 * (w - 1);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                      (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  }
  int records(int nc) const { return (max - 11) * 256 / nc; }
};

DataFile read_data_file(const fs::path& p) {
  DataFile f;
  f.bytes = program_run::read_all(p);
  const std::size_t at = f.bytes.find("MAX=");
  if (at != std::string::npos && at < 512) f.max = std::stoi(f.bytes.substr(at + 4, 5));
  return f;
}

struct TruthRow {
  double t, calcium, pH;
};

std::vector<TruthRow> read_truth(const fs::path& p) {
  std::vector<TruthRow> rows;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    TruthRow r{};
    s >> r.t >> r.calcium >> r.pH;
    rows.push_back(r);
  }
  return rows;
}

class RecordingRun : public program_run::ProgramRun {
 protected:
  fs::path default_file() const { return c_drive() / "DEFAULT.TYV"; }
  fs::path truth_file() const { return dir_ / "truth.txt"; }

  // The simulated calcium at time t, and its range over [a, b].
  double calcium_at(double t) const {
    const auto i = static_cast<std::size_t>(std::clamp(std::lround(t / 0.01), 0L, static_cast<long>(truth_.size() - 1)));
    return truth_column_pH_ ? truth_[i].pH : truth_[i].calcium;
  }
  double calcium_range(double a, double b) const {
    double lo = 1e9, hi = -1e9;
    for (double t = a; t <= b + 1e-9; t += 0.01) {
      lo = std::min(lo, calcium_at(t));
      hi = std::max(hi, calcium_at(t));
    }
    return hi - lo;
  }

  struct Fit {
    double start_s = 0;  // machine time at which record 1 began
    int outside = 0;
    double mean_z = 0, worst_z = 0;
    int compared = 0;
  };

  // Every record's calcium (channels num / den of detector counts minus
  // their background over dt, through the dye's binding equation) against
  // the truth; the start of record 1 is found as the time that fits best.
  Fit compare(const DataFile& f, int nc, int num_channel, int den_channel, double dt,
              const std::array<double, 2>& background_per_s, const bench::DyeParameters& dye,
              double search_from, double search_to, double counting_s = 0, bool pH = false, double margin_s = 0.02) {
    if (counting_s == 0) counting_s = dt;
    truth_column_pH_ = pH;
    const int n = f.records(nc);
    std::vector<double> c(static_cast<std::size_t>(n)), sigma(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const double a = f.word(static_cast<std::size_t>(k * nc + num_channel));
      const double b = f.word(static_cast<std::size_t>(k * nc + den_channel));
      const double s_num = a - background_per_s[0] * counting_s;
      const double s_den = b - background_per_s[1] * counting_s;
      const double r = s_num / s_den;
      const double conc = dye.k_eff_uM * (r - dye.r_min) / (dye.r_max - r);
      const double sigma_r = std::abs(r) * std::sqrt(a / (s_num * s_num) + b / (s_den * s_den));
      const double dc_dr = dye.k_eff_uM * (dye.r_max - dye.r_min) / ((dye.r_max - r) * (dye.r_max - r));
      c[static_cast<std::size_t>(k)] = pH ? 6.0 - std::log10(conc) : conc;
      sigma[static_cast<std::size_t>(k)] = pH ? dc_dr * sigma_r / (conc * std::log(10.0)) : dc_dr * sigma_r;
    }
    Fit best;
    double best_score = 1e300;
    for (double start = search_from; start <= search_to; start += 0.01) {
      double score = 0;
      for (int k = 0; k < n; k += 4) {
        const double z = (c[static_cast<std::size_t>(k)] - calcium_at(start + (k + 0.5) * dt)) /
                         sigma[static_cast<std::size_t>(k)];
        score += z * z;
      }
      if (score < best_score) {
        best_score = score;
        best.start_s = start;
      }
    }
    double sum_z = 0;
    for (int k = 0; k < n; ++k) {
      const double t0 = best.start_s + k * dt, t1 = t0 + dt;
      const double truth = calcium_at(0.5 * (t0 + t1));
      const double drift = calcium_range(t0 - margin_s, t1 + margin_s);
      const double z = (c[static_cast<std::size_t>(k)] - truth) / sigma[static_cast<std::size_t>(k)];
      sum_z += z;
      best.worst_z = std::max(best.worst_z, std::abs(z));
      best.outside += std::abs(c[static_cast<std::size_t>(k)] - truth) > 5.0 * sigma[static_cast<std::size_t>(k)] + drift;
      ++best.compared;
    }
    best.mean_z = sum_z / std::max(1, n);
    return best;
  }

  std::vector<TruthRow> truth_;
  bool truth_column_pH_ = false;
};

// 61.44 s (12 half-buffers at 20 ms) of the default cell in dual emission,
// then the program is left and started again on the same file.
TEST_F(RecordingRun, DualEmissionRecordGivesBackTheSimulatedCalcium) {
  const int status = run(
      "F2 F7 F1 \"61.44\" ENTER ESC\n"
      "WAIT 7 F1 WAIT 30 SNAP live WAIT 33 SNAP after\n"
      "ESC \"q\" \"y\"\n",
      "--truth '" + truth_file().string() + "'");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("live", 2, 1, 11), "*RECORDING*");
  EXPECT_EQ(cells("after", 2, 1, 12), "*  IDLE   * ");
  EXPECT_EQ(cells("after", 64, 2, 14), "Record      F1");

  const DataFile f = read_data_file(default_file());
  ASSERT_EQ(f.max, 11 + 12 * 6);
  ASSERT_EQ(f.bytes.size(), static_cast<std::size_t>(f.max) * 512);
  truth_ = read_truth(truth_file());
  ASSERT_GT(truth_.size(), 6000u);

  const bench::BenchParameters p;
  const bench::DyeParameters& dye = p.dyes[2];
  const auto& background = p.background_per_s[static_cast<std::size_t>(bench::Excitation::E)];
  ASSERT_EQ(dye.numerator, 0);
  ASSERT_EQ(dye.denominator, 1);
  const Fit fit = compare(f, 6, 1, 2, 0.02, {background[0], background[1]}, dye, 0.0, 15.0);
  EXPECT_EQ(fit.compared, 3072);
  std::printf("start %.2f s, mean z %.3f, worst z %.2f\n", fit.start_s, fit.mean_z, fit.worst_z);
  EXPECT_EQ(fit.outside, 0) << "worst " << fit.worst_z << " standard deviations, start " << fit.start_s;
  EXPECT_LT(std::abs(fit.mean_z), 0.15);
  // The recording saw a transient, not only the rest level.
  double peak = 0;
  for (double t = fit.start_s; t < fit.start_s + 61.44; t += 0.01) peak = std::max(peak, calcium_at(t));
  EXPECT_GT(peak, 0.5);
  // The marker is off and the analogue channels hold converter values.
  for (int k = 0; k < f.records(6); ++k) ASSERT_EQ(f.word(static_cast<std::size_t>(k * 6 + 6)), 2048);

  // Started again, the program opens the file with its recording.
  ASSERT_EQ(run("SNAP main \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("main", 3, 23, 31), "File: C:\\default.tyv (    41Kb)");
}

// Words of one channel in records first … last (1-based) of a file.
std::vector<int16_t> channel(const DataFile& f, int nc, int ch, int first, int last) {
  std::vector<int16_t> out;
  for (int k = first; k <= last; ++k) out.push_back(f.word(static_cast<std::size_t>((k - 1) * nc + ch)));
  return out;
}

// RT 10 s at 20 ms is cut to one half-buffer: the recording ends by itself
// after 256 records, 6 blocks. A second recording follows the first in the
// file; neither stores the partial count the board latched when the first
// one stopped.
TEST_F(RecordingRun, RecordingTimeIsCutToWholeHalvesAndTwoRecordingsFollowEachOther) {
  const int status = run(
      "F2 F7 F1 \"10\" ENTER ESC SNAP idle\n"
      "F1 WAIT 6 SNAP ended\n"
      "F1 WAIT 2 F1 WAIT 0.5 SNAP stopped\n"
      "ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("idle", 50, 21, 8), "    5.1s");
  EXPECT_EQ(cells("ended", 2, 1, 12), "*  IDLE   * ");
  EXPECT_EQ(cells("ended", 3, 23, 31), "File: C:\\default.tyv (     8Kb)");

  const DataFile f = read_data_file(default_file());
  ASSERT_EQ(f.max, 11 + 2 * 6);
  // The first recording: 256 records of light on both detectors.
  for (int16_t count : channel(f, 6, 1, 1, 256)) ASSERT_GT(count, 300);
  for (int16_t count : channel(f, 6, 2, 1, 256)) ASSERT_GT(count, 300);
  // The second, stopped after 2 s: about 100 records of light, then zeros
  // from the fill index to the end of the half.
  const std::vector<int16_t> second = channel(f, 6, 1, 257, 512);
  const auto lit = std::find(second.begin(), second.end(), 0) - second.begin();
  EXPECT_NEAR(static_cast<double>(lit), 100.0, 12.0);
  for (long k = 0; k < lit; ++k) ASSERT_GT(second[static_cast<std::size_t>(k)], 300) << "record " << k + 1;
  for (int ch = 1; ch <= 6; ++ch)
    for (int16_t w : channel(f, 6, ch, 257 + static_cast<int>(lit), 512)) ASSERT_EQ(w, 0);
}

// While recording, New File, Wipe, Rec. Setup and ESC are refused with a
// message that goes after two seconds; Set Zero works only then.
TEST_F(RecordingRun, RefusesWhileRecording) {
  const int status = run(
      "F2 F6 SNAP idle_zero\n"
      "F1 WAIT 0.5 F6 WAIT 0.2 SNAP zeroed F4 WAIT 0.3 SNAP marked\n"
      "F2 WAIT 0.2 SNAP refused_new WAIT 2.5 SNAP later\n"
      "F5 WAIT 0.2 SNAP refused_wipe F7 WAIT 0.2 SNAP refused_setup ESC WAIT 0.2 SNAP refused_exit\n"
      "F1 WAIT 0.2 ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::string message = padded(" Not allowed while recording! ", 54);
  EXPECT_EQ(cells("idle_zero", 64, 2, 14), "Record      F1");
  for (const char* snap : {"refused_new", "refused_wipe", "refused_setup", "refused_exit"}) {
    EXPECT_EQ(cells(snap, 3, 23, 54), message) << snap;
    EXPECT_EQ(cells(snap, 2, 1, 11), "*RECORDING*") << snap;
  }
  EXPECT_EQ(cells("later", 3, 23, 20), "File: C:\\default.tyv");
  EXPECT_EQ(cells("marked", 64, 20, 14), "Marker On     ");
  // After Set Zero the detectors read about 0 against their new zeros.
  const std::string a = cells("zeroed", 64, 15, 14);
  EXPECT_EQ(a.substr(0, 4), "A   ");
  EXPECT_LT(std::abs(std::stod(a.substr(4))), 200.0) << a;

  EXPECT_EQ(read_data_file(default_file()).max, 11 + 6);
}

// At 2 ms every eighth record is drawn and only for those the ratio is
// formed: the stored result changes in steps of eight records.
TEST_F(RecordingRun, DrawStepEightAtTwoMilliseconds) {
  const int status = run("F2 F7 F2 F1 ESC F1 WAIT 1.5 F1 ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const DataFile f = read_data_file(default_file());
  ASSERT_GE(f.max, 11 + 12);
  const std::vector<int16_t> result = channel(f, 6, 3, 1, 512);
  int changes_off_step = 0, changes = 0;
  for (std::size_t k = 1; k < 512 && channel(f, 6, 1, static_cast<int>(k + 1), static_cast<int>(k + 1))[0] != 0; ++k) {
    if (result[k] != result[k - 1]) {
      ++changes;
      changes_off_step += k % 8 != 7;  // records 8, 16, … are drawn
    }
  }
  EXPECT_GT(changes, 40);
  EXPECT_EQ(changes_off_step, 0);
}

// A drive that fills up: the recording stops with the message, the file
// keeps the halves written whole and its header counts exactly those.
TEST_F(RecordingRun, FullDiscStopsTheRecordingAndKeepsTheWholeHalves) {
  // A first start installs the program and its initialisation file; the
  // disc is full only for the second.
  ASSERT_EQ(run("\"q\" \"y\"\n"), 0) << stderr_;
  const int status = run(
      "F2 F1 WAIT 40 SNAP full\n"
      "ESC \"q\" \"y\"\n",
      "--disc-free 20");
  // The full disc leaves no room for the initialisation file written aside
  // at Exit; that ends the program with its message, the data file stays.
  ASSERT_TRUE(status == 0 || (status == 1 && (stdout_ + stderr_).find("initialisation file") != std::string::npos))
      << status << stdout_ << stderr_;
  EXPECT_EQ(cells("full", 3, 23, 54), padded(" Disc full - recording stopped ", 54));
  EXPECT_EQ(cells("full", 64, 2, 14), "Record      F1");
  const DataFile f = read_data_file(default_file());
  ASSERT_GT(f.max, 11);
  EXPECT_EQ((f.max - 11) % 6, 0);
  EXPECT_GE(f.bytes.size(), static_cast<std::size_t>(f.max) * 512);
  for (int16_t count : channel(f, 6, 1, 1, f.records(6))) ASSERT_GT(count, 300);
  // Opened again, the file shows what it holds.
  ASSERT_EQ(run("SNAP main \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("main", 3, 23, 31),
            "File: C:\\default.tyv (" + std::string(6 - std::to_string(f.max / 2).size(), ' ') +
                std::to_string(f.max / 2) + "Kb)");
}

// A file that has grown to the last block a 16-bit block number counts
// (a default file continued over many runs): the half that would go beyond
// it is not written, the recording stops and says why, and the header still
// counts every block written. Starting again is refused the same way.
TEST_F(RecordingRun, FileAtTheLastBlockNumberStopsTheRecordingAndKeepsItsHeader) {
  ASSERT_EQ(run("\"q\" \"y\"\n"), 0) << stderr_;
  {
    std::string bytes = program_run::read_all(default_file());
    const std::size_t at = bytes.find("\r\nMAX=11\r\n");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "\r\nMAX=32759\r\n");  // 5458 groups of 6 blocks
    bytes.erase(511, 3);  // the header block stays 512 bytes
    // Recorded at the interval the screen starts with, so it is continued.
    const std::size_t dt = bytes.find("\r\nDT=0.0500\r\n");
    ASSERT_NE(dt, std::string::npos);
    bytes.replace(dt, 13, "\r\nDT=0.0200\r\n");
    std::ofstream(default_file(), std::ios::binary) << bytes;
    fs::resize_file(default_file(), 32759u * 512u);
  }
  // Two halves of 5.12 s: the first fits (blocks 32760 … 32765), the second
  // would not.
  const int status = run(
      "F2 F7 F1 \"10.24\" ENTER ESC F1 WAIT 12 SNAP full F1 WAIT 1 SNAP again\n"
      "ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::string message = padded(" File full - recording stopped ", 54);
  EXPECT_EQ(cells("full", 3, 23, 54), message);
  EXPECT_EQ(cells("full", 64, 2, 14), "Record      F1");
  EXPECT_EQ(cells("again", 3, 23, 54), message);
  EXPECT_EQ(cells("again", 2, 1, 12), "*  IDLE   * ");
  const DataFile f = read_data_file(default_file());
  EXPECT_EQ(f.max, 32765);
  ASSERT_GE(f.bytes.size(), 32765u * 512u);
  for (int16_t count : channel(f, 6, 1, (32759 - 11) * 256 / 6 + 1, (32765 - 11) * 256 / 6)) ASSERT_GT(count, 300);
}

// The launcher killed in the middle of a long recording (SIGKILL), or
// stopped from outside (SIGTERM): the header already counts every
// half-buffer written before, and they hold the light.
class StoppedFromOutside : public RecordingRun, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedFromOutside, MidRecordingKeepsEveryHalfWritten) {
  const int signal_number = GetParam();
  std::ofstream(dir_ / "kill.keys") << "F2 F1 WAIT 100000\n";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string root = c_drive().string(), keys = (dir_ / "kill.keys").string();
    execl(TYRVEN_BINARY, TYRVEN_BINARY, "--root", root.c_str(), "--screen", "headless", "--keys", keys.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until some halves are on disc, then kill.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(default_file()) && fs::file_size(default_file()) > 11 * 512 + 20 * 3072) break;
  }
  kill(pid, signal_number);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (signal_number == SIGKILL) {
    ASSERT_TRUE(WIFSIGNALED(wstatus));
  } else {
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + signal_number);
  }

  const DataFile f = read_data_file(default_file());
  ASSERT_GT(f.max, 11 + 6 * 10);
  EXPECT_EQ((f.max - 11) % 6, 0);
  EXPECT_GE(f.bytes.size(), static_cast<std::size_t>(f.max) * 512);
  // Stopped from outside, the half being filled is written too, with zeros
  // after its last record; killed, only whole halves are there.
  const std::vector<int16_t> counts = channel(f, 6, 1, 1, f.records(6));
  const auto lit = std::find(counts.begin(), counts.end(), 0) - counts.begin();
  if (signal_number == SIGKILL) {
    EXPECT_EQ(lit, f.records(6));
  }
  EXPECT_GE(lit, f.records(6) - 256);
  for (long k = 0; k < lit; ++k) ASSERT_GT(counts[static_cast<std::size_t>(k)], 300) << k;
  for (auto k = static_cast<std::size_t>(lit); k < counts.size(); ++k) ASSERT_EQ(counts[k], 0) << k;
  ASSERT_EQ(run("SNAP main \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("main", 3, 23, 20), "File: C:\\default.tyv");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedFromOutside, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return info.param == SIGKILL ? "Kill" : "Term"; });

// A drive C: whose first start has the given hardware and dye mode.
void installation(const fs::path& c_drive, int ifc, bool ex, bool dwl) {
  fs::create_directories(c_drive / "GEMAPPS" / "GEMSYS");
  std::string ini = "PRK=0\r\nIFC=" + std::to_string(ifc) + "\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=" +
                    (ex ? "T" : "F") + "\r\nDWL=" + (dwl ? "T" : "F") + "\r\nREP=F\r\nTRG=F\r\n";
  ini.resize(512, ' ');
  std::ofstream(c_drive / "GEMAPPS" / "GEMSYS" / "TYRVEN.INI", std::ios::binary) << ini;
}
void excitation_installation(const fs::path& c_drive, bool dwl) { installation(c_drive, 1, true, dwl); }

struct WheelCase {
  const char* name;
  bool dwl;
  const char* interval_keys;  // in Rec. Setup
  const char* rt;
  double dt;
  int halves;
  double counting_s;  // light summed per filter: the accumulation limit x 1 ms
  double margin_s;    // a record's filters come from up to one revolution apart
};

class WheelRecording : public RecordingRun, public ::testing::WithParamInterface<WheelCase> {};

// 120 s and more of the default cell in dual excitation: dye 1 (filters B
// over A) gives back the calcium, dye 2 (D over C) the pH of the bench. The
// cell repeats itself every 20 s, so the start of the recording is looked
// for within the first 19 s (the wheel is up to speed well before).
TEST_P(WheelRecording, BothDyesGiveBackTheSimulatedCell) {
  const WheelCase& w = GetParam();
  excitation_installation(c_drive(), w.dwl);
  const int status = run(std::string("F2 SNAP opened F7 ") + w.interval_keys + " F1 \"" + w.rt +
                             "\" ENTER ESC WAIT 3 F1 WAIT 60 SNAP live WAIT 80 SNAP after\n"
                             "ESC \"q\" \"y\"\n",
                         "--truth '" + truth_file().string() + "'");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("live", 2, 1, 11), "*RECORDING*");
  EXPECT_EQ(cells("live", 64, 6, 14), "Set zero    F5");
  EXPECT_EQ(cells("after", 2, 1, 12), "*  IDLE   * ");
  const DataFile f = read_data_file(default_file());
  ASSERT_EQ(f.max, 11 + w.halves * 10);
  truth_ = read_truth(truth_file());

  // Every record holds the light of all four filters.
  for (int k = 0; k < f.records(10); ++k)
    for (int ch : {1, 2, 4, 5}) ASSERT_GT(f.word(static_cast<std::size_t>(k * 10 + ch)), 300) << k << " " << ch;
  // Channel 9 is the marker (off).
  for (int k = 0; k < f.records(10); ++k) ASSERT_EQ(f.word(static_cast<std::size_t>(k * 10 + 9)), 2048);

  const bench::BenchParameters p;
  const auto& bg = p.background_per_s;
  auto background = [&](int filter) { return bg[static_cast<std::size_t>(filter)][0]; };
  const Fit calcium = compare(f, 10, 1, 2, w.dt, {background(1), background(0)}, p.dyes[0], 0.0, 19.0,
                              w.counting_s, false, w.margin_s);
  EXPECT_EQ(calcium.compared, w.halves * 256);
  EXPECT_EQ(calcium.outside, 0) << "worst " << calcium.worst_z << " start " << calcium.start_s;
  EXPECT_LT(std::abs(calcium.mean_z), 0.2);
  std::printf("%s calcium: start %.2f s, mean z %.3f, worst z %.2f\n", w.name, calcium.start_s, calcium.mean_z,
              calcium.worst_z);
  const Fit pH = compare(f, 10, 4, 5, w.dt, {background(3), background(2)}, p.dyes[1], 0.0, 19.0, w.counting_s,
                         true, w.margin_s);
  EXPECT_EQ(pH.outside, 0) << "worst " << pH.worst_z << " start " << pH.start_s;
  EXPECT_LT(std::abs(pH.mean_z), 0.2);
  std::printf("%s pH: start %.2f s, mean z %.3f, worst z %.2f\n", w.name, pH.start_s, pH.mean_z, pH.worst_z);
}

INSTANTIATE_TEST_SUITE_P(Wheels, WheelRecording,
                         ::testing::Values(WheelCase{"ZR", false, "F2 ENTER", "122.88", 0.16, 3, 0.038, 0.2},
                                           WheelCase{"DWL", true, "F2 F3", "131.072", 0.256, 2, 0.063, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A log entry typed while recording reaches the file; capital letters that
// share their codes with the cursor keys are text there.
TEST_F(RecordingRun, LogEntryTypedWhileRecordingIsStored) {
  const int status = run(
      "F2 F1 WAIT 1 F3 WAIT 0.2 SNAP log \"RUN 1 DL\" ENTER \"ATP\" DOWN UP WAIT 0.2 SNAP edited ESC WAIT 0.5 SNAP back\n"
      "F1 WAIT 0.5 ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("log", 2, 22, 10), " Edit Log ");
  EXPECT_EQ(cells("log", 2, 25, 23), " ESC to return to menu ");
  EXPECT_EQ(cells("edited", 2, 23, 12), "  2 ATP     ");
  EXPECT_EQ(cells("back", 3, 23, 20), "File: C:\\default.tyv");
  const DataFile f = read_data_file(default_file());
  ASSERT_GE(f.bytes.size(), 2u * 512);
  EXPECT_EQ(f.bytes.substr(512, 8), "RUN 1 DL");
  EXPECT_EQ(f.bytes.substr(512 + 54, 3), "ATP");
}

// Typing up to the end of a log entry: the cursor stands just past its last
// character, so further letters are dropped and Backspace or Left reach
// that last character.
struct LogEndCase {
  const char* name;
  const char* keys_after_full_line;
  const char* last_two;  // characters 53 and 54 of the entry
};

class LogEntryEnd : public RecordingRun, public ::testing::WithParamInterface<LogEndCase> {};

TEST_P(LogEntryEnd, EditsTheLastCharacter) {
  const LogEndCase& c = GetParam();
  const std::string full = "12345678901234567890123456789012345678901234567890abcd";  // 54
  ASSERT_EQ(run("F2 F3 \"" + full + "\" " + c.keys_after_full_line + " ESC ESC \"q\" \"y\"\n"), 0) << stderr_;
  const DataFile f = read_data_file(default_file());
  ASSERT_GE(f.bytes.size(), 2u * 512);
  EXPECT_EQ(f.bytes.substr(512, 52), full.substr(0, 52));
  EXPECT_EQ(f.bytes.substr(512 + 52, 2), c.last_two);
  EXPECT_EQ(f.bytes.substr(512 + 54, 1), " ") << "entry 2 untouched";
}

INSTANTIATE_TEST_SUITE_P(Keys, LogEntryEnd,
                         ::testing::Values(LogEndCase{"MoreLettersAreDropped", "\"xy\"", "cd"},
                                           LogEndCase{"BackspaceBlanksTheLast", "BKSP", "c "},
                                           LogEndCase{"LeftThenALetterReplacesTheLast", "LEFT \"x\"", "cx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// New File into a folder that does not exist: the failure is told, no file
// is open, and Record refuses to record into nothing.
TEST_F(RecordingRun, FailedNewFileIsReportedAndNothingIsRecorded) {
  const int status = run(
      "F2 F2 \"NOWHERE\\CELL\" ENTER SNAP failed F1 WAIT 1 SNAP refused\n"
      "ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("failed", 3, 23, 15), " New failed: pa");
  EXPECT_EQ(cells("refused", 3, 23, 37), " No data file open - choose New File ");
  EXPECT_EQ(cells("refused", 64, 2, 14), "Record      F1");
  EXPECT_EQ(cells("refused", 2, 1, 11), std::string(11, ' '));
}

// The first Record of a run continues the recording that "default.tyv"
// already holds; a file of the other recording kind is left alone and the
// first free defaultN.tyv takes the new kind.
TEST_F(RecordingRun, DefaultFileIsContinuedAndNeverMixesRecordingKinds) {
  const std::string one_half = "F2 F7 F1 \"5\" ENTER ESC F1 WAIT 6 ESC \"q\" \"y\"\n";
  ASSERT_EQ(run(one_half), 0) << stderr_;
  ASSERT_EQ(run(one_half), 0) << stderr_;
  DataFile f = read_data_file(default_file());
  EXPECT_EQ(f.max, 11 + 2 * 6);
  for (int16_t count : channel(f, 6, 1, 1, 512)) ASSERT_GT(count, 300);

  // Dual excitation chosen in the setup; the recording goes elsewhere.
  ASSERT_EQ(run("F3 F1 F1 ESC F2 SNAP excitation F1 WAIT 45 SNAP ended ESC \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("excitation", 3, 23, 21), "File: C:\\default1.tyv");
  EXPECT_EQ(read_data_file(default_file()).max, 11 + 2 * 6);
  const DataFile other = read_data_file(c_drive() / "DEFAULT1.TYV");
  EXPECT_EQ(other.max, 11 + 10);
  EXPECT_NE(other.bytes.find("NC=10"), std::string::npos);
}

// A default file recorded at another interval than the first Record of a
// run sets (2 ms here, against 20 ms) is left as it is, its time base
// included; the new recording goes to the first free defaultN.tyv.
TEST_F(RecordingRun, DefaultFileOfAnotherIntervalIsLeftWithItsTimeBase) {
  ASSERT_EQ(run("F2 F7 F2 F1 F1 \"0.5\" ENTER ESC F1 WAIT 1 ESC \"q\" \"y\"\n"), 0) << stderr_;
  DataFile f = read_data_file(default_file());
  ASSERT_EQ(f.max, 11 + 6);
  ASSERT_NE(f.bytes.find("\r\nDT=0.0020\r\n"), std::string::npos);

  ASSERT_EQ(run("F2 SNAP opened F1 WAIT 6 ESC \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("opened", 3, 23, 21), "File: C:\\default1.tyv");
  f = read_data_file(default_file());
  EXPECT_EQ(f.max, 11 + 6);
  EXPECT_NE(f.bytes.find("\r\nDT=0.0020\r\n"), std::string::npos);
  const DataFile other = read_data_file(c_drive() / "DEFAULT1.TYV");
  EXPECT_EQ(other.max, 11 + 6);
  EXPECT_NE(other.bytes.find("\r\nDT=0.0200\r\n"), std::string::npos);
}

// Wait for trigger and repeat: each recording of one half starts at the
// bench's trigger pulse, 1 s before a calcium transient, so the transient
// comes about 50 records into each half.
TEST_F(RecordingRun, TriggerAndRepeatStartEachRecordingAtThePulse) {
  const int status = run(
      "F2 F7 F1 \"5\" DOWN \"Y\" DOWN \"Y\" ENTER ESC F1 WAIT 0.2 SNAP waiting WAIT 30 SNAP again\n"
      "ESC WAIT 0.5 SNAP cancelled ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("waiting", 2, 1, 11), "*TRIG WAIT*");
  EXPECT_EQ(cells("again", 2, 1, 11), "*TRIG WAIT*");  // the third recording waits
  EXPECT_EQ(cells("cancelled", 2, 1, 11), "*  IDLE   *");
  const DataFile f = read_data_file(default_file());
  ASSERT_GE(f.max, 11 + 2 * 6);
  for (int half = 0; half < 2; ++half) {
    const std::vector<int16_t> a = channel(f, 6, 1, 256 * half + 1, 256 * half + 256);
    const std::vector<int16_t> b = channel(f, 6, 2, 256 * half + 1, 256 * half + 256);
    auto ratio = [&](int k) { return static_cast<double>(a[static_cast<std::size_t>(k)]) / b[static_cast<std::size_t>(k)]; };
    int rise = -1;
    for (int k = 5; k < 256 && rise < 0; ++k)
      if (ratio(k) > 1.5 * ratio(0)) rise = k;
    EXPECT_NEAR(rise, 50, 6) << "half " << half + 1;
  }
}

// Dual excitation: F5 (Set zero) does nothing while idle; Wipe, Rec. Setup,
// New File and ESC are refused while recording.
TEST_F(RecordingRun, ExcitationScreenRefusesWhileRecording) {
  excitation_installation(c_drive(), false);
  const int status = run(
      "F2 F7 F1 \"10\" ENTER ESC F5 SNAP idle F1 WAIT 1 F6 WAIT 0.3 SNAP wipe F2 WAIT 0.3 SNAP new ESC WAIT 0.3 SNAP exit\n"
      "F1 WAIT 0.5 ESC SNAP main \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("idle", 2, 1, 11), std::string(11, ' '));
  EXPECT_EQ(cells("idle", 50, 21, 8), "   41.0s");  // 10 s is one half of the ZR wheel's 40.96 s
  for (const char* snap : {"wipe", "new", "exit"})
    EXPECT_EQ(cells(snap, 3, 23, 54), padded(" Not allowed while recording! ", 54)) << snap;
  EXPECT_EQ(cells("main", 65, 1, 7), "Options");
  EXPECT_EQ(read_data_file(default_file()).max, 11 + 10);
}

// A ZR wheel that never comes up to speed: the filter-wheel screen is not
// shown, the program is back in the main menu and nothing was recorded.
TEST_F(RecordingRun, WheelThatNeverComesUpToSpeedLeavesTheScreen) {
  excitation_installation(c_drive(), false);
  std::ofstream(dir_ / "bench.txt") << "ZR_SPIN_UP_S=1000\n";
  const int status = run("F2 SNAP not_in_sync ESC SNAP main \"q\" \"y\"\n",
                         "--bench '" + (dir_ / "bench.txt").string() + "'");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("not_in_sync", 3, 3, 30), " Filter wheel not in sync.    ");
  EXPECT_EQ(cells("main", 65, 1, 7), "Options");
  EXPECT_EQ(read_data_file(default_file()).max, 11);
}

struct Configuration {
  const char* name;
  int ifc;
  bool ex, dwl;
  int nc;
  const char* dt;            // as the header stores it
  std::vector<int> light;    // channels that carry the detectors' light
};

class EveryConfiguration : public RecordingRun, public ::testing::WithParamInterface<Configuration> {};

// Every counter configuration records light in whole halves, in the record
// layout of its dye mode and at its interval (the PC timer's for the KX-31
// integrator; a DWL interval for the DWL wheel, whatever DT was before).
TEST_P(EveryConfiguration, RecordsLightInWholeHalves) {
  const Configuration& c = GetParam();
  installation(c_drive(), c.ifc, c.ex, c.dwl);
  ASSERT_EQ(run("F2 F1 WAIT 45 F1 WAIT 1 ESC \"q\" \"y\"\n"), 0) << stderr_;
  const DataFile f = read_data_file(default_file());
  ASSERT_GT(f.max, 11);
  EXPECT_EQ((f.max - 11) % c.nc, 0);
  EXPECT_NE(f.bytes.find("NC=" + std::to_string(c.nc) + "\r\n"), std::string::npos);
  EXPECT_NE(f.bytes.find(std::string("DT=") + c.dt + "\r\n"), std::string::npos);
  for (int ch : c.light) EXPECT_GT(channel(f, c.nc, ch, 100, 100)[0], 50) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EveryConfiguration,
    ::testing::Values(Configuration{"Code1PhotonKx31", 3, false, false, 6, "0.0200", {1, 2}},
                      Configuration{"Code3IntegratorKx31", 4, false, false, 6, "0.0138", {1, 2}},
                      Configuration{"Code5PhotonKx33", 1, false, false, 6, "0.0200", {1, 2}},
                      Configuration{"Code7IntegratorKx33", 2, false, false, 6, "0.0200", {1, 2}},
                      Configuration{"Code2PhotonKx31Zr", 3, true, false, 10, "0.1600", {1, 2, 4, 5}},
                      Configuration{"Code4IntegratorKx31Zr", 4, true, false, 10, "0.1600", {1, 2, 4, 5}},
                      Configuration{"Code6PhotonKx33Zr", 1, true, false, 10, "0.1600", {1, 2, 4, 5}},
                      Configuration{"Code8IntegratorKx33Zr", 2, true, false, 10, "0.1600", {1, 2, 4, 5}},
                      Configuration{"Code9PhotonDwl", 1, true, true, 10, "0.0256", {1, 2, 4, 5}},
                      Configuration{"Code10IntegratorDwl", 2, true, true, 10, "0.0256", {1, 2, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
