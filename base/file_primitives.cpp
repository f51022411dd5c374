/*
 * Wraps the DOS file services in calls that take blank-padded names and signed 16-bit handles and
 * report a 16-bit status. Names pass through dos_name, and byte counts are limited to the caller's
 * buffer. Block transfers check the request, seek once and then move data in sequence; the sample
 * versions go through a byte buffer, one block at a time, to fix the byte order. The path helpers
 * at the end work on blank-padded fields and do not touch the disc.
 */
#include "base/file_primitives.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/dos/dos.h"

namespace {

// The name as DOS takes it: up to the first blank (or NUL), then a NUL.
std::string dos_name(std::string_view name) {
  // The length 2 is given explicitly because the set contains a NUL, at which a plain literal
  // would end. A name with neither character is taken whole.
  std::size_t end = name.find_first_of(std::string_view(" \0", 2));
  return std::string(name.substr(0, end));
}

uint16_t as_dos_handle(int16_t handle) { return static_cast<uint16_t>(handle); }

// A byte count that fits the 16-bit count of a DOS transfer and the buffer.
uint16_t transfer_size(int16_t n, std::size_t buffer_size) {
  // A negative count would turn into a huge one in the unsigned conversion, so it becomes 0 here.
  if (n <= 0) return 0;
  return static_cast<uint16_t>(std::min<std::size_t>(static_cast<std::size_t>(n), buffer_size));
}

// Positions the file at the start of a block; false when DOS refuses.
bool seek_block(int16_t handle, int16_t first_block) {
  // Block 3 starts at 2 * 512 = 1024. Widening to 32 bits matters from block 129 on, whose offset
  // of 65536 no longer fits 16 bits.
  uint32_t offset = static_cast<uint32_t>(first_block - 1) * static_cast<uint32_t>(BLOCK_BYTES);
  uint32_t position = 0;
  return dos::seek_file(as_dos_handle(handle), dos::kSeekStart, offset, position) == dos::kOk && position == offset;
}

bool valid_block_request(int16_t first_block, int16_t n, std::size_t buffer_bytes) {
  return n >= 0 && n <= MAX_BLOCKS_PER_TRANSFER && first_block >= 1 &&
         buffer_bytes >= static_cast<std::size_t>(n) * BLOCK_BYTES;
}

}  // namespace

void CREATE_FILE(int16_t& handle, int16_t& status, std::string_view name) {
  uint16_t h = 0;
  uint16_t rc = dos::create_file(dos_name(name).c_str(), 0, h);
  status = static_cast<int16_t>(rc);
  // The handle is assigned only on success, so a failed call leaves the caller's variable as it
  // was.
  if (rc == dos::kOk) handle = static_cast<int16_t>(h);
}

void OPEN_FILE(int16_t& handle, int16_t& status, std::string_view name) {
  uint16_t h = 0;
  uint16_t rc = dos::open_file(dos_name(name).c_str(), dos::kOpenReadWrite, h);
  status = static_cast<int16_t>(rc);
  if (rc == dos::kOk) handle = static_cast<int16_t>(h);
}

void CLOSE_FILE(int16_t handle, int16_t& status) {
  status = static_cast<int16_t>(dos::close_file(as_dos_handle(handle)));
}

void DELETE_FILE(int16_t& status, std::string_view name) {
  status = static_cast<int16_t>(dos::delete_file(dos_name(name).c_str()));
}

void TEMPORARY_PATH_BESIDE(std::string_view path, std::span<char> result) {
  const std::string name = dos_name(path);
  // For "C:\DATA\RUN.TYV" the folder is "C:\DATA\", and for "C:RUN.TYV" it is "C:". The separator
  // is kept because JOIN_PATH adds none. A bare name gives an empty folder, so the temporary name
  // stands alone.
  const std::size_t end = name.find_last_of("\\:");
  const std::string folder = end == std::string::npos ? std::string() : name.substr(0, end + 1);
  JOIN_PATH(folder, TEMPORARY_FILE_NAME, result);
}

void SEEK_FILE(int16_t handle, int16_t& status, int16_t offset_high, int16_t offset_low) {
  // Each half goes through uint16_t first, or a negative low half would spread its sign over the
  // high one. High 1 and low -1 give 65536 + 65535 = 131071.
  uint32_t offset =
      (static_cast<uint32_t>(static_cast<uint16_t>(offset_high)) << 16) | static_cast<uint16_t>(offset_low);
  uint32_t position = 0;
  status = static_cast<int16_t>(dos::seek_file(as_dos_handle(handle), dos::kSeekStart, offset, position));
}

void READ_BYTES(int16_t handle, int16_t& count, std::span<char> buffer, int16_t n, int16_t& status) {
  uint16_t done = 0;
  uint16_t rc = dos::read_file(as_dos_handle(handle), buffer.data(), transfer_size(n, buffer.size()), done);
  status = static_cast<int16_t>(rc);
  count = rc == dos::kOk ? static_cast<int16_t>(done) : 0;
}

void READ_BYTES(int16_t handle, int16_t& count, std::span<char> buffer, int16_t n) {
  int16_t status = 0;
  READ_BYTES(handle, count, buffer, n, status);
  // The error code takes the place of the count here, so a caller that has to tell the two apart
  // needs the version with a separate status.
  if (status != 0) count = status;
}

void READ_SPACED(int16_t handle, int16_t& status, std::span<char> buffer, int16_t size, int32_t stride, int16_t n,
                 int16_t& taken) {
  taken = 0;
  // Nothing to read counts as success with taken 0, and DOS is not called. The test on size also
  // protects the division below from a zero divisor.
  if (size <= 0 || n <= 0 || stride < 0) {
    status = 0;
    return;
  }
  // Only whole runs are requested: a buffer of 1000 bytes holds three runs of 300, so n = 5 is cut
  // to 3.
  const auto fit = static_cast<uint16_t>(std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size() / static_cast<std::size_t>(size)));
  uint16_t done = 0;
  const uint16_t rc = dos::read_file_spaced(as_dos_handle(handle), buffer.data(), static_cast<uint16_t>(size),
                                            static_cast<uint32_t>(stride), fit, done);
  status = static_cast<int16_t>(rc);
  if (rc == dos::kOk) taken = static_cast<int16_t>(done);
}

void WRITE_BYTES(int16_t handle, int16_t& count, std::span<const char> buffer, int16_t n, int16_t& status) {
  uint16_t done = 0;
  uint16_t rc = dos::write_file(as_dos_handle(handle), buffer.data(), transfer_size(n, buffer.size()), done);
  status = static_cast<int16_t>(rc);
  count = rc == dos::kOk ? static_cast<int16_t>(done) : 0;
}

void WRITE_BYTES(int16_t handle, int16_t& count, std::span<const char> buffer, int16_t n) {
  int16_t status = 0;
  WRITE_BYTES(handle, count, buffer, n, status);
  if (status != 0) count = status;
}

void FLUSH_DOS_BUFFERS() { dos::flush_buffers(); }

void COMMIT_FILE(int16_t handle, int16_t& status) {
  status = static_cast<int16_t>(dos::commit_file(as_dos_handle(handle)));
}

void REPLACE_FILE(int16_t& status, std::string_view temp, std::string_view target) {
  status = static_cast<int16_t>(dos::replace_file(dos_name(temp).c_str(), dos_name(target).c_str()));
}

std::string full_file_name(std::string_view name) {
  const std::string given = dos_name(name);
  char full[dos::kTrueNameSize] = {};
  // When DOS cannot resolve the name, the caller gets it back cut at its first blank, not padded.
  if (dos::true_name(given.c_str(), full) != dos::kOk) return given;
  return full;
}

void READ_BLOCKS(int16_t handle, int16_t& status, std::span<char> buffer, int16_t first_block, int16_t n) {
  // Status starts as failure and is cleared only after a complete transfer, so each early return
  // below reports 1.
  status = 1;
  if (!valid_block_request(first_block, n, buffer.size())) return;
  if (!seek_block(handle, first_block)) return;
  // 512 * 127 = 65024 still fits the 16-bit count.
  uint16_t want = static_cast<uint16_t>(n * BLOCK_BYTES);
  uint16_t done = 0;
  if (dos::read_file(as_dos_handle(handle), buffer.data(), want, done) != dos::kOk) return;
  if (done == want) status = 0;
}

void WRITE_BLOCKS(int16_t handle, int16_t& status, std::span<const char> buffer, int16_t first_block, int16_t n) {
  status = 1;
  if (!valid_block_request(first_block, n, buffer.size())) return;
  if (!seek_block(handle, first_block)) return;
  uint16_t want = static_cast<uint16_t>(n * BLOCK_BYTES);
  uint16_t done = 0;
  if (dos::write_file(as_dos_handle(handle), buffer.data(), want, done) != dos::kOk) return;
  if (done == want) status = 0;
}

namespace {

constexpr int kValuesPerBlock = BLOCK_BYTES / 2;

// One block at a time through a byte buffer, so the order of bytes in the
// file does not depend on the host.
using BlockBytes = std::array<char, BLOCK_BYTES>;

void decode_block(const BlockBytes& bytes, std::span<int16_t> values) {
  decode_samples(bytes, values.first(kValuesPerBlock));
}

// Low byte first: 258 (0x0102) is stored as 02 01, and -2 (0xFFFE) as FE FF. The shift works on
// the unsigned value, so no sign bits come in.
void encode_block(std::span<const int16_t> values, BlockBytes& bytes) {
  for (int i = 0; i < kValuesPerBlock; ++i) {
    auto v = static_cast<uint16_t>(values[static_cast<std::size_t>(i)]);
    bytes[static_cast<std::size_t>(2 * i)] = static_cast<char>(v & 0xFF);
    bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>(v >> 8);
  }
}

}  // namespace

// The caller must supply at least two bytes per value, as the loop is bounded by values alone. The
// step through unsigned char stops a byte such as 0xFE from being sign-extended, which would fill
// the high half with ones.
void decode_samples(std::span<const char> bytes, std::span<int16_t> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto lo = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]));
    auto hi = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1]));
    values[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
}

void READ_BLOCKS(int16_t handle, int16_t& status, std::span<int16_t> buffer, int16_t first_block, int16_t n) {
  status = 1;
  // The buffer is measured in values, so its size is doubled to compare with a request in bytes.
  if (!valid_block_request(first_block, n, buffer.size() * 2)) return;
  if (!seek_block(handle, first_block)) return;
  // Whole blocks are decoded as they arrive; a short read leaves the values
  // of the missing bytes as the bytes that did arrive make them, as a
  // transfer straight into the array would.
  for (int b = 0; b < n; ++b) {
    std::span<int16_t> values = buffer.subspan(static_cast<std::size_t>(b) * kValuesPerBlock, kValuesPerBlock);
    BlockBytes bytes;
    // The present values are put in the byte buffer first, so that decoding after a short read
    // gives them back unchanged. If 100 bytes arrive, values 0 to 49 are new and 50 to 255 stay as
    // they were.
    encode_block(values, bytes);
    uint16_t done = 0;
    uint16_t rc = dos::read_file(as_dos_handle(handle), bytes.data(), BLOCK_BYTES, done);
    if (rc != dos::kOk) return;
    decode_block(bytes, values);
    // The part that did arrive has already been decoded at this point, and earlier blocks stay in
    // the buffer, although status reports 1.
    if (done != BLOCK_BYTES) return;
  }
  status = 0;
}

void WRITE_BLOCKS(int16_t handle, int16_t& status, std::span<const int16_t> buffer, int16_t first_block, int16_t n) {
  status = 1;
  if (!valid_block_request(first_block, n, buffer.size() * 2)) return;
  if (!seek_block(handle, first_block)) return;
  // No seek is needed between blocks, because each write moves the file position on by 512 bytes.
  // A failure part way leaves the blocks before it written.
  for (int b = 0; b < n; ++b) {
    BlockBytes bytes;
    encode_block(buffer.subspan(static_cast<std::size_t>(b) * kValuesPerBlock, kValuesPerBlock), bytes);
    uint16_t done = 0;
    if (dos::write_file(as_dos_handle(handle), bytes.data(), BLOCK_BYTES, done) != dos::kOk) return;
    if (done != BLOCK_BYTES) return;
  }
  status = 0;
}

// No separator is put between the parts, so the directory must already end in "\" or ":";
// end_with_backslash sees to the former. The text is built in a string of its own before result is
// written, so result may share storage with either input.
void JOIN_PATH(std::string_view directory, std::string_view name, std::span<char> result) {
  std::size_t end = directory.find_last_not_of(' ');
  std::string joined(end == std::string_view::npos ? std::string_view() : directory.substr(0, end + 1));
  joined += name;
  std::size_t n = std::min(joined.size(), result.size());
  std::copy_n(joined.begin(), n, result.begin());
  std::fill(result.begin() + static_cast<std::ptrdiff_t>(n), result.end(), ' ');
}

void end_with_backslash(std::span<char> directory) {
  std::size_t end = directory.size();
  while (end > 0 && directory[end - 1] == ' ') --end;
  if (end == 0) {
    if (!directory.empty()) directory[0] = '\\';
    return;
  }
  // A field with no blank left at its end stays as it is, without a "\".
  if (directory[end - 1] != '\\' && end < directory.size()) directory[end] = '\\';
}

// An 18-character folder plus a 12-character name fills the 30 places exactly. Trailing NULs are
// left out of the length as blanks are, and a folder of nothing else fits.
bool data_folder_fits(std::string_view folder) {
  const std::size_t end = folder.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos || end + 1 <= DATA_FOLDER_ROOM;
}

std::string data_folder_too_long(std::string_view folder) {
  const std::size_t end = folder.find_last_not_of(std::string_view(" \0", 2));
  return std::string(folder.substr(0, end == std::string_view::npos ? 0 : end + 1)) + " too long (" +
         std::to_string(DATA_FOLDER_ROOM) + " characters at most)";
}
