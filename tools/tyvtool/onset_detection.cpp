// An event is where a short trailing mean of the trace stands far enough
// above the median just before it: the distance in SDs of its own noise,
// from the records' noise and the number of records in each. An event
// lasts until the trace is back at the level it rose from; a change the
// other way before then is its fall, not an event. The onset comes from a
// fit over the baseline and the first half of the rise, each record as the
// mean of the model over its interval: flat (or, on the tail of an earlier
// event, sloping) before the onset, then a rise that starts straight and
// bends as an exponential's start does. Its error is where the fit's sum
// of squares grows by one noise variance.
#include "tools/tyvtool/onset_detection.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tyvtool {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The trailing mean: long enough to average a few records, short beside
// the rise of a calcium transient.
constexpr double kMeanS = 0.2;
// How much better than a line an onset must fit: this share of the
// threshold's square in noise variances.
constexpr double kLineMargin = 0.3;
// The most onsets an event's fit tries.
constexpr double kGrid = 400;
// The longer mean, in short ones.
constexpr size_t kSlowSpans = 5;
// The SD of a normal value from its median absolute deviation.
constexpr double kMadToSd = 1.482602218505602;
// A median's variance is pi/2 that of a mean of as many normal values.
constexpr double kMedianVariance = std::numbers::pi / 2;

double median_of(std::vector<double>& v) {
  if (v.empty()) return kNaN;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  double m = *mid;
  if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), mid)) / 2;
  return m;
}

void finite_in(const std::vector<double>& x, size_t from, size_t to, std::vector<double>& out) {
  out.clear();
  for (size_t i = from; i < to; ++i)
    if (std::isfinite(x[i])) out.push_back(x[i]);
}

// Means over index ranges from running sums of the finite values.
struct Sums {
  std::vector<double> sum;
  std::vector<size_t> count;
  explicit Sums(const std::vector<double>& x) : sum(x.size() + 1, 0.0), count(x.size() + 1, 0) {
    for (size_t i = 0; i < x.size(); ++i) {
      const bool ok = std::isfinite(x[i]);
      sum[i + 1] = sum[i] + (ok ? x[i] : 0.0);
      count[i + 1] = count[i] + (ok ? 1 : 0);
    }
  }
  size_t n(size_t from, size_t to) const { return count[to] - count[from]; }
  double mean(size_t from, size_t to) const {
    const size_t k = n(from, to);
    return k ? (sum[to] - sum[from]) / static_cast<double>(k) : kNaN;
  }
};

struct Candidate {
  size_t index = 0;  // the first record at which the statistic reached the threshold
  int polarity = 1;
  double z = 0;         // the statistic there
  double baseline = 0;  // the baseline there, in the polarity's sense
  double sd = 0;        // the noise of the statistic there
  size_t span = 1;      // the records of its trailing mean
  size_t peak = 0;      // the record of the event's peak
  size_t back = 0;      // the first record after it back at the baseline
};

// The mean of max(0, t - t0) over [a, b].
double ramp_mean(double a, double b, double t0) {
  if (b <= t0) return 0.0;
  if (a >= t0) return (a + b) / 2 - t0;
  return (b - t0) * (b - t0) / (2 * (b - a));
}

// The mean of max(0, t - t0)^2 over [a, b].
double square_mean(double a, double b, double t0) {
  if (b <= t0) return 0.0;
  const double lo = std::max(a, t0) - t0, hi = b - t0;
  return (hi * hi * hi - lo * lo * lo) / (3 * (b - a));
}

// The sum of squares of the onset model with its onset at t0; infinite
// where no rise fits.
double onset_fit(const std::vector<double>& ta, const std::vector<double>& tb, const std::vector<double>& y, double t0,
                 bool trend) {
  const Eigen::Index np = trend ? 4 : 3, slope = np - 2;
  Eigen::MatrixXd rows(static_cast<Eigen::Index>(y.size()), np);
  const double t_ref = tb.back();
  for (size_t i = 0; i < y.size(); ++i) {
    const auto r = static_cast<Eigen::Index>(i);
    rows(r, 0) = 1.0;
    if (trend) rows(r, 1) = (ta[i] + tb[i]) / 2 - t_ref;
    rows(r, slope) = ramp_mean(ta[i], tb[i], t0);
    rows(r, slope + 1) = square_mean(ta[i], tb[i], t0);
  }
  const Eigen::Map<const Eigen::VectorXd> values(y.data(), static_cast<Eigen::Index>(y.size()));
  const Eigen::MatrixXd ata = rows.transpose() * rows;
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(ata);
  if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().minCoeff() > 1e-12 * ata.diagonal().maxCoeff()))
    return std::numeric_limits<double>::infinity();
  const Eigen::VectorXd q = ldlt.solve(rows.transpose() * values);
  if (!(q[slope] > 0)) return std::numeric_limits<double>::infinity();
  return (values - rows * q).squaredNorm();
}

// The sum of squares of a straight line through the records.
double line_fit(const std::vector<double>& ta, const std::vector<double>& tb, const std::vector<double>& y) {
  const double k = static_cast<double>(y.size());
  double st = 0, stt = 0, sy = 0, sty = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double t = (ta[i] + tb[i]) / 2 - tb.back();
    st += t, stt += t * t, sy += y[i], sty += t * y[i];
  }
  const double det = k * stt - st * st;
  const double slope = det > 0 ? (k * sty - st * sy) / det : 0.0, level = (sy - slope * st) / k;
  double s = 0;
  for (size_t i = 0; i < y.size(); ++i) s += std::pow(y[i] - level - slope * ((ta[i] + tb[i]) / 2 - tb.back()), 2);
  return s;
}

}  // namespace

double record_noise_sd(const std::vector<double>& x) {
  std::vector<double> d;
  for (size_t i = 1; i < x.size(); ++i)
    if (std::isfinite(x[i]) && std::isfinite(x[i - 1])) d.push_back(std::abs(x[i] - x[i - 1]));
  if (d.size() < 10) return kNaN;
  // A difference's SD is sqrt 2 that of a record.
  return kMadToSd * median_of(d) / std::numbers::sqrt2;
}

std::vector<DetectedOnset> detect_onsets(const std::vector<double>& x, double dt, const DetectionOptions& o) {
  const size_t n = x.size();
  const double sigma = record_noise_sd(x);
  if (!(sigma > 0) || !(dt > 0)) return {};
  const auto records = [&](double s) { return static_cast<size_t>(std::max(0.0, std::round(s / dt))); };
  const size_t w = std::max<size_t>(1, records(kMeanS));
  const size_t nb = std::max<size_t>(3, records(o.baseline_s));
  const size_t ahead = std::max(w, records(std::max(o.refractory_s, o.baseline_s)));
  const Sums sums(x);

  // The median of the nb records before each trailing mean, and the noise
  // over them where it is higher than the whole trace's: a ratio's noise
  // grows with the ratio, so that after an event the file's rest noise
  // would let its noise pass for events.
  // Both are taken at steps of a twentieth of the window (held between),
  // so that a fine interval's long window costs no more than a coarse one's.
  const size_t stride = std::max<size_t>(1, nb / 20);
  std::vector<double> recent(n, kNaN), noise(n, sigma), values, steps;
  std::vector<size_t> recent_n(n, 0);
  size_t last_to = n + 1;
  for (size_t i = 0; i < n; ++i) {
    const size_t exact = i + 1 >= w ? i + 1 - w : 0, to = exact < stride ? exact : exact - exact % stride;
    if (to == last_to) {
      recent[i] = recent[i - 1], recent_n[i] = recent_n[i - 1], noise[i] = noise[i - 1];
      continue;
    }
    last_to = to;
    const size_t from = to >= nb ? to - nb : 0;
    finite_in(x, from, to, values);
    recent_n[i] = values.size();
    recent[i] = median_of(values);
    steps.clear();
    for (size_t k = from + 1; k < to; ++k)
      if (std::isfinite(x[k]) && std::isfinite(x[k - 1])) steps.push_back(std::abs(x[k] - x[k - 1]));
    if (steps.size() >= 10) noise[i] = std::max(sigma, kMadToSd * median_of(steps) / std::numbers::sqrt2);
  }

  // The statistic over a trailing mean of `span` records ending at i, in
  // the sense p, against the baseline before it (from `after_peak` on).
  struct Statistic {
    double z = kNaN, base = kNaN, sd = kNaN;
  };
  // The baseline after a peak, likewise in steps: by span, the peak and
  // the step it was last taken at, its median and count.
  struct AfterPeak {
    size_t peak = 0, step = 0;
    double median = kNaN;
    size_t count = 0;
  };
  AfterPeak after[2];
  const auto statistic = [&](size_t i, size_t which, size_t span, int p, size_t after_peak) {
    Statistic st;
    if (i + 1 < span) return st;
    const size_t from = i + 1 - span, shifted = i + w - span;  // where recent[] has this baseline
    const size_t m = sums.n(from, i + 1);
    double base = recent[shifted];
    size_t base_n = recent_n[shifted];
    if (from < after_peak) return st;
    if (from < nb || from - nb < after_peak) {
      AfterPeak& a = after[which];
      const size_t length = from - after_peak, step = length < 3 * stride ? length : length - length % stride;
      if (a.peak != after_peak || a.step != step || a.count == 0) {
        finite_in(x, after_peak, after_peak + step, values);
        a = {after_peak, step, median_of(values), values.size()};
      }
      base_n = a.count;
      base = a.median;
    }
    if (!m || base_n < 3) return st;
    st.base = p * base;
    st.sd = noise[shifted] * std::sqrt(1.0 / static_cast<double>(m) + kMedianVariance / static_cast<double>(base_n));
    st.z = p * (sums.mean(from, i + 1) - base) / st.sd;
    return st;
  };
  // A fast rise shows first in the short mean, a slow one (the pH dye's,
  // seconds long) only in the longer.
  const size_t spans[] = {w, kSlowSpans * w};

  std::vector<Candidate> candidates;
  // Both senses, whichever is asked for: the return from a dip is no
  // event, nor the fall after one.
  for (const int p : {1, -1}) {
    const auto centred = [&](size_t i) {
      return p * sums.mean(i >= w / 2 ? i - w / 2 : 0, std::min(n, i + w / 2 + 1));
    };
    bool armed = true;
    // After an event, its own course is no baseline for the next: only the
    // records after its peak are (the peak followed until the statistic
    // is down again).
    size_t after_peak = 0;
    double top = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!armed && !(centred(i) <= top)) top = centred(i), after_peak = i + 1;
      Statistic best;
      size_t best_span = w;
      for (size_t which = 0; which < 2; ++which) {
        const size_t span = spans[which];
        const Statistic st = statistic(i, which, span, p, after_peak);
        if (std::isfinite(st.z) && !(st.z <= best.z)) best = st, best_span = span;
      }
      if (!std::isfinite(best.z)) continue;
      if (armed && best.z >= o.threshold_sd) {
        candidates.push_back({i, p, best.z, best.base, best.sd, best_span, i, n});
        armed = false;
        top = centred(i);
        after_peak = i + 1;
      } else if (!armed) {
        // Ends once well down again, so that noise about the threshold
        // does not split one event in two.
        armed = best.z < o.threshold_sd / 2;
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& l, const Candidate& r) { return l.index < r.index; });

  // Each event's peak (before the next of its sense) and its return.
  for (size_t k = 0; k < candidates.size(); ++k) {
    Candidate& c = candidates[k];
    const int p = c.polarity;
    const auto centred = [&](size_t i) {
      return p * sums.mean(i >= w / 2 ? i - w / 2 : 0, std::min(n, i + w / 2 + 1));
    };
    size_t until = std::min(n, c.index + std::max(ahead, 4 * c.span));
    for (size_t q = k + 1; q < candidates.size(); ++q)
      if (candidates[q].polarity == p) {
        until = std::min(until, std::max(candidates[q].index, c.index + 1));
        break;
      }
    double top = -std::numeric_limits<double>::infinity();
    for (size_t i = c.index; i < until; ++i)
      if (centred(i) > top) top = centred(i), c.peak = i;
    c.back = n;
    for (size_t i = c.peak + 1; i < n; ++i)
      if (centred(i) <= c.baseline + o.threshold_sd / 2 * c.sd) {
        c.back = i;
        break;
      }
  }
  // Each candidate's onset, where one fits: in time order, so that an
  // earlier event's peak bounds the baseline of the next.
  std::vector<Candidate> events;
  std::vector<DetectedOnset> onsets;
  for (const Candidate& c : candidates) {
    const size_t k = events.size();
    const int p = c.polarity;
    const size_t j = c.index;
    const auto centred = [&](size_t i) {
      return p * sums.mean(i >= w / 2 ? i - w / 2 : 0, std::min(n, i + w / 2 + 1));
    };
    // The fit's end: where a centred mean first reaches half the peak, but
    // not before the detection.
    const double level = c.baseline + 0.5 * (centred(c.peak) - c.baseline);
    size_t end = c.peak;
    for (size_t i = j; i < c.peak; ++i)
      if (centred(i) >= level) {
        end = i;
        break;
      }
    // Its start: a baseline window back, but not before the peak of an
    // earlier event of its sense, whose tail then slopes under this one.
    size_t lo = j + 1 >= c.span + nb ? j + 1 - c.span - nb : 0;
    bool trend = false;
    for (size_t q = k; q-- > 0;)
      if (events[q].polarity == p) {
        lo = std::max(lo, std::min(events[q].peak + 1, j >= 4 ? j - 4 : 0));
        trend = events[q].back > lo;
        break;
      }
    std::vector<double> ta, tb, y;
    for (size_t i = lo; i <= end; ++i)
      if (std::isfinite(x[i])) {
        ta.push_back(static_cast<double>(i) * dt);
        tb.push_back(static_cast<double>(i + 1) * dt);
        y.push_back(p * x[i] - c.baseline);
      }
    // Onsets on a grid of a tenth of a record (or coarser: a fine
    // interval's rise spans many records), from the third record on; the
    // sloping baseline only where the slope is plain (its sum of squares
    // at least four noise variances below the flat one's).
    if (y.size() < 6) continue;
    const double step = std::max(dt / 10, (tb.back() - ta[2]) / kGrid);
    std::vector<double> t0s, sse, sloped;
    for (double t0 = ta[2]; t0 < tb.back(); t0 += step) {
      t0s.push_back(t0);
      sse.push_back(onset_fit(ta, tb, y, t0, false));
      if (trend) sloped.push_back(onset_fit(ta, tb, y, t0, true));
    }
    if (t0s.empty()) continue;
    size_t np = 3;
    if (trend && *std::min_element(sloped.begin(), sloped.end()) <
                     *std::min_element(sse.begin(), sse.end()) - 4 * sigma * sigma) {
      sse = sloped;
      np = 4;
    }
    const auto best = static_cast<size_t>(std::min_element(sse.begin(), sse.end()) - sse.begin());
    if (!std::isfinite(sse[best])) continue;
    const double variance = std::max(sigma * sigma, sse[best] / static_cast<double>(y.size() - np));
    // A steady slope (the long fall after an event, a drift) passes the
    // statistic too: an onset must explain the records better than a
    // straight line does.
    if (line_fit(ta, tb, y) - sse[best] < kLineMargin * o.threshold_sd * o.threshold_sd * variance) continue;
    // Where the sum of squares crosses its minimum plus one noise variance
    // on either side (between grid points linearly): one SD each way.
    const double within = sse[best] + variance;
    const auto side = [&](int dir) {
      size_t i = best;
      while (true) {
        if ((dir < 0 && i == 0) || (dir > 0 && i + 1 >= sse.size())) return t0s[i];
        const size_t next = dir < 0 ? i - 1 : i + 1;
        if (sse[next] > within) {
          const double f = std::isfinite(sse[next]) ? (within - sse[i]) / (sse[next] - sse[i]) : 0.0;
          return t0s[i] + f * (t0s[next] - t0s[i]);
        }
        i = next;
      }
    };
    DetectedOnset d;
    d.onset_s = t0s[best];
    d.sd_s = std::max((side(1) - side(-1)) / 2, step / std::sqrt(12.0));
    d.polarity = p;
    d.z = c.z;
    onsets.push_back(d);
    events.push_back(c);
  }
  // Within an event, a change the other way is its return; then only the
  // polarity asked for.
  std::vector<DetectedOnset> found;
  const Candidate* last = nullptr;
  for (size_t k = 0; k < events.size(); ++k) {
    if (last && events[k].polarity != last->polarity && events[k].index < last->back) continue;
    last = &events[k];
    if (o.polarity == 0 || events[k].polarity == o.polarity) found.push_back(onsets[k]);
  }
  onsets = std::move(found);

  // At least the refractory time apart: of two events of one polarity the
  // earlier is the onset, of opposite ones the stronger is the event.
  std::sort(onsets.begin(), onsets.end(),
            [](const DetectedOnset& l, const DetectedOnset& r) { return l.onset_s < r.onset_s; });
  std::vector<DetectedOnset> kept;
  for (const DetectedOnset& d : onsets) {
    if (!kept.empty() && d.onset_s - kept.back().onset_s < o.refractory_s) {
      if (d.polarity != kept.back().polarity && d.z > kept.back().z) kept.back() = d;
      continue;
    }
    kept.push_back(d);
  }
  return kept;
}

}  // namespace tyvtool
