/*
 * Checks the thin layer of file calls that report through 16-bit handles, statuses and counts, run
 * on a drive C: that maps to a host directory. Files are made through the primitives and then
 * looked at from the host side, or the other way round. One group covers names, errors, seeks and
 * byte transfers; a second keeps one file open and moves whole 512-byte blocks, numbered from 1.
 * The last test covers joining a directory and a name in a field of fixed length.
 */
#include "base/file_primitives.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/fixed_text.h"
#include "tests/support/dos_drive.h"

namespace {

class FilePrimitives : public DosDrive {
 protected:
  // Creates name on drive C: with the given bytes through the primitives.
  void make(std::string_view name, std::string_view bytes) {
    int16_t handle = 0, status = -1, count = 0;
    CREATE_FILE(handle, status, name);
    ASSERT_EQ(status, 0);
    // The count is a 16-bit integer, so bytes must not exceed 32767.
    WRITE_BYTES(handle, count, bytes, static_cast<int16_t>(bytes.size()));
    ASSERT_EQ(count, static_cast<int16_t>(bytes.size()));
    CLOSE_FILE(handle, status);
    ASSERT_EQ(status, 0);
  }
};

TEST_F(FilePrimitives, CreateWriteOpenReadRoundTrip) {
  make("C:\\CELL.TYV", "hello");
  EXPECT_EQ(host_bytes("CELL.TYV"), "hello");
  int16_t handle = 0, status = -1, count = 0;
  OPEN_FILE(handle, status, "C:\\cell.tyv");
  ASSERT_EQ(status, 0);
  EXPECT_NE(handle, 0);
  std::array<char, 16> buffer{};
  // Asking for 16 bytes of a 5-byte file is no error; the count tells how many came.
  READ_BYTES(handle, count, buffer, 16);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buffer.data(), 5), "hello");
  CLOSE_FILE(handle, status);
  EXPECT_EQ(status, 0);
}

TEST_F(FilePrimitives, NamesGoToDosUpToTheFirstBlankOrNul) {
  // 30 characters without a blank: handed over whole.
  std::filesystem::create_directories(host("ABCDEFGH/ABCDEFGH"));
  FixedText<30> full = "C:\\ABCDEFGH\\ABCDEFGH\\ABCDE.TYV";
  ASSERT_EQ(full.trimmed().size(), 30u);
  make(full.view(), "x");
  EXPECT_TRUE(host_exists("ABCDEFGH/ABCDEFGH/ABCDE.TYV"));
  // An embedded blank ends the name.
  FixedText<30> cut = "C:\\SHORT.TYV TAIL";
  make(cut.view(), "y");
  EXPECT_TRUE(host_exists("SHORT.TYV"));
  // The "no name" of 30 NULs names no file.
  int16_t handle = 99, status = 0;
  // The first character already ends the name, so an empty name reaches DOS. The open fails and
  // leaves the 99 in handle.
  OPEN_FILE(handle, status, FixedText<30>::filled('\0').view());
  EXPECT_NE(status, 0);
  EXPECT_EQ(handle, 99);
}

TEST_F(FilePrimitives, FailuresGiveTheDosErrorAndKeepTheHandle) {
  int16_t handle = 42, status = 0;
  OPEN_FILE(handle, status, "C:\\MISSING.TYV");
  EXPECT_EQ(status, dos::kFileNotFound);
  EXPECT_EQ(handle, 42);
  CREATE_FILE(handle, status, "C:\\NODIR\\NEW.TYV");
  EXPECT_EQ(status, dos::kPathNotFound);
  EXPECT_EQ(handle, 42);
  DELETE_FILE(status, "C:\\MISSING.TYV");
  EXPECT_EQ(status, dos::kFileNotFound);
  // No file was opened under this number.
  CLOSE_FILE(19, status);
  EXPECT_EQ(status, dos::kInvalidHandle);
}

TEST_F(FilePrimitives, DeleteRemovesTheFile) {
  make("C:\\GONE.TYV", "x");
  int16_t status = -1;
  DELETE_FILE(status, "C:\\GONE.TYV");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(host_exists("GONE.TYV"));
}

// Without a status argument the error code lands in count, where it looks like a number of bytes
// moved. The form with a status keeps the two apart and sets count to 0.
TEST_F(FilePrimitives, ByteTransferFailureIsTheErrorCodeOrApartFromTheCount) {
  std::array<char, 4> buffer{};
  int16_t count = 0, status = 0;
  READ_BYTES(17, count, buffer, 4);
  EXPECT_EQ(count, dos::kInvalidHandle);
  READ_BYTES(17, count, buffer, 4, status);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, dos::kInvalidHandle);
  WRITE_BYTES(17, count, buffer, 4, status);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, dos::kInvalidHandle);
}

TEST_F(FilePrimitives, SeekTakesBothHalvesAsUnsignedWords) {
  int16_t handle = 0, status = -1, count = 0;
  CREATE_FILE(handle, status, "C:\\SEEK.DAT");
  ASSERT_EQ(status, 0);
  // 0x0001:0x8000 = 98304 bytes; the low word is negative as a 16-bit integer.
  SEEK_FILE(handle, status, 1, static_cast<int16_t>(0x8000));
  EXPECT_EQ(status, 0);
  // One byte at offset 98304 gives a size of 98305. If the low word were taken as signed, it would
  // land at 65536 - 32768 = 32768.
  WRITE_BYTES(handle, count, std::string_view("z"), 1);
  CLOSE_FILE(handle, status);
  EXPECT_EQ(std::filesystem::file_size(host("SEEK.DAT")), 98305u);
}

class BlockTransfers : public FilePrimitives {
 protected:
  void SetUp() override {
    FilePrimitives::SetUp();
    int16_t status = -1;
    CREATE_FILE(handle_, status, "C:\\BLOCKS.DAT");
    ASSERT_EQ(status, 0);
  }
  // The file is closed before the base class takes its turn. The status is not checked, as some
  // tests have closed the file themselves and set handle_ to 0.
  void TearDown() override {
    int16_t status = 0;
    CLOSE_FILE(handle_, status);
    FilePrimitives::TearDown();
  }
  int16_t handle_ = 0;
};

// Block 2 starts at byte 512, so three blocks from there end at 2048, the 4 * 512 checked below.
// Reading from block 3 therefore gives the second and third block written, 'b' and 'c'. The
// skipped block 1 is not looked at.
TEST_F(BlockTransfers, WritesAtTheBlockAndReadsBackWholeBlocks) {
  std::vector<char> out(3 * 512);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i / 512);
  int16_t status = -1;
  WRITE_BLOCKS(handle_, status, out, 2, 3);  // past the end: the file grows
  EXPECT_EQ(status, 0);
  std::vector<char> in(2 * 512, '?');
  READ_BLOCKS(handle_, status, in, 3, 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(in.begin(), in.end()), std::string(512, 'b') + std::string(512, 'c'));
  int16_t close_status = 0;
  // Closed here so that the host sees the finished file.
  CLOSE_FILE(handle_, close_status);
  handle_ = 0;
  EXPECT_EQ(std::filesystem::file_size(host("BLOCKS.DAT")), 4u * 512);
  EXPECT_EQ(host_bytes("BLOCKS.DAT").substr(512), std::string(out.begin(), out.end()));
}

// The block that exists is still delivered although the status is 1. A read that starts wholly
// past the end gives the same status, so 1 alone does not tell whether data came.
TEST_F(BlockTransfers, ShortReadAtTheEndIsStatusOne) {
  std::vector<char> block(512, 'q');
  int16_t status = -1;
  WRITE_BLOCKS(handle_, status, block, 1, 1);
  ASSERT_EQ(status, 0);
  std::vector<char> in(2 * 512, '?');
  READ_BLOCKS(handle_, status, in, 1, 2);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::string(in.begin(), in.begin() + 512), std::string(512, 'q'));
  READ_BLOCKS(handle_, status, in, 5, 1);
  EXPECT_EQ(status, 1);
}

TEST_F(BlockTransfers, RequestsThatCannotBeCarriedOutMoveNothing) {
  std::vector<char> big(128 * 512, 'w');
  struct Case {
    int16_t first, n;
    std::size_t buffer_bytes;
  };
  // In turn: one block over the limit, a negative count, block 0 although numbering starts at 1,
  // and two blocks (1024 bytes) with a buffer of 1023.
  for (Case c : {Case{1, 128, big.size()}, Case{1, -1, big.size()}, Case{0, 1, big.size()}, Case{1, 2, 1023}}) {
    int16_t status = 0;
    WRITE_BLOCKS(handle_, status, std::span<const char>(big.data(), c.buffer_bytes), c.first, c.n);
    EXPECT_EQ(status, 1) << c.first << " " << c.n;
    READ_BLOCKS(handle_, status, std::span<char>(big.data(), c.buffer_bytes), c.first, c.n);
    EXPECT_EQ(status, 1) << c.first << " " << c.n;
  }
  EXPECT_EQ(std::filesystem::file_size(host("BLOCKS.DAT")), 0u);
  // 127 blocks is the most one transfer moves.
  int16_t status = -1;
  // 127 * 512 = 65024 still fits in a 16-bit byte count; 128 * 512 = 65536 does not.
  WRITE_BLOCKS(handle_, status, big, 1, 127);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::filesystem::file_size(host("BLOCKS.DAT")), 127u * 512);
}

TEST_F(BlockTransfers, SampleRecordsAreLittleEndianTwosComplement) {
  std::vector<int16_t> samples(256, 0);
  samples[0] = 1;
  samples[1] = -2;
  samples[2] = 0x1234;
  samples[3] = -32768;
  samples[255] = 32767;
  int16_t status = -1;
  WRITE_BLOCKS(handle_, status, samples, 1, 1);
  ASSERT_EQ(status, 0);
  // Filled with 7 so that samples which were not read would differ from the zeros written.
  std::vector<int16_t> back(256, 7);
  READ_BLOCKS(handle_, status, back, 1, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back, samples);
  int16_t close_status = 0;
  CLOSE_FILE(handle_, close_status);
  handle_ = 0;
  std::string bytes = host_bytes("BLOCKS.DAT");
  ASSERT_EQ(bytes.size(), 512u);
  // The low byte comes first: 1 is 01 00, -2 is FE FF, 0x1234 is 34 12 and -32768 is 00 80. The
  // length is given because the text holds NULs.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\x00\xFE\xFF\x34\x12\x00\x80", 8));
  EXPECT_EQ(bytes.substr(510), std::string("\xFF\x7F", 2));
}

TEST(JoinPath, DropsTheDirectorysTrailingBlanksAndFitsTheResult) {
  FixedText<30> dir = "C:\\";
  // The '#' filling shows that the rest of the field is overwritten with blanks: 14 characters of
  // path and 16 blanks.
  FixedText<30> result = FixedText<30>::filled('#');
  JOIN_PATH(dir.view(), "default.tyv", result.span());
  EXPECT_EQ(result.view(), "C:\\default.tyv                ");
  FixedText<12> small;
  // Without its blanks the directory has 13 characters, so the field of 12 already cuts its last
  // letter and nothing of the name gets in.
  JOIN_PATH("C:\\DATA\\CELLS   ", "CELL1.TYV", small.span());
  EXPECT_EQ(small.view(), "C:\\DATA\\CELL");
  // A directory of blanks only adds nothing, and the name stands alone.
  JOIN_PATH("      ", "*.tyv", result.span());
  EXPECT_EQ(result.trimmed(), "*.tyv");
}

}  // namespace
