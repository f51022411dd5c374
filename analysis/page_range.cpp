/*
 * Does the arithmetic of pages in blocks and converts blocks to records and seconds. The paging
 * and window steps work out one end of the new page in 32 bits, limit it to the recording, and let
 * from_first or from_last derive the other end from the length. The times are built from record
 * counts times one rounded interval, so they agree between pages.
 */
#include "analysis/page_range.h"

#include <algorithm>
#include <cmath>

#include "analysis/page_loading.h"

RecordingBlocks recording_blocks(const SettingsRecord& s) { return {s.NC, s.DT, s.MIN, s.MAX}; }

double record_interval(const RecordingBlocks& r) { return std::round(static_cast<double>(r.DT) * 1e4) / 1e4; }

int32_t records_of_blocks(const RecordingBlocks& r, int32_t first, int32_t last) {
  // Multiplying before dividing counts part groups too: 5 blocks at NC = 10 hold 128 records. A
  // reversed range counts as empty.
  return r.NC > 0 ? std::max<int32_t>(last - first + 1, 0) * RECORDS_PER_GROUP / r.NC : 0;
}

double recording_end_time(const RecordingBlocks& r) {
  return static_cast<double>(records_of_blocks(r, r.MIN, r.MAX)) * record_interval(r);
}

PageRange clamp_page(const RecordingBlocks& r, PageRange page) {
  return {std::max(page.first, r.MIN), std::min(page.last, r.MAX)};
}

namespace {

int32_t length(PageRange page) { return static_cast<int32_t>(page.last) - page.first + 1; }

PageRange from_first(int32_t first, int32_t L) {
  return {static_cast<int16_t>(first), static_cast<int16_t>(first + L - 1)};
}
PageRange from_last(int32_t last, int32_t L) {
  return {static_cast<int16_t>(last - L + 1), static_cast<int16_t>(last)};
}

}  // namespace

// Keeping the length can make the last page overlap the one before: with MAX = 50, page 21 to 40
// is followed by 31 to 50.
PageRange next_page(const RecordingBlocks& r, PageRange page) {
  const int32_t L = length(page);
  return from_last(std::min<int32_t>(page.last + L, r.MAX), L);
}

PageRange previous_page(const RecordingBlocks& r, PageRange page) {
  const int32_t L = length(page);
  return from_first(std::max<int32_t>(page.first - L, r.MIN), L);
}

PageRange shorter_page(const RecordingBlocks& r, PageRange page) {
  return from_first(page.first, std::max<int32_t>(length(page) - r.NC, r.NC));
}

// The start stays put until the end meets MAX; from then on the page grows backwards. With NC =
// 10, MIN = 1 and MAX = 50, 31 to 50 becomes 21 to 50.
PageRange longer_page(const RecordingBlocks& r, PageRange page) {
  const int32_t L = std::min<int32_t>(length(page) + r.NC, static_cast<int32_t>(r.MAX) - r.MIN + 1);
  return from_last(std::min<int32_t>(page.first + L - 1, r.MAX), L);
}

PageRange earlier_page(const RecordingBlocks& r, PageRange page) {
  return from_first(std::max<int32_t>(page.first - r.NC, r.MIN), length(page));
}

PageRange later_page(const RecordingBlocks& r, PageRange page) {
  return from_last(std::min<int32_t>(page.last + r.NC, r.MAX), length(page));
}

int32_t records_kept(const RecordingBlocks& r, int16_t first, int16_t step) {
  const int32_t kept = records_of_blocks(r, first, r.MAX);
  // A step of 0, which load gives for an NC out of range, makes d 0 and so no records.
  const int32_t d = r.NC > 0 ? step / r.NC : 0;
  return d > 0 ? (kept + d - 1) / d : 0;
}

PageTimes page_times(const RecordingBlocks& r, PageRange page, int16_t step, int16_t n) {
  const double dt = record_interval(r);
  const int32_t d = r.NC > 0 ? step / r.NC : 0;
  const int32_t first = records_of_blocks(r, r.MIN, static_cast<int32_t>(page.first) - 1);
  // n * d can overshoot the range when d does not divide it: 854 records at d = 3 span 2562, but
  // the range holds 2560.
  const int32_t range = std::min(records_of_blocks(r, page.first, page.last), int32_t{n} * d);
  return {static_cast<double>(first) * dt, static_cast<double>(first + range) * dt, static_cast<double>(d) * dt};
}
