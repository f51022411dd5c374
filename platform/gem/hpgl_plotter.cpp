#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/text_placement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/gem/mono_font.h"
#include "platform/gem/paper_device.h"

namespace gem {

namespace {

constexpr double kMmPerUnit = 0.025;
constexpr double kMmPerPoint = 25.4 / 72.0;
constexpr int32_t kPenWidthUnits = 12;  // 0.3 mm: the spacing of a solid fill's strokes
constexpr int32_t kMarkerUnits = 80;    // 2 mm

DeviceTraits plotter_traits() {
  DeviceTraits t;
  t.colours = 16;
  t.x_units_per_pixel = 32767.0 / kPlotterMaxX;
  t.y_units_per_pixel = 32767.0 / kPlotterMaxY;
  t.y_units_per_point = 32767.0 / (kPlotterMaxY * kMmPerUnit / kMmPerPoint);
  t.points_measure_cell = true;
  t.default_point_size = 10;
  t.default_marker_px = kMarkerUnits;
  return t;
}

// Pens 1 … 7 hold black, red, green, blue, cyan, magenta and yellow (the
// usual carousel, and hp2xx's default colours). The light colours 8 … 15
// of the palette use the pen of their hue; 0 is the paper.
constexpr std::array<int, 16> kPenOfColour = {0, 1, 2, 3, 4, 5, 7, 6, 1, 1, 2, 3, 4, 5, 7, 6};

// GEM line types to HP-GL's: 1 solid, 2 long dash (LT3), 3 dot (LT1),
// 4 dash-dot (LT4), 5 dash (LT2), 6 dash-dot-dot (LT6), 7 user (solid).
constexpr std::array<int, 8> kHpglLineType = {-1, -1, 3, 1, 4, 2, 6, -1};
// Their pattern lengths on the paper, mm: a dot about every millimetre, as
// the screen and the printer draw them. HP-GL counts a pattern in percent
// of the P1-P2 diagonal, which each page sets to the plot's area; left to
// the plotter's default (4 %), a dotted line is a dot every 13 mm.
constexpr std::array<double, 8> kPatternMm = {0, 0, 6.0, 1.0, 5.0, 4.0, 6.0, 0};

int32_t device(int32_t v, int32_t max) {
  // Rounded to the nearest unit, away from zero at a half.
  int64_t scaled = int64_t{v} * max;
  return static_cast<int32_t>(scaled >= 0 ? (scaled + 16383) / 32767 : (scaled - 16383) / 32767);
}

const DeviceTraits& traits() {
  static const DeviceTraits t = plotter_traits();
  return t;
}

class HpglPlotter : public PaperDevice {
 public:
  HpglPlotter(OutputDrive drive, const int16_t* intin)
      : PaperDevice(std::move(drive), "plotter", gem::traits(), static_cast<int16_t>(kPlotterMaxX),
                    static_cast<int16_t>(kPlotterMaxY), intin) {
    std::optional<std::string> name = requested_file_name(intin);
    std::string error;
    if (!name) fail("plotter: the output file name is no DOS name");
    if (!name->empty()) {
      open_file(*name);
    } else {
      folder_ = drive_.folder ? drive_.folder(kPlotFolder, error) : nullptr;
      if (!folder_) fail("plotter: " + error);
    }
  }

  void close() override {
    end_page();
    if (!file_) return;
    std::string error;
    if (file_->failed() || !file_->commit_replacing(place_.host_name, error)) {
      drive_.report("plotter: cannot write " + place_.dos_path + ": " + (file_->failed() ? file_->error() : error));
    }
    file_.reset();
  }

 private:
  // The job's state: a page that could not be written fails it.
  int16_t state() const override { return file_ ? file_->state() : failure_; }

  void open_file(const std::string& name) {
    std::string error;
    OutputPlace place = locate_named(name);
    file_ = StagedFile::create(place.folder, error);
    if (!file_) fail("plotter: cannot write " + place.dos_path + ": " + error);
    place_ = place;
    output_name_ = place_.dos_path;
  }

  // --- the page --------------------------------------------------------------

  void begin_drawing() {
    if (drawn_) return;
    drawn_ = true;
    if (file_ && pages_ > 0) page_ += "PG;\n";
    page_ += "IN;\nIP0,0,";
    number(kPlotterMaxX);
    page_ += ',';
    number(kPlotterMaxY);
    page_ += ";\nDI1,0;\n";
    pen_ = 0;
    line_type_ = -1;
    size_.clear();
  }

  void end_page() override {
    if (!drawn_) return;
    page_ += "PU;\nSP0;\n";
    drawn_ = false;
    ++pages_;
    if (file_) {
      // On the disc now, so that the job's state is known before the close.
      if (file_->write(page_)) file_->sync();
    } else {
      write_numbered_page();
    }
    page_.clear();
  }

  void write_numbered_page() {
    std::string error, dos_path;
    std::unique_ptr<StagedFile> file = folder_ ? StagedFile::create(folder_, error) : nullptr;
    if (file && !file->write(page_)) error = file->error();
    int number = file && !file->failed() ? file->commit_numbered("PLOT", 0, "PLT", dos_path, error) : 0;
    if (number == 0) {
      output_name_.clear();
      if (failure_ == kOutputWritten) failure_ = file && file->failed() ? file->state() : kOutputWriteFailed;
      drive_.report("plotter: cannot write a plot file in " + std::string(kPlotFolder) + ": " + error);
      return;
    }
    output_name_ = dos_path;
    if (drive_.finished) {
      drive_.finished(std::filesystem::path(folder_->host_path()) / numbered_name("PLOT", number, "PLT"), dos_path);
    }
  }

  // Pen for a colour; false for the paper (nothing to draw).
  bool select_pen(int16_t colour) {
    int pen = kPenOfColour[static_cast<size_t>(std::clamp<int16_t>(colour, 0, 15))];
    if (pen == 0) return false;
    begin_drawing();
    if (pen != pen_) {
      pen_ = pen;
      page_ += "SP";
      number(pen);
      page_ += ";\n";
    }
    return true;
  }

  void select_line_type(int16_t gem_type) {
    int lt = kHpglLineType[static_cast<size_t>(std::clamp<int16_t>(gem_type, 0, 7))];
    if (lt == line_type_) return;
    line_type_ = lt;
    page_ += "LT";
    if (lt >= 0) {
      number(lt);
      const double diagonal_mm = std::hypot(double{kPlotterMaxX}, double{kPlotterMaxY}) * kMmPerUnit;
      char percent[16];
      std::snprintf(percent, sizeof percent, ",%.2f",
                    100.0 * kPatternMm[static_cast<size_t>(std::clamp<int16_t>(gem_type, 0, 7))] / diagonal_mm);
      page_ += percent;
    }
    page_ += ";\n";
  }

  void number(int32_t v) {
    char buf[12];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    page_.append(buf, end);
  }
  void point(int32_t x, int32_t y) {
    number(x);
    page_ += ',';
    number(y);
  }
  void pen_up_to(int32_t x, int32_t y) {
    page_ += "PU";
    point(x, y);
    page_ += ";\n";
  }

  static int32_t dx(int16_t x) { return device(x, kPlotterMaxX); }
  static int32_t dy(int16_t y) { return device(y, kPlotterMaxY); }

  // --- drawing ----------------------------------------------------------------

  void polyline(const int16_t* pts, int n) override {
    if (n < 2 || !select_pen(a_.line_color)) return;
    select_line_type(a_.line_type);
    pen_up_to(dx(pts[0]), dy(pts[1]));
    page_ += "PD";
    for (int i = 1; i < n; ++i) {
      if (i > 1) page_ += ',';
      point(dx(pts[2 * i]), dy(pts[2 * i + 1]));
    }
    page_ += ";\n";
  }

  // Strokes from (x, y) through the offsets, pen down after the first.
  void stroke(int32_t x, int32_t y, std::initializer_list<std::pair<int32_t, int32_t>> path) {
    auto it = path.begin();
    pen_up_to(x + it->first, y + it->second);
    page_ += "PD";
    bool first = true;
    for (++it; it != path.end(); ++it) {
      if (!first) page_ += ',';
      first = false;
      point(x + it->first, y + it->second);
    }
    page_ += ";\n";
  }

  void polymarker(const int16_t* pts, int n) override {
    if (n < 1 || !select_pen(a_.marker_color)) return;
    select_line_type(1);
    int32_t size = std::max<int32_t>(1, static_cast<int32_t>(std::lround(a_.marker_height / traits().y_units_per_pixel)));
    int32_t r = std::max<int32_t>(1, size / 2);
    for (int i = 0; i < n; ++i) {
      int32_t x = dx(pts[2 * i]), y = dy(pts[2 * i + 1]);
      switch (a_.marker_type) {
        case 1:
          stroke(x, y, {{0, 0}, {0, 0}});
          break;
        case 4:
          stroke(x, y, {{-r, -r}, {r, -r}, {r, r}, {-r, r}, {-r, -r}});
          break;
        default:
          if (crossing_marker(a_.marker_type, r, [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                stroke(x, y, {{x0, y0}, {x1, y1}});
              }))
            break;
          stroke(x, y, {{0, -r}, {r, 0}, {0, r}, {-r, 0}, {0, -r}});
          break;
      }
    }
  }

  // A filled rectangle: its outline and strokes across it, close for a
  // solid fill, wider for patterns and hatches. Hollow is the paper.
  void fill_rectangle(const int16_t* p) override {
    if (a_.fill_interior == FillInterior::kHollow || !select_pen(a_.fill_color)) return;
    select_line_type(1);
    int32_t x1 = std::min(dx(p[0]), dx(p[2])), x2 = std::max(dx(p[0]), dx(p[2]));
    int32_t y1 = std::min(dy(p[1]), dy(p[3])), y2 = std::max(dy(p[1]), dy(p[3]));
    int32_t step = kPenWidthUnits;
    if (a_.fill_interior == FillInterior::kPattern) step = kPenWidthUnits * kPatternStyles / std::max<int16_t>(a_.fill_style, 1);
    if (a_.fill_interior == FillInterior::kHatch) step = 4 * kPenWidthUnits;
    stroke(0, 0, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
    // Back and forth across, one step up at each side.
    pen_up_to(x1, y1);
    page_ += "PD";
    bool at_left = true;
    for (int32_t y = y1;;) {
      if (y != y1 || !at_left) page_ += ',';
      point(at_left ? x2 : x1, y);
      at_left = !at_left;
      if (y == y2) break;
      y = std::min(y + step, y2);
      page_ += ',';
      point(at_left ? x1 : x2, y);
    }
    page_ += ";\n";
  }

  void text(const VdiParameterBlock& pb) override {
    int n = text_length(pb);
    if (n == 0 || !select_pen(a_.text_color)) return;
    select_line_type(1);
    const TextSize& t = a_.text;
    // The stroke font: its capitals are the SI height, 0.7 of the
    // character height, and its descenders reach a quarter of it below
    // the baseline.
    const TextPlacement place = place_text(a_, n, pb.ptsin[0], pb.ptsin[1], FaceProportions{1.0, 0.25, 0.7});
    const int32_t x = place.left, baseline = place.baseline;
    set_size(t);
    pen_up_to(device(x, kPlotterMaxX), device(baseline, kPlotterMaxY));
    page_ += "LB";
    for (int i = 0; i < n; ++i) page_ += ascii_of(pb.intin[i]);
    page_ += "\x03\n";
  }

  void set_size(const TextSize& t) {
    double cell_mm = t.cell_width / traits().x_units_per_pixel * kMmPerUnit;
    double cap_mm = t.char_height * 0.7 / traits().y_units_per_pixel * kMmPerUnit;
    char buf[48];
    std::snprintf(buf, sizeof buf, "SI%.4f,%.4f;\n", cell_mm / 1.5 / 10.0, cap_mm / 10.0);
    if (size_ == buf) return;
    size_ = buf;
    page_ += buf;
  }

  // A file the program named, or the folder of the numbered pages.
  OutputPlace place_;
  std::unique_ptr<StagedFile> file_;
  std::shared_ptr<OutputFolder> folder_;
  int16_t failure_ = kOutputWritten;  // of the numbered pages

  std::string page_;
  bool drawn_ = false;  // the page has drawing
  int pages_ = 0;       // pages ended
  int pen_ = 0;         // the pen in hand, 0 for none
  int line_type_ = -1;  // the HP-GL line type set, -1 for solid
  std::string size_;    // the SI command in force
};

}  // namespace

DriverFactory hpgl_plotter_driver(OutputDrive drive) { return paper_driver<HpglPlotter>(std::move(drive)); }

}  // namespace gem
