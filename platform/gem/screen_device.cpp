#include "platform/gem/screen_device.h"
#include "platform/gem/text_placement.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/gem/attributes.h"
#include "platform/gem/mono_font.h"
#include "platform/gem/raster.h"

namespace gem {

namespace {

// The text grid of the snapshots: 80 × 25 cells of 410 × 1311 units.
constexpr int kGridColumns = 80;
constexpr int kGridRows = 25;
constexpr int32_t kGridCellWidth = 410;
constexpr int32_t kGridCellHeight = 1311;

// The screen is taken to be 96 dots per inch.
constexpr double kScreenDpi = 96.0;

// A character cell as replace mode paints it: the same code, size, colour,
// cell size and baseline always give the same pixels, so each is rendered
// once and then copied row by row (a full screen of text is 2,000 cells).
struct CellKey {
  int32_t code, em_x_64, em_y_64;
  uint32_t rgb;
  int32_t width, height, baseline;  // pixels; baseline below the cell's top
  bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
  size_t operator()(const CellKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (int64_t v : {int64_t{k.code}, int64_t{k.em_x_64}, int64_t{k.em_y_64}, int64_t{k.rgb}, int64_t{k.width},
                      int64_t{k.height}, int64_t{k.baseline}})
      h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
// Cells of sizes no longer in use are dropped wholesale past this many.
constexpr size_t kCellCacheLimit = 8192;

}  // namespace

struct ScreenDevice::Impl {
  Impl(int w, int h) : raster(w, h), font(TYRVEN_FONT) {
    traits.colours = 16;
    traits.x_units_per_pixel = raster.x_units_per_pixel();
    traits.y_units_per_pixel = raster.y_units_per_pixel();
    traits.y_units_per_point = raster.y_units_per_pixel() * kScreenDpi / 72.0;
    clear_grid();
    painted_across = ((raster.width() - 1) >> 3) + 1;
    painted.resize(static_cast<size_t>(painted_across) * static_cast<size_t>(((raster.height() - 1) >> 3) + 1));
  }

  void clear_grid() {
    for (auto& row : grid) row.fill(' ');
  }
  // Row 0 of the grid is the top row; cells are found by their lower left corner.
  void record_char(int32_t x, int32_t y, int32_t code) {
    if (x < 0 || y < 0) return;
    int32_t col = x / kGridCellWidth, row_up = y / kGridCellHeight;
    if (col >= kGridColumns || row_up >= kGridRows) return;
    grid[static_cast<size_t>(kGridRows - 1 - row_up)][static_cast<size_t>(col)] = ascii_of(code);
  }
  void blank_cells(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t left = std::min(x1, x2), right = std::max(x1, x2);
    int32_t bottom = std::min(y1, y2), top = std::max(y1, y2);
    // The rows and columns whose corner lies inside, worked out directly:
    // the panels clear cells all the time.
    auto first_at_or_after = [](int32_t v, int32_t step) { return v <= 0 ? 0 : (v + step - 1) / step; };
    auto last_at_or_before = [](int32_t v, int32_t step, int count) {
      return v < 0 ? -1 : std::min(v / step, count - 1);
    };
    const int r0 = first_at_or_after(bottom, kGridCellHeight), r1 = last_at_or_before(top, kGridCellHeight, kGridRows);
    const int c0 = first_at_or_after(left, kGridCellWidth), c1 = last_at_or_before(right, kGridCellWidth, kGridColumns);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) grid[static_cast<size_t>(kGridRows - 1 - r)][static_cast<size_t>(c)] = ' ';
    }
  }

  // A solid fill waits for the next operation: text in replace mode paints
  // every pixel of its cells anyway, so only what its cells leave of the
  // fill is filled then. The text panels clear their cells before each
  // print, and a cell printed again as it was is then only read.
  struct PendingFill {
    bool waiting = false;
    int left = 0, top = 0, right = -1, bottom = -1;
    uint32_t rgb = 0;
  };
  void fill_later(int x0, int y0, int x1, int y1, uint32_t rgb) {
    flush_fill();
    pending = {true,
               std::max(std::min(x0, x1), 0),
               std::max(std::min(y0, y1), 0),
               std::min(std::max(x0, x1), raster.width() - 1),
               std::min(std::max(y0, y1), raster.height() - 1),
               rgb};
  }
  void flush_fill() {
    if (!pending.waiting) return;
    pending.waiting = false;
    raster.fill(pending.left, pending.top, pending.right, pending.bottom, fill_pattern(FillInterior::kSolid, 0),
                pending.rgb, WritingMode::kReplace);
  }
  // Before the picture is looked at: the waiting fill painted, the last
  // operation's changes counted.
  void finish_drawing() {
    flush_fill();
    raster.end_operation();
  }
  // The waiting fill less the rectangle that text is about to paint whole.
  void flush_fill_outside(int left, int top, int right, int bottom) {
    if (!pending.waiting) return;
    pending.waiting = false;
    const PendingFill& f = pending;
    const uint16_t* solid = fill_pattern(FillInterior::kSolid, 0);
    auto part = [&](int x0, int y0, int x1, int y1) {
      if (x0 <= x1 && y0 <= y1) raster.fill(x0, y0, x1, y1, solid, f.rgb, WritingMode::kReplace);
    };
    part(f.left, f.top, f.right, std::min(f.bottom, top - 1));
    part(f.left, std::max(f.top, bottom + 1), f.right, f.bottom);
    const int y0 = std::max(f.top, top), y1 = std::min(f.bottom, bottom);
    part(f.left, y0, std::min(f.right, left - 1), y1);
    part(std::max(f.left, right + 1), y0, f.right, y1);
  }

  PendingFill pending;
  Raster raster;
  MonoFont font;
  DeviceTraits traits;
  std::unordered_map<CellKey, std::vector<uint32_t>, CellKeyHash> cells;
  // The cell each code was last drawn as: a screen redrawn in one size and
  // colour finds it without hashing (the map's entries stay where they are).
  struct LastCell {
    CellKey key{};
    const std::vector<uint32_t>* pixels = nullptr;
  };
  std::array<LastCell, 256> last_cells{};
  // What each cell position was last painted with, and when: a cell to be
  // painted the same again whose pixels have not changed since is left.
  // Kept by the 8 x 8 pixels of a cell's top left corner (no two cells of
  // the grid share them; a cell elsewhere only takes another's place).
  struct Painted {
    int left = -1, top = -1;
    CellKey key{};
    uint64_t stamp = 0;
  };
  std::vector<Painted> painted;
  int painted_across = 0;
  Painted& painted_at(int left, int top) {
    return painted[static_cast<size_t>(top >> 3) * static_cast<size_t>(painted_across) +
                   static_cast<size_t>(left >> 3)];
  }
  std::array<std::array<char, kGridColumns>, kGridRows> grid{};
};

namespace {

// A workstation on the screen: its own attributes, the device's pixels.
class ScreenWorkstation : public Workstation {
 public:
  ScreenWorkstation(ScreenDevice::Impl& screen, const int16_t* intin)
      : s_(screen), a_(attributes_from_open(intin, screen.traits)) {}

  void open_reply(const VdiParameterBlock& pb) override {
    write_open_reply(pb, s_.traits, static_cast<int16_t>(s_.raster.width() - 1),
                     static_cast<int16_t>(s_.raster.height() - 1), false);
  }

  void close() override {}  // the picture stays on the screen

  void dispatch(const VdiParameterBlock& pb) override {
    switch (pb.contrl[0]) {
      case op::v_gtext:
      case op::vr_recfl: break;  // they see to a waiting fill themselves
      case op::v_clrwk:
      case op::v_updwk:
      case op::escape:
      case op::v_pline:
      case op::v_pmarker: s_.flush_fill(); break;
      default: break;  // attributes: no pixel changes
    }
    switch (pb.contrl[0]) {
      case op::v_clrwk:
        s_.raster.clear(kWhite);
        s_.clear_grid();
        break;
      case op::v_updwk:
        break;  // drawing is immediate
      case op::escape:
        if (pb.contrl[5] == op::vq_chcells) {
          pb.intout[0] = kGridRows;
          pb.intout[1] = kGridColumns;
          pb.contrl[4] = 2;
        }
        break;
      case op::v_pline:
        polyline(pb);
        break;
      case op::v_pmarker:
        polymarker(pb);
        break;
      case op::v_gtext:
        text(pb);
        break;
      case op::vr_recfl:
        fill_rectangle(pb);
        break;
      default:
        apply_attribute(a_, s_.traits, pb);
        break;
    }
    s_.raster.end_operation();
  }

 private:
  int px(int16_t x) const { return s_.raster.pixel_x(x); }
  int py(int16_t y) const { return s_.raster.pixel_y(y); }

  void polyline(const VdiParameterBlock& pb) {
    int n = pb.contrl[1];
    if (n < 2) return;
    uint16_t style = line_style(a_.line_type);
    uint32_t rgb = palette_rgb(a_.line_color);
    // A closed polyline ends on its first pixel, which is already drawn.
    const int16_t* pts = pb.ptsin;
    bool closed = n > 2 && px(pts[0]) == px(pts[2 * n - 2]) && py(pts[1]) == py(pts[2 * n - 1]);
    int phase = 0;  // the style runs on across the joints
    for (int i = 0; i + 1 < n; ++i) {
      const int16_t* p = pts + 2 * i;
      bool last = i + 2 == n;
      s_.raster.line(px(p[0]), py(p[1]), px(p[2]), py(p[3]), style, rgb, a_.mode, &phase, !last || closed);
    }
  }

  void polymarker(const VdiParameterBlock& pb) {
    int n = pb.contrl[1];
    uint32_t rgb = palette_rgb(a_.marker_color);
    int size = std::max(1, static_cast<int>(std::lround(a_.marker_height / s_.traits.y_units_per_pixel)));
    int r = std::max(1, size / 2);
    std::vector<std::pair<int, int>> pixels;
    for (int i = 0; i < n; ++i) {
      int cx = px(pb.ptsin[2 * i]), cy = py(pb.ptsin[2 * i + 1]);
      pixels.clear();
      auto seg = [&](int x0, int y0, int x1, int y1) {
        for_each_line_pixel(cx + x0, cy + y0, cx + x1, cy + y1, false,
                            [&](int x, int y) { pixels.emplace_back(x, y); });
      };
      switch (a_.marker_type) {
        case 1:
          pixels.emplace_back(cx, cy);
          break;
        case 4:
          seg(-r, -r, r, -r);
          seg(r, -r, r, r);
          seg(r, r, -r, r);
          seg(-r, r, -r, -r);
          break;
        default:
          if (crossing_marker(a_.marker_type, r, seg)) break;
          seg(0, -r, r, 0);
          seg(r, 0, 0, r);
          seg(0, r, -r, 0);
          seg(-r, 0, 0, -r);
          break;
      }
      // Each pixel once, so that an XOR marker drawn twice is gone.
      std::sort(pixels.begin(), pixels.end());
      pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
      for (auto [x, y] : pixels) s_.raster.put(x, y, true, rgb, a_.mode);
    }
  }

  void fill_rectangle(const VdiParameterBlock& pb) {
    const int16_t* p = pb.ptsin;
    // Hollow is a solid fill in colour 0: it clears in every mode but XOR.
    bool hollow = a_.fill_interior == FillInterior::kHollow;
    const uint16_t* pattern = fill_pattern(hollow ? FillInterior::kSolid : a_.fill_interior, a_.fill_style);
    uint32_t rgb = palette_rgb(hollow ? int16_t{0} : a_.fill_color);
    const bool solid = pattern == fill_pattern(FillInterior::kSolid, 0);
    if (solid && (a_.mode == WritingMode::kReplace || a_.mode == WritingMode::kTransparent)) {
      s_.fill_later(px(p[0]), py(p[1]), px(p[2]), py(p[3]), rgb);
    } else {
      s_.flush_fill();
      s_.raster.fill(px(p[0]), py(p[1]), px(p[2]), py(p[3]), pattern, rgb, a_.mode);
    }
    // The text under the rectangle is gone unless the fill only inverted it
    // or left it alone.
    bool covers = a_.mode != WritingMode::kXor &&
                  !(a_.mode == WritingMode::kReverseTransparent &&
                    (hollow || a_.fill_interior == FillInterior::kSolid));
    if (covers) s_.blank_cells(p[0], p[1], p[2], p[3]);
  }

  void text(const VdiParameterBlock& pb) {
    int n = text_length(pb);
    if (n == 0) {
      s_.flush_fill();
      return;
    }
    const TextSize& t = a_.text;
    const TextPlacement place = place_text(
        a_, n, pb.ptsin[0], pb.ptsin[1],
        FaceProportions{s_.font.ascender(), s_.font.descender(), s_.font.cap_height()});
    const int32_t x = place.left, bottom = place.bottom, baseline = place.baseline;
    // The row of cells in pixels.
    const Raster& r = s_.raster;
    const int cell_top = r.pixel_y(bottom + t.cell_height) + 1, cell_bottom_px = r.pixel_y(bottom);
    const int row_left = r.pixel_x(x);
    if (s_.pending.waiting) {
      // Painted whole when every cell is copied (replace mode, inside the
      // raster); the cells of one text lie side by side.
      const int right_px = r.pixel_x(x + n * t.cell_width) - 1;
      bool whole = a_.mode == WritingMode::kReplace && t.cell_width > 0 && cell_top >= 0 &&
                   cell_top <= cell_bottom_px && cell_bottom_px < r.height() && row_left >= 0 && right_px < r.width();
      for (int i = 1, left = row_left; whole && i <= n; ++i) {
        const int next = r.pixel_x(x + i * t.cell_width);
        whole = left < next;
        left = next;
      }
      if (whole) {
        s_.flush_fill_outside(row_left, cell_top, right_px, cell_bottom_px);
      } else {
        s_.flush_fill();
      }
    }

    // The face is stretched so that its advance fills the cell and its
    // ascender reaches the character height.
    double em_x = t.cell_width / r.x_units_per_pixel() / s_.font.advance();
    double em_y = t.char_height / r.y_units_per_pixel() / s_.font.ascender();
    auto em_x_64 = static_cast<int32_t>(std::lround(em_x * 64)), em_y_64 = static_cast<int32_t>(std::lround(em_y * 64));
    uint32_t rgb = palette_rgb(a_.text_color);

    // Each cell's left edge is the last one's right edge.
    const int pen_y = r.pixel_y(baseline);
    int next_left = row_left;
    for (int i = 0; i < n; ++i) {
      int32_t cx = x + i * t.cell_width;
      int32_t code = pb.intin[i];
      s_.record_char(cx, bottom, code);
      const int cell_left = next_left;
      next_left = r.pixel_x(cx + t.cell_width);
      const int cell_right = next_left - 1;
      if (a_.mode == WritingMode::kReplace && cell_left >= 0 && cell_top >= 0 && cell_right < r.width() &&
          cell_bottom_px < r.height() && cell_left <= cell_right && cell_top <= cell_bottom_px) {
        copy_cell(CellKey{code, em_x_64, em_y_64, rgb, cell_right - cell_left + 1, cell_bottom_px - cell_top + 1,
                          pen_y - cell_top},
                  cell_left, cell_top);
        continue;
      }
      const MonoFont::Glyph& g = s_.font.glyph(code, em_x_64, em_y_64);
      draw_glyph(g, cell_left, pen_y, cell_left, cell_top, cell_right, cell_bottom_px, rgb);
    }
  }

  // A whole cell in replace mode, from the cache: the pixels draw_glyph
  // would give (colour 0 under the glyph's blend).
  void copy_cell(const CellKey& key, int left, int top) {
    ScreenDevice::Impl::Painted& at = s_.painted_at(left, top);
    if (at.left == left && at.top == top && at.key == key &&
        s_.raster.unchanged_since(left, top, key.width, key.height, at.stamp))
      return;
    paint_cell(key, left, top);
    at = {left, top, key, s_.raster.stamp()};
  }

  void paint_cell(const CellKey& key, int left, int top) {
    ScreenDevice::Impl::LastCell* last =
        key.code >= 0 && key.code < 256 ? &s_.last_cells[static_cast<size_t>(key.code)] : nullptr;
    if (last && last->pixels && last->key == key) {
      s_.raster.copy_block(left, top, key.width, key.height, last->pixels->data());
      return;
    }
    auto it = s_.cells.find(key);
    if (it == s_.cells.end()) {
      if (s_.cells.size() >= kCellCacheLimit) {
        s_.cells.clear();
        s_.last_cells.fill({});
      }
      const MonoFont::Glyph& g = s_.font.glyph(key.code, key.em_x_64, key.em_y_64);
      std::vector<uint32_t> pixels(static_cast<size_t>(key.width) * static_cast<size_t>(key.height), kWhite);
      for (int y = 0; y < key.height; ++y) {
        for (int x = 0; x < key.width; ++x) {
          const int gx = x - g.left, gy = y - (key.baseline - g.top);
          if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.rows) continue;
          const int cov = g.coverage[static_cast<size_t>(gy) * static_cast<size_t>(g.width) + static_cast<size_t>(gx)];
          uint32_t& p = pixels[static_cast<size_t>(y) * static_cast<size_t>(key.width) + static_cast<size_t>(x)];
          if (cov >= 255) {
            p = key.rgb;
          } else if (cov > 0) {
            p = blend_rgb(kWhite, cov, key.rgb);
          }
        }
      }
      it = s_.cells.emplace(key, std::move(pixels)).first;
    }
    if (last) *last = {key, &it->second};
    s_.raster.copy_block(left, top, key.width, key.height, it->second.data());
  }

  // One character, clipped to its cell as a monospaced screen font is, so
  // that no glyph reaches into its neighbours (nor survives their clearing).
  void draw_glyph(const MonoFont::Glyph& g, int pen_x, int pen_y, int left, int top, int right, int bottom,
                  uint32_t rgb) {
    Raster& r = s_.raster;
    int gx0 = pen_x + g.left, gy0 = pen_y - g.top;
    int x0 = std::max(left, 0), x1 = std::min(right, r.width() - 1);
    int y0 = std::max(top, 0), y1 = std::min(bottom, r.height() - 1);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        int gx = x - gx0, gy = y - gy0;
        int cov = gx >= 0 && gy >= 0 && gx < g.width && gy < g.rows
                      ? g.coverage[static_cast<size_t>(gy) * static_cast<size_t>(g.width) + static_cast<size_t>(gx)]
                      : 0;
        switch (a_.mode) {
          case WritingMode::kReplace:
            // Replace paints the cell's background in colour 0 first.
            r.put(x, y, false, rgb, WritingMode::kReplace);
            r.blend(x, y, cov, rgb);
            break;
          case WritingMode::kTransparent:
            r.blend(x, y, cov, rgb);
            break;
          case WritingMode::kXor:
            if (cov >= 128) r.invert(x, y);
            break;
          case WritingMode::kReverseTransparent:
            r.blend(x, y, 255 - cov, rgb);
            break;
        }
      }
    }
  }

  ScreenDevice::Impl& s_;
  Attributes a_;
};

}  // namespace

ScreenDevice::ScreenDevice(int width_px, int height_px) : impl_(new Impl(width_px, height_px)) {}

ScreenDevice::~ScreenDevice() { delete impl_; }

DriverFactory ScreenDevice::driver() {
  Impl* impl = impl_;
  return [impl](const int16_t* intin) -> std::unique_ptr<Workstation> {
    // Only normalised device coordinates (intin[10] = 0) are offered.
    if (intin[10] != 0) return nullptr;
    return std::make_unique<ScreenWorkstation>(*impl, intin);
  };
}

int ScreenDevice::width_px() const { return impl_->raster.width(); }
int ScreenDevice::height_px() const { return impl_->raster.height(); }
const std::vector<uint32_t>& ScreenDevice::pixels() const {
  impl_->finish_drawing();
  return impl_->raster.pixels();
}
uint64_t ScreenDevice::generation() const {
  impl_->finish_drawing();
  return impl_->raster.generation();
}

bool ScreenDevice::write_png(const std::string& path) const {
  impl_->finish_drawing();
  const Raster& r = impl_->raster;
  std::vector<uint8_t> rgb(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()) * 3);
  size_t i = 0;
  for (uint32_t p : r.pixels()) {
    rgb[i++] = static_cast<uint8_t>(p >> 16);
    rgb[i++] = static_cast<uint8_t>(p >> 8);
    rgb[i++] = static_cast<uint8_t>(p);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(r.width());
  image.height = static_cast<png_uint_32>(r.height());
  image.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

std::array<std::string, 25> ScreenDevice::text_grid() const {
  std::array<std::string, 25> lines;
  for (size_t r = 0; r < lines.size(); ++r) lines[r].assign(impl_->grid[r].begin(), impl_->grid[r].end());
  return lines;
}

}  // namespace gem
