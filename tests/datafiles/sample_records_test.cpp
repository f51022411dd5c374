// The record reader on a file held in memory: what it takes of consecutive
// and thinned runs, of a file cut short, and of a file that fails to read.
#include "datafiles/sample_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A file's bytes in memory; reads that reach fail_at or beyond fail.
class MemoryFile final : public FileBytes {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<uint64_t> fail_at;
  int spaced_reads = 0;

  int64_t read(uint64_t offset, std::span<char> out) override {
    if (fail_at && offset + out.size() > *fail_at) return -1;
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  bool write(uint64_t, std::span<const char>) override { return false; }
  int64_t read_spaced(uint64_t offset, std::span<char> out, std::size_t size, uint64_t stride,
                      std::size_t count) override {
    ++spaced_reads;
    return FileBytes::read_spaced(offset, out, size, stride, count);
  }

 private:
  std::string bytes_;
};

// The value of channel c (0-based) of record r: negative ones and both bytes in use.
int16_t value_of(int64_t r, int c) { return static_cast<int16_t>((r * 37 + c * 4099) % 65536 - 32768); }

// A data file's header and log, then records of nc values, cut to `bytes` past the log.
std::string recording(int nc, int64_t records, std::optional<std::size_t> bytes = std::nullopt) {
  std::string file(EMPTY_DATA_FILE_BYTES, ' ');
  for (int64_t r = 0; r < records; ++r)
    for (int c = 0; c < nc; ++c) {
      const auto v = static_cast<uint16_t>(value_of(r, c));
      file += static_cast<char>(v & 0xFF);
      file += static_cast<char>(v >> 8);
    }
  if (bytes) file.resize(EMPTY_DATA_FILE_BYTES + *bytes);
  return file;
}

constexpr int16_t kUntouched = 12345;

TEST(SampleRecords, RunsGiveTheirRecordsWholeInTheFileAndNothingElse) {
  struct Case {
    int nc;
    int64_t records;
    std::optional<std::size_t> cut;  // bytes of records the file keeps
    int64_t first;
    int64_t count;
    int64_t every;
  };
  for (const Case& c : {
           Case{6, 1000, {}, 0, 1000, 1},
           Case{10, 1000, {}, 17, 200, 1},
           // The last record cut by the end of the file: not taken.
           Case{6, 1000, 999 * 12 + 5, 0, 1000, 1},
           Case{10, 600, {}, 3, 100, 2},
           // Thinned: by groups below a step of 33, spaced from 33 on.
           Case{6, 3000, {}, 0, 100, 32},
           Case{6, 3000, {}, 5, 100, 33},
           Case{10, 5000, 4321 * 20 + 19, 0, 50, 300},
           Case{6, 5000, 2000 * 12 + 11, 1, 100, 40},
           // Beyond the file: nothing.
           Case{6, 100, {}, 100, 10, 1},
       }) {
    const std::string bytes = recording(c.nc, c.records, c.cut);
    const int64_t held = c.cut ? static_cast<int64_t>(*c.cut) / (2 * c.nc) : c.records;
    int64_t expected = 0;
    while (expected < c.count && c.first + expected * c.every < held) ++expected;
    for (const SpacedRuns spaced : {SpacedRuns::allowed, SpacedRuns::plain_reads}) {
      MemoryFile file(bytes);
      std::vector<int16_t> values(static_cast<std::size_t>((c.count + 1) * c.nc), kUntouched);
      const RecordRun run{record_offset(c.nc, c.first), c.nc, c.count, c.every};
      const RecordsRead read = read_records(file, run, values, spaced);
      SCOPED_TRACE(testing::Message() << "nc " << c.nc << " first " << c.first << " every " << c.every
                                      << (spaced == SpacedRuns::allowed ? " spaced" : " plain"));
      EXPECT_FALSE(read.failed);
      ASSERT_EQ(read.taken, expected);
      for (int64_t i = 0; i < read.taken; ++i)
        for (int ch = 0; ch < c.nc; ++ch)
          ASSERT_EQ(values[static_cast<std::size_t>(i * c.nc + ch)], value_of(c.first + i * c.every, ch)) << i;
      // Nothing of a record cut short, nor of one beyond, lands in the values.
      EXPECT_TRUE(
          std::all_of(values.begin() + read.taken * c.nc, values.end(), [](int16_t v) { return v == kUntouched; }));
    }
  }
}

TEST(SampleRecords, AFailingReadKeepsTheGroupsReadBeforeIt) {
  // Group 3 (records 768 … 1023 from the run's first) cannot be read.
  const int nc = 6;
  const int64_t first = 10;
  MemoryFile consecutive(recording(nc, 2000));
  consecutive.fail_at = record_offset(nc, first + 3 * RECORDS_PER_GROUP) + 1;
  std::vector<int16_t> values(1500 * nc, kUntouched);
  RecordsRead read = read_records(consecutive, {record_offset(nc, first), nc, 1500, 1}, values);
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.taken, 3 * RECORDS_PER_GROUP);
  EXPECT_EQ(values[static_cast<std::size_t>(read.taken - 1) * nc], value_of(first + read.taken - 1, 0));
  EXPECT_EQ(values[static_cast<std::size_t>(read.taken) * nc], kUntouched);

  // Thinned by groups: those before the failing group; spaced: none.
  read = read_records(consecutive, {record_offset(nc, first), nc, 200, 5}, values, SpacedRuns::plain_reads);
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.taken, (3 * RECORDS_PER_GROUP + 4) / 5);
  read = read_records(consecutive, {record_offset(nc, first), nc, 40, 40}, values);
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.taken, 0);
  EXPECT_EQ(consecutive.spaced_reads, 1);
}

}  // namespace
