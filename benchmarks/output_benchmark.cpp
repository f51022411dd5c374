// Plotting one playback page on paper: 6 traces of 1024 points (sent in
// pieces of 128 as POLYLINE sends them), their zero lines, names and
// calibration bars, a time bar and a title, through the program's graphics
// binding to the installation's plotter (HP-GL) and printer (PDF) on the
// PC's DOS, from the open of the workstation to the file put in place.
// The goal is under 50 ms per page on each.
//
// TYRVEN_BENCHMARK_KEEP=1 keeps the drive folder (its path is printed), to look
// at the files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "benchmarks/benchmark_pc.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/pdf_printer.h"
#include "platform/gem/vdi.h"
#include "platform/gem/workstation.h"
#include "platform/launcher/output_devices.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

struct Rig : BenchmarkPc {
  Rig() {
    gem::OutputDrive drive = launcher::output_drive(dos, {}, [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    });
    vdi.assign(PLOTTER_DEVICE, gem::hpgl_plotter_driver(drive));
    vdi.assign(PRINTER_DEVICE, gem::pdf_printer_driver(drive));
    bind();
    for (int ch = 0; ch < 6; ++ch) {
      std::vector<int16_t> words;
      for (int k = 0; k < 1024; ++k) {
        words.push_back(static_cast<int16_t>(2000 + k * 24));
        words.push_back(static_cast<int16_t>(1500 + ch * 5000 + 2000 + std::lround(1800 * std::sin(k * 0.02 + ch))));
      }
      traces.push_back(std::move(words));
    }
  }
  void plot_page(int16_t device) {
    int16_t h = OPEN_WORKSTATION(device);
    vst_load_fonts(h, 0);
    vst_font(h, device == PRINTER_DEVICE ? 2 : 1);
    int16_t cw = 0, ch = 0, a = 0, b = 0;
    if (device == PRINTER_DEVICE) {
      vst_point(h, 14, a, b, cw, ch);
    } else {
      SET_TEXT_HEIGHT(h, 530);
    }
    TextAttributes t = QUERY_TEXT_ATTRIBUTES(h);
    cw = t.cell_width;
    ch = t.cell_height;
    const int16_t l0 = static_cast<int16_t>(7 * cw);
    for (int c = 0; c < 6; ++c) {
      auto base = static_cast<int16_t>(1500 + c * 5000);
      std::vector<int16_t> box{l0, base, static_cast<int16_t>(l0 + 24567), base, static_cast<int16_t>(l0 + 24567),
                               static_cast<int16_t>(base + 4500), l0, static_cast<int16_t>(base + 4500), l0, base};
      POLYLINE(h, box, 5);
      vsl_color(h, static_cast<int16_t>(c + 2));
      POLYLINE(h, traces[static_cast<size_t>(c)], 1024);
      vsl_type(h, 3);
      vswr_mode(h, 2);
      std::vector<int16_t> zero{l0, static_cast<int16_t>(base + 2000), static_cast<int16_t>(l0 + 24567),
                                static_cast<int16_t>(base + 2000)};
      POLYLINE(h, zero, 2);
      vsl_type(h, 1);
      vswr_mode(h, 1);
      vsl_color(h, 1);
      v_gtext(h, 0, base, "Chan " + std::to_string(c + 1) + "  ");
      auto bx = static_cast<int16_t>(l0 - 5 * cw), by = static_cast<int16_t>(base + 2 * ch);
      std::vector<int16_t> bar{static_cast<int16_t>(bx + cw / 2), by, static_cast<int16_t>(bx - cw / 2), by, bx, by, bx,
                               static_cast<int16_t>(by + 1000)};
      POLYLINE(h, bar, 2);
      std::span<int16_t> upright(bar.data() + 4, 4);
      POLYLINE(h, upright, 2);
      v_gtext(h, static_cast<int16_t>(bx + cw), static_cast<int16_t>(by + 1000), "20.nA");
    }
    std::vector<int16_t> time_bar{l0, static_cast<int16_t>(1500 - 2 * ch), static_cast<int16_t>(l0 + 2400),
                                  static_cast<int16_t>(1500 - 2 * ch)};
    POLYLINE(h, time_bar, 2);
    v_gtext(h, static_cast<int16_t>(l0 + 2400 + cw), static_cast<int16_t>(1500 - 3 * ch), "1.s");
    v_gtext(h, l0, static_cast<int16_t>(32767 - 3 * ch), "BENCH.TYV    0.00- 10.24s");
    v_updwk(h);
    v_clrwk(h);
    vst_unload_fonts(h, 0);
    CLOSE_WORKSTATION(h);
  }

  std::vector<std::vector<int16_t>> traces;
};

// Each page becomes the next numbered file; the files of earlier rounds go
// (untimed) so that every round finds the folder as a user's would be.
void clear_folder(benchmark::State& state, const fs::path& folder) {
  state.PauseTiming();
  std::error_code ec;
  fs::remove_all(folder, ec);
  state.ResumeTiming();
}

void BM_PlotPageToHpgl(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    clear_folder(state, rig.root / "PLOTS");
    rig.plot_page(PLOTTER_DEVICE);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(rig.root / "PLOTS" / "PLOT0001.PLT"));
}
BENCHMARK(BM_PlotPageToHpgl)->Unit(benchmark::kMillisecond);

void BM_PlotPageToPdf(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    clear_folder(state, rig.root / "PRINTS");
    rig.plot_page(PRINTER_DEVICE);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(rig.root / "PRINTS" / "PRN0001.PDF"));
}
BENCHMARK(BM_PlotPageToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
