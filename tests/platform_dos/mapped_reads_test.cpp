// Reads served from a mapping of the open file: they see every write (of
// the same handle, of another handle, of another program), follow a file
// that grows, and end where a file cut short by another program now ends,
// pages that vanished under the mapping included.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/platform_dos/dos_fixture.h"

namespace {

class MappedReads : public DosTest {
 protected:
  uint16_t open(const char* path) {
    uint16_t h = 0;
    EXPECT_EQ(dos::open_file(path, dos::kOpenReadWrite, h), dos::kOk);
    return h;
  }
  std::string read_at(uint16_t h, uint32_t offset, uint16_t count) {
    uint32_t pos = 0;
    EXPECT_EQ(dos::seek_file(h, dos::kSeekStart, offset, pos), dos::kOk);
    std::string out(count, '\0');
    uint16_t done = 0;
    EXPECT_EQ(dos::read_file(h, out.data(), count, done), dos::kOk);
    out.resize(done);
    return out;
  }
  void write_at(uint16_t h, uint32_t offset, const std::string& bytes) {
    uint32_t pos = 0;
    EXPECT_EQ(dos::seek_file(h, dos::kSeekStart, offset, pos), dos::kOk);
    uint16_t done = 0;
    EXPECT_EQ(dos::write_file(h, bytes.data(), static_cast<uint16_t>(bytes.size()), done), dos::kOk);
    EXPECT_EQ(done, bytes.size());
  }
  // Longer than the mapping trusts a size it looked at.
  static void let_size_age() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
};

TEST_F(MappedReads, ReadsSeeWritesOfEveryHandleAndFollowTheFilePointer) {
  write_host("DATA.BIN", std::string(20000, 'a'));
  const uint16_t a = open("C:\\DATA.BIN");
  const uint16_t b = open("C:\\DATA.BIN");
  EXPECT_EQ(read_at(a, 100, 4), "aaaa");
  write_at(b, 100, "BBBB");
  EXPECT_EQ(read_at(a, 98, 8), "aaBBBBaa");
  write_at(a, 10000, "cc");
  // The pointer moved on past what was written; the next read follows.
  uint16_t done = 0;
  char next[2] = {};
  EXPECT_EQ(dos::read_file(a, next, 2, done), dos::kOk);
  EXPECT_EQ(std::string(next, 2), "aa");
  EXPECT_EQ(read_at(b, 9999, 4), "acca");
  uint32_t pos = 0;
  EXPECT_EQ(dos::seek_file(a, dos::kSeekCurrent, static_cast<uint32_t>(-4), pos), dos::kOk);
  EXPECT_EQ(pos, 10000u);
  EXPECT_EQ(dos::close_file(a), dos::kOk);
  EXPECT_EQ(dos::close_file(b), dos::kOk);
}

TEST_F(MappedReads, AFileThatGrowsIsReadToItsNewEnd) {
  write_host("GROW.BIN", std::string(600, 'x'));
  const uint16_t h = open("C:\\GROW.BIN");
  EXPECT_EQ(read_at(h, 590, 20), std::string(10, 'x'));  // the end of the file
  write_at(h, 600, std::string(5000, 'y'));
  EXPECT_EQ(read_at(h, 598, 4), "xxyy");
  EXPECT_EQ(read_at(h, 5598, 10), "yy");
  EXPECT_EQ(dos::close_file(h), dos::kOk);
}

TEST_F(MappedReads, AFileCutShortByAnotherProgramEndsWhereItNowEnds) {
  write_host("CUT.BIN", std::string(64 * 1024, 'z'));
  const uint16_t h = open("C:\\CUT.BIN");
  EXPECT_EQ(read_at(h, 60000, 4), "zzzz");
  // Cut in the middle of a page, and whole pages gone under the mapping.
  std::filesystem::resize_file(host("CUT.BIN"), 5000);
  let_size_age();
  EXPECT_EQ(read_at(h, 4990, 100), std::string(10, 'z'));
  EXPECT_EQ(read_at(h, 60000, 4), "");
  EXPECT_EQ(read_at(h, 0, 3), "zzz");
  EXPECT_EQ(dos::close_file(h), dos::kOk);
}

TEST_F(MappedReads, AVanishedPageIsCaughtEvenBeforeTheSizeIsLookedAtAgain) {
  write_host("GONE.BIN", std::string(64 * 1024, 'q'));
  const uint16_t h = open("C:\\GONE.BIN");
  EXPECT_EQ(read_at(h, 1, 1), "q");
  std::filesystem::resize_file(host("GONE.BIN"), 100);
  // At once: the mapping still covers 64 KiB; the page is gone.
  EXPECT_EQ(read_at(h, 40000, 8), "");
  EXPECT_EQ(read_at(h, 96, 8), "qqqq");
  EXPECT_EQ(dos::close_file(h), dos::kOk);
}

// Spaced reads: whole runs only, the position after the last run read;
// the host's reads take over where a page vanished under the mapping.
TEST_F(MappedReads, SpacedReadsTakeWholeRunsAndLeaveThePositionAfterTheLast) {
  std::string bytes(10000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  write_host("RUNS.BIN", bytes);
  const uint16_t h = open("C:\\RUNS.BIN");
  struct Case {
    uint32_t start;
    uint16_t size;
    uint32_t stride;
    uint16_t count, done;
  };
  for (const Case& c : {Case{0, 4, 1000, 10, 10}, Case{3, 6, 26, 5, 5}, Case{9990, 4, 4, 5, 2},
                        Case{9000, 4, 500, 5, 2},  // 9000, 9500; 10000 is past the end
                        Case{9998, 4, 10, 3, 0}, Case{20000, 2, 2, 3, 0}, Case{100, 3, 0, 4, 4},
                        Case{100, 5, 2, 3, 3}}) {  // overlapping runs
    {
      uint32_t pos = 0;
      ASSERT_EQ(dos::seek_file(h, dos::kSeekStart, c.start, pos), dos::kOk);
      std::string out(size_t{c.size} * c.count, '#');
      uint16_t done = 99;
      ASSERT_EQ(dos::read_file_spaced(h, out.data(), c.size, c.stride, c.count, done), dos::kOk);
      EXPECT_EQ(done, c.done) << c.start << " " << c.stride;
      std::string expected;
      for (uint16_t i = 0; i < c.done; ++i) expected += bytes.substr(c.start + size_t{c.stride} * i, c.size);
      EXPECT_EQ(out.substr(0, expected.size()), expected) << c.start;
      EXPECT_EQ(out.substr(expected.size()), std::string(out.size() - expected.size(), '#')) << c.start;
      ASSERT_EQ(dos::seek_file(h, dos::kSeekCurrent, 0, pos), dos::kOk);
      EXPECT_EQ(pos, c.done ? c.start + c.stride * (c.done - 1u) + c.size : c.start) << c.start;
    }
  }
  EXPECT_EQ(dos::close_file(h), dos::kOk);

  // A file cut short by another program: runs end where it now ends.
  write_host("CUT2.BIN", std::string(64 * 1024, 'z'));
  const uint16_t cut = open("C:\\CUT2.BIN");
  EXPECT_EQ(read_at(cut, 60000, 1), "z");
  std::filesystem::resize_file(host("CUT2.BIN"), 5000);
  std::string out(4 * 20, '#');
  uint32_t pos = 0;
  uint16_t done = 0;
  ASSERT_EQ(dos::seek_file(cut, dos::kSeekStart, 0, pos), dos::kOk);
  EXPECT_EQ(dos::read_file_spaced(cut, out.data(), 4, 1000, 20, done), dos::kOk);
  EXPECT_EQ(done, 5);  // 0 … 4000; the page of 9000 is gone
  EXPECT_EQ(out.substr(0, 20), std::string(20, 'z'));
  EXPECT_EQ(dos::close_file(cut), dos::kOk);

  uint16_t w = 0, done_w = 7;
  ASSERT_EQ(dos::open_file("C:\\RUNS.BIN", dos::kOpenWrite, w), dos::kOk);
  EXPECT_EQ(dos::read_file_spaced(w, out.data(), 4, 8, 2, done_w), dos::kAccessDenied);
  EXPECT_EQ(done_w, 0);
  EXPECT_EQ(dos::close_file(w), dos::kOk);
  EXPECT_EQ(dos::read_file_spaced(w, out.data(), 4, 8, 2, done_w), dos::kInvalidHandle);
}

}  // namespace
