#include "platform/gem/raster.h"

#include <algorithm>
#include <cstring>
#include <array>

namespace gem {

namespace {

constexpr std::array<uint32_t, 16> kPalette = {
    0xFFFFFF,  // 0 white
    0x000000,  // 1 black
    0xFF0000,  // 2 red
    0x00FF00,  // 3 green
    0x0000FF,  // 4 blue
    0x00FFFF,  // 5 cyan
    0xFFFF00,  // 6 yellow
    0xFF00FF,  // 7 magenta
    0xC0C0C0,  // 8 light grey
    0x808080,  // 9 dark grey
    0x800000,  // 10 dark red
    0x008000,  // 11 dark green
    0x000080,  // 12 dark blue
    0x008080,  // 13 dark cyan
    0x808000,  // 14 dark yellow
    0x800080,  // 15 dark magenta
};

// round(v × n / 32767) for any v, rounding halves up, in exact integers.
int scale_round(int32_t v, int n) {
  int64_t num = 2 * static_cast<int64_t>(v) * n + 32767;
  int64_t den = 2 * 32767;
  int64_t q = num / den;
  if (num % den != 0 && num < 0) --q;  // floor
  return static_cast<int>(q);
}

using Pattern = std::array<uint16_t, 16>;

Pattern make_pattern(bool (*on)(int x, int y, int arg), int arg) {
  Pattern p{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (on(x, y, arg)) p[y] = static_cast<uint16_t>(p[y] | (0x8000u >> x));
  return p;
}

// Grey levels by ordered dither: level t lights t of every 16 pixels.
bool dither_on(int x, int y, int lit) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kBayer[y % 4][x % 4] < lit;
}

// Hatches: direction (0 "/", 1 "\", 2 "-", 3 "|", 4 "+", 5 "x") × 16 +
// spacing; spacings divide 16 so that the tile repeats without a seam.
bool hatch_on(int x, int y, int code) {
  int dir = code / 16, s = code % 16;
  auto slash = [&] { return (x + y) % s == 0; };
  auto backslash = [&] { return (x - y + 16) % s == 0; };
  switch (dir) {
    case 0: return slash();
    case 1: return backslash();
    case 2: return y % s == 0;
    case 3: return x % s == 0;
    case 4: return y % s == 0 || x % s == 0;
    default: return slash() || backslash();
  }
}

struct Patterns {
  Pattern hollow{};
  Pattern solid{};
  std::array<Pattern, kPatternStyles> grey{};
  std::array<Pattern, kHatchStyles> hatch{};
  Patterns() {
    solid.fill(0xFFFF);
    static constexpr int kLit[kPatternStyles] = {1, 2, 4, 6, 8, 10, 12, 16};
    for (int i = 0; i < kPatternStyles; ++i) grey[i] = make_pattern(dither_on, kLit[i]);
    for (int i = 0; i < kHatchStyles; ++i) hatch[i] = make_pattern(hatch_on, (i / 2) * 16 + (i % 2 == 0 ? 8 : 4));
  }
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

}  // namespace

uint32_t palette_rgb(int16_t index) {
  return index >= 0 && index < static_cast<int16_t>(kPalette.size()) ? kPalette[index] : kPalette[1];
}

uint16_t line_style(int16_t line_type) {
  switch (line_type) {
    case 2: return 0xFFF0;  // long dash
    case 3: return 0xC0C0;  // dot
    case 4: return 0xFF18;  // dash, dot
    case 5: return 0xFF00;  // dash
    case 6: return 0xF191;  // dash, dot, dot
    default: return 0xFFFF;  // solid; the user style is never set
  }
}

const uint16_t* fill_pattern(FillInterior interior, int16_t style) {
  const Patterns& p = patterns();
  switch (interior) {
    case FillInterior::kSolid: return p.solid.data();
    case FillInterior::kPattern: return p.grey[std::clamp<int16_t>(style, 1, kPatternStyles) - 1].data();
    case FillInterior::kHatch: return p.hatch[std::clamp<int16_t>(style, 1, kHatchStyles) - 1].data();
    case FillInterior::kHollow: break;
  }
  return p.hollow.data();
}

Raster::Raster(int width_px, int height_px)
    : width_(std::max(width_px, 2)),
      height_(std::max(height_px, 2)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), kWhite),
      tiles_across_(((width_ - 1) >> kTileShift) + 1),
      tile_stamps_(static_cast<size_t>(tiles_across_) * static_cast<size_t>(((height_ - 1) >> kTileShift) + 1), 0) {}

void Raster::touched(int x0, int x1, int y) {
  ++stamp_;
  uint64_t* row = &tile_stamps_[static_cast<size_t>(y >> kTileShift) * static_cast<size_t>(tiles_across_)];
  for (int t = x0 >> kTileShift; t <= (x1 >> kTileShift); ++t) row[t] = stamp_;
}

bool Raster::unchanged_since(int x, int y, int w, int h, uint64_t since) const {
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > width_ || y + h > height_) return false;
  for (int ty = y >> kTileShift; ty <= ((y + h - 1) >> kTileShift); ++ty) {
    const uint64_t* row = &tile_stamps_[static_cast<size_t>(ty) * static_cast<size_t>(tiles_across_)];
    for (int tx = x >> kTileShift; tx <= ((x + w - 1) >> kTileShift); ++tx)
      if (row[tx] > since) return false;
  }
  return true;
}

int Raster::pixel_x(int32_t x) const { return scale_round(x, width_ - 1); }
int Raster::pixel_y(int32_t y) const { return (height_ - 1) - scale_round(y, height_ - 1); }

void Raster::set(int x, int y, uint32_t rgb) {
  uint32_t& p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  if (p != rgb) {
    p = rgb;
    changed_ = true;
    touched(x, x, y);
  }
}

void Raster::clear(uint32_t rgb) {
  if (std::any_of(pixels_.begin(), pixels_.end(), [rgb](uint32_t p) { return p != rgb; })) {
    changed_ = true;
    std::fill(tile_stamps_.begin(), tile_stamps_.end(), ++stamp_);
  }
  std::fill(pixels_.begin(), pixels_.end(), rgb);
}

void Raster::put(int x, int y, bool on, uint32_t rgb, WritingMode mode) {
  if (!inside(x, y)) return;
  switch (mode) {
    case WritingMode::kReplace:
      set(x, y, on ? rgb : kWhite);
      break;
    case WritingMode::kTransparent:
      if (on) set(x, y, rgb);
      break;
    case WritingMode::kXor:
      if (on) invert(x, y);
      break;
    case WritingMode::kReverseTransparent:
      if (!on) set(x, y, rgb);
      break;
  }
}

void Raster::blend(int x, int y, int coverage, uint32_t rgb) {
  if (!inside(x, y) || coverage <= 0) return;
  if (coverage >= 255) {
    set(x, y, rgb);
    return;
  }
  set(x, y, blend_rgb(pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)], coverage, rgb));
}

uint32_t blend_rgb(uint32_t bg, int coverage, uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int b = static_cast<int>((bg >> shift) & 0xFF), f = static_cast<int>((rgb >> shift) & 0xFF);
    int c = b + ((f - b) * coverage + (f >= b ? 127 : -127)) / 255;
    out |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
  }
  return out;
}

void Raster::invert(int x, int y) {
  if (!inside(x, y)) return;
  set(x, y, pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] ^ kWhite);
}

void Raster::line(int x0, int y0, int x1, int y1, uint16_t style, uint32_t rgb, WritingMode mode, int* phase,
                  bool skip_last) {
  for_each_line_pixel(x0, y0, x1, y1, skip_last, [&](int x, int y) {
    bool on = (style >> (15 - (*phase & 15))) & 1;
    *phase = (*phase + 1) & 15;
    put(x, y, on, rgb, mode);
  });
}

void Raster::fill(int x0, int y0, int x1, int y1, const uint16_t* pattern16, uint32_t rgb, WritingMode mode) {
  int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), width_ - 1);
  int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), height_ - 1);
  if (left > right) return;
  for (int y = top; y <= bottom; ++y) {
    uint16_t row = pattern16[y & 15];
    // A row wholly on in replace or transparent mode is one colour: set it
    // as a span (the text panels clear their cells this way all the time).
    if (row == 0xFFFF && (mode == WritingMode::kReplace || mode == WritingMode::kTransparent)) {
      uint32_t* p = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
      // Looked at first and written only when it differs: most of a panel
      // cleared again is white already, and a row only read stays clean.
      uint32_t differ = 0;  // branch-free, so that the compiler vectorises it
      for (int x = left; x <= right; ++x) differ |= p[x] ^ rgb;
      if (differ != 0) {
        for (int x = left; x <= right; ++x) p[x] = rgb;
        changed_ = true;
        touched(left, right, y);
      }
      continue;
    }
    for (int x = left; x <= right; ++x) put(x, y, (row >> (15 - (x & 15))) & 1, rgb, mode);
  }
}

void Raster::copy_block(int x, int y, int w, int h, const uint32_t* rows) {
  uint32_t* to = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  const auto row_bytes = static_cast<size_t>(w) * sizeof(uint32_t);
  // A block that is there already (a cell printed again as it was) is only
  // read: most cells of a panel of changing numbers stay as they are.
  int r = 0;
  while (r < h && std::memcmp(to + static_cast<size_t>(r) * static_cast<size_t>(width_),
                              rows + static_cast<size_t>(r) * static_cast<size_t>(w), row_bytes) == 0)
    ++r;
  if (r == h) return;
  changed_ = true;
  for (; r < h; ++r) {
    std::memcpy(to + static_cast<size_t>(r) * static_cast<size_t>(width_),
                rows + static_cast<size_t>(r) * static_cast<size_t>(w), row_bytes);
    touched(x, x + w - 1, y + r);
  }
}

void Raster::end_operation() {
  if (changed_) ++generation_;
  changed_ = false;
}

}  // namespace gem
