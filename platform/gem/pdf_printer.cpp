/*
 * Renders a GEM print job as a PDF with cairo, which streams its bytes through write_to_file into
 * a StagedFile. The constructor settles the font, the destination and the cairo surface in that
 * order and throws when one of them fails. Drawing calls turn normalised coordinates into page
 * points, take their attributes from a_ and mark the page in drawn_; end_page emits only a marked
 * page, and the first one settles the job's name. close finishes the PDF and only then commits the
 * file; without a commit the staged file is removed.
 */
#include "platform/gem/pdf_printer.h"
#include "platform/gem/text_placement.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/gem/mono_font.h"
#include "platform/gem/paper_device.h"
#include "platform/gem/raster.h"

namespace gem {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth_pt = 297.0 * kPointsPerMm;  // A4 landscape
constexpr double kPageHeight_pt = 210.0 * kPointsPerMm;
constexpr double kAreaWidth_pt = 270.0 * kPointsPerMm;
constexpr double kAreaHeight_pt = 190.0 * kPointsPerMm;
constexpr double kAreaLeft_pt = (kPageWidth_pt - kAreaWidth_pt) / 2;
constexpr double kAreaTop_pt = (kPageHeight_pt - kAreaHeight_pt) / 2;
constexpr double kLineWidth_pt = 0.5;
constexpr double kDashBit_pt = 0.75;
constexpr int16_t kMarkerDots = 24;  // 2 mm

DeviceTraits printer_traits() {
  DeviceTraits t;
  t.colours = 16;
  t.x_units_per_pixel = 32767.0 / kPrinterMaxX;
  t.y_units_per_pixel = 32767.0 / kPrinterMaxY;
  t.y_units_per_point = 32767.0 / kAreaHeight_pt;
  t.points_measure_cell = true;
  t.default_point_size = 10;
  t.default_marker_px = kMarkerDots;
  return t;
}

// PaperDevice keeps a reference to the traits, so they live in a static that outlasts each
// printer.
const DeviceTraits& traits() {
  static const DeviceTraits t = printer_traits();
  return t;
}

// The printer's face, loaded once for the run: cairo keeps font faces in
// caches of its own, so the face lives as long as the process.
struct PrinterFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairo_face = nullptr;
  double ascender = 0.9;  // of the em
  double descender = 0.25;
  double cap_height = 0.7;
  double advance = 0.6;
};

// Reads the metrics in unscaled font units and divides them by the em, so no size has to be set on
// the face. With 2048 units to the em, an advance of 1233 becomes 0.602.
bool load(PrinterFont& f) {
  if (FT_Init_FreeType(&f.library) != 0) return false;
  if (FT_New_Face(f.library, TYRVEN_FONT, 0, &f.face) != 0 || !FT_IS_SCALABLE(f.face)) return false;
  double em = f.face->units_per_EM > 0 ? f.face->units_per_EM : 2048.0;
  f.ascender = f.face->ascender / em;
  f.descender = -f.face->descender / em;
  if (FT_Load_Char(f.face, 'H', FT_LOAD_NO_SCALE) == 0) f.cap_height = f.face->glyph->metrics.horiBearingY / em;
  if (FT_Load_Char(f.face, 'M', FT_LOAD_NO_SCALE) == 0 && f.face->glyph->advance.x > 0) {
    f.advance = f.face->glyph->advance.x / em;
  }
  // text divides by the ascender, so zero or less must not remain; the advance is guarded above
  // for the same reason.
  if (f.ascender <= 0) f.ascender = 0.9;
  f.cairo_face = cairo_ft_font_face_create_for_ft_face(f.face, FT_LOAD_NO_HINTING);
  return cairo_font_face_status(f.cairo_face) == CAIRO_STATUS_SUCCESS;
}

// Null when the face cannot be loaded.
const PrinterFont* printer_font() {
  // Both statics are initialised on the first call only, so a failed load is remembered and not
  // tried again.
  static PrinterFont font;
  static const bool loaded = load(font);
  return loaded ? &font : nullptr;
}

// Page coordinates in points (y down) of normalised ones.
double page_x(double x) { return kAreaLeft_pt + x * (kAreaWidth_pt / 32767.0); }
// Turns y round: 32767 lands on the area's top edge at about 28.3 pt, 0 on its bottom edge at
// about 566.9 pt.
double page_y(double y) { return kAreaTop_pt + (32767.0 - y) * (kAreaHeight_pt / 32767.0); }
constexpr double kPtPerUnitX = kAreaWidth_pt / 32767.0;
constexpr double kPtPerUnitY = kAreaHeight_pt / 32767.0;

void set_rgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// A colour lightened towards the paper: weight 1 is the colour itself.
uint32_t towards_white(uint32_t rgb, double weight) {
  auto mix = [&](int shift) {
    double c = (rgb >> shift) & 0xFF;
    return static_cast<uint32_t>(std::lround(255.0 - (255.0 - c) * weight)) << shift;
  };
  return mix(16) | mix(8) | mix(0);
}

// The dash pattern of a 16-bit line style (most significant bit first),
// as cairo takes it: on and off lengths from an "on", and the offset into
// them at which the style starts. Empty for a solid line.
struct Dashes {
  std::vector<double> lengths;
  double offset = 0;
};
// Collects runs of equal bits and joins the last to the first when both are on. 0xE007 has 3 on,
// 10 off and 3 on, which become lengths 4.5 and 7.5 with an offset of 2.25: half of the joined
// dash opens the repeat, the other half closes it.
Dashes dashes_of(uint16_t style) {
  Dashes d;
  if (style == 0xFFFF) return d;
  std::vector<std::pair<bool, int>> runs;
  for (int bit = 15; bit >= 0; --bit) {
    bool on = (style >> bit) & 1;
    if (runs.empty() || runs.back().first != on) runs.push_back({on, 0});
    ++runs.back().second;
  }
  // cairo reads the first length as on, so a style that starts off gets an on run of zero. For
  // 0x00FF that run then absorbs the final 8 bits: lengths 6 and 6 with an offset of 6, which
  // begins in the gap.
  if (!runs.front().first) runs.insert(runs.begin(), {true, 0});
  if (runs.size() % 2 != 0) {
    // It ends "on" as it began: one dash across the repeat.
    d.offset = runs.back().second * kDashBit_pt;
    runs.front().second += runs.back().second;
    runs.pop_back();
  }
  for (const auto& r : runs) d.lengths.push_back(r.second * kDashBit_pt);
  return d;
}

class PdfPrinter : public PaperDevice {
 public:
  PdfPrinter(OutputDrive drive, const int16_t* intin)
      : PaperDevice(std::move(drive), "printer", gem::traits(), static_cast<int16_t>(kPrinterMaxX),
                    static_cast<int16_t>(kPrinterMaxY), intin),
        font_(printer_font()) {
    if (!font_) fail(std::string("printer: cannot load the font ") + TYRVEN_FONT);
    std::optional<std::string> name = requested_file_name(intin);
    if (!name) fail("printer: the output file name is no DOS name");
    std::string error;
    std::shared_ptr<OutputFolder> folder;
    // place_ stays empty when the program names no file; end_page and close take that as the sign
    // of a numbered print.
    if (!name->empty()) {
      place_ = locate_named(*name);
      folder = place_->folder;
    } else {
      folder = drive_.folder ? drive_.folder(kPrintFolder, error) : nullptr;
      if (!folder) fail("printer: " + error);
    }
    file_ = StagedFile::create(folder, error);
    if (!file_) fail("printer: cannot write in " + (place_ ? place_->dos_path : std::string(kPrintFolder)) + ": " + error);
    // cairo keeps this as the closure, so the object must stay at its address and file_ must exist
    // while the surface does.
    surface_ = cairo_pdf_surface_create_for_stream(&PdfPrinter::write_to_file, this, kPageWidth_pt, kPageHeight_pt);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Tyrven");
    cr_ = cairo_create(surface_);
    // cairo_create returns a context in an error state instead of null, also for a surface that
    // failed, so one check covers both.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      // The destructor does not run when the constructor throws, so the cairo objects are released
      // here.
      destroy();
      fail("printer: cannot start a PDF");
    }
    // These settings last for the whole job, as ending a page leaves the graphics state alone.
    // Butt caps keep dashes at their computed length; other caps would grow into the gaps.
    cairo_set_line_width(cr_, kLineWidth_pt);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_font_face(cr_, font_->cairo_face);
  }

  ~PdfPrinter() override { destroy(); }

  // The order matters: the last page is ended while the context lives, finishing writes the rest
  // of the PDF, and the status is read after that but before the surface is released. The nulled
  // pointers leave destroy nothing to do later.
  void close() override {
    end_page();
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (pages_ == 0) return;  // nothing printed: the file aside goes
    std::string where = place_ ? place_->dos_path : std::string(kPrintFolder);
    if (status != CAIRO_STATUS_SUCCESS || file_->failed()) {
      std::string reason = file_->failed() ? file_->error() : cairo_status_to_string(status);
      drive_.report("printer: cannot write " + where + ": " + reason);
      return;
    }
    std::string error;
    if (place_) {
      if (!file_->commit_replacing(place_->host_name, error)) drive_.report("printer: cannot write " + where + ": " + error);
      return;
    }
    std::string dos_path;
    // number_ is a forecast from the first page; the commit settles the number and may return a
    // later one.
    int number = file_->commit_numbered("PRN", number_, "PDF", dos_path, error);
    if (number == 0) {
      drive_.report("printer: cannot write a print file in " + where + ": " + error);
      return;
    }
    if (number != number_) drive_.report("printer: " + output_name_ + " was taken meanwhile; the print is " + dos_path);
    if (drive_.finished) {
      drive_.finished(std::filesystem::path(file_->folder().host_path()) / numbered_name("PRN", number, "PDF"), dos_path);
    }
  }

 private:
  // The job's state: cairo stops writing after its first failed write.
  int16_t state() const override {
    // The file is asked first because it can tell a full disc from other failures; an error of
    // cairo's own counts as a failed write.
    if (file_->failed()) return file_->state();
    return surface_ && cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS ? kOutputWriteFailed : kOutputWritten;
  }

  // May run more than once. Finishing can still send data through write_to_file, which works in
  // the destructor because its body runs before file_ is destroyed.
  void destroy() {
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    if (surface_) {
      cairo_surface_finish(surface_);
      cairo_surface_destroy(surface_);
    }
    surface_ = nullptr;
  }

  static cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PdfPrinter*>(closure);
    bool ok = self->file_->write(std::string_view(reinterpret_cast<const char*>(data), length));
    return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  // --- pages ------------------------------------------------------------------

  void end_page() override {
    // A v_updwk followed directly by v_clrwk thus gives one page, not a second blank one.
    if (!drawn_) return;
    drawn_ = false;
    // The page goes into the job's file now, so that a full disc is known
    // before the close; only the fonts and the index follow at the close.
    cairo_show_page(cr_);
    cairo_surface_flush(surface_);
    ++pages_;
    if (pages_ > 1) return;
    // The name the job's file will have, for the user to be told now.
    if (place_) {
      output_name_ = place_->dos_path;
    } else {
      // With PRN0006.PDF the highest present, number_ becomes 7 and the name
      // C:\PRINTS\PRN0007.PDF. Nothing is reserved yet.
      number_ = file_->folder().next_number("PRN", "PDF");
      std::string folder = file_->folder().dos_path();
      output_name_ = number_ > 0 ? folder + (folder.ends_with('\\') ? "" : "\\") + numbered_name("PRN", number_, "PDF") : "";
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, output_name_.c_str());
  }

  // The source and operator of a drawing in the current writing mode.
  void paint_with(uint32_t rgb) {
    // The difference with white is 255 minus what is there (0x20 becomes 0xDF), so rgb plays no
    // part in XOR mode. The operator persists in the context, so both branches set it.
    if (a_.mode == WritingMode::kXor) {
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      set_rgb(cr_, kWhite);
    } else {
      cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
      set_rgb(cr_, rgb);
    }
    drawn_ = true;
  }

  void polyline(const int16_t* pts, int n) override {
    if (n < 2) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, page_x(pts[0]), page_y(pts[1]));
    for (int i = 1; i < n; ++i) cairo_line_to(cr_, page_x(pts[2 * i]), page_y(pts[2 * i + 1]));
    Dashes dash = dashes_of(line_style(a_.line_type));
    // The dash persists in the context, so it is set for each polyline; an empty pattern means
    // solid.
    cairo_set_dash(cr_, dash.lengths.data(), static_cast<int>(dash.lengths.size()), dash.offset);
    paint_with(palette_rgb(a_.line_color));
    cairo_stroke(cr_);
  }

  void polymarker(const int16_t* pts, int n) override {
    if (n < 1) return;
    double r = std::max(kLineWidth_pt, a_.marker_height * kPtPerUnitY / 2);
    // Drops the pattern that the last polyline left.
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_new_path(cr_);
    // The markers share one path and one stroke, so overlapping ones do not invert each other in
    // XOR mode.
    for (int i = 0; i < n; ++i) {
      double x = page_x(pts[2 * i]), y = page_y(pts[2 * i + 1]);
      auto seg = [&](double x0, double y0, double x1, double y1) {
        cairo_move_to(cr_, x + x0, y + y0);
        cairo_line_to(cr_, x + x1, y + y1);
      };
      switch (a_.marker_type) {
        case 1:
          // Without a new subpath a line would join the arc to the marker before it.
          cairo_new_sub_path(cr_);
          // A circle of radius 0.25 pt under a 0.5 pt pen fills to a dot 1 pt across.
          cairo_arc(cr_, x, y, kLineWidth_pt / 2, 0, 2 * M_PI);
          break;
        case 4:
          cairo_rectangle(cr_, x - r, y - r, 2 * r, 2 * r);
          break;
        default:
          if (crossing_marker(a_.marker_type, r, seg)) break;
          cairo_move_to(cr_, x, y - r);
          cairo_line_to(cr_, x + r, y);
          cairo_line_to(cr_, x, y + r);
          cairo_line_to(cr_, x - r, y);
          cairo_close_path(cr_);
          break;
      }
    }
    paint_with(palette_rgb(a_.marker_color));
    cairo_stroke(cr_);
  }

  // Hollow clears (colour 0), solid fills; patterns and hatches are shown
  // as the colour lightened by how much of the area they cover.
  void fill_rectangle(const int16_t* p) override {
    // The corners may come in either order; min and fabs below sort them out.
    double x1 = page_x(p[0]), x2 = page_x(p[2]), y1 = page_y(p[1]), y2 = page_y(p[3]);
    uint32_t rgb = palette_rgb(a_.fill_color);
    if (a_.fill_interior == FillInterior::kHollow) rgb = palette_rgb(0);
    if (a_.fill_interior == FillInterior::kPattern) rgb = towards_white(rgb, a_.fill_style / double(kPatternStyles));
    if (a_.fill_interior == FillInterior::kHatch) rgb = towards_white(rgb, 0.5);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
    paint_with(rgb);
    cairo_fill(cr_);
  }

  void text(const VdiParameterBlock& pb) override {
    int n = text_length(pb);
    if (n == 0) return;
    const TextSize& t = a_.text;
    const TextPlacement place = place_text(a_, n, pb.ptsin[0], pb.ptsin[1],
                                           FaceProportions{font_->ascender, font_->descender, font_->cap_height});
    const int32_t x = place.left, total = place.width;
    const int32_t baseline = place.baseline, bottom = place.bottom;

    if (a_.mode == WritingMode::kReplace) {
      // Replace paints the cells in colour 0 first, as on the screen.
      cairo_new_path(cr_);
      // Normalised y grows upwards but cairo's rectangle extends downwards, so it starts at the
      // bottom plus the cell height.
      cairo_rectangle(cr_, page_x(x), page_y(bottom + t.cell_height), total * kPtPerUnitX, t.cell_height * kPtPerUnitY);
      paint_with(palette_rgb(0));
      cairo_fill(cr_);
    }

    cairo_matrix_t m;
    // Stretches the em so that one advance fills a cell and the ascender reaches the character
    // height. A cell of 191 units is about 4.46 pt wide; with an advance of 0.6 the horizontal
    // scale is 7.44.
    cairo_matrix_init_scale(&m, t.cell_width * kPtPerUnitX / font_->advance, t.char_height * kPtPerUnitY / font_->ascender);
    cairo_set_font_matrix(cr_, &m);
    std::vector<cairo_glyph_t> glyphs;
    // Each cluster ties the bytes of one character to its glyph, which keeps the PDF's text
    // searchable. The byte counts must add up to utf8.size(), or cairo rejects the call.
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
    double pen_y = page_y(baseline);
    for (int i = 0; i < n; ++i) {
      char32_t ch = unicode_of(pb.intin[i]);
      if (ch == 0) continue;  // a blank: nothing to draw
      FT_UInt index = FT_Get_Char_Index(font_->face, ch);
      // Placed by index and not by a running pen, so a skipped blank still keeps its cell.
      glyphs.push_back({index, page_x(x + static_cast<int32_t>(i) * t.cell_width), pen_y});
      size_t before = utf8.size();
      append_utf8(utf8, ch);
      clusters.push_back({static_cast<int>(utf8.size() - before), 1});
    }
    if (glyphs.empty()) {
      // Blanks leave no ink but count as drawing, so a page of them is still emitted.
      drawn_ = true;
      return;
    }
    paint_with(palette_rgb(a_.text_color));
    cairo_show_text_glyphs(cr_, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(), static_cast<int>(glyphs.size()),
                           clusters.data(), static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
  }

  // Writes one to three bytes, so c has to lie below 0x10000. U+00E9 becomes C3 A9, U+20AC becomes
  // E2 82 AC.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  const PrinterFont* font_;
  std::optional<OutputPlace> place_;  // a file the program named
  std::unique_ptr<StagedFile> file_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool drawn_ = false;  // the page has drawing
  int pages_ = 0;       // pages ended
  int number_ = 0;      // the number the job's file is to have
};

}  // namespace

DriverFactory pdf_printer_driver(OutputDrive drive) { return paper_driver<PdfPrinter>(std::move(drive)); }

}  // namespace gem
