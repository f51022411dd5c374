// Pages read from real data files on the test's own drive C:: whole groups,
// decimation of long ranges, the running mean, files cut short outside the
// program and ranges beyond the file. Every page is also compared with the
// page that reading every group of the range gives.
#include "analysis/page_loading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "datafiles/data_file.h"
#include "base/file_primitives.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

// Value of channel c (1 …) of record r (0 … from the first data block):
// distinct for every record and channel, so a wrong record shows.
int16_t value_of(int32_t r, int32_t c) { return static_cast<int16_t>((r * 11 + c * 3001) % 32000 - 100); }

class PageLoading : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    use_screen_device_ = false;
    open_screen();
  }
  void TearDown() override {
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
    ProgramPc::TearDown();
  }
  // C:\NAME.TYV with the given records of NC channels, open afterwards.
  // cut_bytes > 0 cuts the host file to that many bytes after it is written
  // (as a copy gone wrong outside the program would), keeping the MAX of
  // its header.
  void make_recording(int16_t NC, int32_t records, uint64_t cut_bytes = 0, const std::string& name = "REC") {
    SETTINGS.NC = NC;
    int16_t status = -1;
    NEW_DATA_FILE("C:\\" + name + ".TYV", status);
    ASSERT_EQ(status, 0);
    std::vector<int16_t> values;
    for (int32_t r = 0; r < records; ++r)
      for (int32_t c = 1; c <= NC; ++c) values.push_back(value_of(r, c));
    values.resize((values.size() + 255) / 256 * 256, 0);
    const int32_t blocks = static_cast<int32_t>(values.size() / 256);
    for (int32_t b = 0; b < blocks; b += 100) {
      const int16_t n = static_cast<int16_t>(std::min(100, blocks - b));
      WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status,
                   std::span<const int16_t>(values.data() + b * 256, static_cast<std::size_t>(n) * 256),
                   static_cast<int16_t>(FIRST_DATA_BLOCK + b), n);
      ASSERT_EQ(status, 0);
    }
    SETTINGS.MAX = static_cast<int16_t>(FIRST_DATA_BLOCK + blocks - 1);
    CLOSE_DATA_FILE(status);
    if (cut_bytes > 0) std::filesystem::resize_file(host(name + ".TYV"), cut_bytes);
    OPEN_DATA_FILE("C:\\" + name + ".TYV", status);
    ASSERT_EQ(status, 0);
  }

  struct Page {
    int16_t status = 0, last = 0, step = 0, n = 0;
    std::vector<int16_t> values;  // the whole buffer
  };
  // Both ways of loading; the test fails unless they agree.
  Page load(int16_t first, int16_t last, int16_t s = 1) {
    Page a, b;
    a.values.assign(MAX_CHANNELS * PAGE_RECORDS, 12345);
    b.values = a.values;
    a.last = b.last = last;
    a.status = LOAD_PAGE(page_source(SETTINGS), first, a.last, a.values, a.step, a.n, s);
    b.status = load_page_every_group(page_source(SETTINGS), first, b.last, b.values, b.step, b.n, s);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.values, b.values) << "pages of " << first << " … " << last << " differ";
    return a;
  }
  int16_t at(const Page& p, int k, int c) const {  // record k (1 …), channel c (1 …)
    return p.values[static_cast<std::size_t>((k - 1) * SETTINGS.NC + c - 1)];
  }
};

TEST_F(PageLoading, APageOfFewerThanNCBlocksIsWidenedToOneGroup) {
  make_recording(6, 2 * 256);
  Page p = load(12, 14);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.last, 17);
  EXPECT_EQ(p.n, 256);
  EXPECT_EQ(p.step, 6);
  EXPECT_EQ(at(p, 256, 6), value_of(255, 6));
  EXPECT_EQ(at(p, 257, 1), 12345);  // nothing beyond the page
  // A range that is no whole number of groups is cut to whole groups.
  p = load(12, 12 + 12 + 4);  // 17 blocks
  EXPECT_EQ(p.last, 23);
  EXPECT_EQ(p.n, 512);
}

TEST_F(PageLoading, EightThousandRecordsAreDecimatedByNineInto911) {
  make_recording(6, 8192);
  ASSERT_EQ(SETTINGS.MAX, 12 + 192 - 1);
  Page p = load(SETTINGS.MIN, SETTINGS.MAX);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.step, 9 * 6);
  EXPECT_EQ(p.n, 911);
  for (int k : {1, 2, 3, 911})
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(at(p, k, c), value_of((k - 1) * 9, c)) << k << " " << c;
}

TEST_F(PageLoading, LongRangesTakeEveryDthRecordOfTheWholeRange) {
  // Large steps read record by record; the page must not change.
  struct Case {
    int16_t NC;
    int32_t records;
    int16_t step, n;
  };
  for (const Case& c : {Case{10, 256 * 40, 11 * 10, 931}, Case{6, 256 * 200, 51 * 6, 1004},
                        Case{2, 256 * 300, 76 * 2, 1011}, Case{6, 768, 6, 768}, Case{6, 1024, 12, 512}, Case{6, 1280, 12, 640}}) {
    make_recording(c.NC, c.records);
    Page p = load(SETTINGS.MIN, SETTINGS.MAX);
    EXPECT_EQ(p.step, c.step) << c.records;
    EXPECT_EQ(p.n, c.n) << c.records;
    const int d = c.step / c.NC;
    EXPECT_EQ(at(p, p.n, c.NC), value_of((p.n - 1) * d, c.NC));
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
  }
}

TEST_F(PageLoading, SmoothingOverFivePointsLeavesTheLastFourRecordsAndTheLastChannel) {
  make_recording(6, 256);
  Page raw = load(12, 17);
  Page p = load(12, 17, 5);
  ASSERT_EQ(p.n, 256);
  for (int k = 1; k <= 252; ++k) {
    for (int c = 1; c <= 5; ++c) {
      int32_t sum = 0;
      for (int j = 0; j < 5; ++j) sum += at(raw, k + j, c);
      ASSERT_EQ(at(p, k, c), static_cast<int16_t>(sum / 5)) << k << " " << c;
    }
  }
  for (int k = 253; k <= 256; ++k)
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(at(p, k, c), at(raw, k, c));
  for (int k = 1; k <= 256; ++k) EXPECT_EQ(at(p, k, 6), at(raw, k, 6));
  // Truncation toward zero of a negative mean.
  std::vector<int16_t> page{-1, 0, -2, 0, 0, 0};
  smooth_page(page, 3, 2, 2);
  EXPECT_EQ(page, (std::vector<int16_t>{-1, 0, -1, 0, 0, 0}));
}

TEST_F(PageLoading, AFileCutShortInTheMiddleOfAGroupGivesTheRecordsThatAreThere) {
  struct Case {
    int32_t records;
    uint64_t cut;  // bytes
    int16_t n;
  };
  const uint64_t data = 512u * 11u;
  for (const Case& c : {
           // Group 2 cut inside a block: its records wholly before the cut.
           Case{3 * 256, data + 6 * 512 + 700, static_cast<int16_t>(256 + 700 / 12)},
           // Cut between groups.
           Case{3 * 256, data + 6 * 512, 256},
           // Inside the first record.
           Case{3 * 256, data + 5, 0},
           // Decimated by 41 and read record by record: records 0, 41, … before the cut.
           Case{256 * 160, data + 512 * 300 + 1, static_cast<int16_t>(((512 * 300 + 1) / 12 - 1) / 41 + 1)},
       }) {
    make_recording(6, c.records, c.cut);
    Page p = load(SETTINGS.MIN, SETTINGS.MAX);
    EXPECT_EQ(p.status, 1) << c.cut;
    EXPECT_EQ(p.n, c.n) << c.cut;
    // Nothing of a stale buffer passes for data.
    EXPECT_EQ(p.values[static_cast<std::size_t>(p.n) * 6], 12345) << c.cut;
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
  }
}

TEST_F(PageLoading, RangesBeyondTheFileReadNothing) {
  make_recording(6, 512);
  Page p = load(static_cast<int16_t>(SETTINGS.MAX + 1), static_cast<int16_t>(SETTINGS.MAX + 60));
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.n, 0);
  // Near block 32767 a range keeps only the whole groups before it.
  p = load(32760, 32767);
  EXPECT_EQ(p.last, 32765);
  EXPECT_EQ(p.n, 0);
  p = load(32765, 32767);
  EXPECT_EQ(p.n, 0);
  EXPECT_EQ(p.status, 1);
  p = load(0, 5);
  EXPECT_EQ(p.n, 0);
}

TEST_F(PageLoading, NoFileOpenReadsNothing) {
  make_recording(6, 512);
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  ASSERT_EQ(SETTINGS.FILE_HANDLE, 0);
  Page p = load(12, 23);
  EXPECT_EQ(p.n, 0);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.values[0], 12345);
}

// A page of a file that is not the open data file: the source's handle and
// NC decide, whatever the program's settings hold.
TEST_F(PageLoading, APageOfAnotherFileIsReadWithItsOwnChannels) {
  make_recording(10, 2 * 256, 0, "EXC");
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  make_recording(6, 3 * 256);  // REC.TYV, open: SETTINGS holds its NC and handle
  int16_t handle = 0;
  OPEN_FILE(handle, status, "C:\\EXC.TYV");
  ASSERT_EQ(status, 0);
  ASSERT_NE(handle, SETTINGS.FILE_HANDLE);

  const PageSource other{handle, 10};
  std::vector<int16_t> a(MAX_CHANNELS * PAGE_RECORDS, 12345);
  std::vector<int16_t> b = a;
  int16_t last_a = 31, last_b = 31, step_a = 0, step_b = 0, n_a = 0, n_b = 0;
  EXPECT_EQ(LOAD_PAGE(other, 12, last_a, a, step_a, n_a, 1), 0);
  EXPECT_EQ(load_page_every_group(other, 12, last_b, b, step_b, n_b, 1), 0);
  EXPECT_EQ(last_a, 31);
  EXPECT_EQ(step_a, 10);
  EXPECT_EQ(n_a, 512);
  EXPECT_EQ(a, b);
  for (int k : {1, 256, 512})
    for (int c = 1; c <= 10; ++c)
      EXPECT_EQ(a[static_cast<std::size_t>((k - 1) * 10 + c - 1)], value_of(k - 1, c)) << k << " " << c;
  CLOSE_FILE(handle, status);

  // The open file's page is its own, of 6 channels.
  const Page p = load(12, 29);
  EXPECT_EQ(p.step, 6);
  EXPECT_EQ(p.n, 768);
  EXPECT_EQ(at(p, 768, 6), value_of(767, 6));
}

}  // namespace
