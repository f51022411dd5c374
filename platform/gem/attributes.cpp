/*
 * Keeps a workstation's drawing attributes legal and answers the VDI calls that set or query them.
 * Values from a parameter block pass through small range checks into an Attributes record, and
 * replies are then read back from that record, so the caller learns what was really set. Text
 * sizes given as a height or in points both end in set_char_height, which derives the cell and the
 * point size together. attributes_from_open fills a fresh record, apply_attribute changes it
 * afterwards, and write_open_reply describes the device from its traits without needing a record.
 */
#include "platform/gem/attributes.h"

#include <algorithm>
#include <cmath>

namespace gem {

namespace {

int16_t clamp16(double v) {
  // The test is negated because every comparison with NaN is false, so NaN lands here. Both bounds
  // are checked before rounding, so the result fits the cast.
  if (!(v > -32768.0)) return -32768;  // also NaN
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(std::lround(v));
}

// A bad colour index draws in black, as GEM falls back to colour 1.
int16_t legal_color(int16_t index, const DeviceTraits& traits) {
  return index >= 0 && index < traits.colours ? index : 1;
}
int16_t legal_line_type(int16_t t) { return t >= 1 && t <= kLineTypes ? t : 1; }
int16_t legal_marker_type(int16_t t) { return t >= 1 && t <= kMarkerTypes ? t : 3; }
FillInterior legal_interior(int16_t i) {
  return i >= 0 && i <= 3 ? static_cast<FillInterior>(i) : FillInterior::kHollow;
}
// The style limit depends on the interior: 12 stays 12 for hatch but becomes 8 for the other three
// interiors. Out-of-range styles move to the nearest legal one instead of a fixed default.
int16_t legal_fill_style(int16_t s, FillInterior interior) {
  int16_t n = interior == FillInterior::kHatch ? kHatchStyles : kPatternStyles;
  return std::clamp<int16_t>(s, 1, n);
}
int16_t legal_font(int16_t f) { return f == 1 || f == 2 ? f : 1; }
WritingMode legal_mode(int16_t m) { return m >= 1 && m <= 4 ? static_cast<WritingMode>(m) : WritingMode::kReplace; }

// Rounds to whole pixels first and converts back, so the record holds the size really drawn. At 50
// y units per pixel, a height of 120 is 2.4 pixels, becomes 2 and is stored as 100. The width is
// the same pixel count in x units. Zero or negative heights give one pixel.
void set_marker_height(Attributes& a, const DeviceTraits& traits, int32_t height) {
  // Markers are drawn in whole pixels, at least one high.
  double px = std::max(1.0, std::round(height / traits.y_units_per_pixel));
  a.marker_height = clamp16(px * traits.y_units_per_pixel);
  a.marker_width = clamp16(px * traits.x_units_per_pixel);
}

void reply_text_size(const Attributes& a, const VdiParameterBlock& pb) {
  pb.ptsout[0] = a.text.char_width;
  pb.ptsout[1] = a.text.char_height;
  pb.ptsout[2] = a.text.cell_width;
  pb.ptsout[3] = a.text.cell_height;
  // contrl[2] counts points, not numbers: the four values above are two x, y pairs.
  pb.contrl[2] = 2;
}

void reply_int(const VdiParameterBlock& pb, int16_t value) {
  pb.intout[0] = value;
  pb.contrl[4] = 1;
}

}  // namespace

TextSize monospaced_text_size(int32_t char_height) {
  // Clamping comes before the multiplications, so they cannot overflow and the results fit 16
  // bits. Height 3 gives a cell 1 wide and 3 high; 25205 gives 10334 by 32766.
  int32_t h = std::clamp(char_height, kMinCharHeight, kMaxCharHeight);
  // Integer arithmetic: 1000 × 0.41 in floating point falls just short of 410.
  int32_t cell_width = h * 41 / 100;
  int32_t cell_height = h * 13 / 10;
  TextSize t;
  t.char_width = static_cast<int16_t>(cell_width);
  t.char_height = static_cast<int16_t>(h);
  t.cell_width = static_cast<int16_t>(cell_width);
  t.cell_height = static_cast<int16_t>(cell_height);
  return t;
}

void set_char_height(Attributes& a, const DeviceTraits& traits, int32_t char_height) {
  a.text = monospaced_text_size(char_height);
  int16_t measured = traits.points_measure_cell ? a.text.cell_height : a.text.char_height;
  // Worked out from the clamped size, not the requested one, so a request beyond the limits shows
  // up as a different point size.
  a.text_point = clamp16(measured / traits.y_units_per_point);
}

namespace {

// The character height for a size in points.
int32_t char_height_for_points(const DeviceTraits& traits, int32_t points) {
  // Inverse of the measure in set_char_height. With 130 units per point and cell measuring, 10
  // points are 1300 units, a character height of 1000, whose cell is 1300 again.
  double units = points * traits.y_units_per_point;
  // The cell is 13/10 of the character height.
  if (traits.points_measure_cell) units = units * 10.0 / 13.0;
  // The cap keeps the rounded value within int32_t; the real upper limit is applied later by
  // monospaced_text_size.
  return static_cast<int32_t>(std::lround(std::min(units, 1e9)));
}

}  // namespace

Attributes attributes_from_open(const int16_t* intin, const DeviceTraits& traits) {
  Attributes a;
  a.line_type = legal_line_type(intin[1]);
  a.line_color = legal_color(intin[2], traits);
  a.marker_type = legal_marker_type(intin[3]);
  a.marker_color = legal_color(intin[4], traits);
  a.font = legal_font(intin[5]);
  a.text_color = legal_color(intin[6], traits);
  a.fill_interior = legal_interior(intin[7]);
  // Must follow the interior, which decides how many styles are legal.
  a.fill_style = legal_fill_style(intin[8], a.fill_interior);
  a.fill_color = legal_color(intin[9], traits);
  set_marker_height(a, traits, static_cast<int32_t>(traits.default_marker_px * traits.y_units_per_pixel));
  set_char_height(a, traits, char_height_for_points(traits, traits.default_point_size));
  // Overwrites the size set_char_height derived, so that rounding or clamping of the height cannot
  // make the record differ from the device's default.
  a.text_point = traits.default_point_size;
  return a;
}

bool apply_attribute(Attributes& a, const DeviceTraits& traits, const VdiParameterBlock& pb) {
  switch (pb.contrl[0]) {
    case op::vst_height:
      set_char_height(a, traits, pb.ptsin[1]);
      reply_text_size(a, pb);
      return true;
    case op::vst_point: {
      // One point is 1/72 inch; the size set is the character height.
      int32_t points = std::max<int16_t>(pb.intin[0], 1);
      set_char_height(a, traits, char_height_for_points(traits, points));
      reply_text_size(a, pb);
      // Reports the size recomputed from the stored height, which can differ from the points asked
      // for.
      reply_int(pb, a.text_point);
      return true;
    }
    case op::vsl_type:
      a.line_type = legal_line_type(pb.intin[0]);
      reply_int(pb, a.line_type);
      return true;
    case op::vsl_width:
      // Only one-pixel lines: the width set is one pixel.
      a.line_width_px = 1;
      // The reply goes out as a point, with the width in x and zero in y.
      pb.ptsout[0] = clamp16(traits.x_units_per_pixel);
      pb.ptsout[1] = 0;
      pb.contrl[2] = 1;
      return true;
    case op::vsl_color:
      a.line_color = legal_color(pb.intin[0], traits);
      reply_int(pb, a.line_color);
      return true;
    case op::vsm_type:
      a.marker_type = legal_marker_type(pb.intin[0]);
      reply_int(pb, a.marker_type);
      return true;
    case op::vsm_height:
      set_marker_height(a, traits, pb.ptsin[1]);
      pb.ptsout[0] = a.marker_width;
      pb.ptsout[1] = a.marker_height;
      pb.contrl[2] = 1;
      return true;
    case op::vsm_color:
      a.marker_color = legal_color(pb.intin[0], traits);
      reply_int(pb, a.marker_color);
      return true;
    case op::vst_font:
      a.font = legal_font(pb.intin[0]);
      reply_int(pb, a.font);
      return true;
    case op::vst_color:
      a.text_color = legal_color(pb.intin[0], traits);
      reply_int(pb, a.text_color);
      return true;
    case op::vsf_interior:
      a.fill_interior = legal_interior(pb.intin[0]);
      // A style legal for the old interior may not exist in the new one: hatch 12 becomes pattern
      // 8, and stays 8 if hatch is chosen again.
      a.fill_style = legal_fill_style(a.fill_style, a.fill_interior);
      reply_int(pb, static_cast<int16_t>(a.fill_interior));
      return true;
    case op::vsf_style:
      a.fill_style = legal_fill_style(pb.intin[0], a.fill_interior);
      reply_int(pb, a.fill_style);
      return true;
    case op::vsf_color:
      a.fill_color = legal_color(pb.intin[0], traits);
      reply_int(pb, a.fill_color);
      return true;
    case op::vswr_mode:
      a.mode = legal_mode(pb.intin[0]);
      reply_int(pb, static_cast<int16_t>(a.mode));
      return true;
    case op::vqt_attributes:
      pb.intout[0] = a.font;
      pb.intout[1] = a.text_color;
      pb.intout[2] = 0;  // rotation: text is never rotated
      pb.intout[3] = a.text_h_align;
      pb.intout[4] = a.text_v_align;
      pb.intout[5] = static_cast<int16_t>(a.mode);
      pb.contrl[4] = 6;
      // Adds the text size in ptsout and its count in contrl[2]; the six intout values counted
      // above are unaffected.
      reply_text_size(a, pb);
      return true;
    case op::vst_alignment:
      // Each axis is checked separately, so a bad horizontal value falls back to left without
      // disturbing the vertical one.
      a.text_h_align = pb.intin[0] >= 0 && pb.intin[0] <= 2 ? pb.intin[0] : 0;
      a.text_v_align = pb.intin[1] >= 0 && pb.intin[1] <= 5 ? pb.intin[1] : 0;
      pb.intout[0] = a.text_h_align;
      pb.intout[1] = a.text_v_align;
      pb.contrl[4] = 2;
      return true;
    case op::vst_load_fonts:
      reply_int(pb, 0);  // no fonts beyond the built-in ones
      return true;
    case op::vst_unload_fonts:
      return true;
    default:
      // Neither the record nor the parameter block has been touched here, so the driver can handle
      // the opcode from its original input.
      return false;
  }
}

void write_open_reply(const VdiParameterBlock& pb, const DeviceTraits& traits, int16_t max_x_px, int16_t max_y_px,
                      bool output_only) {
  // Units per inch divided by units per pixel. With 100 units per point and 75 per pixel this is
  // 96 pixels per inch, and 25400 / 96 rounds to a pixel of 265 micrometres. Only the vertical
  // traits enter, and the one result serves both directions.
  double pixels_per_inch = 72.0 * traits.y_units_per_point / traits.y_units_per_pixel;
  int16_t pixel_um = clamp16(25400.0 / pixels_per_inch);
  int16_t* o = pb.intout;
  // intout needs room for 45 values and ptsout for 12. The counts in contrl are not set here.
  std::fill(o, o + 45, int16_t{0});
  o[0] = max_x_px;
  o[1] = max_y_px;
  o[2] = 0;            // precise scaling
  o[3] = pixel_um;     // pixel width, micrometres
  o[4] = pixel_um;     // pixel height
  o[5] = 0;            // character heights: continuous
  o[6] = kLineTypes;
  o[7] = 1;            // line widths
  o[8] = kMarkerTypes;
  o[9] = 0;            // marker sizes: continuous
  o[10] = 1;           // faces (fonts 1 and 2 are the same face)
  o[11] = kPatternStyles;
  o[12] = kHatchStyles;
  o[13] = traits.colours;
  o[14] = 0;           // no generalised drawing primitives
  std::fill(o + 15, o + 35, int16_t{-1});  // GDP list and their attributes: none
  o[35] = 1;           // colour
  o[36] = 0;           // no text rotation
  o[37] = 1;           // area fill
  o[38] = 0;           // no cell arrays
  o[39] = 0;           // colours not limited to a palette
  o[40] = output_only ? 0 : 1;  // locator (keyboard)
  o[41] = 0;
  o[42] = output_only ? 0 : 1;  // choice (function keys)
  o[43] = output_only ? 0 : 1;  // string (keyboard)
  o[44] = output_only ? 0 : 2;  // 0 output only, 2 input and output

  // Taken from the same function that sizes text, so the limits reported match what
  // set_char_height can produce.
  TextSize smallest = monospaced_text_size(kMinCharHeight);
  TextSize largest = monospaced_text_size(kMaxCharHeight);
  int16_t* p = pb.ptsout;
  p[0] = smallest.char_width;
  p[1] = smallest.char_height;
  p[2] = largest.char_width;
  p[3] = largest.char_height;
  p[4] = clamp16(traits.x_units_per_pixel);  // line widths: one pixel only
  p[5] = 0;
  p[6] = clamp16(traits.x_units_per_pixel);
  p[7] = 0;
  p[8] = clamp16(traits.x_units_per_pixel);  // markers: one pixel up to the whole height
  p[9] = clamp16(traits.y_units_per_pixel);
  p[10] = 32767;
  p[11] = 32767;
}

}  // namespace gem
