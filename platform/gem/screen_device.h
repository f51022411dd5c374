#pragma once
// The screen behind GEM device 1: a raster in host memory that the screen
// driver draws into, in normalised coordinates (0 … 32767, y up), and the
// record of the text that v_gtext put on the 80 × 25 grid of 410 × 1311
// unit cells (for the launcher's snapshots). The device outlives the
// workstations opened on it; the window (or nothing, headless) shows it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gem/workstation.h"

namespace gem {

class ScreenDevice {
 public:
  static constexpr int kDefaultWidth_px = 1280;
  static constexpr int kDefaultHeight_px = 800;

  explicit ScreenDevice(int width_px = kDefaultWidth_px, int height_px = kDefaultHeight_px);
  ~ScreenDevice();
  ScreenDevice(const ScreenDevice&) = delete;
  ScreenDevice& operator=(const ScreenDevice&) = delete;

  // The driver to assign to device 1 in the VDI's table.
  DriverFactory driver();

  int width_px() const;
  int height_px() const;
  // 0x00RRGGBB, row 0 at the top.
  const std::vector<uint32_t>& pixels() const;
  // Bumped on every change of the pixels, so a window redraws only then.
  uint64_t generation() const;

  // The screen as a PNG file; false if it cannot be written.
  bool write_png(const std::string& path) const;
  // 25 lines of 80 characters: each character that v_gtext drew, at the
  // cell holding its lower left corner; later drawing replaces earlier, a
  // cleared cell (a filled rectangle over its lower left corner, or the
  // whole screen cleared) is blank.
  std::array<std::string, 25> text_grid() const;

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace gem
