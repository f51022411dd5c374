#include "datafiles/sample_records.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/file_primitives.h"

namespace {

// Below this step a group holds at least eight records to take, and one
// read of the whole group costs less than eight reads of one record each.
constexpr int64_t kGroupReadBelowStep = 33;
constexpr std::size_t kMaxRecordBytes = 2 * recording_kind::kMaxChannels;

std::size_t record_bytes(const RecordRun& run) { return static_cast<std::size_t>(run.nc) * 2; }

// Every every-th record, group by group from the run's first record.
RecordsRead read_groups(FileBytes& file, const RecordRun& run, std::span<int16_t> values, int64_t wanted) {
  const std::size_t size = record_bytes(run);
  const std::size_t group_bytes = size * RECORDS_PER_GROUP;
  std::array<char, kMaxRecordBytes * RECORDS_PER_GROUP> group;
  RecordsRead result;
  int64_t next = 0;  // the run's record index of the next record to take
  for (int64_t g = 0; result.taken < wanted; ++g) {
    const int64_t got =
        file.read(run.offset + static_cast<uint64_t>(g) * group_bytes, std::span<char>(group.data(), group_bytes));
    if (got < 0) {
      result.failed = true;
      return result;
    }
    const int64_t group_start = g * RECORDS_PER_GROUP;
    while (result.taken < wanted && next < group_start + RECORDS_PER_GROUP) {
      const auto local = static_cast<std::size_t>(next - group_start);
      if ((local + 1) * size > static_cast<std::size_t>(got)) return result;
      decode_samples(std::span<const char>(group.data() + local * size, size),
                     values.subspan(static_cast<std::size_t>(result.taken) * static_cast<std::size_t>(run.nc),
                                    static_cast<std::size_t>(run.nc)));
      ++result.taken;
      next += run.every;
    }
    if (static_cast<std::size_t>(got) < group_bytes) return result;
  }
  return result;
}

// Bytes for a read: on the stack up to a page of records, else on the heap.
// The values are never read into straight, so that nothing of a record cut
// by the end of the file lands in them.
class Scratch {
 public:
  explicit Scratch(std::size_t bytes) {
    if (bytes > small_.size()) large_.resize(bytes);
    span_ = bytes > small_.size() ? std::span<char>(large_) : std::span<char>(small_.data(), bytes);
  }
  std::span<char> bytes() const { return span_; }

 private:
  std::array<char, kMaxRecordBytes * 1024> small_;
  std::vector<char> large_;
  std::span<char> span_;
};

// Consecutive records in one read. A failing read is gone over again group
// by group, to keep what could be read.
RecordsRead read_consecutive(FileBytes& file, const RecordRun& run, std::span<int16_t> values, int64_t wanted) {
  const std::size_t size = record_bytes(run);
  const Scratch scratch(static_cast<std::size_t>(wanted) * size);
  const int64_t got = file.read(run.offset, scratch.bytes());
  if (got < 0) return read_groups(file, run, values, wanted);
  const std::size_t records = static_cast<std::size_t>(got) / size;
  decode_samples(scratch.bytes().first(records * size), values.first(records * static_cast<std::size_t>(run.nc)));
  return {static_cast<int64_t>(records), false};
}

// Every every-th record in one spaced read of their bytes alone.
RecordsRead read_spaced(FileBytes& file, const RecordRun& run, std::span<int16_t> values, int64_t wanted) {
  const std::size_t size = record_bytes(run);
  const Scratch scratch(static_cast<std::size_t>(wanted) * size);
  const int64_t taken = file.read_spaced(run.offset, scratch.bytes(), size, static_cast<uint64_t>(run.every) * size,
                                         static_cast<std::size_t>(wanted));
  if (taken < 0) return {0, true};
  decode_samples(scratch.bytes().first(static_cast<std::size_t>(taken) * size),
                 values.first(static_cast<std::size_t>(taken) * static_cast<std::size_t>(run.nc)));
  return {taken, false};
}

}  // namespace

RecordsRead read_records(FileBytes& file, const RecordRun& run, std::span<int16_t> values, SpacedRuns spaced) {
  if (run.nc < 1 || run.nc > recording_kind::kMaxChannels || run.count <= 0) return {};
  const int64_t wanted = std::min(run.count, static_cast<int64_t>(values.size()) / run.nc);
  if (wanted <= 0) return {};
  if (run.every <= 1) return read_consecutive(file, run, values, wanted);
  if (spaced == SpacedRuns::allowed && run.every >= kGroupReadBelowStep) return read_spaced(file, run, values, wanted);
  return read_groups(file, run, values, wanted);
}
