/*
 * Finds an array's first paragraph-aligned element by splitting successive element addresses into
 * segment and offset and testing the offset.
 */
#include "hardware/alignment.h"

#include <algorithm>

#include "hardware/fatal_error.h"

void FAR_ADDRESS(int16_t& segment, int16_t& offset, const void* variable) {
  const auto linear = reinterpret_cast<std::uintptr_t>(variable);
  offset = static_cast<int16_t>(linear & 0xFFFF);
  // Keeps address bits 16-19 only: 0x12345 gives segment 0x1000 and offset 0x2345.
  segment = static_cast<int16_t>((linear >> 4) & 0xF000);
}

void find_para_start(std::span<const int16_t> array, int16_t& index) {
  // Eight 2-byte steps cover one paragraph; later elements would only repeat the same remainders.
  const std::size_t candidates = std::min<std::size_t>(array.size(), 8);
  for (std::size_t i = 0; i < candidates; ++i) {
    int16_t segment = 0, offset = 0;
    // The element's address only: an odd one must not be read through.
    FAR_ADDRESS(segment, offset, array.data() + i);
    if ((offset & 0xF) == 0) {
      index = static_cast<int16_t>(i + 1);
      return;
    }
  }
  FATAL_ERROR("find_para_start: Array not byte aligned");
}
