#pragma once
// The records of a data file as values: NC 16-bit samples a record, stored
// one record after the other from block FIRST_DATA_BLOCK on, low byte
// first. Playback's pages and tyvtool read them here.
#include <cstddef>
#include <cstdint>
#include <span>

#include "datafiles/data_file.h"
#include "datafiles/file_bytes.h"
#include "settings/recording_kind.h"

// A group: NC blocks, 256 records of any NC.
inline constexpr int16_t RECORDS_PER_GROUP = 256;

// The byte offset of record `record` (0-based) of a file of nc channels.
constexpr uint64_t record_offset(int nc, int64_t record) {
  return EMPTY_DATA_FILE_BYTES + static_cast<uint64_t>(record) * static_cast<uint64_t>(nc) * 2u;
}

// Records to read: count of nc values, the first at byte offset, then every
// every-th record after it.
struct RecordRun {
  uint64_t offset = EMPTY_DATA_FILE_BYTES;
  int nc = 0;
  int64_t count = 0;
  int64_t every = 1;
};

// How the records of a thinned run are fetched: those far apart by one
// spaced read of their own bytes (what the file's holder does best), or
// always by plain reads of the groups that hold them.
enum class SpacedRuns { allowed, plain_reads };

struct RecordsRead {
  int64_t taken = 0;    // the first records of the run, each whole in the file
  bool failed = false;  // the file could not be read (not merely ended)
};

// The records of run into values (run.nc values each, nc 1 … 10, at most as
// many records as values holds). Only records wholly in the file are
// taken: a file cut short gives those that are there and no others. A read
// that fails keeps the records of the groups (counted from the run's first
// record) read before it; a spaced read that fails gives none.
RecordsRead read_records(FileBytes& file, const RecordRun& run, std::span<int16_t> values,
                         SpacedRuns spaced = SpacedRuns::allowed);
