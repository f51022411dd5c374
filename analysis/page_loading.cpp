#include "analysis/page_loading.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/file_primitives.h"
#include "settings/settings.h"
#include "ui/text_grid.h"

namespace {

constexpr int32_t kLastBlock = 32767;
// Below this step a group holds at least eight records to take, and one
// read of the whole group costs less than eight reads of one record each.
constexpr int32_t kGroupReadBelowStep = 33;

int16_t decode(const char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[0])) |
                              static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[1])) << 8));
}

struct Plan {
  int32_t first = 0;
  int32_t blocks = 0;   // whole groups
  int32_t records = 0;  // in the range
  int32_t d = 1;        // decimation
  int32_t NC = 0;
};

// Bytes of the group that the file holds: the whole group, or what a read
// of it up to the end of the file gives (0 on a failing read).
int32_t read_group(int16_t handle, int32_t block, int32_t NC, std::span<char> scratch) {
  int16_t status = 0;
  READ_BLOCKS(handle, status, scratch, static_cast<int16_t>(block), static_cast<int16_t>(NC));
  if (status == 0) return NC * BLOCK_BYTES;
  const uint32_t offset = static_cast<uint32_t>(block - 1) * BLOCK_BYTES;
  SEEK_FILE(handle, status, static_cast<int16_t>(offset >> 16), static_cast<int16_t>(offset & 0xFFFF));
  if (status != 0) return 0;
  int16_t count = 0;
  READ_BYTES(handle, count, scratch, static_cast<int16_t>(NC * BLOCK_BYTES), status);
  return status == 0 ? count : 0;
}

// wanted records of NC values, every d-th from byte offset, into out;
// returns how many the file holds whole (the first ones).
int32_t read_records(int16_t handle, uint32_t offset, int32_t NC, int32_t d, int32_t wanted, int16_t* out) {
  std::array<char, 2 * MAX_CHANNELS * PAGE_RECORDS> bytes;  // filled by the read, as far as it is used
  int16_t status = 0;
  SEEK_FILE(handle, status, static_cast<int16_t>(offset >> 16), static_cast<int16_t>(offset & 0xFFFF));
  if (status != 0) return 0;
  int16_t taken = 0;
  READ_SPACED(handle, status, bytes, static_cast<int16_t>(2 * NC), d * NC * 2, static_cast<int16_t>(wanted), taken);
  if (status != 0) return 0;
  for (int32_t i = 0; i < taken * NC; ++i) out[i] = decode(&bytes[static_cast<std::size_t>(2 * i)]);
  return taken;
}

int16_t load(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer, int16_t& step,
             int16_t& n, int16_t s, bool every_group) {
  n = 0;
  const int32_t NC = source.NC;
  if (NC < 1 || NC > MAX_CHANNELS) {
    step = 0;
    return 1;
  }
  Plan p;
  p.NC = NC;
  p.first = first;
  int32_t b = std::max<int32_t>(((static_cast<int32_t>(last) - first + 1) / NC) * NC, NC);
  // No block lies beyond 32767: a range reaching past it keeps the whole
  // groups before it.
  if (first >= 1 && first + b - 1 > kLastBlock) b = std::max<int32_t>(((kLastBlock - first + 1) / NC) * NC, 0);
  p.blocks = b;
  p.records = b / NC * RECORDS_PER_GROUP;
  p.d = p.records / PAGE_RECORDS + 1;
  step = static_cast<int16_t>(p.d * NC);
  last = static_cast<int16_t>(std::min<int32_t>(first + std::max<int32_t>(b, NC) - 1, kLastBlock));

  const int16_t handle = source.handle;
  const int32_t room = std::min<int32_t>(static_cast<int32_t>(buffer.size()) / NC, PAGE_RECORDS);
  if (handle == 0 || first < 1 || b == 0) return 1;
  const int32_t wanted = std::min<int32_t>((p.records + p.d - 1) / p.d, room);

  int16_t status = 0;
  int32_t taken = 0;
  if (every_group || p.d < kGroupReadBelowStep) {
    std::array<char, MAX_CHANNELS * BLOCK_BYTES> group{};
    const int32_t groups = b / NC;
    int32_t next = 0;  // range record index of the next record to take
    for (int32_t g = 0; g < groups && taken < wanted; ++g) {
      const int32_t valid = read_group(handle, first + g * NC, NC,
                                       std::span<char>(group.data(), static_cast<std::size_t>(NC * BLOCK_BYTES)));
      const int32_t group_start = g * RECORDS_PER_GROUP;
      while (taken < wanted && next < group_start + RECORDS_PER_GROUP) {
        const int32_t local = next - group_start;
        if ((local + 1) * NC * 2 > valid) break;
        const char* from = group.data() + local * NC * 2;
        int16_t* to = buffer.data() + taken * NC;
        for (int32_t c = 0; c < NC; ++c) to[c] = decode(from + 2 * c);
        ++taken;
        next += p.d;
      }
      if (valid < NC * BLOCK_BYTES) {
        if (taken < wanted) status = 1;
        break;
      }
    }
  } else {
    // Only the bytes of the records taken are read, in one service.
    const uint32_t start = static_cast<uint32_t>(first - 1) * BLOCK_BYTES;
    taken = read_records(handle, start, NC, p.d, wanted, buffer.data());
    if (taken < wanted) status = 1;
  }
  n = static_cast<int16_t>(taken);
  smooth_page(buffer, n, static_cast<int16_t>(NC), s);
  return status;
}

}  // namespace

void smooth_page(std::span<int16_t> page, int16_t n, int16_t NC, int16_t s) {
  if (s <= 1 || n < s || NC < 2) return;
  const std::size_t records = std::min<std::size_t>(static_cast<std::size_t>(n), page.size() / static_cast<std::size_t>(NC));
  if (records < static_cast<std::size_t>(s)) return;
  for (int32_t c = 0; c < NC - 1; ++c) {
    for (std::size_t i = 0; i + static_cast<std::size_t>(s) <= records; ++i) {
      int32_t sum = 0;
      for (int32_t j = 0; j < s; ++j) sum += page[(i + static_cast<std::size_t>(j)) * static_cast<std::size_t>(NC) + static_cast<std::size_t>(c)];
      page[i * static_cast<std::size_t>(NC) + static_cast<std::size_t>(c)] = static_cast<int16_t>(sum / s);
    }
  }
}

PageSource page_source(const SettingsRecord& s) { return {s.FILE_HANDLE, s.NC}; }

int16_t LOAD_PAGE(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer, int16_t& step,
                  int16_t& n, int16_t s) {
  GOTO_CELL(2, 2);
  PRINT_TEXT(" ... WAIT ");
  return load(source, first, last, buffer, step, n, s, false);
}

int16_t load_page_every_group(const PageSource& source, int16_t first, int16_t& last, std::span<int16_t> buffer,
                              int16_t& step, int16_t& n, int16_t s) {
  return load(source, first, last, buffer, step, n, s, true);
}
