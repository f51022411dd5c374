#pragma once
// The HDF5 export: one dataset per column, the header as typed attributes.
// Built into the writers' module (writers.h) with the HDF5 library.
#include <string>

#include "tools/tyvtool/dff.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

// Writes the records of range to target (aside, then renamed); false with
// error set, and nothing left behind, on any failure. With dff its
// columns after the flags.
bool write_hdf5(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const Dff* dff,
                const std::string& target, Progress& progress, std::string& error);

}  // namespace tyvtool
