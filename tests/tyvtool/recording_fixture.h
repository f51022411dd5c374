#pragma once
// Recordings for the tool's tests, written through the program's data file
// library on a DOS drive: a dual emission counter recording of the bench's
// simulated cell (photon shot noise from the bench's generator), or a dual
// excitation one, with the cell's truth beside it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/ratio_concentration.h"
#include "datafiles/data_file.h"
#include "datafiles/experiment_log.h"
#include "base/file_primitives.h"
#include "platform/bench/analogue_inputs.h"
#include "platform/bench/bench_parameters.h"
#include "platform/bench/cell.h"
#include "platform/bench/random.h"
#include "settings/settings.h"
#include "tests/support/dos_drive.h"

// What to record of the bench's simulated cell: the bench it sits on, the
// recording's length, interval, pre-scale and kind, the dye table's
// conversion, and the log.
struct SimulatedRecording {
  bench::BenchParameters bench;
  double duration_s = 60.0;
  float dt_s = 0.05f;
  int shift = 0;         // the counter's pre-scale: counts >> shift
  bool dual_excitation = false;
  // Dual excitation timed as the program's wheel records are: each filter
  // counted over its own quarter of the record, the analogue inputs read
  // half-way; else each light over the whole interval, read at its end.
  bool wheel_timing = false;
  bool equation = true;  // the file's dye table converts to uM
  bool zero_background = true;  // the zero levels are the backgrounds
  float cm_uM = 20.0f;          // the dye table's display range
  bool ph_dye = false;          // dual excitation: dye table 2 (the pH dye) in use too
  std::vector<std::string> log = {"Calibration run", "Stimulus every transient"};  // entries 1, 2, …
  std::vector<std::string> excitation_filters = {"A", "B", "C", "D"};  // the labels of FX1 … FX4
  std::vector<std::string> emission_filters = {"A", "B"};              // FE1, FE2
};

// Writes the recording to the DOS path through the data file library, on
// the services bound at the time.
inline void write_bench_recording(const std::string& dos_path, const SimulatedRecording& simulated) {
  const bench::Cell cell(simulated.bench);
  bench::Random noise1(simulated.bench.seed, 101), noise2(simulated.bench.seed, 102), analogue(simulated.bench.seed, 103);
  bench::Random noise3(simulated.bench.seed, 104), noise4(simulated.bench.seed, 105);
  const bench::DyeParameters& dye = simulated.bench.dyes[simulated.dual_excitation ? 0 : 2];
  SettingsRecord& s = SETTINGS;
  s.NC = simulated.dual_excitation ? 10 : 6;
  s.EX = simulated.dual_excitation;
  s.DT = simulated.dt_s;
  s.RT = static_cast<float>(simulated.duration_s);
  s.YS(1) = static_cast<float>(1 << simulated.shift);
  const int t = simulated.dual_excitation ? 1 : 3;
  s.MN(t) = static_cast<float>(dye.r_min);
  s.MX(t) = static_cast<float>(dye.r_max);
  s.K(t) = static_cast<float>(dye.k_eff_uM);
  s.CM(t) = simulated.cm_uM;
  s.EQ(t) = simulated.equation;
  s.DI(t) = "Ca";
  for (int f = 1; f <= 4; ++f) s.FX(f).assign(simulated.excitation_filters[static_cast<size_t>(f - 1)]);
  for (int p = 1; p <= 2; ++p) s.FE(p).assign(simulated.emission_filters[static_cast<size_t>(p - 1)]);
  if (simulated.dual_excitation) s.DY(2) = simulated.ph_dye;
  if (simulated.ph_dye) {
    const bench::DyeParameters& ph = simulated.bench.dyes[1];
    s.MN(2) = static_cast<float>(ph.r_min);
    s.MX(2) = static_cast<float>(ph.r_max);
    s.K(2) = static_cast<float>(ph.k_eff_uM);
    s.EQ(2) = s.LG(2) = true;
    s.DI(2) = "H";
    s.NU(2) = static_cast<int16_t>(ph.numerator + 1);
    s.DE(2) = static_cast<int16_t>(ph.denominator + 1);
  }
  const int nc = s.NC;
  const double dt = simulated.dt_s;
  // A wheel's record counts each filter over its own quarter of the turn
  // (but the last tick or two) and reads the analogue inputs with the
  // second filter, half a turn in.
  const bool quarters = simulated.dual_excitation && simulated.wheel_timing;
  const double counted = quarters ? dt / 4 - 0.0015 : dt;
  // Backgrounds as the counts of one interval: the zero levels.
  const int e = simulated.dual_excitation ? 0 : static_cast<int>(bench::Excitation::E);
  const int num_x = simulated.dual_excitation ? dye.numerator : e;
  const int den_x = simulated.dual_excitation ? dye.denominator : e;
  const int num_d = simulated.dual_excitation ? 0 : dye.numerator;
  const int den_d = simulated.dual_excitation ? 0 : dye.denominator;
  const double bg_num =
      simulated.bench.background_per_s[static_cast<size_t>(num_x)][static_cast<size_t>(num_d)] * counted;
  const double bg_den =
      simulated.bench.background_per_s[static_cast<size_t>(den_x)][static_cast<size_t>(den_d)] * counted;
  for (int c = 1; c <= 10; ++c) s.ZERO(c) = 2048;
  s.ZERO(1) = simulated.zero_background ? static_cast<int16_t>(std::lround(bg_num / (1 << simulated.shift))) : 0;
  s.ZERO(2) = simulated.zero_background ? static_cast<int16_t>(std::lround(bg_den / (1 << simulated.shift))) : 0;
  s.ZERO(3) = 0;
  if (simulated.dual_excitation) {
    s.ZERO(4) = s.ZERO(5) = s.ZERO(6) = 0;
    if (simulated.ph_dye && simulated.zero_background) {
      const bench::DyeParameters& ph = simulated.bench.dyes[1];
      for (const auto& [channel, filter] : {std::pair{4, ph.numerator}, std::pair{5, ph.denominator}})
        s.ZERO(channel) = static_cast<int16_t>(std::lround(
            simulated.bench.background_per_s[static_cast<size_t>(filter)][0] * counted / (1 << simulated.shift)));
    }
  }
  int16_t status = 0;
  NEW_DATA_FILE(dos_path, status);
  EXPECT_EQ(status, 0);
  for (size_t e = 0; e < simulated.log.size(); ++e) LOG(static_cast<int16_t>(e + 1)).assign(simulated.log[e]);

  const int64_t records = static_cast<int64_t>(std::floor(simulated.duration_s / dt + 1e-3));
  const int64_t groups = (records + 255) / 256;
  std::vector<int16_t> group(static_cast<size_t>(256 * nc), 0);
  int16_t block = FIRST_DATA_BLOCK;
  for (int64_t g = 0; g < groups; ++g) {
    std::fill(group.begin(), group.end(), 0);
    for (int64_t i = 0; i < 256 && g * 256 + i < records; ++i) {
      const double t0 = static_cast<double>(g * 256 + i) * dt;
      // Each light's rates over the part of the record that counts it.
      constexpr int kSteps = 32;
      const auto rates_from = [&](double from) {
        bench::Cell::Rates r{};
        for (int k = 0; k < kSteps; ++k) {
          const bench::Cell::Rates at = cell.rates(from + (k + 0.5) * counted / kSteps);
          for (size_t x = 0; x < r.size(); ++x)
            for (size_t dd = 0; dd < r[x].size(); ++dd) r[x][dd] += at[x][dd] / kSteps;
        }
        return r;
      };
      const auto rate = [&](int excitation, int detector) {
        const double from = quarters ? t0 + excitation * dt / 4 : t0;
        return rates_from(from)[static_cast<size_t>(excitation)][static_cast<size_t>(detector)];
      };
      const double tm = t0 + (quarters ? dt / 2 : dt);
      const auto n = static_cast<uint32_t>(noise1.poisson(rate(num_x, num_d) * counted)) >> simulated.shift;
      const auto d = static_cast<uint32_t>(noise2.poisson(rate(den_x, den_d) * counted)) >> simulated.shift;
      int16_t* rec = group.data() + i * nc;
      if (simulated.dual_excitation) {
        // Filters A … D: the dye's numerator and denominator filters.
        int16_t filters[4] = {0, 0, 0, 0};
        filters[dye.numerator] = static_cast<int16_t>(n);
        filters[dye.denominator] = static_cast<int16_t>(d);
        if (simulated.ph_dye) {
          const bench::DyeParameters& ph = simulated.bench.dyes[1];
          filters[ph.numerator] = static_cast<int16_t>(
              static_cast<uint32_t>(noise3.poisson(rate(ph.numerator, 0) * counted)) >> simulated.shift);
          filters[ph.denominator] = static_cast<int16_t>(
              static_cast<uint32_t>(noise4.poisson(rate(ph.denominator, 0) * counted)) >> simulated.shift);
        }
        s.NU(1) = static_cast<int16_t>(dye.numerator + 1);
        s.DE(1) = static_cast<int16_t>(dye.denominator + 1);
        LIVE_RATIO_SAMPLE(std::span<int16_t>(rec, static_cast<size_t>(nc)), filters, 1, 0.0f);
        if (simulated.ph_dye) LIVE_RATIO_SAMPLE(std::span<int16_t>(rec, static_cast<size_t>(nc)), filters, 2, 0.0f);
      } else {
        const int16_t pm[2] = {static_cast<int16_t>(n), static_cast<int16_t>(d)};
        LIVE_RATIO_SAMPLE(std::span<int16_t>(rec, static_cast<size_t>(nc)), pm, 3, 0.0f);
      }
      const int a2 = simulated.dual_excitation ? 7 : 4;
      const double v2 = cell.analogue_volts(2, tm) + 0.002 * analogue.normal();
      const double v3 = cell.analogue_volts(3, tm) + 0.002 * analogue.normal();
      rec[a2 - 1] = static_cast<int16_t>(bench::convert_bipolar(v2) + 2048);
      rec[a2] = static_cast<int16_t>(bench::convert_bipolar(v3) + 2048);
      // The marker as it stands when the record is complete.
      rec[(simulated.dual_excitation ? 9 : 6) - 1] = cell.analogue_volts(2, t0 + dt) > 1.0 ? 3072 : 2048;
    }
    WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, std::span<const int16_t>(group), block, static_cast<int16_t>(nc));
    EXPECT_EQ(status, 0);
    block = static_cast<int16_t>(block + nc);
  }
  SETTINGS.MAX = static_cast<int16_t>(block - 1);
  CLOSE_DATA_FILE(status);
  EXPECT_EQ(status, 0);
}

class RecordingFixture : public DosDrive {
 protected:
  // Writes C:\NAME.TYV and returns its host path.
  std::filesystem::path make_recording(const std::string& name, const SimulatedRecording& simulated) {
    write_bench_recording("C:\\" + name + ".TYV", simulated);
    // TYVTOOL_KEEP names a folder that keeps a copy (the README's examples).
    if (const char* keep = std::getenv("TYVTOOL_KEEP"))
      std::filesystem::copy_file(host(name + ".TYV"), std::filesystem::path(keep) / (name + ".TYV"),
                                 std::filesystem::copy_options::overwrite_existing);
    return host(name + ".TYV");
  }

  // Runs the tool; its standard output in out (and standard error in err).
  int tyvtool(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) {
    const std::filesystem::path out_file = root_ / "tool.out", err_file = root_ / "tool.err";
    const std::string command = std::string(TYVTOOL_BINARY) + " " + arguments + " >" + out_file.string() + " 2>" +
                                err_file.string();
    const int status = std::system(command.c_str());
    if (out) *out = host_files::read(out_file);
    if (err) *err = host_files::read(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the tool with standard error (and, unless stdout_to_terminal is
  // false, standard output) on a terminal; what the terminal showed in
  // terminal, standard output otherwise in out.
  int tyvtool_on_terminal(const std::string& arguments, std::string& terminal, bool stdout_to_terminal = false,
                          std::string* out = nullptr) {
    const std::filesystem::path out_file = root_ / "tool.out";
    const std::string command =
        std::string(TYVTOOL_BINARY) + " " + arguments + (stdout_to_terminal ? "" : " >" + out_file.string());
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    terminal.clear();
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child has closed the terminal
      terminal.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    waitpid(child, &status, 0);
    if (out && !stdout_to_terminal) *out = host_files::read(out_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};
