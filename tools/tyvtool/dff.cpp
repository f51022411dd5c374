#include "tools/tyvtool/dff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/tyvtool/export_columns.h"

namespace tyvtool {

namespace {

std::string g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string plain(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    out += ok ? ch : '_';
  }
  return out;
}

}  // namespace

bool Dff::resolve(Recording& r, const Photometry& ph, const std::optional<Segment>& window, const std::string& stimulus,
                  bool& usage, std::string& error) {
  usage = false;
  columns_.clear();
  scale_.assign(kChannelSlots, 1.0f);
  for (const Channel& c : r.channels()) scale_[static_cast<size_t>(c.number)] = c.scale;
  const std::string file = r.path().string();
  if (ph.groups().empty()) {
    error = file + ": --dff needs a dye in use; this recording has none";
    return false;
  }
  RecordRange range;
  std::string how;
  if (window) {
    record_range(r, window->from_s, window->to_s, 1, range);
    how = "mean of " + g(window->from_s) + ":" + g(window->to_s) + " s";
  } else {
    const std::optional<double> onset = first_stimulus_s(r, stimulus, error);
    if (!error.empty()) {
      usage = true;
      return false;
    }
    if (!onset) {
      usage = true;
      error = file + ": --dff found no stimulus on the " + stimulus +
              " to take F0 before; name the F0 window with --f0 FROM:TO (s), or the line with --stimulus";
      return false;
    }
    range.first = 0;
    range.last = static_cast<int64_t>(std::llround(*onset / r.interval_s())) - 1;
    how = "mean of 0:" + g(static_cast<double>(std::max<int64_t>(0, range.last)) * r.interval_s()) +
          " s, before the first stimulus (" + stimulus + ", after " + g(*onset) + " s)";
  }
  // Mean of each light over the window's records that were taken and not
  // clipped; each dye's R0 from the records where its ratio is defined
  // (the ratio of the summed lights, as --bin forms a row's ratio).
  std::vector<double> light(kChannelSlots, 0.0);
  std::vector<double> num(ph.groups().size(), 0.0), den(ph.groups().size(), 0.0);
  std::vector<int64_t> ratios(ph.groups().size(), 0);
  int64_t taken = 0;
  std::vector<float> values;
  std::vector<uint8_t> flags;
  const int nc = r.nc();
  for (int64_t at = range.first; at <= range.last; at += 4096) {
    const int64_t n = std::min<int64_t>(4096, range.last - at + 1);
    if (!ph.read_rows(r, at, n, 1, values, flags, error)) return false;
    for (size_t i = 0; i < flags.size(); ++i) {
      if (flags[i] & (kFlagNoRecord | kFlagSaturated)) continue;
      const float* row = values.data() + i * static_cast<size_t>(nc);
      ++taken;
      for (int ch : ph.fluorescence()) light[static_cast<size_t>(ch)] += row[ch - 1];
      for (size_t k = 0; k < ph.groups().size(); ++k) {
        const DyeGroup& dg = ph.groups()[k];
        if (std::isnan(row[dg.result - 1])) continue;
        num[k] += row[dg.num - 1] / scale_[static_cast<size_t>(dg.num)];
        den[k] += row[dg.den - 1] / scale_[static_cast<size_t>(dg.den)];
        ++ratios[k];
      }
    }
  }
  if (taken < 2) {
    error = file + ": the F0 window (" + how + ") holds fewer than 2 records taken unclipped";
    return false;
  }
  std::vector<int> detectors = ph.fluorescence();
  std::sort(detectors.begin(), detectors.end());
  detectors.erase(std::unique(detectors.begin(), detectors.end()), detectors.end());
  std::string levels;
  for (int ch : detectors) {
    const Channel* c = r.channel(ch);
    const std::string name = c ? c->name : std::to_string(ch);
    const double f0 = light[static_cast<size_t>(ch)] / static_cast<double>(taken);
    if (!(f0 > 0)) {
      error = file + ": F0 of " + name + " (" + how + ") is " + g(f0) +
              " after the background, not above 0: no F/F0 can be formed";
      return false;
    }
    levels += " " + name + "=" + g(f0);
    for (bool delta : {false, true})
      columns_.push_back({plain(name) + (delta ? "_dF_F0" : "_F_F0"),
                          name + (delta ? " (F - F0) / F0" : " F / F0") + ", light less background", ch, 0, 0, f0,
                          delta});
  }
  for (size_t k = 0; k < ph.groups().size(); ++k) {
    const DyeGroup& dg = ph.groups()[k];
    const Channel* c = r.channel(dg.result);
    const std::string name = c ? c->name : std::to_string(dg.result);
    if (ratios[k] == 0 || !(den[k] > 0) || !(num[k] > 0)) {
      error = file + ": the F0 window (" + how + ") holds no record where the " + name + " ratio is defined";
      return false;
    }
    const double r0 = num[k] / den[k];
    levels += " " + name + "_ratio=" + g(r0);
    for (bool delta : {false, true})
      columns_.push_back({plain(name) + (delta ? "_dR_R0" : "_R_R0"),
                          name + " ratio of the lights less background, " + (delta ? "(R - R0) / R0" : "R / R0"),
                          dg.num, dg.den, dg.result, r0, delta});
  }
  text_ = how + ":" + levels;
  return true;
}

void Dff::values(const float* row, float* out) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    const DffColumn& c = columns_[i];
    double x = 0;
    if (c.den == 0) {
      x = row[c.num - 1] / c.reference;
    } else if (std::isnan(row[c.result - 1])) {
      x = std::numeric_limits<double>::quiet_NaN();
    } else {
      x = (row[c.num - 1] / scale_[static_cast<size_t>(c.num)]) /
          (row[c.den - 1] / scale_[static_cast<size_t>(c.den)]) / c.reference;
    }
    out[i] = static_cast<float>(c.delta ? x - 1 : x);
  }
}

}  // namespace tyvtool
