#pragma once
// Real-mode addresses of variables and the placement of a sample array on a
// 16-byte paragraph boundary.
//
// Here a host address stands for a real-mode one: the offset is the low 16
// bits of the address and the segment is chosen so that segment × 16 +
// offset gives its low 20 bits. An offset that is a multiple of 16 thus
// means an address on a 16-byte boundary.
#include <cstdint>
#include <span>

void FAR_ADDRESS(int16_t& segment, int16_t& offset, const void* variable);

// index = the first of array(1) … array(8) that starts a paragraph. An array
// at an odd address has none: the program stops with
// "find_para_start: Array not byte aligned". The caller allocates 7 elements
// more than its buffer needs and uses array(index) as the buffer's first.
void find_para_start(std::span<const int16_t> array, int16_t& index);
