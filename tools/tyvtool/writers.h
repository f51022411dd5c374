#pragma once
// The writers that need large libraries (HDF5 for .h5 and .nwb,
// libxlsxwriter, cairo for plots) live in a module of their own,
// tyvtool-writers.so, loaded when a command first needs one of them: the
// other commands start without those libraries and the fifty more they
// pull in.
#include <cstddef>
#include <string>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/hdf5_writer.h"
#include "tools/tyvtool/nwb_writer.h"
#include "tools/tyvtool/plot_canvas.h"
#include "tools/tyvtool/xlsx_writer.h"

namespace tyvtool {

struct Writers {
  // The module is built with the program from the same code; one of
  // another version or layout is refused (the types passed would differ).
  const char* version;
  std::size_t layout;
  decltype(&write_hdf5) hdf5;
  decltype(&write_nwb) nwb;
  decltype(&nwb_session_start_problem) session_start_problem;
  decltype(&nwb_species_problem) species_problem;
  decltype(&write_xlsx) xlsx;
  decltype(&Canvas::make) make_canvas;
  decltype(&release_font_caches) free_font_caches;
};

// The sizes of what crosses between the program and the module.
inline constexpr std::size_t kWritersLayout = sizeof(Writers) ^ (sizeof(Recording) << 10) ^ (sizeof(Photometry) << 22) ^
                                              (sizeof(ExportOptions) << 34) ^ (sizeof(Progress) << 46) ^
                                              (sizeof(Output) << 52) ^ (sizeof(Dff) << 58);

inline constexpr const char* kWritersModule = "tyvtool-writers.so";

// The writers, the module loaded at the first call: from beside the
// program (a build folder), else from its folder among the installed
// libraries. Null with why set (the module, where it was looked for and
// the loader's reason) when it cannot be loaded.
const Writers* writers(std::string& why);

}  // namespace tyvtool

// The module's entry point. A program linked with the writers (a test, a
// benchmark) finds it in itself and loads nothing.
extern "C" const tyvtool::Writers* tyvtool_writers();
