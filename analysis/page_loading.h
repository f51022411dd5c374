#pragma once
// Pages: runs of records of the open data file held in memory for display,
// at most 1024 records of NC values. A range of data blocks is read in
// whole groups of NC blocks (256 records); a range of more than 1024
// records is thinned by taking every d-th record, so that a page of the
// whole recording still fits. Smoothing, when asked for, is a running mean
// over the records taken.
#include <array>
#include <cstdint>
#include <span>

#include "analysis/trace_layout.h"
#include "datafiles/sample_records.h"
#include "settings/settings.h"

inline constexpr int16_t PAGE_RECORDS = 1024;
inline constexpr int16_t MAX_SMOOTHING = 100;
using PageBuffer = std::array<int16_t, MAX_CHANNELS * PAGE_RECORDS>;

// The data file a page is read from: an open handle (0: none) and its
// values per record.
struct PageSource {
  int16_t handle = 0;
  int16_t NC = 0;
};
// The open data file of a settings record (FILE_HANDLE, NC).
PageSource page_source(const SettingsRecord& s);

// Reads blocks first … last of the source's file into buffer (NC values a
// record) and returns 0, or 1 when the file ended (or failed) before the
// range did. last is widened or cut to whole groups, at least one group
// (and never beyond block 32767). step is the record step in values
// (d × NC), n the number of complete records copied: only records wholly in
// the file are taken, so a file cut short gives the records that are there
// and no others. s > 1 smooths every channel but the last over s records;
// the last s − 1 records stay as they are. Shows " ... WAIT " at (2, 2).
// No file (or an NC outside 1 … 10): nothing is read, n = 0.
[[nodiscard]] int16_t LOAD_PAGE(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer,
                                int16_t& step, int16_t& n, int16_t s);

// The same page from reading every group of the range in turn (no message
// shown): what LOAD_PAGE must equal, for tests and benchmarks.
[[nodiscard]] int16_t load_page_every_group(const PageSource& source, int16_t first, int16_t& last,
                                            std::span<int16_t> buffer, int16_t& step, int16_t& n, int16_t s);

// The running mean of LOAD_PAGE, in place, over n records of NC values.
void smooth_page(std::span<int16_t> page, int16_t n, int16_t NC, int16_t s);
