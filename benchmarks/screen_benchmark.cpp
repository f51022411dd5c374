// Text on the screen device, as the program's text grid draws it.
//
// FullTextRedraw: the whole 80 x 25 grid printed row by row (PRINT_TEXT of
//   80 characters, each row other text), as a menu or form screen is
//   redrawn; the goal is under 0.5 ms. Its peer in the same run,
//   CopyScreenPixels: the floor, the screen's pixels copied once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/benchmark_pc.h"
#include "graphics/workstations.h"
#include "platform/gem/screen_device.h"
#include "ui/text_grid.h"

namespace {

struct Rig : BenchmarkPc {
  Rig() {
    vdi.assign(SCREEN_DEVICE, screen.driver());
    bind();
    OPEN_WORKSTATION(SCREEN_DEVICE);
    for (int r = 0; r < 25; ++r) {
      std::string row;
      for (int c = 0; c < 80; ++c) row += static_cast<char>(' ' + (r * 7 + c * 3) % 95);
      rows.push_back(row);
    }
  }
  gem::ScreenDevice screen;
  std::vector<std::string> rows;
};

Rig& rig() {
  static Rig r;
  return r;
}

void FullTextRedraw(benchmark::State& state) {
  Rig& r = rig();
  int shift = 0;
  for (auto _ : state) {
    // Each pass shows other text in every row, as the next screen would.
    shift = (shift + 1) % 25;
    for (int16_t row = 1; row <= 25; ++row) {
      GOTO_CELL(1, row);
      PRINT_TEXT(r.rows[static_cast<size_t>((row + shift) % 25)]);
    }
    benchmark::DoNotOptimize(r.screen.pixels().data());
  }
  state.counters["cells"] = 80 * 25;
}
BENCHMARK(FullTextRedraw)->Unit(benchmark::kMillisecond);

void CopyScreenPixels(benchmark::State& state) {
  Rig& r = rig();
  std::vector<uint32_t> copy(r.screen.pixels().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), r.screen.pixels().data(), copy.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["pixels"] = static_cast<double>(copy.size());
}
BENCHMARK(CopyScreenPixels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
