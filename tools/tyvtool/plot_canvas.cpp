/*
 * Draws one plot page through a common interface, either with cairo onto a PDF or image surface or
 * as SVG text collected in a string. Canvas::make picks the backend, writes the page's start and
 * sets the font for drawing and for measuring; the caller then sets colour, width and dash, which
 * hold for the lines that follow, and ends with finish(). Both backends take coordinates in points
 * and measure text with the same cairo font. The Output given to make() must outlive the canvas,
 * since a PDF surface keeps a pointer to it.
 */
#include "tools/tyvtool/plot_canvas.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>

namespace tyvtool {

namespace {

constexpr const char* kFont = "DejaVu Sans";

// Cairo hands over its bytes in pieces; an error returned here becomes the status that finish()
// reads.
cairo_status_t write_output(void* closure, const unsigned char* data, unsigned int length) {
  Output& out = *static_cast<Output*>(closure);
  out.put(std::string_view(reinterpret_cast<const char*>(data), length));
  return out.good() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void set_font(cairo_t* cr, double size) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Texts are measured on a surface of their own, in the plot's font.
class MeasuredCanvas : public Canvas {
 public:
  // The 1 by 1 surface is never drawn on: cairo needs a context to measure text, and SVG has no
  // other. scratch_ must stay declared before measure_, which is created from it.
  MeasuredCanvas() : scratch_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)), measure_(cairo_create(scratch_)) {}
  ~MeasuredCanvas() override {
    cairo_destroy(measure_);
    cairo_surface_destroy(scratch_);
  }
  double width_of(const std::string& s) const override {
    cairo_text_extents_t e;
    cairo_text_extents(measure_, s.c_str(), &e);
    // The advance, unlike the inked width, counts leading and trailing blanks.
    return e.x_advance;
  }
  void measure_in(double font_size) {
    font_size_ = font_size;
    set_font(measure_, font_size);
  }

 private:
  cairo_surface_t* scratch_;
  cairo_t* measure_;
};

class CairoCanvas : public MeasuredCanvas {
 public:
  // Takes ownership of the surface. With the scale set, callers keep to points: at scale 2, x =
  // 100 falls on pixel 200. The white paint is needed because a new RGB24 image is black.
  CairoCanvas(cairo_surface_t* surface, bool png, double scale) : surface_(surface), png_(png) {
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale, scale);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  ~CairoCanvas() override {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }
  void start(double font_size) { set_font(cr_, font_size); }
  void colour(Rgb c) override { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
  void line_width(double w) override { cairo_set_line_width(cr_, w); }
  void dashed(bool on) override {
    // Dashes grow with the font: 3 points at size 11, 6 at size 22. A single length serves for
    // both dash and gap.
    const double dash = 3 * font_size_ / 11;
    cairo_set_dash(cr_, on ? &dash : nullptr, on ? 1 : 0, 0);
  }
  void polyline(const std::vector<std::pair<double, double>>& points) override {
    if (points.empty()) return;
    cairo_move_to(cr_, points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].first, points[i].second);
    cairo_stroke(cr_);
  }
  void frame(double x, double y, double w, double h) override {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }
  void text(double x, double y, const std::string& s, double align) override {
    // Cairo draws from the left end, so a text 40 wide at x = 100 with align 0.5 starts at 80.
    cairo_move_to(cr_, x - align * width_of(s), y);
    cairo_show_text(cr_, s.c_str());
    cairo_new_path(cr_);
  }
  void clip(double x, double y, double w, double h) override {
    // Pairs with the restore in unclip(), which also brings back the colour, line width and dash
    // in force here.
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
  }
  void unclip() override { cairo_restore(cr_); }
  // The order matters: the PNG is written while the surface is still usable, finishing makes a PDF
  // write out its remainder, and the status is read before the surface goes. The pointers are
  // nulled so that the destructor frees nothing twice; no drawing may follow.
  bool finish(Output& out, std::string& why) override {
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_flush(surface_);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (png_) status = cairo_surface_write_to_png_stream(surface_, write_output, &out);
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) why = cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_ = nullptr;
  bool png_;
};

// Makes a text fit for XML content and attributes: "a<b" becomes "a&lt;b". Bytes from 0x80 up pass
// unchanged, as the comparison is made unsigned.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML; the log's texts are
        // blank-padded ASCII, so only stray bytes meet this.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Two decimals at most, without trailing zeros: 12.50 gives "12.5", 100.00 gives "100" (the point
// stops the stripping), and -0.001 gives "0" by way of "-0".
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

class SvgCanvas : public MeasuredCanvas {
 public:
  // The size texts carry their unit, while the viewBox is in points, so one user unit is one point
  // whatever the printed size.
  SvgCanvas(double width, double height, const std::string& width_text, const std::string& height_text) {
    svg_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           width_text + "\" height=\"" + height_text + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  }
  void start(double font_size) {
    // This group stays open for all that is drawn; finish() closes it.
    svg_ += "<g font-family=\"" + std::string(kFont) + ", sans-serif\" font-size=\"" + num(font_size) + "\">\n";
  }
  void colour(Rgb c) override {
    char text[32];
    // Components are expected in 0 to 1: 0.5 gives 127.5, rounded to 128, written 80.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
    colour_ = text;
  }
  void line_width(double w) override { width_ = w; }
  void dashed(bool on) override { dashed_ = on; }
  void polyline(const std::vector<std::pair<double, double>>& points) override {
    if (points.empty()) return;
    svg_ += "<path fill=\"none\" stroke=\"" + colour_ + "\" stroke-width=\"" + num(width_) + "\"" + extras() +
            " d=\"M";
    // Pairs after the first need no letter, since SVG reads further coordinates after M as lines:
    // "M0 0 10 5".
    for (std::size_t i = 0; i < points.size(); ++i)
      svg_ += (i ? " " : "") + num(points[i].first) + " " + num(points[i].second);
    svg_ += "\"/>\n";
  }
  void frame(double x, double y, double w, double h) override {
    svg_ += "<rect fill=\"none\" stroke=\"" + colour_ + "\" stroke-width=\"" + num(width_) + "\" x=\"" + num(x) +
            "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"/>\n";
  }
  void text(double x, double y, const std::string& s, double align) override {
    // SVG knows three anchors only, so align goes to the nearest: 0.25 is start, 0.3 middle, 0.75
    // end.
    const char* anchor = align <= 0.25 ? "start" : align >= 0.75 ? "end" : "middle";
    svg_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" fill=\"" + colour_ + "\" text-anchor=\"" + anchor +
            "\" xml:space=\"preserve\">" + escaped(s) + "</text>\n";
  }
  void clip(double x, double y, double w, double h) override {
    // Each clip gets a new id (c1, c2, …), because earlier paths still refer to theirs.
    clip_ = "c" + std::to_string(++clips_);
    svg_ += "<clipPath id=\"" + clip_ + "\"><rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
            "\" height=\"" + num(h) + "\"/></clipPath>\n";
  }
  void unclip() override { clip_.clear(); }
  bool finish(Output& out, std::string&) override {
    svg_ += "</g>\n</svg>\n";
    // Nothing reaches out before this point; a failed write shows in out, not in the result.
    out.put(svg_);
    return true;
  }

 private:
  std::string extras() const {
    std::string e;
    if (dashed_) e += " stroke-dasharray=\"" + num(3 * font_size_ / 11) + "\"";
    if (!clip_.empty()) e += " clip-path=\"url(#" + clip_ + ")\"";
    return e;
  }
  std::string svg_, colour_ = "#000000", clip_;
  double width_ = 1;
  bool dashed_ = false;
  int clips_ = 0;
};

}  // namespace

std::unique_ptr<Canvas> Canvas::make(const std::string& kind, double width_pt, double height_pt, double font_size,
                                     double png_scale, bool svg_in_mm, Output& out) {
  std::unique_ptr<MeasuredCanvas> canvas;
  if (kind == "svg") {
    // 72 points are 25.4 mm.
    const auto size = [&](double pt) { return svg_in_mm ? num(pt * 25.4 / 72) + "mm" : num(pt) + "pt"; };
    auto svg = std::make_unique<SvgCanvas>(width_pt, height_pt, size(width_pt), size(height_pt));
    svg->start(font_size);
    canvas = std::move(svg);
  } else {
    cairo_surface_t* surface = nullptr;
    // A PNG never has fewer pixels than points: a png_scale of 0.5 counts as 1.
    const double scale = kind == "png" ? std::max(1.0, png_scale) : 1.0;
    if (kind == "pdf") {
      surface = cairo_pdf_surface_create_for_stream(write_output, &out, width_pt, height_pt);
    } else {
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(width_pt * scale)),
                                           static_cast<int>(std::lround(height_pt * scale)));
    }
    // Cairo reports failure by a surface in an error state, not by null, so the status has to be
    // asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    auto c = std::make_unique<CairoCanvas>(surface, kind == "png", scale);
    c->start(font_size);
    canvas = std::move(c);
  }
  // Needed for both backends: it sets the measuring font and the font_size_ that dash lengths come
  // from.
  canvas->measure_in(font_size);
  return canvas;
}

// Cairo goes first, as its caches hold fontconfig objects. Every canvas must be gone before this
// call.
void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace tyvtool
