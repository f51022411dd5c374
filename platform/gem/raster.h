#pragma once
// A 0x00RRGGBB raster addressed in normalised coordinates, and the pixel
// level of the drawing primitives: every pixel that a primitive touches is
// either "on" (in its line style or fill pattern) or "off", and the writing
// mode decides what each does, as GEM does it:
//   replace              on: the colour         off: colour 0 (white)
//   transparent          on: the colour         off: unchanged
//   XOR                  on: inverted           off: unchanged
//   reverse transparent  on: unchanged          off: the colour
// Text is anti-aliased: a coverage 0 … 255 blends instead of on/off; in XOR
// mode a pixel is "on" from half coverage, so that drawing twice restores.
#include <cstdint>
#include <vector>

#include "platform/gem/attributes.h"

namespace gem {

// The colour of an index of the 16-colour palette; bad indices are black.
uint32_t palette_rgb(int16_t index);

inline constexpr uint32_t kWhite = 0x00FFFFFF;

// rgb blended over bg with a coverage 1 … 254 (weight of rgb), rounded
// to the nearest level per component.
uint32_t blend_rgb(uint32_t bg, int coverage, uint32_t rgb);

class Raster {
 public:
  Raster(int width_px, int height_px);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  uint64_t generation() const { return generation_; }

  // Normalised coordinates (0 … 32767, y up) to pixels (row 0 at the top):
  // x to round(x × (W − 1) / 32767), y to (H − 1) − round(y × (H − 1) / 32767).
  // Coordinates beyond the range map beyond the raster (clipped later).
  int pixel_x(int32_t x) const;
  int pixel_y(int32_t y) const;
  double x_units_per_pixel() const { return 32767.0 / (width_ - 1); }
  double y_units_per_pixel() const { return 32767.0 / (height_ - 1); }

  void clear(uint32_t rgb);

  // One pixel in a writing mode; pixels outside the raster are ignored.
  void put(int x, int y, bool on, uint32_t rgb, WritingMode mode);
  // Blends rgb over the pixel with a coverage 0 … 255 (weight of rgb).
  void blend(int x, int y, int coverage, uint32_t rgb);
  // Inverts the pixel (XOR with all colour bits).
  void invert(int x, int y);

  // A line from (x0, y0) to (x1, y1) in pixels with a 16-bit line style
  // (most significant bit first, continued from *phase and carried on).
  // skip_last leaves the end pixel out, so that the joints of a polyline
  // are drawn once (an XOR polyline would erase them otherwise).
  void line(int x0, int y0, int x1, int y1, uint16_t style, uint32_t rgb, WritingMode mode, int* phase,
            bool skip_last);

  // A rectangle of pixels, both corners included, in a 16 × 16 pattern
  // (pattern[row] bit 15 − column, anchored at the raster's origin).
  void fill(int x0, int y0, int x1, int y1, const uint16_t* pattern16, uint32_t rgb, WritingMode mode);

  // Copies a block of w × h pixels (rows of w, one after the other) with its
  // top left corner at (x, y); the block must lie inside the raster.
  void copy_block(int x, int y, int w, int h, const uint32_t* rows);

  // Ends one drawing operation: the generation moves on if a pixel changed.
  void end_operation();

  // Moves on with every change of a pixel; unchanged_since tells whether
  // no pixel of a block has changed since the stamp was `since` (it may say
  // no for a change next to the block, never yes after one in it).
  uint64_t stamp() const { return stamp_; }
  bool unchanged_since(int x, int y, int w, int h, uint64_t since) const;

 private:
  static constexpr int kTileShift = 3;  // changes are kept per 8 x 8 pixels

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  void set(int x, int y, uint32_t rgb);
  void touched(int x0, int x1, int y);

  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  uint64_t generation_ = 0;
  bool changed_ = false;
  int tiles_across_;
  std::vector<uint64_t> tile_stamps_;
  uint64_t stamp_ = 0;
};

// Visits the pixels of a line from (x0, y0) to (x1, y1) in order (Bresenham),
// without the end pixel when skip_last is set.
template <typename Visit>
void for_each_line_pixel(int x0, int y0, int x1, int y1, bool skip_last, Visit visit) {
  int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int steps = (dx > dy ? dx : dy) + (skip_last ? 0 : 1);
  int err = dx - dy;
  int x = x0, y = y0;
  for (int i = 0; i < steps; ++i) {
    visit(x, y);
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// The 16-bit line style of a line type (1 … 7).
uint16_t line_style(int16_t line_type);
// The 16 × 16 pattern of a fill interior and style.
const uint16_t* fill_pattern(FillInterior interior, int16_t style);

}  // namespace gem
