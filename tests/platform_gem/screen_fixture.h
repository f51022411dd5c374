#pragma once
// A screen device assigned to device 1 of its own VDI, bound for the test,
// and calls into it through the GDOS trap as the program makes them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gem/attributes.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/vdi.h"
#include "platform/gem/workstation.h"
#include "platform/platform.h"
#include "tests/platform_gem/vdi_calls.h"

namespace gem_test {

inline constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

inline platform::Services services_with(gem::Vdi* vdi) {
  platform::Services s;
  s.vdi = vdi;
  return s;
}

class ScreenFixture : public ::testing::Test, public VdiCalls {
 protected:
  static constexpr int kW = gem::ScreenDevice::kDefaultWidth_px;
  static constexpr int kH = gem::ScreenDevice::kDefaultHeight_px;

  ScreenFixture() : binding_(services_with(&vdi_)) { vdi_.assign(1, screen_.driver()); }

  // v_opnwk as the program makes it: device, then line type, colours,
  // font, fill hollow, normalised coordinates. contrl[6] goes in as
  // `handle` is, whatever it is.
  int16_t open(int16_t device = 1, int16_t coordinates = 0) {
    std::vector<int16_t> in(103, 0);
    in[0] = device;
    for (int i = 1; i <= 6; ++i) in[i] = 1;
    in[9] = 1;
    in[10] = coordinates;
    in[11] = static_cast<int16_t>(0x1EFF);
    return call(gem::op::v_opnwk, in);
  }

  // The pixel mapping, written out independently of the driver.
  static int px(int32_t x) { return static_cast<int>((2LL * x * (kW - 1) + 32767) / 65534); }
  static int py(int32_t y) { return (kH - 1) - static_cast<int>((2LL * y * (kH - 1) + 32767) / 65534); }
  uint32_t pixel(int x, int y) const { return screen_.pixels()[static_cast<size_t>(y) * kW + static_cast<size_t>(x)]; }
  uint32_t at(int32_t x, int32_t y) const { return pixel(px(x), py(y)); }

  void set_fill(int16_t interior, int16_t colour) {
    call(gem::op::vsf_interior, {interior});
    call(gem::op::vsf_color, {colour});
  }
  void rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { call(gem::op::vr_recfl, {}, {x1, y1, x2, y2}); }
  void mode(int16_t m) { call(gem::op::vswr_mode, {m}); }
  void text(int16_t x, int16_t y, const std::vector<int16_t>& codes) { call(gem::op::v_gtext, codes, {x, y}); }
  static std::vector<int16_t> codes(const char* s) {
    std::vector<int16_t> v;
    for (; *s; ++s) v.push_back(static_cast<unsigned char>(*s));
    return v;
  }

  gem::ScreenDevice screen_;
  gem::Vdi vdi_;
  platform::Binding binding_;
};

}  // namespace gem_test
