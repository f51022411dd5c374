#pragma once
// The NWB export: one recording as a Neurodata Without Borders 2.7.0 file
// with the fibre photometry extension, written through the HDF5 library.
// Kept behind this one call so that only the commands that write NWB need
// the library loaded.
#include <string>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

// Writes the records of range to target (aside, then renamed); false with
// error set, and nothing left behind, on any failure.
// Rows of bin records each, their values and flags as ph gives them (the
// CSV's).
bool write_nwb(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const std::string& target,
               const ExportOptions& options, Progress& progress, std::string& error);

// Checks of the NWB options before any file is read: an empty text when
// the option is usable, else what is wrong with it.
std::string nwb_session_start_problem(const std::string& text);
std::string nwb_species_problem(const std::string& text);

}  // namespace tyvtool
