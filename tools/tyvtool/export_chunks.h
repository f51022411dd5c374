#pragma once
// The rows of an export a chunk at a time, for the text export and the
// writers' module alike.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

inline constexpr int64_t kExportChunkRecords = 4096;

// The rows of a stretch, a chunk at a time: fn(row's first record, its
// values (NC per row), its flags) for every row taken.
template <typename Fn>
bool for_each_chunk(Recording& r, const Photometry& ph, const RecordRange& range, long long bin, Progress& progress,
                    std::string& error, Fn&& fn) {
  std::vector<float> values;
  std::vector<uint8_t> flags;
  // Whole bins per chunk, so that no bin spans two.
  const int64_t chunk = std::max<int64_t>(1, kExportChunkRecords / bin) * bin;
  for (int64_t at = range.first; at <= range.last;) {
    progress.at(at - range.first);
    const int64_t n = std::min<int64_t>(chunk, range.last - at + 1);
    if (!ph.read_rows(r, at, n / bin, static_cast<int>(bin), values, flags, error)) return false;
    if (!fn(at, values, flags)) return false;
    at += n;
  }
  return true;
}

}  // namespace tyvtool
