#pragma once
// What every driver of the stand-in VDI shares: the opcodes, the attribute
// record of a workstation, the attribute operations that only change that
// record (line, marker, text and fill attributes, writing mode, text size
// and alignment, the font calls) and the layout of v_opnwk's reply. A
// driver keeps one Attributes per workstation, passes every opcode it does
// not draw itself to apply_attribute, and draws with what the record says.
#include <cstdint>

#include "platform/gem/vdi.h"

namespace gem {

// Opcodes (contrl[0]) under their published names.
namespace op {
inline constexpr int16_t v_opnwk = 1;
inline constexpr int16_t v_clswk = 2;
inline constexpr int16_t v_clrwk = 3;
inline constexpr int16_t v_updwk = 4;
inline constexpr int16_t escape = 5;  // sub-function in contrl[5]
inline constexpr int16_t v_pline = 6;
inline constexpr int16_t v_pmarker = 7;
inline constexpr int16_t v_gtext = 8;
inline constexpr int16_t vst_height = 12;
inline constexpr int16_t vsl_type = 15;
inline constexpr int16_t vsl_width = 16;
inline constexpr int16_t vsl_color = 17;
inline constexpr int16_t vsm_type = 18;
inline constexpr int16_t vsm_height = 19;
inline constexpr int16_t vsm_color = 20;
inline constexpr int16_t vst_font = 21;
inline constexpr int16_t vst_color = 22;
inline constexpr int16_t vsf_interior = 23;
inline constexpr int16_t vsf_style = 24;
inline constexpr int16_t vsf_color = 25;
inline constexpr int16_t vswr_mode = 32;
inline constexpr int16_t vqt_attributes = 38;
inline constexpr int16_t vst_alignment = 39;
inline constexpr int16_t vst_point = 107;
inline constexpr int16_t vr_recfl = 114;
inline constexpr int16_t vst_load_fonts = 119;
inline constexpr int16_t vst_unload_fonts = 120;
// Escape sub-functions.
inline constexpr int16_t vq_chcells = 1;
}  // namespace op

enum class WritingMode : int16_t { kReplace = 1, kTransparent = 2, kXor = 3, kReverseTransparent = 4 };

enum class FillInterior : int16_t { kHollow = 0, kSolid = 1, kPattern = 2, kHatch = 3 };

inline constexpr int16_t kPatternStyles = 8;  // grey levels, 8 solid
inline constexpr int16_t kHatchStyles = 12;
inline constexpr int16_t kLineTypes = 7;      // 7 is the user line style (solid here)
inline constexpr int16_t kMarkerTypes = 6;

// The size of monospaced text, normalised units. char_height is the
// height set (baseline to the top of the cell), as GEM counts it.
struct TextSize {
  int16_t char_width = 0;
  int16_t char_height = 0;
  int16_t cell_width = 0;
  int16_t cell_height = 0;
};

// The one text face of the stand-in is monospaced with a cell 0.41 of the
// character height wide and 1.3 of it high: height 1000 gives the 410-unit
// cell of the 80-column grid. Heights are clamped to 3 … 25205 so that a
// cell is at least one unit wide and its height still fits 16 bits.
inline constexpr int32_t kMinCharHeight = 3;
inline constexpr int32_t kMaxCharHeight = 25205;
TextSize monospaced_text_size(int32_t char_height);

// What differs between devices for the shared attribute operations.
struct DeviceTraits {
  int16_t colours = 16;               // indices 0 … colours − 1
  double x_units_per_pixel = 1.0;     // normalised units per device pixel
  double y_units_per_pixel = 1.0;
  double y_units_per_point = 1.0;     // normalised units per 1/72 inch
  // What a size in points measures: the character height (the screen), or
  // the cell height, the distance between baselines, as GEM's printer
  // drivers count it (so that n lines of p points take n × p points).
  bool points_measure_cell = false;
  int16_t default_point_size = 10;    // text size when opened
  int16_t default_marker_px = 9;      // marker height when opened, pixels
};

// Every attribute of one workstation.
struct Attributes {
  int16_t line_type = 1;              // 1 solid, 2 long dash, 3 dot, 4 dash-dot, 5 dash, 6 dash-dot-dot, 7 user
  int16_t line_color = 1;
  int16_t line_width_px = 1;          // only width 1 is drawn
  int16_t marker_type = 3;            // 1 dot, 2 plus, 3 asterisk, 4 square, 5 diagonal cross, 6 diamond
  int16_t marker_color = 1;
  int16_t marker_height = 0;          // normalised units (y)
  int16_t marker_width = 0;           // normalised units (x), same size in pixels
  int16_t font = 1;
  int16_t text_color = 1;
  TextSize text{};
  int16_t text_point = 0;             // the size in points the text size stands for
  int16_t text_h_align = 0;           // 0 left, 1 centre, 2 right
  int16_t text_v_align = 0;           // 0 baseline, 1 half, 2 ascent, 3 bottom, 4 descent, 5 top
  FillInterior fill_interior = FillInterior::kHollow;
  int16_t fill_style = 1;             // pattern 1 … 8 or hatch 1 … 12
  int16_t fill_color = 1;
  WritingMode mode = WritingMode::kReplace;
};

// The attributes a workstation starts with, from v_opnwk's intin[1 … 9]:
// line type, line colour, marker type, marker colour, font, text colour,
// fill interior, fill style, fill colour; bad values clamp to legal ones.
Attributes attributes_from_open(const int16_t* intin, const DeviceTraits& traits);

// Carries out one of the attribute operations (12, 15-25, 32, 38, 39, 107,
// 119, 120) with its reply and output counts. False for any other opcode,
// which is then the driver's own.
bool apply_attribute(Attributes& a, const DeviceTraits& traits, const VdiParameterBlock& pb);

// Sets the text size for a character height in normalised units (clamped).
void set_char_height(Attributes& a, const DeviceTraits& traits, int32_t char_height);

// v_opnwk's reply for a device of the given raster: intout[0 … 44] and
// ptsout[0 … 11] as GEM lays them out (sizes in normalised units);
// output_only marks plotters and printers (no input devices).
void write_open_reply(const VdiParameterBlock& pb, const DeviceTraits& traits, int16_t max_x_px, int16_t max_y_px,
                      bool output_only);

// The markers made of crossing lines, 2 plus, 3 asterisk and 5 diagonal
// cross, as seg(x0, y0, x1, y1) about the centre for a half size r (y up
// or down alike: each is symmetric). False for the other types, which each
// device draws in its own terms.
template <class Length, class Seg>
bool crossing_marker(int16_t type, Length r, Seg&& seg) {
  switch (type) {
    case 2:
      seg(-r, Length{0}, r, Length{0});
      seg(Length{0}, -r, Length{0}, r);
      return true;
    case 3:
      seg(Length{0}, -r, Length{0}, r);
      seg(-r, -r / 2, r, r / 2);
      seg(-r, r / 2, r, -r / 2);
      return true;
    case 5:
      seg(-r, -r, r, r);
      seg(-r, r, r, -r);
      return true;
    default:
      return false;
  }
}

}  // namespace gem
