/*
 * Reads and writes a file at byte offsets through a DOS handle, and offers a general spaced read
 * built on plain reads. The handle's transfers first seek, then move their bytes in pieces that
 * follow on from the file position, so nothing else may move that position in between. Offsets of
 * 4 GiB and more fail before any transfer.
 */
#include "datafiles/file_bytes.h"

#include <algorithm>

#include "base/file_primitives.h"

namespace {

// A DOS transfer counts its bytes in 16 bits: longer ones go in pieces of
// whole blocks.
constexpr std::size_t kDosPiece = 63 * BLOCK_BYTES;
// DOS positions a file within 32 bits.
constexpr uint64_t kDosLimit = uint64_t{1} << 32;

bool seek(int16_t handle, uint64_t offset) {
  if (offset >= kDosLimit) return false;
  const auto at = static_cast<uint32_t>(offset);
  int16_t status = 0;
  // The offset goes as two 16-bit halves, the high one first: 0x12345 is passed as 1 and 0x2345.
  SEEK_FILE(handle, status, static_cast<int16_t>(at >> 16), static_cast<int16_t>(at & 0xFFFF));
  return status == 0;
}

}  // namespace

int64_t FileBytes::read_spaced(uint64_t offset, std::span<char> bytes, std::size_t size, uint64_t stride,
                               std::size_t count) {
  if (size == 0) return 0;
  count = std::min(count, bytes.size() / size);
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t got = read(offset + i * stride, bytes.subspan(i * size, size));
    if (got < 0) return -1;
    // A run cut by the end of the file is not counted, though part of it may already lie in bytes.
    if (static_cast<std::size_t>(got) < size) return static_cast<int64_t>(i);
  }
  return static_cast<int64_t>(count);
}

int64_t DosHandleBytes::read(uint64_t offset, std::span<char> bytes) {
  if (!seek(handle_, offset)) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(kDosPiece, bytes.size() - done);
    int16_t count = 0;
    int16_t status = 0;
    READ_BYTES(handle_, count, bytes.subspan(done, piece), static_cast<int16_t>(piece), status);
    if (status != 0) return -1;
    done += static_cast<std::size_t>(count);
    // A short piece is taken as the end of the file, not as an error: the bytes read so far are
    // returned.
    if (static_cast<std::size_t>(count) < piece) break;
  }
  return static_cast<int64_t>(done);
}

bool DosHandleBytes::write(uint64_t offset, std::span<const char> bytes) {
  if (!seek(handle_, offset)) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t piece = std::min(kDosPiece, bytes.size() - done);
    int16_t count = 0;
    int16_t status = 0;
    WRITE_BYTES(handle_, count, bytes.subspan(done, piece), static_cast<int16_t>(piece), status);
    // A short count fails the write even when status is 0; pieces written before it stay in the
    // file.
    if (status != 0 || static_cast<std::size_t>(count) != piece) return false;
    done += piece;
  }
  return true;
}

int64_t DosHandleBytes::read_spaced(uint64_t offset, std::span<char> bytes, std::size_t size, uint64_t stride,
                                    std::size_t count) {
  // Beyond what one service takes, a run at a time.
  if (size == 0 || size > 32767 || stride > 0x7FFFFFFF || count > 32767)
    return FileBytes::read_spaced(offset, bytes, size, stride, count);
  if (!seek(handle_, offset)) return -1;
  int16_t status = 0;
  int16_t taken = 0;
  READ_SPACED(handle_, status, bytes, static_cast<int16_t>(size), static_cast<int32_t>(stride),
              static_cast<int16_t>(count), taken);
  // A failure gives -1 even if some runs were taken before it.
  return status == 0 ? taken : -1;
}
