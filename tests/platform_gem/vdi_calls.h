#pragma once
// The parameter arrays of a test's VDI calls and the call itself, through
// the GDOS trap as the program makes it; the fixtures bind a VDI first.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/gem/vdi.h"

namespace gem_test {

struct VdiCalls {
  // One VDI call with the given integers and points; returns contrl[6].
  int16_t call(int16_t opcode, const std::vector<int16_t>& ints = {}, const std::vector<int16_t>& pts = {},
               int16_t sub = 0) {
    contrl.fill(0);
    contrl[0] = opcode;
    contrl[1] = static_cast<int16_t>(pts.size() / 2);
    contrl[3] = static_cast<int16_t>(ints.size());
    contrl[5] = sub;
    contrl[6] = handle;
    std::copy(ints.begin(), ints.end(), intin.begin());
    std::copy(pts.begin(), pts.end(), ptsin.begin());
    gem::gdos_trap(gem::kGdosMagic, block());
    return contrl[6];
  }

  gem::VdiParameterBlock block() {
    return gem::VdiParameterBlock{contrl.data(), intin.data(), ptsin.data(), intout.data(), ptsout.data()};
  }

  int16_t handle = 0;
  std::array<int16_t, 12> contrl{};
  std::array<int16_t, 512> intin{};
  std::array<int16_t, 4096> ptsin{};
  std::array<int16_t, 128> intout{};
  std::array<int16_t, 128> ptsout{};
};

}  // namespace gem_test
