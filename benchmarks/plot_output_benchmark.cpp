// Plot Display of a full page, 6 channels of 1024 records, onto paper:
//   Hpgl     the plotter (device 11) into an HP-GL file, put in place at
//            the close, as "HPGL file" does
//   Pdf      the printer (device 21): one numbered PDF per job
// Each iteration is the whole job: open, fonts, the drawing, the page out,
// the output file's name, the close. Goal: under 50 ms each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/benchmark_pc.h"
#include "analysis/screens/output_destinations.h"
#include "analysis/trace_layout.h"
#include "base/program_state.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/pdf_printer.h"
#include "platform/gem/workstation.h"
#include "platform/launcher/output_devices.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

struct Rig : BenchmarkPc {
  Rig() {
    const gem::OutputDrive drive = launcher::output_drive(dos, {}, [](const std::string&) {});
    vdi.assign(PLOTTER_DEVICE, gem::hpgl_plotter_driver(drive));
    vdi.assign(PRINTER_DEVICE, gem::pdf_printer_driver(drive));
    bind();

    SETTINGS.NC = 6;
    SETTINGS.FIL = "C:\\CELL3.TYV";
    for (int16_t c = 1; c <= 6; ++c) {
      SETTINGS.CHAN_IN_USE(c) = true;
      SETTINGS.CHAN_NAME(c).assign("Ch." + std::to_string(c));
      SETTINGS.CHAN_UNIT(c) = "mV";
      SETTINGS.YS(c) = 0.01f;
    }
    // Six panels of 4096 units from the trace box's base, as the layout
    // of six channels gives them.
    for (int16_t c = 1; c <= 6; ++c) bases(c) = static_cast<int16_t>(8191 - 1311 + (c - 1) * 4096);
    page.resize(6 * 1024);
    for (int r = 0; r < 1024; ++r)
      for (int c = 0; c < 6; ++c)
        page[static_cast<std::size_t>(r * 6 + c)] =
            static_cast<int16_t>(2048 + 1500 * std::sin(r * 0.02 * (c + 1)) + (r * 37 + c * 11) % 97);
  }
  // One whole job on an open workstation.
  std::string job(int16_t handle, bool printer) {
    vst_load_fonts(handle, 0);
    vst_font(handle, printer ? 2 : 1);
    if (printer) {
      int16_t a = 0, b = 0, c = 0, d = 0;
      vst_point(handle, 14, a, b, c, d);
    } else {
      SET_TEXT_HEIGHT(handle, 530);
    }
    const TextAttributes text = QUERY_TEXT_ATTRIBUTES(handle);
    DRAW_PLOT(handle, page, 1024, V, 1, O, 0.0f, 51.2f, 0.05f, bases, text.cell_width, text.cell_height);
    v_updwk(handle);
    v_clrwk(handle);
    std::string where = output_file_name(handle);
    vst_unload_fonts(handle, 0);
    CLOSE_WORKSTATION(handle);
    return where;
  }

  std::vector<int16_t> page;
  ChannelScales V = ChannelScales::filled(1);
  ChannelScales O = ChannelScales::filled(0);
  ChannelBases bases;
};

void Hpgl(benchmark::State& state) {
  Rig rig;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const int16_t handle = OPEN_WORKSTATION_TO_FILE(PLOTTER_DEVICE, "C:\\PAGE.PLT");
    if (handle <= 0) {
      state.SkipWithError("the plotter did not open");
      return;
    }
    if (rig.job(handle, false).empty()) {
      state.SkipWithError("no HP-GL file written");
      return;
    }
  }
  bytes = fs::file_size(rig.root / "PAGE.PLT");
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Hpgl)->Unit(benchmark::kMillisecond);

void Pdf(benchmark::State& state) {
  Rig rig;
  double bytes = 0;
  for (auto _ : state) {
    const int16_t handle = OPEN_WORKSTATION(PRINTER_DEVICE);
    if (handle <= 0) {
      state.SkipWithError("the printer did not open");
      return;
    }
    const std::string where = rig.job(handle, true);
    if (where.empty()) {
      state.SkipWithError("no PDF written");
      return;
    }
    // Each job is the next numbered file: keep only the latest.
    state.PauseTiming();
    const fs::path file = rig.root / "PRINTS" / fs::path(where.substr(where.find_last_of('\\') + 1));
    std::error_code ec;
    bytes = static_cast<double>(fs::file_size(file, ec));
    fs::remove(file, ec);
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = bytes;
}
BENCHMARK(Pdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
