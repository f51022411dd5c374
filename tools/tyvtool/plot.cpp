// tyvtool plot: the traces in stacked panels as the playback screen lays
// them out (a dye's two fluorescence channels share a panel with its result
// in the panel above, then each analogue channel and the marker), but with
// real axes: ticks at 1, 2 or 5 x 10^k in the channels' units, time in
// seconds. One drawing for PDF, PNG and SVG through cairo's surfaces. The
// records are thinned to the lowest and highest value of each pixel column,
// read a stretch at a time. Log entries that carry a time ("120 s KCl",
// "T:    120s KCl") are marked at that time; the others are listed under
// the plot.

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
#include "tools/tyvtool/plot_canvas.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"
#include "tools/tyvtool/writers.h"

namespace tyvtool {

namespace {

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

}  // namespace

namespace {

// A journal's figure sizes, mm: one column and two.
struct FigureSize {
  double width_mm = 0, height_mm = 0;
};

bool parse_size(const std::string& text, FigureSize& size) {
  if (text == "single") {
    size = {85, 60};
    return true;
  }
  if (text == "double") {
    size = {178, 100};
    return true;
  }
  double w = 0, h = 0;
  char rest[8] = {};
  if (std::sscanf(text.c_str(), "%lfx%lf%7s", &w, &h, rest) != 3 || std::string(rest) != "mm") return false;
  if (!(w >= 30 && w <= 600 && h >= 20 && h <= 600)) return false;
  size = {w, h};
  return true;
}

// The axis label of a panel: each channel's name in its colour, then the
// unit the values are in.
struct LabelPart {
  std::string text;
  Rgb colour;
};

std::string unit_of(const Channel& c) {
  switch (c.kind) {
    case ChannelKind::fluorescence: return "counts";
    case ChannelKind::ratio: return "ratio";
    case ChannelKind::concentration: return "\xc2\xb5M";
    case ChannelKind::log_concentration: return "-log10 M";
    case ChannelKind::marker: return "on/off";
    case ChannelKind::analogue: return c.unit.empty() ? "a.u." : c.unit;
  }
  return "";
}

struct TimedEntry {
  double t;
  int entry;
  std::string text;
};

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
  FigureSize figure;
  const bool sized = !o.size.empty();
  if (sized && !parse_size(o.size, figure)) {
    report("--size takes WxHmm (30 to 600 mm wide, 20 to 600 mm high, e.g. 85x60mm), single or double");
    return kExitUsage;
  }
  const double f = o.font_pt.value_or(sized ? 7.0 : 11.0);
  if (!(f >= 4 && f <= 36)) {
    report("--font-size takes 4 to 36 (points)");
    return kExitUsage;
  }
  std::string unloaded;
  const Writers* w = writers(unloaded);
  if (w == nullptr) {
    report((to_stdout ? std::string("standard output") : out) + ": cannot be written: " + unloaded);
    return kExitFinding;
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
  const double t0 = static_cast<double>(range.first) * r.interval_s();
  const double t1 = static_cast<double>(range.last) * r.interval_s();

  std::vector<std::string> untimed;
  std::vector<TimedEntry> timed;
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    std::string text(r.log()(e).view());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (text.empty() || text[0] == '\0') continue;
    if (const std::optional<double> t = log_entry_time(text)) {
      if (*t >= t0 && *t <= t1) timed.push_back({*t, e, text});
    } else {
      untimed.push_back(std::to_string(e) + ": " + text);
    }
  }
  std::stable_sort(timed.begin(), timed.end(), [](const TimedEntry& a, const TimedEntry& b) { return a.t < b.t; });

  // Geometry in points from the font size: every label sits outside the
  // panels' frames, in rows of its own, so that no trace crosses one.
  Output sink;
  const double width = sized ? figure.width_mm * 72 / 25.4 : o.width_px;
  const double line = f * 14 / 11;
  // The canvas measures the texts; the page's height is known only after
  // them, so a first canvas of the same font measures.
  Output none;
  std::unique_ptr<Canvas> ruler = w->make_canvas("svg", width, width, f, 1, false, none);
  const auto w_of = [&](const std::string& s) { return ruler->width_of(s); };

  // Value ticks of each panel need the values; the left margin their
  // widths. Thin the records first.
  const double margin = 0.6 * f;
  // The plot's width in columns is not known before the left margin: take
  // the page's width in pixels (300 dpi on a figure).
  const int columns = std::max(2, static_cast<int>(width * (sized ? 300.0 / 72 : 1.0)));
  std::map<int, std::vector<std::pair<float, float>>> bands;
  // Columns where a record's value is missing, which the trace does not
  // bridge (a column without a record, when records are fewer than
  // columns, it does).
  std::map<int, std::vector<bool>> missing;
  for (const Panel& p : panels)
    for (const Channel* c : p.channels) {
      bands[c->number].assign(static_cast<size_t>(columns), {std::numeric_limits<float>::infinity(),
                                                             -std::numeric_limits<float>::infinity()});
      missing[c->number].assign(static_cast<size_t>(columns), false);
    }
  Background background;
  bool usage = false;
  if (!resolve_background(r, o.background, background, usage, error)) {
    report(error);
    return usage ? kExitUsage : kExitFinding;
  }
  const Photometry ph(r, background);
  std::vector<float> values;
  std::vector<uint8_t> flags;
  Progress progress(1);
  progress.file(o.file, range.last - range.first + 1);
  for (int64_t at = range.first; at <= range.last; at += 4096) {
    progress.at(at - range.first);
    const int64_t n = std::min<int64_t>(4096, range.last - at + 1);
    // Missing values (below the cut-off, no record taken) leave gaps in the bands.
    if (!ph.read_rows(r, at, n, 1, values, flags, error)) {
      report(error);
      return kExitFinding;
    }
    for (int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(at + i) * r.interval_s();
      const auto col = static_cast<size_t>(
          std::clamp<long long>(std::llround((t - t0) / (t1 - t0) * (columns - 1)), 0, columns - 1));
      for (auto& [number, band] : bands) {
        const float v = values[static_cast<size_t>(i * r.nc() + number - 1)];
        if (std::isnan(v)) missing[number][col] = true;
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

  // Rows from the top: the title (not on a journal's figure: the caption
  // says it), the log's marks, then each panel's label above its frame.
  const bool title = !sized;
  double y = margin;
  const double title_y = y + f;
  if (title) y += line * 1.4;
  const double log_y = y + f;
  if (!timed.empty()) y += line;
  const double label_row = line, panel_gap = 0.35 * f;
  // Under the lowest panel: ticks, their labels, the axis' name, then (not
  // on a figure) the entries whose text is not shown at its mark.
  const double tick_len = 0.45 * f;
  const double below = tick_len + 1.15 * f + line + 0.5 * f;
  const size_t n = panels.size();
  double panel_h = 150 * f / 11;
  // The marker is on or off: its panel needs less height than a trace's.
  const auto is_marker = [](const Panel& p) {
    return p.channels.size() == 1 && p.channels[0]->kind == ChannelKind::marker;
  };
  double shares = 0;
  for (const Panel& p : panels) shares += is_marker(p) ? 0.4 : 1.0;
  const auto height_of = [&](const Panel& p) { return panel_h * (is_marker(p) ? 0.4 : 1.0); };

  // Left margin: the widest value tick label, a gap, the margin.
  const auto panel_ticks = [&](const Panel& p, double h, double& step) {
    if (p.channels.size() == 1 && p.channels[0]->kind == ChannelKind::marker) {
      step = 1;
      return std::vector<double>{0.0, 1.0};
    }
    // The most ticks, up to one per 2.2 lines, whose labels keep apart and
    // that give two values at least; else the fewest.
    std::vector<double> ticks;
    for (int wanted = std::clamp(static_cast<int>(h / (2.2 * f)), 2, 6); wanted >= 1; --wanted) {
      ticks = nice_ticks(p.lo, p.hi, wanted, step);
      if (ticks.size() >= 2 && step / (p.hi - p.lo) * h >= 1.1 * f) break;
    }
    return ticks;
  };
  // The page's height: fixed for a figure (the panels share what is
  // left), else grown with the panels and the list.
  std::vector<std::string> listed = untimed;
  double height = 0;
  const double fixed =
      y + static_cast<double>(n) * label_row + static_cast<double>(n - 1) * panel_gap + below + margin;
  if (sized) {
    height = figure.height_mm * 72 / 25.4;
    panel_h = (height - fixed) / shares;
    if (panel_h < 2.2 * f) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "%s: %g x %g mm holds no %zu panels at %g pt: choose fewer with --channels, a larger --size or a "
                    "smaller --font-size",
                    o.file.c_str(), figure.width_mm, figure.height_mm, n, f);
      report(text);
      return kExitUsage;
    }
  }
  // An axis needs two values to be read: a short panel whose range holds
  // one tick reaches out to the ticks around it.
  for (Panel& p : panels) {
    double step = 0;
    if (panel_ticks(p, height_of(p), step).size() >= 2) continue;
    // The finest step whose ticks around the range keep apart.
    for (int wanted = 6; wanted >= 1; --wanted) {
      nice_ticks(p.lo, p.hi, wanted, step);
      const double lo = std::floor(p.lo / step + 1e-9) * step, hi = std::ceil(p.hi / step - 1e-9) * step;
      if (step / (hi - lo) * height_of(p) >= 1.1 * f || wanted == 1) {
        p.lo = lo;
        p.hi = hi;
        break;
      }
    }
  }
  double left = 0;
  for (const Panel& p : panels) {
    double step = 0;
    for (double v : panel_ticks(p, height_of(p), step)) left = std::max(left, w_of(tick_text(v, step)));
  }
  left += margin + tick_len + 0.3 * f;
  // Right margin: room for half the last time label.
  double time_step = 0;
  std::vector<double> time_ticks;
  double right = 0;
  {
    double plot_w = width - left - 2 * f;
    int wanted = std::max(2, static_cast<int>(plot_w / (5 * f)));
    for (;; --wanted) {
      time_ticks = nice_ticks(t0, t1, wanted, time_step);
      double widest = 0;
      for (double t : time_ticks) widest = std::max(widest, w_of(tick_text(t, time_step)));
      right = std::max(margin, widest / 2 + 0.3 * f);
      plot_w = width - left - right;
      if (wanted <= 2 || time_step / (t1 - t0) * plot_w >= widest + f) break;
    }
  }
  const double plot_w = width - left - right;
  if (plot_w < 4 * f) {
    report(o.file + ": the figure is too narrow for its labels at " + tick_text(f, 0.1) + " pt");
    return kExitUsage;
  }
  const auto x_of = [&](double t) { return left + (t - t0) / (t1 - t0) * plot_w; };

  // The log's marks: the entry's text where it fits before the next mark,
  // else its number, else nothing; what is not shown in full is listed
  // under a plot (a figure's caption says it).
  std::vector<std::pair<double, std::string>> marks;  // x and text, in the log row
  for (size_t i = 0; i < timed.size(); ++i) {
    const double x = x_of(timed[i].t) + 0.2 * f;
    const double room = (i + 1 < timed.size() ? x_of(timed[i + 1].t) - 0.3 * f : width - margin) - x;
    const std::string number = std::to_string(timed[i].entry);
    if (w_of(timed[i].text) <= room) {
      marks.emplace_back(x, timed[i].text);
      continue;
    }
    if (w_of(number) <= room) marks.emplace_back(x, number);
    listed.push_back(number + ": " + timed[i].text);
  }
  if (sized) listed.clear();
  if (!sized) height = fixed + shares * panel_h + line * static_cast<double>(listed.size());

  if (!open_reporting(sink, out)) return kExitFinding;
  const double png_scale = sized ? 300.0 / 72 : 1.0;
  std::unique_ptr<Canvas> canvas = w->make_canvas(ext.substr(1), width, height, f, png_scale, sized, sink);
  if (!canvas) {
    report((to_stdout ? std::string("standard output") : out) + ": cannot be created");
    return kExitFinding;
  }
  Canvas& c = *canvas;
  const double stroke = sized ? std::max(0.5, f / 11) : 1.0;
  const Rgb black{0, 0, 0};
  c.colour(black);
  if (title)
    c.text(left, title_y,
           r.path().filename().string() + "  (" + std::string(r.kind().name) + ")", 0);
  for (const auto& [x, text] : marks) c.text(x, log_y, text, 0);

  y += label_row;
  for (size_t k = 0; k < n; ++k) {
    const Panel& p = panels[n - 1 - k];  // bottom up: the first panel is drawn lowest
    const double h = height_of(p);
    const double y_top = y, y_bottom = y_top + h;
    const auto y_of = [&](double v) { return y_bottom - (v - p.lo) / (p.hi - p.lo) * h; };
    // The panel's label above its frame: the names in their colours, the
    // unit.
    {
      double x = left;
      for (size_t i = 0; i < p.channels.size(); ++i) {
        const Channel& ch = *p.channels[i];
        c.colour(colour_of(r.settings().CHAN_COLOUR(static_cast<int16_t>(ch.number))));
        c.text(x, y_top - 0.3 * f, ch.name, 0);
        x += w_of(ch.name);
        if (i + 1 < p.channels.size()) {
          c.colour(black);
          c.text(x, y_top - 0.3 * f, ", ", 0);
          x += w_of(", ");
        }
      }
      c.colour(black);
      c.text(x, y_top - 0.3 * f, " (" + unit_of(*p.channels[0]) + ")", 0);
    }
    // Grid, value ticks and their labels left of the frame.
    c.line_width(stroke * 0.7);
    double step = 0;
    for (double v : panel_ticks(p, h, step)) {
      if (v < p.lo || v > p.hi) continue;
      c.colour({0.88, 0.88, 0.88});
      c.polyline({{left, y_of(v)}, {left + plot_w, y_of(v)}});
      c.colour(black);
      c.polyline({{left - tick_len, y_of(v)}, {left, y_of(v)}});
      c.text(left - tick_len - 0.25 * f, y_of(v) + 0.36 * f, tick_text(v, step), 1);
    }
    for (double t : time_ticks) {
      c.colour({0.92, 0.92, 0.92});
      c.polyline({{x_of(t), y_top}, {x_of(t), y_bottom}});
    }
    c.clip(left, y_top, plot_w, h);
    // Timed log entries as dashed lines under the traces.
    c.colour({0.45, 0.45, 0.45});
    c.dashed(true);
    for (const TimedEntry& e : timed) c.polyline({{x_of(e.t), y_top}, {x_of(e.t), y_bottom}});
    c.dashed(false);
    c.line_width(stroke);
    for (const Channel* ch : p.channels) {
      c.colour(colour_of(r.settings().CHAN_COLOUR(static_cast<int16_t>(ch->number))));
      std::vector<std::pair<double, double>> points;
      const auto& band = bands[ch->number];
      for (size_t col = 0; col < band.size(); ++col) {
        if (!(band[col].first <= band[col].second)) {
          // Missing values are a gap, not a straight line across them.
          if (missing[ch->number][col] && !points.empty()) {
            c.polyline(points);
            points.clear();
          }
          continue;
        }
        const double x = left + static_cast<double>(col) * plot_w / std::max(1, columns - 1);
        points.emplace_back(x, y_of(band[col].first));
        if (band[col].second != band[col].first) points.emplace_back(x, y_of(band[col].second));
      }
      c.polyline(points);
    }
    c.unclip();
    c.colour(black);
    c.line_width(stroke);
    c.frame(left, y_top, plot_w, h);
    y = y_bottom + panel_gap + label_row;
  }
  // The time axis under the lowest panel.
  const double axis_y = y - panel_gap - label_row;
  c.colour(black);
  c.line_width(stroke);
  for (double t : time_ticks) {
    c.polyline({{x_of(t), axis_y}, {x_of(t), axis_y + tick_len}});
    c.text(x_of(t), axis_y + tick_len + 1.05 * f, tick_text(t, time_step), 0.5);
  }
  c.text(left + plot_w / 2, axis_y + tick_len + 1.15 * f + line * 0.95, "time (s)", 0.5);
  for (size_t i = 0; i < listed.size(); ++i) c.text(left, axis_y + below + line * (0.8 + static_cast<double>(i)), listed[i], 0);

  std::string why;
  const bool drawn = c.finish(sink, why);
  canvas.reset();
  ruler.reset();
  // The font caches of cairo and fontconfig go with the command, so that
  // a leak check sees only what the plot itself kept.
  w->free_font_caches();
  // A failed write is told by the output itself, with its reason.
  if (!drawn && sink.good()) {
    report((to_stdout ? std::string("standard output") : out) + ": " + why);
    return kExitFinding;
  }
  return close_reporting(sink) ? kExitOk : kExitFinding;
}

}  // namespace tyvtool
