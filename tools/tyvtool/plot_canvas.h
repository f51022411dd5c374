#pragma once
// What a plot is drawn on: cairo for PDF and PNG, SVG written as text so
// that its labels stay text (editable, searchable, as journals ask), both
// in points and with the same font, measured by cairo. Made in the
// writers' module (writers.h), so that cairo is loaded only for plots.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/tyvtool/output.h"

namespace tyvtool {

struct Rgb {
  double r, g, b;
};

class Canvas {
 public:
  Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  virtual ~Canvas() = default;
  virtual void colour(Rgb c) = 0;
  virtual void line_width(double w) = 0;
  virtual void dashed(bool on) = 0;
  // A stroked line through the points.
  virtual void polyline(const std::vector<std::pair<double, double>>& points) = 0;
  virtual void frame(double x, double y, double w, double h) = 0;
  // Text with its baseline at y, x at align (0 start, 0.5 middle, 1 end).
  virtual void text(double x, double y, const std::string& s, double align) = 0;
  // Lines drawn from now on are cut at the rectangle, until unclip().
  virtual void clip(double x, double y, double w, double h) = 0;
  virtual void unclip() = 0;
  // Writes the drawing to out; false when the drawing failed (out tells
  // its own failures).
  virtual bool finish(Output& out, std::string& why) = 0;

  // The width of a text in the plot's font, points.
  virtual double width_of(const std::string& s) const = 0;
  double font_size() const { return font_size_; }

  // kind: pdf, png or svg; the page in points; PNG pixels per point; an
  // SVG's size in mm (a figure's) or in points. Null when cairo cannot make
  // the surface.
  static std::unique_ptr<Canvas> make(const std::string& kind, double width_pt, double height_pt, double font_size,
                                      double png_scale, bool svg_in_mm, Output& out);

 protected:
  double font_size_ = 11;
};

// Frees the font caches of cairo and fontconfig (a leak check then sees
// only what the plot itself kept).
void release_font_caches();

}  // namespace tyvtool
