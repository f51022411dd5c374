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
  dos::close_file(a);
  dos::close_file(b);
}

TEST_F(MappedReads, AFileThatGrowsIsReadToItsNewEnd) {
  write_host("GROW.BIN", std::string(600, 'x'));
  const uint16_t h = open("C:\\GROW.BIN");
  EXPECT_EQ(read_at(h, 590, 20), std::string(10, 'x'));  // the end of the file
  write_at(h, 600, std::string(5000, 'y'));
  EXPECT_EQ(read_at(h, 598, 4), "xxyy");
  EXPECT_EQ(read_at(h, 5598, 10), "yy");
  dos::close_file(h);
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
  dos::close_file(h);
}

TEST_F(MappedReads, AVanishedPageIsCaughtEvenBeforeTheSizeIsLookedAtAgain) {
  write_host("GONE.BIN", std::string(64 * 1024, 'q'));
  const uint16_t h = open("C:\\GONE.BIN");
  EXPECT_EQ(read_at(h, 1, 1), "q");
  std::filesystem::resize_file(host("GONE.BIN"), 100);
  // At once: the mapping still covers 64 KiB; the page is gone.
  EXPECT_EQ(read_at(h, 40000, 8), "");
  EXPECT_EQ(read_at(h, 96, 8), "qqqq");
  dos::close_file(h);
}

}  // namespace
