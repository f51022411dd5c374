// Playback of the largest data file (MAX = 32767, six channels: 16 MiB,
// in the page cache after the first pass).
//
// LoadPageWholeFile: LOAD_PAGE of blocks 12 … 32767 into one page (every
//   1365th record, 1024 of them) through the program's DOS. Its peer in
//   the same run, counter numpy_us: numpy's strided read of the same
//   records from a memmap opened once (np.array(a[::1365][:1024]), the
//   median of 7 × 1000 calls, Debian's python3; -1 without numpy);
//   vs_numpy is LOAD_PAGE's time over it.
// ReadEveryGroup: the same page by reading every group of the file in
//   turn through DOS (what LOAD_PAGE must equal).
// HostReadWholeFile: the whole file read on the host with read(2).
// MapTouchSameRecords: the floor: a memory map of the file on the host,
//   decoding the same 1024 records (the step LOAD_PAGE takes).
// DrawPage: DRAW_PAGE of a full page (6 channels x 1024 points) on the
//   screen device.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <memory>
#include <vector>

#include "benchmarks/benchmark_pc.h"
#include "analysis/page_loading.h"
#include "analysis/trace_display.h"
#include "analysis/trace_layout.h"
#include "datafiles/data_file.h"
#include "base/file_primitives.h"
#include "base/program_state.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int16_t kNC = 6;
constexpr int16_t kLastBlock = 32767;

struct Rig : BenchmarkPc {
  Rig() {
    vdi.assign(SCREEN_DEVICE, screen.driver());
    bind();
    OPEN_WORKSTATION(SCREEN_DEVICE);
    write_largest_file();
  }
  ~Rig() {
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
  }

  void write_largest_file() {
    SETTINGS.NC = kNC;
    int16_t status = 0;
    NEW_DATA_FILE("C:\\LARGEST.TYV", status);
    std::vector<int16_t> chunk(126 * 256);
    for (int32_t block = FIRST_DATA_BLOCK; block <= kLastBlock; block += 126) {
      const int16_t n = static_cast<int16_t>(std::min<int32_t>(126, kLastBlock - block + 1));
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int16_t>((block * 256 + i) % 4096);
      WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, chunk, static_cast<int16_t>(block), n);
    }
    SETTINGS.MAX = kLastBlock;
    CLOSE_DATA_FILE(status);
    OPEN_DATA_FILE("C:\\LARGEST.TYV", status);
    path = root / "LARGEST.TYV";
  }

  fs::path path;
  gem::ScreenDevice screen;
};

Rig& rig() {
  static Rig r;
  return r;
}

PageBuffer g_page{};

// The record step of LOAD_PAGE over the whole file, in values.
int16_t whole_file_step() {
  int16_t last = kLastBlock, step = 0, n = 0;
  // The rig's file holds every block to kLastBlock, so the step is the
  // one a whole read gives.
  (void)load_page_every_group(page_source(SETTINGS), FIRST_DATA_BLOCK, last, g_page, step, n, 1);
  return step;
}

// numpy's strided read of the records LOAD_PAGE takes, microseconds a call.
double numpy_strided_read_us(int16_t step) {
  const fs::path script = rig().root / "strided.py";
  std::ofstream(script) << "import numpy, sys, timeit\n"
                           "nc, step, first = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                           "m = numpy.memmap(sys.argv[1], dtype='<i2', mode='r', offset=512 * (first - 1))\n"
                           "a = m[:m.size // nc * nc].reshape(-1, nc)\n"
                           "f = lambda: numpy.array(a[::step // nc][:1024])\n"
                           "t = sorted(timeit.repeat(f, number=1000, repeat=7))\n"
                           "print(t[3] / 1000 * 1e6)\n";
  const std::string command = "/usr/bin/python3 " + script.string() + " " + rig().path.string() + " " +
                              std::to_string(kNC) + " " + std::to_string(step) + " " +
                              std::to_string(FIRST_DATA_BLOCK) + " 2>/dev/null";
  double us = -1;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &us) != 1) us = -1;
    ::pclose(p);
  }
  return us;
}

void LoadPageWholeFile(benchmark::State& state) {
  rig();
  int16_t step = 0, n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int16_t last = kLastBlock;
    if (LOAD_PAGE(page_source(SETTINGS), FIRST_DATA_BLOCK, last, g_page, step, n, 1) != 0) {
      state.SkipWithError("the file ends early");
      break;
    }
    benchmark::DoNotOptimize(g_page.data());
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(state.iterations());
  const double numpy_us = numpy_strided_read_us(step);
  state.counters["records"] = n;
  state.counters["step"] = step;
  state.counters["numpy_us"] = numpy_us;
  state.counters["vs_numpy"] = numpy_us > 0 ? us / numpy_us : -1;
}
BENCHMARK(LoadPageWholeFile)->Unit(benchmark::kMicrosecond);

void ReadEveryGroup(benchmark::State& state) {
  rig();
  int16_t step = 0, n = 0;
  for (auto _ : state) {
    int16_t last = kLastBlock;
    if (load_page_every_group(page_source(SETTINGS), FIRST_DATA_BLOCK, last, g_page, step, n, 1) != 0) {
      state.SkipWithError("the file ends early");
      break;
    }
    benchmark::DoNotOptimize(g_page.data());
  }
  state.counters["records"] = n;
}
BENCHMARK(ReadEveryGroup)->Unit(benchmark::kMillisecond);

void HostReadWholeFile(benchmark::State& state) {
  const int fd = ::open(rig().path.c_str(), O_RDONLY);
  std::vector<char> buffer(static_cast<std::size_t>(fs::file_size(rig().path)));
  for (auto _ : state) {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
  state.counters["MiB"] = static_cast<double>(buffer.size()) / (1024.0 * 1024.0);
}
BENCHMARK(HostReadWholeFile)->Unit(benchmark::kMillisecond);

void MapTouchSameRecords(benchmark::State& state) {
  const int fd = ::open(rig().path.c_str(), O_RDONLY);
  const std::size_t size = static_cast<std::size_t>(fs::file_size(rig().path));
  auto* map = static_cast<const uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
  const std::size_t start = 512u * (FIRST_DATA_BLOCK - 1);
  const std::size_t record_step = static_cast<std::size_t>(whole_file_step()) * 2u;
  for (auto _ : state) {
    for (std::size_t k = 0; k < PAGE_RECORDS; ++k) {
      const uint8_t* r = map + start + k * record_step;
      for (int c = 0; c < kNC; ++c)
        g_page[k * kNC + static_cast<std::size_t>(c)] = static_cast<int16_t>(r[2 * c] | (r[2 * c + 1] << 8));
    }
    benchmark::DoNotOptimize(g_page.data());
  }
  ::munmap(const_cast<uint8_t*>(map), size);
  ::close(fd);
}
BENCHMARK(MapTouchSameRecords)->Unit(benchmark::kMicrosecond);

void DrawPage(benchmark::State& state) {
  rig();
  TracePage page;
  LAYOUT_CHANNELS(SETTINGS, page.box, page.S, page.bases);
  for (std::size_t i = 0; i < g_page.size(); ++i)
    g_page[i] = static_cast<int16_t>(2048 + 1500 * std::sin(static_cast<double>(i) * 0.01));
  page.page = g_page;
  page.n = PAGE_RECORDS;
  page.end_time = 100.0f;
  page.step_time = 0.1f;
  ChannelIntegers V = ChannelIntegers::filled(1);
  ChannelIntegers O = ChannelIntegers::filled(0);
  int16_t previous = 0;
  int channels = 0;
  for (int c = 1; c <= 6; ++c) channels += SETTINGS.CHAN_IN_USE(c) ? 1 : 0;
  for (auto _ : state) DRAW_PAGE(SETTINGS, page, V, O, 512, previous);
  state.counters["channels"] = channels;
}
BENCHMARK(DrawPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
