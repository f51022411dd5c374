#pragma once
// The Excel export: a workbook of the records (one header row of names with
// their units), the header's meaning and the log, written through
// libxlsxwriter row by row in its constant-memory mode. Kept behind this one
// call so that only the command that writes workbooks needs the library.
#include <string>

#include "tools/tyvtool/dff.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

// A sheet holds at most this many rows of records (Excel's rows less the
// header row); longer exports go on into "numbers 2", "numbers 3", ….
inline constexpr int64_t kXlsxRecordsPerSheet = 1048576 - 1;

// Writes the records of range to target (aside, then renamed); false with
// error set, and nothing left behind, on any failure.
// Rows of bin records each, their values and flags as ph gives them (the
// CSV's); with dff its columns after the flags.
bool write_xlsx(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const Dff* dff,
                const std::string& target, Progress& progress, std::string& error);

}  // namespace tyvtool
