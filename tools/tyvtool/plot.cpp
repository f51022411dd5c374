// tyvtool plot: the traces in stacked panels as the playback screen lays
// them out (a dye's two fluorescence channels share a panel with its result
// in the panel above, then each analogue channel and the marker), but with
// real axes: ticks at 1, 2 or 5 x 10^k in the channels' units, time in
// seconds. One drawing for PDF, PNG and SVG through cairo's surfaces. The
// records are thinned to the lowest and highest value of each pixel column,
// read a stretch at a time. Log entries that carry a time ("120 s KCl",
// "T:    120s KCl") are marked at that time; the others are listed under
// the plot.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <optional>
#include <string>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

struct Rgb {
  double r, g, b;
};
// The VDI colour indices of the channel colours.
Rgb colour_of(int index) {
  switch (index) {
    case 2: return {0.80, 0.10, 0.10};
    case 3: return {0.05, 0.55, 0.15};
    case 4: return {0.10, 0.25, 0.80};
    case 5: return {0.00, 0.60, 0.65};
    case 6: return {0.70, 0.65, 0.00};
    case 7: return {0.65, 0.10, 0.65};
    default: return {0.10, 0.10, 0.10};
  }
}

// Ticks at "nice" steps (1, 2 or 5 x 10^k) covering [lo, hi].
std::vector<double> nice_ticks(double lo, double hi, int wanted, double& step) {
  const double range = hi - lo;
  const double raw = range > 0 ? range / wanted : 1.0;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
  std::vector<double> ticks;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

std::string tick_text(double v, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

struct Panel {
  std::vector<const Channel*> channels;
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
};

// The panels, bottom up, as the playback stacks them.
std::vector<Panel> layout(const Recording& r, const std::vector<int>& wanted) {
  auto chosen = [&](const Channel* c) {
    return c && (wanted.empty() || std::find(wanted.begin(), wanted.end(), c->number) != wanted.end());
  };
  std::vector<Panel> panels;
  const recording_kind::Kind& kind = r.kind();
  for (const recording_kind::Dye* dye = recording_kind::begin_dyes(kind); dye != recording_kind::end_dyes(kind); ++dye) {
    const Channel* res = r.channel(dye->result);
    if (!res) continue;
    Panel fluorescence;
    for (int ch : {dye->numerator, dye->denominator})
      if (chosen(r.channel(ch))) fluorescence.channels.push_back(r.channel(ch));
    if (!fluorescence.channels.empty()) panels.push_back(fluorescence);
    if (chosen(res)) panels.push_back(Panel{{res}});
  }
  for (const Channel& c : r.channels())
    if ((c.kind == ChannelKind::analogue || c.kind == ChannelKind::marker) && chosen(&c)) panels.push_back(Panel{{&c}});
  return panels;
}

// Where a drawing for "-" goes.
// Cairo writes through the command's output: standard output, or a file
// written aside.
cairo_status_t write_output(void* closure, const unsigned char* data, unsigned int length) {
  Output& out = *static_cast<Output*>(closure);
  out.put(std::string_view(reinterpret_cast<const char*>(data), length));
  return out.good() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

int run_plot(const PlotOptions& o) {
  const std::string out = o.output;
  const bool to_stdout = out == "-";
  // The kind of drawing: the output's ending, or --format for "-".
  std::string ext = out.size() > 4 ? out.substr(out.size() - 4) : "";
  if (to_stdout) ext = o.format.empty() ? "" : "." + o.format;
  if (!o.format.empty() && !to_stdout && ext != "." + o.format) {
    report("--format " + o.format + " does not match " + out);
    return kExitUsage;
  }
  if (ext != ".pdf" && ext != ".png" && ext != ".svg") {
    report(to_stdout ? "-o - takes --format pdf, png or svg" : "-o takes OUT.pdf, OUT.png or OUT.svg");
    return kExitUsage;
  }
  if (o.from_s && o.to_s && *o.from_s > *o.to_s) {
    report("--from comes after --to");
    return kExitUsage;
  }
  if (o.width_px < 200 || o.width_px > 20000) {
    report("--width takes 200 to 20000");
    return kExitUsage;
  }
  Recording r;
  if (!open_current(r, o.file)) return kExitFinding;
  std::string error;
  for (int ch : o.channels) {
    if (!r.channel(ch)) {
      report(o.file + ": channel " + std::to_string(ch) + " holds no data of this recording");
      return kExitUsage;
    }
  }
  RecordRange range;
  record_range(r, o.from_s, o.to_s, 1, range);
  if (range.count() < 2) {
    report(o.file + ": fewer than 2 records in the time asked for");
    return kExitFinding;
  }
  std::vector<Panel> panels = layout(r, o.channels);
  if (panels.empty()) {
    report(o.file + ": no channel to plot");
    return kExitFinding;
  }

  // Geometry, in the surface's units (pixels or points).
  const double width = o.width_px, left = 90, right = 30, top = 40, panel_h = 150, gap = 14, bottom = 60;
  std::vector<std::string> untimed;
  std::vector<std::pair<double, std::string>> timed;
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    std::string text(r.log()(e).view());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (text.empty() || text[0] == '\0') continue;
    if (const std::optional<double> t = log_entry_time(text)) {
      timed.emplace_back(*t, text);
    } else {
      untimed.push_back(std::to_string(e) + ": " + text);
    }
  }
  const double height = top + panels.size() * (panel_h + gap) + bottom + 14.0 * untimed.size();
  const double plot_w = width - left - right;
  const int columns = static_cast<int>(plot_w);

  // Lowest and highest value of each pixel column, per channel.
  std::map<int, std::vector<std::pair<float, float>>> bands;
  for (const Panel& p : panels)
    for (const Channel* c : p.channels)
      bands[c->number].assign(static_cast<size_t>(columns), {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()});
  const double t0 = static_cast<double>(range.first) * r.interval_s();
  const double t1 = static_cast<double>(range.last) * r.interval_s();
  std::vector<int16_t> values;
  Progress progress(1);
  progress.file(o.file, range.last - range.first + 1);
  for (int64_t at = range.first; at <= range.last; at += 4096) {
    progress.at(at - range.first);
    const int64_t n = std::min<int64_t>(4096, range.last - at + 1);
    if (!read_physical_chunk(r, at, n, values, error)) {
      report(error);
      return kExitFinding;
    }
    for (int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(at + i) * r.interval_s();
      const auto col = static_cast<size_t>(std::clamp<long long>(std::llround((t - t0) / (t1 - t0) * (columns - 1)), 0, columns - 1));
      for (auto& [number, band] : bands) {
        const float v = static_cast<float>(physical_value(*r.channel(number), values[static_cast<size_t>(i * r.nc() + number - 1)]));
        band[col].first = std::min(band[col].first, v);
        band[col].second = std::max(band[col].second, v);
      }
    }
  }
  for (Panel& p : panels) {
    for (const Channel* c : p.channels)
      for (const auto& [lo, hi] : bands[c->number])
        if (lo <= hi) p.lo = std::min<double>(p.lo, lo), p.hi = std::max<double>(p.hi, hi);
    if (!(p.lo <= p.hi)) p.lo = 0, p.hi = 1;
    if (p.hi - p.lo < 1e-9) p.lo -= 0.5, p.hi += 0.5;
    const double pad = (p.hi - p.lo) * 0.05;
    p.lo -= pad;
    p.hi += pad;
  }

  Output sink;
  if (!open_reporting(sink, out)) return kExitFinding;
  cairo_surface_t* surface = nullptr;
  if (ext == ".pdf") {
    surface = cairo_pdf_surface_create_for_stream(write_output, &sink, width, height);
  } else if (ext == ".svg") {
    surface = cairo_svg_surface_create_for_stream(write_output, &sink, width, height);
  } else {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  }
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    report((to_stdout ? std::string("standard output") : out) + ": cannot be created");
    cairo_surface_destroy(surface);
    return kExitFinding;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  auto text_at = [cr](double x, double y, const std::string& s, double align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - align * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
  };
  cairo_set_source_rgb(cr, 0, 0, 0);
  text_at(left, 22, r.path().filename().string() + "  (" + std::string(r.kind().name) + ")",
          0);
  const auto x_of = [&](double t) { return left + (t - t0) / (t1 - t0) * plot_w; };

  double time_step = 0;
  const std::vector<double> time_ticks = nice_ticks(t0, t1, 8, time_step);
  for (size_t k = 0; k < panels.size(); ++k) {
    const Panel& p = panels[panels.size() - 1 - k];  // bottom up: the first panel is drawn lowest
    const double y_top = top + k * (panel_h + gap), y_bottom = y_top + panel_h;
    const auto y_of = [&](double v) { return y_bottom - (v - p.lo) / (p.hi - p.lo) * panel_h; };
    // Frame, grid and value ticks.
    cairo_set_line_width(cr, 1);
    double step = 0;
    for (double v : nice_ticks(p.lo, p.hi, 4, step)) {
      cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
      cairo_move_to(cr, left, y_of(v));
      cairo_line_to(cr, left + plot_w, y_of(v));
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      text_at(left - 6, y_of(v) + 4, tick_text(v, step), 1);
    }
    for (double t : time_ticks) {
      cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
      cairo_move_to(cr, x_of(t), y_top);
      cairo_line_to(cr, x_of(t), y_bottom);
      cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, left, y_top, plot_w, panel_h);
    cairo_stroke(cr);
    // The traces, and their names with the unit.
    double label_x = left + 6;
    for (const Channel* c : p.channels) {
      const Rgb rgb = colour_of(r.settings().CHAN_COLOUR(static_cast<int16_t>(c->number)));
      cairo_set_source_rgb(cr, rgb.r, rgb.g, rgb.b);
      cairo_set_line_width(cr, 1);
      bool started = false;
      const auto& band = bands[c->number];
      for (size_t col = 0; col < band.size(); ++col) {
        if (!(band[col].first <= band[col].second)) continue;
        const double x = left + static_cast<double>(col) * plot_w / std::max(1, columns - 1);
        if (!started) {
          cairo_move_to(cr, x, y_of(band[col].first));
          started = true;
        } else {
          cairo_line_to(cr, x, y_of(band[col].first));
        }
        cairo_line_to(cr, x, y_of(band[col].second));
      }
      cairo_stroke(cr);
      const std::string label = c->name + (c->unit.empty() ? "" : " (" + c->unit + ")");
      text_at(label_x, y_top + 14, label, 0);
      cairo_text_extents_t e;
      cairo_text_extents(cr, label.c_str(), &e);
      label_x += e.x_advance + 24;
    }
    // Timed log entries as dashed lines with their text on the top panel.
    for (const auto& [t, text] : timed) {
      if (t < t0 || t > t1) continue;
      const double dash = 3;
      cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
      cairo_set_dash(cr, &dash, 1, 0);
      cairo_move_to(cr, x_of(t), y_top);
      cairo_line_to(cr, x_of(t), y_bottom);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
      if (k == 0) text_at(x_of(t) + 3, y_top - 4, text, 0);
    }
  }
  // The time axis under the lowest panel.
  const double axis_y = top + panels.size() * (panel_h + gap) - gap;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (double t : time_ticks) {
    cairo_move_to(cr, x_of(t), axis_y);
    cairo_line_to(cr, x_of(t), axis_y + 5);
    cairo_stroke(cr);
    text_at(x_of(t), axis_y + 18, tick_text(t, time_step), 0.5);
  }
  text_at(left + plot_w / 2, axis_y + 36, "time (s)", 0.5);
  for (size_t i = 0; i < untimed.size(); ++i) text_at(left, axis_y + 54 + 14.0 * i, untimed[i], 0);

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (ext == ".png") status = cairo_surface_write_to_png_stream(surface, write_output, &sink);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // The font caches of cairo and fontconfig go with the command, so that
  // a leak check sees only what the plot itself kept.
  cairo_debug_reset_static_data();
  FcFini();
  // A failed write is told by the output itself, with its reason.
  if (status != CAIRO_STATUS_SUCCESS && sink.good()) {
    report((to_stdout ? std::string("standard output") : out) + ": " + cairo_status_to_string(status));
    return kExitFinding;
  }
  return close_reporting(sink) ? kExitOk : kExitFinding;
}

}  // namespace tyvtool
