// tyvtool on large recordings of the simulated cell.
//
// ExportCsv: `export --format csv` of the largest file (MAX = 32765, the
// last whole group of 6 blocks below 32767: 16 MiB, 1.40 million records)
// to a file; counters in the same run: copy_s, a plain copy of the file
// (the floor), and numpy.savetxt of the same table, compact
// (numpy_savetxt_s, fmt='%.7g') and in its default format
// (numpy_savetxt_default_s) (Debian's python3 with numpy; -1 without it).
// ExportNwb: `export --format nwb` of that file, with `--format hdf5` of it
// timed in the same run (hdf5_s) and nwb_over_hdf5, the ratio of the two
// (at most 2 is the aim: an error beyond). ExportXlsx: `export --format
// xlsx` of that file in a child process; xlsx_peak_MiB its peak resident
// memory, beside xlsx_peak_small_MiB for a file an eighth as long (the
// constant-memory mode keeps them alike).
// Info: `info` of that file, in the process. InfoCommand: `tyvtool info`
// of a one-block file as a command, spawned and waited for, alternating
// with /bin/true and `python3 -c pass` started the same way: the medians
// of 41 runs each (info_ms, true_ms, python_ms) and libraries, the shared
// libraries tyvtool loads (as ldd lists them). Transients: `transients` on
// a 10-minute recording (dt 0.05 s, a transient every 20 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/ratio_concentration.h"
#include "datafiles/data_file.h"
#include "platform/bench/analogue_inputs.h"
#include "platform/bench/cell.h"
#include "platform/bench/random.h"
#include "settings/settings.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/writers.h"

namespace {

namespace fs = std::filesystem;

// The exports run in this process with the writers linked in: a call of
// the module's entry keeps the linker from dropping it as unused.
const tyvtool::Writers* const kWriters = tyvtool_writers();

// The run's files (some 300 MiB of recordings and exports), removed when
// the run ends unless TYRVEN_BENCHMARK_KEEP is set.
struct Folder {
  fs::path path;
  Folder() : path(fs::temp_directory_path() / ("tyvtool-benchmark-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Folder() {
    if (std::getenv("TYRVEN_BENCHMARK_KEEP")) {
      std::fprintf(stderr, "kept %s\n", path.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path folder() {
  static const Folder f;
  return f.path;
}

// A dual emission recording of the bench's cell, written as the program
// writes one.
fs::path recording(const std::string& name, int16_t max_block, double transient_every_s) {
  const fs::path file = folder() / name;
  if (fs::exists(file)) return file;
  bench::BenchParameters p;
  p.transient_every_s = transient_every_s;
  const bench::Cell cell(p);
  bench::Random noise1(1, 1), noise2(1, 2);
  SettingsRecord s;
  s.NC = 6;
  s.MIN = 12;
  s.DT = 0.05f;
  s.DI(3) = "Ca";
  s.MAX = max_block;
  s.EQ(3) = true;
  s.ZERO(1) = 125;
  s.ZERO(2) = 100;
  s.ZERO(3) = 0;
  std::ofstream out(file, std::ios::binary);
  out << header_from_settings(s).view() << std::string(5120, ' ');
  const int64_t records = (static_cast<int64_t>(max_block) - 11) * 256 / 6;
  std::string bytes;
  bytes.reserve(12 * 4096);
  for (int64_t i = 0; i < records; ++i) {
    const double t = (static_cast<double>(i) + 0.5) * 0.05;
    const bench::Cell::Rates r = cell.rates(t);
    const auto e = static_cast<size_t>(bench::Excitation::E);
    int16_t rec[6] = {0, 0, 0, 2048, 2048, 2048};
    const int16_t pm[2] = {static_cast<int16_t>(noise1.poisson(r[e][0] * 0.05)),
                           static_cast<int16_t>(noise2.poisson(r[e][1] * 0.05))};
    LIVE_RATIO_SAMPLE(rec, pm, 3, 0.0f);
    rec[3] = static_cast<int16_t>(bench::convert_bipolar(cell.analogue_volts(2, t)) + 2048);
    rec[4] = static_cast<int16_t>(bench::convert_bipolar(cell.analogue_volts(3, t)) + 2048);
    rec[5] = cell.analogue_volts(2, t) > 1 ? 3072 : 2048;
    for (int16_t v : rec) {
      bytes += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
      bytes += static_cast<char>(static_cast<uint16_t>(v) >> 8);
    }
    if (bytes.size() > (1u << 20)) {
      out << bytes;
      bytes.clear();
    }
  }
  out << bytes;
  return file;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ExportCsv(benchmark::State& state) {
  const fs::path file = recording("BIG.TYV", 32765, 20.0);
  const fs::path csv = folder() / "big.csv";
  tyvtool::ExportOptions o;
  o.files = {file.string()};
  o.output = csv.string();
  for (auto _ : state) {
    if (tyvtool::run_export(o) != 0) state.SkipWithError("export failed");
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
  state.counters["csv_MiB"] = static_cast<double>(fs::file_size(csv)) / (1 << 20);
  auto t0 = std::chrono::steady_clock::now();
  fs::copy_file(file, folder() / "copy.tyv", fs::copy_options::overwrite_existing);
  state.counters["copy_s"] = seconds_since(t0);
  // numpy.savetxt of the very table the export wrote (read outside the
  // timing), formatted as compactly as numpy can ("%.7g").
  const std::string script = "import numpy, pandas, time, sys\n"
                             "t = pandas.read_csv(sys.argv[1], comment='#').to_numpy()\n"
                             "t0 = time.perf_counter()\n"
                             "numpy.savetxt(sys.argv[2], t, delimiter=',', fmt='%.7g')\n"
                             "t1 = time.perf_counter()\n"
                             "numpy.savetxt(sys.argv[2], t, delimiter=',')\n"
                             "print(t1 - t0, time.perf_counter() - t1)\n";
  std::ofstream(folder() / "savetxt.py") << script;
  double numpy_s = -1, numpy_default_s = -1;
  const std::string command = "/usr/bin/python3 " + (folder() / "savetxt.py").string() + " " + csv.string() + " " +
                              (folder() / "numpy.csv").string() + " 2>/dev/null";
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf %lf", &numpy_s, &numpy_default_s) != 2) numpy_s = numpy_default_s = -1;
    ::pclose(p);
  }
  state.counters["numpy_savetxt_s"] = numpy_s;               // fmt='%.7g'
  state.counters["numpy_savetxt_default_s"] = numpy_default_s;  // its default '%.18e'
}
BENCHMARK(ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

double best_of(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void ExportNwb(benchmark::State& state) {
  const fs::path file = recording("BIG.TYV", 32765, 20.0);
  tyvtool::ExportOptions nwb;
  nwb.files = {file.string()};
  nwb.output = (folder() / "big.nwb").string();
  nwb.experimenter = {"Doe, Jane"};
  tyvtool::ExportOptions hdf5 = nwb;
  hdf5.output = (folder() / "big.h5").string();
  if (kWriters == nullptr) state.SkipWithError("no writers");
  for (auto _ : state) {
    if (tyvtool::run_export(nwb) != 0) state.SkipWithError("export failed");
  }
  const double nwb_s = best_of(3, [&] { tyvtool::run_export(nwb); });
  const double hdf5_s = best_of(3, [&] { tyvtool::run_export(hdf5); });
  state.counters["nwb_s"] = nwb_s;
  state.counters["hdf5_s"] = hdf5_s;
  state.counters["nwb_over_hdf5"] = nwb_s / hdf5_s;
  state.counters["nwb_MiB"] = static_cast<double>(fs::file_size(nwb.output)) / (1 << 20);
  if (nwb_s > 2 * hdf5_s) state.SkipWithError("NWB export slower than twice the HDF5 export");
}
BENCHMARK(ExportNwb)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peak resident memory of an xlsx export, MiB, in a child of its own.
double xlsx_peak_MiB(const fs::path& file, const fs::path& out, double& seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    tyvtool::ExportOptions o;
    o.files = {file.string()};
    o.output = out.string();
    ::_exit(tyvtool::run_export(o));
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  seconds = seconds_since(t0);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // kB
}

void ExportXlsx(benchmark::State& state) {
  const fs::path big = recording("BIG.TYV", 32765, 20.0);
  const fs::path small = recording("EIGHTH.TYV", static_cast<int16_t>(11 + 6 * ((32765 - 11) / 6 / 8)), 20.0);
  double seconds = 0, small_seconds = 0, peak = 0, small_peak = 0;
  for (auto _ : state) {
    peak = xlsx_peak_MiB(big, folder() / "big.xlsx", seconds);
    if (peak < 0) state.SkipWithError("export failed");
  }
  small_peak = xlsx_peak_MiB(small, folder() / "small.xlsx", small_seconds);
  state.counters["xlsx_s"] = seconds;
  state.counters["xlsx_peak_MiB"] = peak;
  state.counters["xlsx_peak_small_MiB"] = small_peak;
  state.counters["xlsx_MiB"] = static_cast<double>(fs::file_size(folder() / "big.xlsx")) / (1 << 20);
}
BENCHMARK(ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

void Info(benchmark::State& state) {
  const fs::path file = recording("BIG.TYV", 32765, 20.0);
  tyvtool::InfoOptions o;
  o.files = {file.string()};
  o.output = "/dev/null";
  for (auto _ : state) tyvtool::run_info(o);
}
BENCHMARK(Info)->Unit(benchmark::kMillisecond);

// The wall time of one run of argv, its output to /dev/null; -1 when it
// does not start or does not exit 0.
double spawned_ms(const std::vector<std::string>& argv, char** env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  const double ms = seconds_since(t0) * 1000;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The shared libraries the dynamic loader maps for a program (what ldd
// lists, the vDSO aside).
int libraries_of(const std::string& program) {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 " + program + " 2>/dev/null";
  int n = 0;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p))
      if (std::strstr(line, "linux-vdso") == nullptr) ++n;
    ::pclose(p);
  }
  return n;
}

void InfoCommand(benchmark::State& state) {
  const fs::path file = recording("SMALL.TYV", 17, 20.0);
  const std::vector<std::string> info = {TYVTOOL_BINARY, "info", file.string()};
  const std::vector<std::string> peer = {"/bin/true"};
  const std::vector<std::string> python = {"/usr/bin/python3", "-c", "pass"};
  std::vector<double> info_ms, true_ms, python_ms;
  for (auto _ : state) {
    for (int i = 0; i < 41; ++i) {
      info_ms.push_back(spawned_ms(info, environ));
      true_ms.push_back(spawned_ms(peer, environ));
      python_ms.push_back(spawned_ms(python, environ));
    }
  }
  if (std::find(info_ms.begin(), info_ms.end(), -1.0) != info_ms.end()) state.SkipWithError("info failed");
  state.counters["info_ms"] = median(info_ms);
  state.counters["true_ms"] = median(true_ms);
  state.counters["python_ms"] = median(python_ms);
  state.counters["libraries"] = libraries_of(TYVTOOL_BINARY);
}
BENCHMARK(InfoCommand)->Unit(benchmark::kMillisecond)->Iterations(1);

void Transients(benchmark::State& state) {
  // 10 minutes at 0.05 s: 12000 records, 72 blocks of groups of 6.
  const fs::path file = recording("TENMIN.TYV", static_cast<int16_t>(11 + 6 * 47), 20.0);
  tyvtool::TransientsOptions o;
  o.files = {file.string()};
  o.stimulus = "ch2";
  o.output = "/dev/null";
  for (auto _ : state) tyvtool::run_transients(o);
}
BENCHMARK(Transients)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
