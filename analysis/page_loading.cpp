/*
 * Reads a range of data blocks into a page of whole records, thinned to fit, and smooths it in
 * place. Both loaders go through load, which first settles the range, the decimation and the
 * caller's last and step, then reads, and smooths only the records that arrived. They differ in
 * the wait message and in whether read_records may use spaced runs.
 */
#include "analysis/page_loading.h"

#include <algorithm>
#include <cstdint>

#include "base/file_primitives.h"
#include "datafiles/file_bytes.h"
#include "datafiles/sample_records.h"
#include "settings/settings.h"
#include "ui/text_grid.h"

namespace {

constexpr int32_t kLastBlock = 32767;

struct Plan {
  int32_t first = 0;
  int32_t blocks = 0;   // whole groups
  int32_t records = 0;  // in the range
  int32_t d = 1;        // decimation
  int32_t NC = 0;
};

int16_t load(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer, int16_t& step,
             int16_t& n, int16_t s, bool every_group) {
  n = 0;
  const int32_t NC = source.NC;
  if (NC < 1 || NC > MAX_CHANNELS) {
    step = 0;
    return 1;
  }
  Plan p;
  p.NC = NC;
  p.first = first;
  // Cut down to whole groups, but never below one: with NC = 10, blocks 1 to 25 become 20 blocks,
  // and 1 to 4 become 10.
  int32_t b = std::max<int32_t>(((static_cast<int32_t>(last) - first + 1) / NC) * NC, NC);
  // No block lies beyond 32767: a range reaching past it keeps the whole
  // groups before it.
  if (first >= 1 && first + b - 1 > kLastBlock) b = std::max<int32_t>(((kLastBlock - first + 1) / NC) * NC, 0);
  p.blocks = b;
  p.records = b / NC * RECORDS_PER_GROUP;
  // With NC = 10, 100 blocks hold 2560 records, so d = 2560 / 1024 + 1 = 3. Exactly 1024 records
  // already give d = 2.
  p.d = p.records / PAGE_RECORDS + 1;
  step = static_cast<int16_t>(p.d * NC);
  last = static_cast<int16_t>(std::min<int32_t>(first + std::max<int32_t>(b, NC) - 1, kLastBlock));

  const int16_t handle = source.handle;
  const int32_t room = std::min<int32_t>(static_cast<int32_t>(buffer.size()) / NC, PAGE_RECORDS);
  // step and last are already set here, so the caller gets them even when nothing is read.
  if (handle == 0 || first < 1 || b == 0) return 1;
  // Rounded up, because the first record of the range is always taken: 2560 records at d = 3 give
  // 854.
  const int32_t wanted = std::min<int32_t>((p.records + p.d - 1) / p.d, room);

  DosHandleBytes file(handle);
  const RecordRun run{static_cast<uint64_t>(first - 1) * BLOCK_BYTES, NC, wanted, p.d};
  const RecordsRead read = read_records(file, run, buffer, every_group ? SpacedRuns::plain_reads : SpacedRuns::allowed);
  const auto taken = static_cast<int32_t>(read.taken);
  const int16_t status = taken < wanted ? 1 : 0;
  n = static_cast<int16_t>(taken);
  smooth_page(buffer, n, static_cast<int16_t>(NC), s);
  return status;
}

}  // namespace

void smooth_page(std::span<int16_t> page, int16_t n, int16_t NC, int16_t s) {
  if (s <= 1 || n < s || NC < 2) return;
  const std::size_t records = std::min<std::size_t>(static_cast<std::size_t>(n), page.size() / static_cast<std::size_t>(NC));
  if (records < static_cast<std::size_t>(s)) return;
  for (int32_t c = 0; c < NC - 1; ++c) {
    // Going forward makes the in-place mean correct: record i is overwritten only after its own
    // mean is formed, and later means start beyond it. The integer division drops the fraction
    // toward zero.
    for (std::size_t i = 0; i + static_cast<std::size_t>(s) <= records; ++i) {
      int32_t sum = 0;
      for (int32_t j = 0; j < s; ++j) sum += page[(i + static_cast<std::size_t>(j)) * static_cast<std::size_t>(NC) + static_cast<std::size_t>(c)];
      page[i * static_cast<std::size_t>(NC) + static_cast<std::size_t>(c)] = static_cast<int16_t>(sum / s);
    }
  }
}

PageSource page_source(const SettingsRecord& s) { return {s.FILE_HANDLE, s.NC}; }

int16_t LOAD_PAGE(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer, int16_t& step,
                  int16_t& n, int16_t s) {
  GOTO_CELL(2, 2);
  PRINT_TEXT(" ... WAIT ");
  return load(source, first, last, buffer, step, n, s, false);
}

int16_t load_page_every_group(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer,
                              int16_t& step, int16_t& n, int16_t s) {
  return load(source, first, last, buffer, step, n, s, true);
}
