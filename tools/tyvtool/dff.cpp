/*
 * Forms relative changes of background-free light, for one transient and for whole recordings. For
 * a transient, relative_changes takes a mean and variance at rest and a fitted level at the peak
 * for each light, then combines their relative variances into a standard error. For a recording,
 * Dff::resolve chooses the reference window, sums the lights over it in stretches and stores one
 * reference per output column. Dff::values then divides each row by those references, so it needs
 * a resolve that returned true on the same recording.
 */
#include "tools/tyvtool/dff.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"

namespace tyvtool {

namespace {

// Works byte by byte, so a character of several UTF-8 bytes becomes as many underscores.
std::string plain(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    out += ok ? ch : '_';
  }
  return out;
}

// A level with the variance of its estimate.
struct Level {
  // NaN stands for a level that could not be estimated. known() also turns down zero, because the
  // relative variance divides by the square of the value.
  double value = std::numeric_limits<double>::quiet_NaN(), var = std::numeric_limits<double>::quiet_NaN();
  bool known() const { return std::isfinite(value) && std::isfinite(var) && value != 0; }
};

// The variance is that of the mean, the sample variance over n: 9, 11 and 10 give sum 30 and sum2
// 302, so value 10 and var (302 - 300) / 2 / 3 = 0.33.
Level baseline_of(const std::vector<double>& x, size_t i_base, size_t i0) {
  double sum = 0, sum2 = 0;
  int n = 0;
  for (size_t i = i_base; i < i0 && i < x.size(); ++i)
    if (std::isfinite(x[i])) sum += x[i], sum2 += x[i] * x[i], ++n;
  Level l;
  if (n < 2) return l;
  l.value = sum / n;
  // Rounding can bring the difference slightly below zero when the values are nearly equal; the
  // clamp keeps the later square root real.
  l.var = std::max(0.0, (sum2 - sum * l.value) / (n - 1)) / n;
  return l;
}

// The intercept at 1 - shape = 0 of a least-squares line through the
// records near the peak, with its variance from their scatter.
Level peak_of(const std::vector<double>& x, size_t i0, const std::vector<double>& shape) {
  std::vector<double> u, y;
  for (size_t k = 0; k < shape.size() && i0 + k < x.size(); ++k) {
    // Written as a negated comparison so that a NaN in the shape is left out too.
    if (!(shape[k] >= kNearPeak) || !std::isfinite(x[i0 + k])) continue;
    u.push_back(1 - shape[k]);
    y.push_back(x[i0 + k]);
  }
  Level l;
  const auto n = static_cast<double>(u.size());
  // The scatter is divided by n - 2 below, so two points would leave nothing to estimate it from.
  if (u.size() < 3) return l;
  double mu = 0, my = 0;
  for (size_t k = 0; k < u.size(); ++k) mu += u[k], my += y[k];
  mu /= n, my /= n;
  double suu = 0, suy = 0;
  for (size_t k = 0; k < u.size(); ++k) suu += (u[k] - mu) * (u[k] - mu), suy += (u[k] - mu) * (y[k] - my);
  // With the same shape value at every point the line has no defined slope.
  if (!(suu > 0)) return l;
  // For u = 0, 0.1, 0.2 and y = 20, 19, 18 the slope is -0.2 / 0.02 = -10 and the intercept 19 +
  // 10 * 0.1 = 20.
  const double slope = suy / suu, intercept = my - slope * mu;
  double rss = 0;
  for (size_t k = 0; k < u.size(); ++k) rss += std::pow(y[k] - intercept - slope * u[k], 2);
  const double s2 = rss / (n - 2);
  l.value = intercept;
  // The second term grows as the points lie farther from u = 0, where the line is extrapolated.
  l.var = s2 * (1 / n + mu * mu / suu);
  return l;
}

// rel_var is the sum of the squared relative errors of the levels involved. Peak 15 over base 10
// with rel_var 0.0004 gives 0.5 with an error of 1.5 * 0.02 = 0.03.
RelativeChange change_of(double peak, double base, double rel_var) {
  RelativeChange c;
  c.value = peak / base - 1;
  c.se = std::abs(peak / base) * std::sqrt(rel_var);
  return c;
}

}  // namespace

// The three results are judged separately: one whose levels do not qualify stays NaN while the
// others are still filled.
TransientChanges relative_changes(const std::vector<double>& num, const std::vector<double>& den, size_t i_base,
                                  size_t i0, const std::vector<double>& shape, const std::vector<double>* shape_den) {
  TransientChanges t;
  const Level num0 = baseline_of(num, i_base, i0), den0 = baseline_of(den, i_base, i0);
  const Level num_peak = peak_of(num, i0, shape), den_peak = peak_of(den, i0, shape_den ? *shape_den : shape);
  const auto rel = [](const Level& l) { return l.var / (l.value * l.value); };
  // A light at or below zero at rest (its background set too high) is no
  // F0: divided by, it would turn a rise into a fall. A ratio needs both
  // lights above zero, at rest and at the peak, as R0 in export does.
  const bool num_rest = num0.known() && num0.value > 0, den_rest = den0.known() && den0.value > 0;
  if (num_rest && num_peak.known()) t.num = change_of(num_peak.value, num0.value, rel(num0) + rel(num_peak));
  if (den_rest && den_peak.known()) t.den = change_of(den_peak.value, den0.value, rel(den0) + rel(den_peak));
  // The ratio of the lights' levels; their photon noise is independent.
  if (num_rest && den_rest && num_peak.known() && num_peak.value > 0 && den_peak.known() && den_peak.value > 0)
    t.ratio = change_of(num_peak.value / den_peak.value, num0.value / den0.value,
                        rel(num0) + rel(num_peak) + rel(den0) + rel(den_peak));
  return t;
}

bool Dff::resolve(Recording& r, const Photometry& ph, const std::optional<Segment>& window, const std::string& stimulus,
                  bool& usage, std::string& error) {
  // Cleared first, so that a later failure that concerns only this recording lets run_export skip
  // it and go on; with usage set the whole run stops.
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
    how = "mean of " + six_digits(window->from_s) + ":" + six_digits(window->to_s) + " s";
  } else {
    const std::optional<double> onset = first_stimulus_s(r, stimulus, error);
    // Failure is read from the text itself, so error has to be empty when resolve is called.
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
    // Ends on the record before the onset's. At 0.05 s per record an onset of 4.95 s is record 99,
    // so last is 98; an onset at 0 gives -1, an empty window that the count of taken records
    // refuses below.
    range.last = static_cast<int64_t>(std::llround(*onset / r.interval_s())) - 1;
    how = "mean of 0:" + six_digits(static_cast<double>(std::max<int64_t>(0, range.last)) * r.interval_s()) +
          " s, before the first stimulus (" + stimulus + ", after " + six_digits(*onset) + " s)";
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
        // Dividing by the channel's scale undoes it, so R0 is a ratio of unscaled lights, as
        // values() forms it for each row.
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
    // The negated test catches a NaN mean as well as zero and negative ones.
    if (!(f0 > 0)) {
      error = file + ": F0 of " + name + " (" + how + ") is " + six_digits(f0) +
              " after the background, not above 0: no F/F0 can be formed";
      return false;
    }
    levels += " " + name + "=" + six_digits(f0);
    // den 0 marks a detector column for values(); the plain and the delta column share one
    // reference.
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
    // Bright records weigh more than in a mean of ratios: lights 10/5 and 30/10 give 40/15 = 2.67,
    // not 2.5.
    const double r0 = num[k] / den[k];
    levels += " " + name + "_ratio=" + six_digits(r0);
    for (bool delta : {false, true})
      columns_.push_back({plain(name) + (delta ? "_dR_R0" : "_R_R0"),
                          name + " ratio of the lights less background, " + (delta ? "(R - R0) / R0" : "R / R0"),
                          dg.num, dg.den, dg.result, r0, delta});
  }
  // Set only on success, whereas a failed call may leave some columns behind.
  text_ = how + ":" + levels;
  return true;
}

// out needs room for one float per column, in the order of columns().
void Dff::values(const float* row, float* out) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    const DffColumn& c = columns_[i];
    double x = 0;
    if (c.den == 0) {
      // No scale is taken off here, since F0 was averaged from row values in the same unit.
      x = row[c.num - 1] / c.reference;
    } else if (std::isnan(row[c.result - 1])) {
      x = std::numeric_limits<double>::quiet_NaN();
    } else {
      x = (row[c.num - 1] / scale_[static_cast<size_t>(c.num)]) /
          (row[c.den - 1] / scale_[static_cast<size_t>(c.den)]) / c.reference;
    }
    // x / x0 - 1 equals (x - x0) / x0: light 250 over F0 200 gives 1.25, or 0.25 as delta. A NaN
    // stays NaN.
    out[i] = static_cast<float>(c.delta ? x - 1 : x);
  }
}

}  // namespace tyvtool
