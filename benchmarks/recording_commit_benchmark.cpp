// What it costs to make each half-buffer of a recording durable: the half's
// NC blocks written after MAX, committed (fsync through the DOS stand-in),
// then the header that counts them written and committed, as the
// recording screens write every half. Against the same writes without the
// two commits.
//
// Arguments: the channel count and the sampling interval in microseconds,
// for dual emission at 2 ms (6 blocks a half, a half every 0.512 s) and the
// ZR wheel at 160 ms (10 blocks, every 40.96 s). Counter share_of_half_pct:
// the time of one half's writes as a share of the time its 256 records
// take to come in, the room the foreground has for them; ms_per_half the
// same in milliseconds (wall time: a commit waits for the disc).
//
// The drive is a fresh folder under TMPDIR (or /tmp): to measure a disc,
// point TMPDIR at one (a tmpfs commits for free).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/file_primitives.h"
#include "benchmarks/benchmark_pc.h"
#include "datafiles/data_file.h"
#include "settings/settings.h"

namespace {

// Halves per file before it is made again, so that the file stays small
// next to the 32767 blocks a header can count.
constexpr int kHalvesPerFile = 400;

struct Rig : BenchmarkPc {
  Rig() { bind(); }
};

Rig& rig() {
  static Rig r;
  return r;
}

void new_file(int16_t nc, float dt) {
  SETTINGS.NC = nc;
  SETTINGS.DT = dt;
  int16_t status = 0;
  NEW_DATA_FILE("C:\\DURABLE.TYV", status);
  if (status != 0) std::abort();
  SETTINGS.BLOCK = SETTINGS.MIN;
}

// One half at BLOCK, as the recording screens write it.
void write_half(std::span<const int16_t> half, int16_t nc, bool commit) {
  int16_t status = 0;
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, half, SETTINGS.BLOCK, nc);
  if (commit) COMMIT_FILE(SETTINGS.FILE_HANDLE, status);
  SETTINGS.BLOCK = static_cast<int16_t>(SETTINGS.BLOCK + nc);
  SETTINGS.MAX = static_cast<int16_t>(SETTINGS.BLOCK - 1);
  WRITE_HEADER(status);
  if (commit) COMMIT_FILE(SETTINGS.FILE_HANDLE, status);
}

void halves(benchmark::State& state, bool commit) {
  rig();
  const auto nc = static_cast<int16_t>(state.range(0));
  const double dt = static_cast<double>(state.range(1)) * 1e-6;
  std::vector<int16_t> half(static_cast<std::size_t>(nc) * 256);
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = static_cast<int16_t>(i % 4096);
  new_file(nc, static_cast<float>(dt));
  int written = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (written == kHalvesPerFile) {
      state.PauseTiming();
      new_file(nc, static_cast<float>(dt));
      written = 0;
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    write_half(half, nc, commit);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++written;
  }
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  // Wall time: a commit waits for the disc, not the processor.
  const double per_half_s = seconds / static_cast<double>(state.iterations());
  state.counters["ms_per_half"] = per_half_s * 1e3;
  state.counters["share_of_half_pct"] = per_half_s / (256.0 * dt) * 100.0;
}

void Committed(benchmark::State& state) { halves(state, true); }
void Uncommitted(benchmark::State& state) { halves(state, false); }

}  // namespace

BENCHMARK(Committed)->ArgNames({"nc", "dt_us"})->Args({6, 2000})->Args({10, 160000})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Uncommitted)->ArgNames({"nc", "dt_us"})->Args({6, 2000})->Args({10, 160000})->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
