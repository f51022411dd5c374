#pragma once
// The columns of an export and the stretch of records it covers, shared by
// the commands that read a recording's values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tyvtool/recording.h"

namespace tyvtool {

struct Column {
  std::string label;                 // time_s, then e.g. A1_counts, Ca_uM, C2_mV, Mark
  const Channel* channel = nullptr;  // none for the time
  std::string description;
};
std::vector<Column> export_columns(const Recording& r);

struct RecordRange {
  int64_t first = 0, last = -1;  // 0-based, inclusive
  long long every = 1;
  int64_t count() const { return last < first ? 0 : (last - first) / every + 1; }
};
// The records from from_s to to_s (both included), clipped to the file.
bool record_range(const Recording& r, std::optional<double> from_s, std::optional<double> to_s, long long every,
                  RecordRange& range);

// n records from first with the result channels recomputed as playback
// does.
[[nodiscard]] bool read_physical_chunk(Recording& r, int64_t first, int64_t n, std::vector<int16_t>& values, std::string& error);

}  // namespace tyvtool
