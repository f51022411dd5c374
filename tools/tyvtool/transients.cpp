// tyvtool transients: each transient after a stimulus measured on one
// channel. The baseline is the mean and SD before the stimulus; amplitude,
// rise and decay time constants come from a least-squares fit of an
// exponential rise times a mono-exponential decay (Levenberg-Marquardt),
// with standard errors from the fit's covariance, and the peak, time to
// peak, 10-90 % rise and half width from the fitted curve (from the lightly
// smoothed trace when the fit fails). On a dye's result channel
// the values are computed from the fluorescence counts and weighted by
// their photon-count (Poisson) uncertainty.
#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/ratio_concentration.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/dff.h"
#include "tools/tyvtool/onset_detection.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One channel of a recording as numbers, with each point's uncertainty
// where the photon counts give it (else NaN) and the dye's ratio.
struct Trace {
  double dt = 0;
  std::vector<double> y, sigma, ratio;
  std::vector<double> bias;        // what the counts' noise adds to a value on average
  std::vector<uint8_t> saturated;  // a detector at its clip in the record
  std::vector<double> light_num, light_den;  // a result's two lights less background (NaN: no record)
  int table = 0;  // the dye table of a result channel
  // A filter wheel's record: the numerator's and denominator's filters
  // (1 … 4), each counted over its own quarter of the turn; 0 elsewhere.
  int filter_num = 0, filter_den = 0;
  double background_num = 0, background_den = 0, prescale = 1;
};

struct Measures {
  std::string file;
  int number = 0;
  double stimulus_s = kNaN, baseline = kNaN, baseline_sd = kNaN, peak = kNaN, peak_sd = kNaN, amplitude = kNaN,
         amplitude_se = kNaN, time_to_peak_s = kNaN, rise_10_90_s = kNaN, half_width_s = kNaN, decay_s = kNaN,
         decay_se_s = kNaN, rise_tau_s = kNaN, rise_tau_se_s = kNaN, onset_s = kNaN, onset_se_s = kNaN;
  TransientChanges changes;  // dF/F0 of the dye's lights, dR/R0 of their ratio
  bool converged = false;
  std::vector<std::string> flags;
  bool detected = false;  // the onset found in the signal, not given by a stimulus
};

bool is_result_channel(const Recording& r, int ch) {
  return recording_kind::role(r.kind(), ch) == recording_kind::Role::result;
}

// A record's value from its lights a (numerator) and b (denominator),
// background off, whose counts' variances are var_a and var_b: its SD and
// what the noise adds to it on average. A ratio of noisy counts lies above
// the ratio of their means by var_b / b^2 of it, and the dye's curved
// equation lifts the mean of the values further (half a percent of an
// amplitude: more than its error over a few transients). Near R.max, where
// the curve runs away, no bias is taken; without light, no SD.
struct Noise {
  double sigma = kNaN, bias = 0;
};
Noise noise_of(const SettingsRecord& s, int t, double a, double b, double var_a, double var_b) {
  Noise noise;
  if (!(a > 0 && b > 0)) return noise;
  const double ratio = a / b;
  const double sigma_r = ratio * std::sqrt(var_a / (a * a) + var_b / (b * b));
  double slope = 1.0;  // d value / d ratio
  if (s.EQ(t)) {
    const double mx = s.MX(t), mn = s.MN(t), k_eff = s.K(t);
    const double gap = std::max(mx - ratio, 0.0001);
    slope = k_eff * (mx - mn) / (gap * gap);
    if (s.LG(t)) {
      const double c_uM = std::max(1e-8, (ratio - mn) * k_eff / gap);
      slope /= c_uM * std::log(10.0);
    }
  }
  noise.sigma = std::abs(slope) * sigma_r;
  const double lifted = ratio * (1 + var_b / (b * b));
  const auto value = [&](double x) {
    if (!s.EQ(t)) return x;
    const double ion = (x - s.MN(t)) * s.K(t) / (s.MX(t) - x);
    return s.LG(t) ? 6.0 - std::log10(ion) : ion;
  };
  const double lo = lifted - sigma_r, hi = lifted + sigma_r;
  if (!s.EQ(t) || (hi < s.MN(t) + 0.95 * (s.MX(t) - s.MN(t)) && (!s.LG(t) || lo > s.MN(t))))
    noise.bias = (value(lo) + value(hi)) / 2 - value(ratio);
  return noise;
}

bool load_trace(Recording& r, const Photometry& ph, int ch, Trace& tr, Progress& progress, std::string& error) {
  const Channel* c = r.channel(ch);
  if (!c) {
    error = r.path().string() + ": channel " + std::to_string(ch) + " holds no data of this recording";
    return false;
  }
  tr.dt = r.interval_s();
  const int64_t n = r.records();
  tr.y.assign(static_cast<size_t>(n), kNaN);
  tr.sigma.assign(static_cast<size_t>(n), kNaN);
  tr.ratio.assign(static_cast<size_t>(n), kNaN);
  tr.bias.assign(static_cast<size_t>(n), 0.0);
  tr.saturated.assign(static_cast<size_t>(n), 0);
  const SettingsRecord& s = r.settings();
  const bool result = is_result_channel(r, ch);
  tr.light_num.assign(result ? static_cast<size_t>(n) : 0, kNaN);
  tr.light_den.assign(result ? static_cast<size_t>(n) : 0, kNaN);
  int num = 0, den = 0;
  if (result) {
    tr.table = c->dye_table;
    const int t = tr.table;
    // A result channel's table is always one of the recording's kind.
    const recording_kind::RatioChannels pair =
        recording_kind::ratio_channels(r.kind(), *recording_kind::dye_of_table(r.kind(), t), s.NU(t), s.DE(t));
    num = pair.numerator;
    den = pair.denominator;
    if (r.kind().sources == recording_kind::Sources::filters) {
      tr.filter_num = std::clamp<int>(s.NU(t), 1, 4);
      tr.filter_den = std::clamp<int>(s.DE(t), 1, 4);
    }
  }
  const double cut = std::trunc(s.CUT_OFF(std::max(1, tr.table)));
  const double prescale = s.YS(1) > 0 ? s.YS(1) : 1.0;
  const double bg_num = result ? ph.background().level[static_cast<size_t>(num)] : 0.0;
  const double bg_den = result ? ph.background().level[static_cast<size_t>(den)] : 0.0;
  tr.background_num = bg_num;
  tr.background_den = bg_den;
  tr.prescale = prescale;
  std::vector<int16_t> values;
  std::vector<double> raw_num(static_cast<size_t>(n), 0.0), raw_den(static_cast<size_t>(n), 0.0);
  for (int64_t at = 0; at < n; at += 4096) {
    progress.at(at);
    const int64_t m = std::min<int64_t>(4096, n - at);
    if (!r.read(at, m, values, error)) return false;
    for (int64_t i = 0; i < m; ++i) {
      const int16_t* rec = values.data() + i * r.nc();
      const auto k = static_cast<size_t>(at + i);
      const unsigned flags = ph.record_flags(rec);
      if (flags & kFlagNoRecord) continue;  // its value stays missing
      tr.saturated[k] = (flags & kFlagSaturated) != 0;
      if (!result) {
        tr.y[k] = physical_value(*c, rec[ch - 1]);
        continue;
      }
      const double a = rec[num - 1] - bg_num, b = rec[den - 1] - bg_den;
      tr.light_num[k] = a;
      tr.light_den[k] = b;
      if (!(a > cut && b > cut)) continue;
      const double ratio = a / b;
      tr.ratio[k] = ratio;
      tr.y[k] = result_of_ratio(s, tr.table, static_cast<float>(ratio));
      raw_num[k] = rec[num - 1];
      raw_den[k] = rec[den - 1];
    }
  }
  if (!result) return true;
  // Shot noise: a stored count is photons / prescale, background included,
  // so its variance is count / prescale. The counts are taken as the mean
  // of their neighbours: weights from each point's own count would favour
  // the points that happen to fall low.
  constexpr int64_t kHalf = 4;
  for (int64_t k = 0; k < n; ++k) {
    double sa = 0, sb = 0;
    int m = 0;
    for (int64_t j = std::max<int64_t>(0, k - kHalf); j <= std::min(n - 1, k + kHalf); ++j) {
      if (!std::isfinite(tr.ratio[static_cast<size_t>(j)])) continue;
      sa += raw_num[static_cast<size_t>(j)];
      sb += raw_den[static_cast<size_t>(j)];
      ++m;
    }
    if (!m || !std::isfinite(tr.ratio[static_cast<size_t>(k)])) continue;
    const double count_a = sa / m, count_b = sb / m;
    const Noise noise = noise_of(s, tr.table, count_a - bg_num, count_b - bg_den, std::max(1.0, count_a) / prescale,
                                 std::max(1.0, count_b) / prescale);
    tr.sigma[static_cast<size_t>(k)] = noise.sigma;
    tr.bias[static_cast<size_t>(k)] = noise.bias;
  }
  return true;
}

// A stimulus: the best estimate of its onset and the width of the interval
// it lies in (0 when given exactly). A line sampled once per record (at
// the record's end when the counts are read, half-way on a wheel) went
// high between the readings on either side of its first high one: their
// middle is the estimate, uniform within dt the uncertainty.
struct Stimulus {
  double onset_s = 0, width_s = 0;
  double earliest_s() const { return onset_s - width_s / 2; }
};

// Where in its record a line is read (a fraction of the interval). A
// wheel's record reads its analogue inputs with the second filter's
// counts, half a turn in; the marker, as every dual emission line, stands
// as it was when the record is complete.
double line_read_at(const Recording& r, bool marker) { return r.kind().excitation && !marker ? 0.5 : 1.0; }

std::vector<Stimulus> stimuli(Recording& r, const std::string& how, std::string& error) {
  std::vector<Stimulus> times;
  const double dt = r.interval_s();
  if (how.rfind("times:", 0) == 0) {
    std::stringstream list(how.substr(6));
    std::string item;
    while (std::getline(list, item, ',')) {
      try {
        std::size_t used = 0;
        times.push_back({std::stod(item, &used), 0.0});
        if (used != item.size()) throw std::invalid_argument(item);
      } catch (...) {
        error = "--stimulus times: takes seconds separated by commas, not \"" + item + "\"";
        return {};
      }
    }
    std::sort(times.begin(), times.end(), [](const Stimulus& x, const Stimulus& y) { return x.onset_s < y.onset_s; });
    return times;
  }
  int ch = 0;
  if (how == "marker") {
    ch = r.kind().marker;
  } else if (how == "ch2") {
    ch = r.kind().analogue[0];
  } else {
    error = "--stimulus takes marker, ch2 or times:T1,T2,…";
    return {};
  }
  const Channel* c = r.channel(ch);
  Channel raw;
  raw.number = ch;
  raw.kind = how == "marker" ? ChannelKind::marker : ChannelKind::analogue;
  raw.zero = c ? c->zero : static_cast<int16_t>(2048);
  raw.scale = 1.0f;
  std::vector<double> v(static_cast<size_t>(r.records()));
  std::vector<int16_t> values;
  for (int64_t at = 0; at < r.records(); at += 4096) {
    const int64_t m = std::min<int64_t>(4096, r.records() - at);
    if (!r.read(at, m, values, error)) return {};
    for (int64_t i = 0; i < m; ++i) v[static_cast<size_t>(at + i)] = physical_value(raw, values[static_cast<size_t>(i * r.nc() + ch - 1)]);
  }
  if (v.empty()) return times;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // A rising edge through the middle of the channel's range; a flat
  // channel gives none.
  if (*hi - *lo < (how == "marker" ? 0.5 : 20.0)) return times;
  const double middle = (*lo + *hi) / 2;
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] < middle && v[i] >= middle)
      times.push_back({(static_cast<double>(i) + line_read_at(r, how == "marker") - 0.5) * dt, dt});
  return times;
}

// With --detect: the onsets the signal itself shows, each with the
// direction of its change in the channel's value.
std::vector<Stimulus> detected_stimuli(const Recording& r, const Trace& tr, const TransientsOptions& o,
                                       std::vector<int>& polarity) {
  // On a dye's result channel, not the ratio but the numerator's light
  // less the file's mean ratio times the denominator's, in the ratio's
  // units: linear in the counts, so that a dim cell's small denominators
  // do not throw it about as they do a ratio (nor the concentration,
  // whose noise grows without bound towards R.max), and a record at the
  // cut-off still counts; near the baseline it moves with the ratio. The
  // value rises with the ratio unless the conversion turns it round (a
  // log scale: pH falls as H+ rises).
  int orientation = 1;
  std::vector<double> x = tr.y;
  if (tr.table != 0) {
    const SettingsRecord& s = r.settings();
    const int t = tr.table;
    if (s.EQ(t)) orientation = ((s.K(t) * (s.MX(t) - s.MN(t)) < 0) != static_cast<bool>(s.LG(t))) ? -1 : 1;
    double sum_num = 0, sum_den = 0;
    size_t m = 0;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::isfinite(tr.light_num[i]) && std::isfinite(tr.light_den[i]))
        sum_num += tr.light_num[i], sum_den += tr.light_den[i], ++m;
    if (m && sum_den > 0) {
      const double ratio = sum_num / sum_den, mean_den = sum_den / static_cast<double>(m);
      for (size_t i = 0; i < x.size(); ++i) x[i] = (tr.light_num[i] - ratio * tr.light_den[i]) / mean_den;
    } else {
      x = tr.ratio;
    }
  }
  DetectionOptions d;
  d.threshold_sd = o.threshold_sd;
  d.refractory_s = o.refractory_s;
  d.baseline_s = o.baseline_s;
  d.polarity = o.polarity == "auto" ? 0 : orientation * (o.polarity == "down" ? -1 : 1);
  std::vector<Stimulus> times;
  polarity.clear();
  for (const DetectedOnset& onset : detect_onsets(x, tr.dt, d)) {
    // Its standard error as the width of an interval it is uniform in.
    times.push_back({onset.onset_s, onset.sd_s * std::sqrt(12.0)});
    polarity.push_back(onset.polarity * orientation);
  }
  return times;
}

// The transient's shape e^(-s/decay) - e^(-s/fast), 1/fast = 1/rise +
// 1/decay: (1 - e^(-s/rise)) e^(-s/decay), whose slope is zero where
// e^(-s/rise) = rise / (rise + decay), at rise ln((rise + decay) / rise).
double peak_time(double rise, double decay) { return rise * std::log((rise + decay) / rise); }
double peak_of(double rise, double decay) {
  const double r = rise / (rise + decay);
  return (decay / (rise + decay)) * std::pow(r, rise / decay);
}
double shape_at(double s, double rise, double decay) {
  return s <= 0 ? 0.0 : (1 - std::exp(-s / rise)) * std::exp(-s / decay);
}

// The mean of e^(-l s) over [a, b] (only its part after s = 0 when
// after_zero), and its derivative in l: what a record counting over its
// whole interval sees of an exponential.
struct Mean {
  double value = 0, d_rate = 0;
  double e_a = 0, e_b = 0;  // e^(-l s) at the part's ends (0 where there is none)
};
// Without kRate the derivative is left out: most evaluations want only
// the value, and its divisions are the larger part of the cost.
template <bool kRate = true>
[[gnu::always_inline]] inline Mean mean_exp(double a, double b, double l, bool after_zero, double ea, double eb) {
  // The mean is over the whole interval: a record that the onset splits
  // sees nothing of the shape before it.
  const double h = b - a;
  if (after_zero) {
    a = std::max(a, 0.0);
    b = std::max(b, 0.0);
  }
  const double h0 = b - a;
  Mean m;
  if (h0 <= 0) return m;
  m.e_a = ea;
  m.e_b = eb;
  if (l * h0 < 1e-8) {
    m.value = ea * h0 / h;
    if constexpr (kRate) m.d_rate = -m.value * (a + b) / 2;
  } else {
    m.value = (ea - eb) / (l * h);
    if constexpr (kRate) m.d_rate = (-a * ea + b * eb) / (l * h) - m.value / l;
  }
  return m;
}
Mean mean_exp(double a, double b, double l, bool after_zero) {
  const double ea = std::exp(std::min(700.0, -l * (after_zero ? std::max(a, 0.0) : a)));
  const double eb = std::exp(std::min(700.0, -l * (after_zero ? std::max(b, 0.0) : b)));
  return mean_exp(a, b, l, after_zero, ea, eb);
}

// Records follow each other: a record's start is the last one's end, and
// over a record of the usual length e^(-l s) falls by a constant factor,
// so that a walk through the records needs no exponential of its own.
struct ExpWalk {
  double l = 0, h = 0, fall = 1;  // fall: e^(-l h)
  double last_s = kNaN, last_e = 0;
  ExpWalk(double rate, double usual) : l(rate), h(usual), fall(std::exp(-rate * usual)) {}
  // e^(-l s) at a record's start and end (clipped at 0 when after_zero,
  // kept finite for a tail that grows backwards).
  std::pair<double, double> at(double a, double b, bool after_zero) {
    if (after_zero) a = std::max(a, 0.0), b = std::max(b, 0.0);
    const double ea = a == last_s ? last_e : std::exp(std::min(700.0, -l * a));
    const double eb =
        std::abs((b - a) - h) < 1e-12 * h && ea * fall < 1e300 ? ea * fall : std::exp(std::min(700.0, -l * b));
    last_s = b;
    last_e = eb;
    return {ea, eb};
  }
};

// How a record's light gives its value. A record counts the light of its
// whole interval, and with a dye's equation both lights are linear in the
// dye's bound fraction f = c / (c + Kd): the record's ratio, and the value
// from it, is that of the mean of f over the interval, not the mean of the
// value. Kd = K.eff / beta; kd 0 takes the values' mean as it is.
struct Light {
  double kd = 0;
  bool log = false;  // the value is -log10 of the ion (pH)
  double sign = 1;   // the fit's values are the channel's times this
  // The denominator's light at time t and bound share g:
  // 1 / (den[0] + den[1] (t - mid_s) + den[2] g).
  double den[3] = {0, 0, 0}, mid_s = 0;
  double r_min = 0, r_max = 0, beta = 1;  // the dye's ratio from f: ratio_of

  // The ratio of a numerator's light at bound share fn to a denominator's
  // at fd (each light linear in its f), and back to the one f whose two
  // lights give that ratio.
  double ratio_of(double fn, double fd, double& d_fn, double& d_fd) const {
    const double bn = r_max / beta - r_min, bd = 1 / beta - 1;
    const double num = r_min + bn * fn, den_light = 1 + bd * fd;
    d_fn = bn / den_light;
    d_fd = -num * bd / (den_light * den_light);
    return num / den_light;
  }
  bool f_of_ratio(double ratio, double& f, double& df) const {
    const double bn = r_max / beta - r_min, bd = 1 / beta - 1, q = bn - ratio * bd;
    if (!(std::abs(q) > 0)) return false;
    f = (ratio - r_min) / q;
    df = (bn - r_min * bd) / (q * q);
    return true;
  }

  // f at a fitted value, and df/dv; false where the value gives no ion.
  bool f_of(double v, double& f, double& df) const {
    const double u = sign * v;
    const double c = log ? std::pow(10.0, 6.0 - u) : u;
    if (!(c > -kd / 2) || !std::isfinite(c)) return false;
    const double dc = log ? -sign * std::log(10.0) * c : sign;
    f = c / (c + kd);
    df = kd / ((c + kd) * (c + kd)) * dc;
    return true;
  }
  // The value at f, and dv/df.
  bool value_of(double f, double& v, double& dv) const {
    if (!(f < 1) || !(f > -1)) return false;
    const double c = kd * f / (1 - f), dc = kd / ((1 - f) * (1 - f));
    if (log && !(c > 0)) return false;
    v = log ? sign * (6.0 - std::log10(c)) : sign * c;
    dv = (log ? -sign / (c * std::log(10.0)) : sign) * dc;
    return true;
  }
};

struct FitData {
  std::vector<double> a, b, y, w;  // each record's interval from the stimulus, value, 1 / sigma
  double dt = 0;                   // the usual record's interval
  double tail_rate = 0;            // 1 / decay of the previous transient's tail; 0: no tail
  // The onset known only to an interval this wide around the stimulus
  // time: a parameter, kept inside it. 0: the onset is the stimulus.
  double onset_width = 0;
  // The onset's interval: from onset_width / 2 before the stimulus time
  // to as far after it.
  Light light;
  // Where a record counts its two lights: the numerator's and the
  // denominator's part of the record (from its start, in seconds). None:
  // both over the whole interval.
  struct Part {
    double from = 0, length = 0;
  };
  std::vector<Part> parts;
};

// Gauss-Legendre nodes and weights on [0, 1], three points.
constexpr double kNode[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
constexpr double kWeight[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};

// Parameters: baseline, amplitude of the unnormalised shape, log rise, log
// decay; with a tail its value at the stimulus; with a free onset u, the
// onset's shift from the stimulus being width / 2 tanh(u). Logs keep the
// time constants positive, the tanh the onset in its interval.
struct Model {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  static constexpr int kMaxParameters = 6;
  const FitData* d;
  int tail = -1, onset = -1;  // their parameters' indices, or -1
  int n = 4;
  // Derivatives in the shift itself rather than in u: for the covariance,
  // which should not vanish where the onset meets its interval's end.
  bool in_shift = false;
  // The records before this one go through the dye's light; later ones
  // change too little within their interval for it to matter.
  size_t light_until = 0;
  std::vector<double> tail_means;  // the tail's shape over each record
  explicit Model(const FitData& data) : d(&data) {
    if (d->tail_rate > 0) {
      tail = n++;
      for (size_t k = 0; k < d->a.size(); ++k) {
        if (d->parts.empty()) {
          tail_means.push_back(mean_exp(d->a[k], d->b[k], d->tail_rate, false).value);
          continue;
        }
        for (const FitData::Part& part : d->parts) {
          const double a = d->a[k] + part.from;
          tail_means.push_back(mean_exp(a, a + part.length, d->tail_rate, false).value);
        }
      }
    }
    if (d->onset_width > 0) onset = n++;
  }
  int inputs() const { return n; }
  int values() const { return static_cast<int>(d->y.size()); }
  double shift_of(const Eigen::VectorXd& p) const {
    return onset >= 0 ? d->onset_width / 2 * std::tanh(p[onset]) : 0.0;
  }

  // What every record shares at one set of parameters.
  struct At {
    const Eigen::VectorXd& p;
    double lr, ld, lf, shift, d_shift;  // d_shift: d shift / d u
    mutable ExpWalk slow, fast;         // the decay's and the fast rate's
  };
  At at_parameters(const Eigen::VectorXd& p) const {
    const double lr = std::exp(-p[2]), ld = std::exp(-p[3]);
    double shift = 0, d_shift = 1;
    if (onset >= 0) {
      const double th = std::tanh(p[onset]);
      shift = d->onset_width / 2 * th;
      if (!in_shift) d_shift = d->onset_width / 2 * (1 - th * th);
    }
    return {p, lr, ld, lr + ld, shift, d_shift, ExpWalk(ld, d->dt), ExpWalk(lr + ld, d->dt)};
  }

  // The model's value at t (from the stimulus), and its derivatives (in
  // the shift for the onset).
  double point(const At& x, double t, double* grad) const {
    const Eigen::VectorXd& p = x.p;
    const double s = t - x.shift;
    const double es = s > 0 ? std::exp(-x.ld * s) : 0.0, ef = s > 0 ? std::exp(-x.lf * s) : 0.0;
    double v = p[0] + p[1] * (es - ef);
    const double tail_at = tail >= 0 ? std::exp(std::min(700.0, -d->tail_rate * t)) : 0.0;
    if (tail >= 0) v += p[tail] * tail_at;
    if (grad) {
      grad[0] = 1;
      grad[1] = es - ef;
      grad[2] = -p[1] * s * x.lr * ef;
      grad[3] = p[1] * s * x.ld * (es - ef);
      if (tail >= 0) grad[tail] = tail_at;
      if (onset >= 0) grad[onset] = p[1] * (x.ld * es - x.lf * ef);
    }
    return v;
  }

  // The model's value at record k: the mean over its interval, through the
  // dye's light where given; its derivatives in grad (if given).
  double at(const At& x, size_t k, double* grad) const {
    return grad ? at_record<true>(x, k, grad) : at_record<false>(x, k, nullptr);
  }
  template <bool kGrad>
  double at_record(const At& x, size_t k, double* grad) const {
    if (!d->parts.empty()) return at_parts(x, k, kGrad ? grad : nullptr);
    const Eigen::VectorXd& p = x.p;
    const double a = d->a[k] - x.shift, b = d->b[k] - x.shift;
    const auto [slow_a, slow_b] = x.slow.at(a, b, true);
    const auto [fast_a, fast_b] = x.fast.at(a, b, true);
    const Mean slow = mean_exp<kGrad>(a, b, x.ld, true, slow_a, slow_b);
    const Mean fast = mean_exp<kGrad>(a, b, x.lf, true, fast_a, fast_b);
    const double g = slow.value - fast.value;
    double v = p[0] + p[1] * g;
    // The previous transient's tail does not move with this onset.
    if (tail >= 0) v += p[tail] * tail_means[k];
    if constexpr (kGrad) {
      grad[0] = 1;
      grad[1] = g;
      grad[2] = p[1] * fast.d_rate * x.lr;                          // d/d log rise: dlf = -lr
      grad[3] = p[1] * (-slow.d_rate * x.ld + fast.d_rate * x.ld);  // d/d log decay
      if (tail >= 0) grad[tail] = tail_means[k];
      // Moving the onset later moves the shape's start into the record.
      if (onset >= 0) grad[onset] = p[1] * ((slow.e_a - slow.e_b) - (fast.e_a - fast.e_b)) / (b - a);
    }
    if (k < light_until && b > 0) v = through_light(x, k, v, grad);
    if (kGrad && onset >= 0) grad[onset] *= x.d_shift;
    return v;
  }

  // f's mean over the record as f at the exact mean value plus what the
  // quadrature finds f's curvature adds (so a coarse quadrature errs only
  // in that small part), back to a value. The onset splits the interval
  // where the shape starts; each side is smooth.
  double through_light(const At& x, size_t k, double mean, double* grad) const {
    const Light& light = d->light;
    double f_mean = 0, df_mean = 0;
    if (!light.f_of(mean, f_mean, df_mean)) return mean;
    const double t0 = d->a[k], t1 = d->b[k], h = t1 - t0;
    const double split = std::clamp(x.shift, t0, t1);
    double qf = 0, qv = 0;
    double g_f[kMaxParameters] = {}, g_v[kMaxParameters] = {}, gj[kMaxParameters];
    for (const auto& [from, to] : {std::pair{t0, split}, std::pair{split, t1}}) {
      if (to <= from) continue;
      for (int j = 0; j < 3; ++j) {
        const double w = kWeight[j] * (to - from) / h;
        const double vj = point(x, from + kNode[j] * (to - from), grad ? gj : nullptr);
        double fj = 0, dfj = 0;
        if (!light.f_of(vj, fj, dfj)) return mean;
        qf += w * fj;
        qv += w * vj;
        if (grad)
          for (int i = 0; i < n; ++i) g_f[i] += w * dfj * gj[i], g_v[i] += w * gj[i];
      }
    }
    double f_q = 0, df_q = 0, v = 0, dv = 0;
    if (!light.f_of(qv, f_q, df_q) || !light.value_of(f_mean + qf - f_q, v, dv)) return mean;
    if (grad)
      for (int i = 0; i < n; ++i) grad[i] = dv * (df_mean * grad[i] + g_f[i] - df_q * g_v[i]);
    return v;
  }

  // A record whose two lights are counted over parts of its interval: each
  // part's mean of the model; through the dye's light, each part's mean
  // bound share gives its light, and their ratio the value. Without the
  // light, the parts' means averaged.
  double at_parts(const At& x, size_t k, double* grad) const {
    const Eigen::VectorXd& p = x.p;
    double values[2], grads[2][kMaxParameters] = {}, f[2], g_f[2][kMaxParameters] = {};
    bool through = k < light_until && d->light.kd > 0;
    for (size_t j = 0; j < 2; ++j) {
      const FitData::Part& part = d->parts[j];
      const double t0 = d->a[k] + part.from, t1 = t0 + part.length;
      const double a = t0 - x.shift, b = t1 - x.shift;
      const Mean slow = mean_exp(a, b, x.ld, true), fast = mean_exp(a, b, x.lf, true);
      const double g = slow.value - fast.value;
      const double tail_mean = tail >= 0 ? tail_means[2 * k + j] : 0.0;
      values[j] = p[0] + p[1] * g + (tail >= 0 ? p[tail] * tail_mean : 0.0);
      double* gr = grads[j];
      gr[0] = 1;
      gr[1] = g;
      gr[2] = p[1] * fast.d_rate * x.lr;
      gr[3] = p[1] * (-slow.d_rate * x.ld + fast.d_rate * x.ld);
      if (tail >= 0) gr[tail] = tail_mean;
      if (onset >= 0) gr[onset] = p[1] * ((slow.e_a - slow.e_b) - (fast.e_a - fast.e_b)) / (b - a);
      if (through) through = f_over(x, t0, t1, values[j], gr, f[j], g_f[j], b > 0);
    }
    double v = (values[0] + values[1]) / 2;
    if (grad)
      for (int i = 0; i < n; ++i) grad[i] = (grads[0][i] + grads[1][i]) / 2;
    if (through) {
      double d_fn = 0, d_fd = 0, f_eff = 0, df_eff = 0, value = 0, dv = 0;
      const double ratio = d->light.ratio_of(f[0], f[1], d_fn, d_fd);
      if (d->light.f_of_ratio(ratio, f_eff, df_eff) && d->light.value_of(f_eff, value, dv)) {
        v = value;
        if (grad)
          for (int i = 0; i < n; ++i) grad[i] = dv * df_eff * (d_fn * g_f[0][i] + d_fd * g_f[1][i]);
      }
    }
    if (grad && onset >= 0) grad[onset] *= x.d_shift;
    return v;
  }

  // The mean bound share over [t0, t1] of a part whose model mean is mean
  // (gradient grad_mean): f at the mean plus what the quadrature finds f's
  // curvature adds (unless curved is false: a part wholly before the onset).
  bool f_over(const At& x, double t0, double t1, double mean, const double* grad_mean, double& f, double* grad_f,
              bool curved = true) const {
    const Light& light = d->light;
    double f_mean = 0, df_mean = 0;
    if (!light.f_of(mean, f_mean, df_mean)) return false;
    for (int i = 0; i < n; ++i) grad_f[i] = df_mean * grad_mean[i];
    f = f_mean;
    if (!curved) return true;
    const double h = t1 - t0;
    const double split = std::clamp(x.shift, t0, t1);
    double qf = 0, qv = 0;
    double g_f[kMaxParameters] = {}, g_v[kMaxParameters] = {}, gj[kMaxParameters];
    for (const auto& [from, to] : {std::pair{t0, split}, std::pair{split, t1}}) {
      if (to <= from) continue;
      for (int j = 0; j < 3; ++j) {
        const double w = kWeight[j] * (to - from) / h;
        const double vj = point(x, from + kNode[j] * (to - from), gj);
        double fj = 0, dfj = 0;
        if (!light.f_of(vj, fj, dfj)) return false;
        qf += w * fj;
        qv += w * vj;
        for (int i = 0; i < n; ++i) g_f[i] += w * dfj * gj[i], g_v[i] += w * gj[i];
      }
    }
    double f_q = 0, df_q = 0;
    if (!light.f_of(qv, f_q, df_q)) return false;
    f = f_mean + qf - f_q;
    for (int i = 0; i < n; ++i) grad_f[i] += g_f[i] - df_q * g_v[i];
    return true;
  }

  // The records that go through the light: up to the last one whose light
  // moves its value by more than a thousandth of its SD at p, and as far
  // again from the onset, for the parameters still to move. Past the peak
  // the change within a record only falls, so the search ends when ten
  // records in a row are below that.
  void choose_light(const Eigen::VectorXd& p) {
    light_until = 0;
    if (!(d->light.kd > 0)) return;
    const size_t all = d->y.size();
    // Lights counted apart within a record differ by their parts' distance
    // in time however slowly the shape moves: every record goes through.
    if (!d->parts.empty()) {
      light_until = all;
      return;
    }
    const At x = at_parameters(p);
    const double past_peak = x.shift + 2 * peak_time(1 / x.lr, 1 / x.ld);
    size_t first = all, last = 0;
    int quiet = 0;
    for (size_t k = 0; k < all && quiet < 10; ++k) {
      if (d->b[k] <= x.shift) continue;
      first = std::min(first, k);
      const double plain = at(x, k, nullptr);
      if (std::abs(through_light(x, k, plain, nullptr) - plain) * d->w[k] > 1e-3) {
        last = k;
        quiet = 0;
      } else if (d->a[k] > past_peak) {
        ++quiet;
      }
    }
    light_until = first < all ? std::min(all, last + 1 + (last + 1 - first)) : 0;
  }

  int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& f) const {
    const At x = at_parameters(p);
    const auto n_points = static_cast<Eigen::Index>(d->y.size());
    for (Eigen::Index i = 0; i < n_points; ++i) {
      const auto k = static_cast<size_t>(i);
      f[i] = (d->y[k] - at_record<false>(x, k, nullptr)) * d->w[k];
    }
    return 0;
  }
  int df(const Eigen::VectorXd& p, Eigen::MatrixXd& jac) const {
    const At x = at_parameters(p);
    double grad[kMaxParameters];
    const auto n_points = static_cast<Eigen::Index>(d->y.size());
    for (Eigen::Index i = 0; i < n_points; ++i) {
      at_record<true>(x, static_cast<size_t>(i), grad);
      for (Eigen::Index j = 0; j < jac.cols(); ++j) jac(i, j) = -grad[j] * d->w[static_cast<size_t>(i)];
    }
    return 0;
  }
};

std::vector<double> smoothed(const std::vector<double>& y, size_t from, size_t to, int width) {
  std::vector<double> out;
  for (size_t i = from; i < to; ++i) {
    double sum = 0;
    int n = 0;
    const auto half = static_cast<size_t>(width / 2);
    for (size_t j = i >= half ? i - half : 0; j <= std::min(to - 1, i + half); ++j)
      if (std::isfinite(y[j])) sum += y[j], ++n;
    out.push_back(n ? sum / n : kNaN);
  }
  return out;
}

// The first time after index `from` at which v crosses level (upwards when
// rising), linearly interpolated; NaN if it never does.
double crossing(const std::vector<double>& v, size_t from, size_t to, double level, bool rising, double dt) {
  for (size_t i = from + 1; i < to; ++i) {
    const double a = v[i - 1], b = v[i];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    if (rising ? (a < level && b >= level) : (a > level && b <= level))
      return (static_cast<double>(i - 1) + (level - a) / (b - a)) * dt;
  }
  return kNaN;
}

// Where the normalised shape passes level (0 … 1) on its rise (before the
// peak) or its fall (after it): bisection on the monotonic side, so any
// time constants end in a bounded number of steps.
double shape_crossing(double level, bool on_rise, double rise, double decay) {
  const double tp = peak_time(rise, decay), peak = peak_of(rise, decay);
  double lo = on_rise ? 0.0 : tp, hi = on_rise ? tp : tp + 60.0 * decay;
  for (int i = 0; i < 200 && hi - lo > 1e-12 * std::max(1.0, hi); ++i) {
    const double mid = (lo + hi) / 2;
    const bool above = shape_at(mid, rise, decay) / peak >= level;
    if (above == on_rise) hi = mid; else lo = mid;
  }
  return (lo + hi) / 2;
}

struct Window {
  double t0 = 0, width = 0;   // the stimulus
  size_t i_base = 0, i0 = 0;  // baseline records [i_base, i0): before the onset's interval
  size_t i_end = 0;           // records of the fit [i_base, i_end)
  bool cut = false;           // the window asked for runs past the file's end
  double tail_rate = 0;       // the previous transient's tail: 1 / its decay; 0 none
  int polarity = 1;           // -1: a downward transient
};

// The light of a dye's result channel over a fit's records: beta from
// the denominator's light against the ratio's bound share g (1 / den =
// (1 + (beta - 1) g) / B, B drifting slowly with the bleaching), Kd =
// K.eff / beta. No light (kd 0) for other channels or without an
// equation.
Light light_of(const Recording& r, const Trace& tr, const struct Window& win, double sign);

Light light_of(const Recording& r, const Trace& tr, const Window& win, double sign) {
  Light light;
  const SettingsRecord& s = r.settings();
  const int t = tr.table;
  if (t == 0 || !s.EQ(t) || !(s.MX(t) > s.MN(t)) || !(s.K(t) > 0)) return light;
  Eigen::Matrix3d ata = Eigen::Matrix3d::Zero();
  Eigen::Vector3d aty = Eigen::Vector3d::Zero();
  const double mid = 0.5 * static_cast<double>(win.i_base + win.i_end - 1);
  for (size_t i = win.i_base; i < win.i_end; ++i) {
    if (!std::isfinite(tr.ratio[i]) || !(tr.light_den[i] > 0)) continue;
    const Eigen::Vector3d x(1.0, (static_cast<double>(i) - mid) * tr.dt, (tr.ratio[i] - s.MN(t)) / (s.MX(t) - s.MN(t)));
    ata += x * x.transpose();
    aty += x / tr.light_den[i];
  }
  Eigen::FullPivLU<Eigen::Matrix3d> lu(ata);
  if (!lu.isInvertible()) return light;
  const Eigen::Vector3d c = lu.solve(aty);
  if (!(c[0] > 0)) return light;
  // Beyond these the counts say little of beta: taken as they stand.
  const double beta = std::clamp(1 + c[2] / c[0], 0.05, 50.0);
  light.kd = s.K(t) / beta;
  for (int i = 0; i < 3; ++i) light.den[i] = c[i];
  light.mid_s = (mid + 0.5) * tr.dt;
  light.r_min = s.MN(t);
  light.r_max = s.MX(t);
  light.beta = beta;
  light.log = s.LG(t);
  light.sign = sign;
  return light;
}

Measures measure(const Recording& r, const Trace& tr, const Window& win, int number) {
  Measures m;
  m.file = r.path().string();
  m.number = number;
  m.stimulus_s = win.t0;
  const double dt = tr.dt;
  const double sign = win.polarity;
  const double t0 = win.t0;
  const size_t i_base = win.i_base, i0 = win.i0, i_end = win.i_end;
  // Downward transients are measured as upward ones of the negated trace.
  const auto y = [&](size_t i) { return sign * tr.y[i]; };

  double sum = 0, sum2 = 0;
  int nb = 0;
  for (size_t i = i_base; i < i0; ++i)
    if (std::isfinite(tr.y[i])) sum += y(i), sum2 += y(i) * y(i), ++nb;
  double baseline = kNaN;
  if (nb >= 2) {
    baseline = sum / nb;
    m.baseline_sd = std::sqrt(std::max(0.0, (sum2 - sum * sum / nb) / (nb - 1)));
  }
  m.baseline = sign * baseline;
  if (i_end <= i0 + 3 || nb < 2) {
    m.flags.push_back("too_short");
    return m;
  }

  // The trace smoothed over 0.1 s for the peak and the crossings, from the
  // baseline window on; a record's time is the middle of its interval.
  const int width = std::max(1, static_cast<int>(std::lround(0.1 / dt)) | 1);
  std::vector<double> signed_y(tr.y.begin() + static_cast<std::ptrdiff_t>(i_base),
                               tr.y.begin() + static_cast<std::ptrdiff_t>(i_end));
  for (double& v : signed_y) v *= sign;
  const std::vector<double> sm = smoothed(signed_y, 0, signed_y.size(), width);
  const size_t off = i0 - i_base;  // the onset's record in sm
  const auto since = [&](double index_time) { return (index_time + 0.5 * dt) + static_cast<double>(i_base) * dt - t0; };
  size_t ip = off;
  for (size_t i = off; i < sm.size(); ++i)
    if (std::isfinite(sm[i]) && (!std::isfinite(sm[ip]) || sm[i] > sm[ip])) ip = i;
  double peak = sm[ip];
  m.time_to_peak_s = since(static_cast<double>(ip) * dt);
  m.peak_sd = tr.sigma[i_base + ip];
  const double a_obs = peak - baseline;
  const size_t up_from = off > 0 ? off - 1 : 0;
  m.rise_10_90_s = crossing(sm, up_from, ip + 1, baseline + 0.9 * a_obs, true, dt) -
                   crossing(sm, up_from, ip + 1, baseline + 0.1 * a_obs, true, dt);
  const double half_up = crossing(sm, up_from, ip + 1, baseline + 0.5 * a_obs, true, dt);
  const double half_down = crossing(sm, ip, sm.size(), baseline + 0.5 * a_obs, false, dt);
  m.half_width_s = half_down - half_up;
  const double half_down_s = since(half_down);

  // The fit over the baseline window and the transient, each record as the
  // mean of the model over its interval.
  FitData d;
  d.dt = dt;
  d.tail_rate = win.tail_rate;
  d.onset_width = win.width;
  d.light = light_of(r, tr, win, sign);
  if (tr.filter_num > 0) {
    // Each filter's quarter of the turn, the last tick or two of it not
    // counted (the accumulation limit stops short of the next store).
    const double quarter = dt / 4, counted = quarter - 0.0015;
    d.parts = {{(tr.filter_num - 1) * quarter, counted}, {(tr.filter_den - 1) * quarter, counted}};
  }
  bool weighted = true;
  for (size_t i = i_base; i < i_end; ++i) weighted = weighted && (!std::isfinite(tr.y[i]) || tr.sigma[i] > 0);
  std::vector<size_t> index;  // each fitted record's in the trace
  for (size_t i = i_base; i < i_end; ++i) {
    if (!std::isfinite(tr.y[i])) continue;
    index.push_back(i);
    d.a.push_back(static_cast<double>(i) * dt - t0);
    d.b.push_back(static_cast<double>(i + 1) * dt - t0);
    d.y.push_back(sign * (tr.y[i] - tr.bias[i]));
    d.w.push_back(weighted ? 1.0 / tr.sigma[i] : 1.0);
  }
  const double decay_guess =
      std::isfinite(half_down_s) ? std::max(dt, (half_down_s - m.time_to_peak_s) / std::log(2.0)) : 1.0;
  const double rise_guess = std::max(dt / 2, m.time_to_peak_s / 3);
  Model f(d);
  const int np = f.inputs();
  Eigen::VectorXd p(np);
  p[0] = baseline;
  p[1] = a_obs / peak_of(rise_guess, decay_guess);
  p[2] = std::log(rise_guess);
  p[3] = std::log(decay_guess);
  for (int j = 4; j < np; ++j) p[j] = 0;
  Eigen::LevenbergMarquardt<Model> lm(f);
  lm.parameters.maxfev = 400;
  // A first fit of the values' means; then, for a dye, the weights from
  // the counts the fitted curve expects (the neighbours' counts flatten a
  // fast rise and would weight its first records as if they were quieter
  // than they are) and the fit again through the dye's light.
  if (d.light.kd > 0) lm.parameters.ftol = lm.parameters.xtol = 1e-4;  // only a curve for the weights
  auto status = lm.minimize(p);
  if (d.light.kd > 0 && p.allFinite()) {
    lm.parameters.ftol = lm.parameters.xtol = Eigen::LevenbergMarquardt<Model>::Parameters().ftol;
    const SettingsRecord& s = r.settings();
    const int t = tr.table;
    const double mn = s.MN(t), mx = s.MX(t), k_eff = s.K(t);
    bool all = true;
    std::vector<double> w(d.y.size()), y_new(d.y.size());
    const Model::At x = f.at_parameters(p);
    for (size_t k = 0; k < d.y.size() && all; ++k) {
      const double u = sign * f.at(x, k, nullptr);
      const double ion = s.LG(t) ? std::pow(10.0, 6.0 - u) : u;
      const double ratio = (k_eff * mn + ion * mx) / (k_eff + ion);
      const double time_s = t0 + (d.a[k] + d.b[k]) / 2;
      const double den_light =
          1 / (d.light.den[0] + d.light.den[1] * (time_s - d.light.mid_s) + d.light.den[2] * (ratio - mn) / (mx - mn));
      const double num_light = ratio * den_light;
      const Noise noise =
          noise_of(s, t, num_light, den_light, std::max(1.0, num_light + tr.background_num) / tr.prescale,
                   std::max(1.0, den_light + tr.background_den) / tr.prescale);
      all = ion > -k_eff / 2 && den_light > 0 && noise.sigma > 0;
      w[k] = 1 / noise.sigma;
      y_new[k] = sign * (tr.y[index[k]] - noise.bias);
    }
    if (all) {
      d.w = w;
      d.y = y_new;
    }
    f.choose_light(p);
    status = lm.minimize(p);
  }
  // The covariance in the onset's shift itself: in u it would vanish where
  // the onset meets its interval's end.
  f.in_shift = true;
  const auto n = static_cast<Eigen::Index>(f.values());
  // The fit's last residuals are those at p (it moves p only with them);
  // a fit refused before its first evaluation has none.
  Eigen::VectorXd res(n);
  if (lm.nfev > 0 && lm.fvec.size() == n)
    res = lm.fvec;
  else
    f(p, res);
  Eigen::MatrixXd jac(n, np);
  f.df(p, jac);
  const double dof = static_cast<double>(n) - np;
  const double chi2 = res.squaredNorm() / std::max(1.0, dof);
  const Eigen::MatrixXd jtj = jac.transpose() * jac;
  Eigen::FullPivLU<Eigen::MatrixXd> lu(jtj);
  const bool fitted = (status == Eigen::LevenbergMarquardtSpace::RelativeReductionTooSmall ||
                       status == Eigen::LevenbergMarquardtSpace::RelativeErrorTooSmall ||
                       status == Eigen::LevenbergMarquardtSpace::RelativeErrorAndReductionTooSmall ||
                       status == Eigen::LevenbergMarquardtSpace::CosinusTooSmall) &&
                      lu.isInvertible() && dof > 0 && p.allFinite();
  if (!fitted) {
    m.flags.push_back("fit_failed");
    m.amplitude = sign * a_obs;
    m.peak = sign * peak;
  } else {
    Eigen::MatrixXd cov = lu.inverse() * chi2;
    if (f.onset >= 0) {
      m.onset_s = t0 + f.shift_of(p);
      m.onset_se_s = std::sqrt(std::max(0.0, cov(f.onset, f.onset)));
    } else {
      m.onset_s = t0;
      m.onset_se_s = 0;
    }
    const double rise = std::exp(p[2]), decay = std::exp(p[3]);
    const double pk = peak_of(rise, decay);
    // amplitude = p1 * peak(rise, decay): its gradient for the delta method.
    Eigen::VectorXd grad = Eigen::VectorXd::Zero(np);
    const double e = 1e-6;
    grad[1] = pk;
    grad[2] = p[1] * (peak_of(rise * std::exp(e), decay) - peak_of(rise * std::exp(-e), decay)) / (2 * e);
    grad[3] = p[1] * (peak_of(rise, decay * std::exp(e)) - peak_of(rise, decay * std::exp(-e))) / (2 * e);
    const double tail_at_0 = f.tail >= 0 ? p[f.tail] : 0.0;
    m.amplitude = sign * p[1] * pk;
    m.amplitude_se = std::sqrt(std::max(0.0, grad.dot(cov * grad)));
    m.rise_tau_s = rise;
    m.rise_tau_se_s = rise * std::sqrt(std::max(0.0, cov(2, 2)));
    m.decay_s = decay;
    m.decay_se_s = decay * std::sqrt(std::max(0.0, cov(3, 3)));
    m.baseline = sign * (p[0] + tail_at_0);
    m.time_to_peak_s = peak_time(rise, decay);
    m.peak = m.baseline + m.amplitude;
    m.rise_10_90_s = shape_crossing(0.9, true, rise, decay) - shape_crossing(0.1, true, rise, decay);
    m.half_width_s = shape_crossing(0.5, false, rise, decay) - shape_crossing(0.5, true, rise, decay);
    m.peak_sd = tr.sigma[std::min(i_end - 1, i0 + static_cast<size_t>(std::min(1e9, m.time_to_peak_s / dt)))];
    m.converged = std::isfinite(m.amplitude_se) && std::isfinite(m.decay_se_s) && std::isfinite(m.rise_tau_se_s);
    // A fit is not to be believed when its time constants ran to what the
    // window can show, or its errors exceed its values.
    const double span = static_cast<double>(i_end - i0) * dt;
    if (rise < dt / 10 || rise > span || decay < dt / 2 || decay > 20 * span) {
      m.flags.push_back("at_bound");
      m.converged = false;
    }
    if (!(m.amplitude_se < std::abs(m.amplitude)) || !(m.rise_tau_se_s < rise) || !(m.decay_se_s < decay)) {
      m.flags.push_back("se_exceeds_value");
      m.converged = false;
    }
    if (!m.converged && std::find(m.flags.begin(), m.flags.end(), "at_bound") == m.flags.end() &&
        std::find(m.flags.begin(), m.flags.end(), "se_exceeds_value") == m.flags.end())
      m.flags.push_back("fit_failed");
  }

  // The window cut by the end of the file before the transient is over.
  if (win.cut) {
    const double span = static_cast<double>(i_end - i0) * dt;
    const double decay = std::isfinite(m.decay_s) ? m.decay_s : (std::isfinite(half_down_s) ? kNaN : kNaN);
    if (!(span - m.time_to_peak_s >= 3 * decay)) {
      m.flags.push_back("cut_by_end");
      m.converged = false;
    }
  }
  if (tr.table != 0) {
    const SettingsRecord& s = r.settings();
    const double rp = tr.ratio[i_base + ip];
    auto near = [&](double ratio, double limit) {
      if (!std::isfinite(ratio)) return false;
      // 3 % of the dye's range stands for the noise of one point.
      return std::abs(ratio - limit) < 0.03 * std::abs(s.MX(tr.table) - s.MN(tr.table));
    };
    if (near(rp, s.MX(tr.table)) || rp > s.MX(tr.table)) m.flags.push_back("near_rmax");
    double base_ratio = 0;
    int nr = 0;
    for (size_t i = i_base; i < i0; ++i)
      if (std::isfinite(tr.ratio[i])) base_ratio += tr.ratio[i], ++nr;
    if (nr && (near(base_ratio / nr, s.MN(tr.table)) || base_ratio / nr < s.MN(tr.table))) m.flags.push_back("near_rmin");
  }
  // A clipped light makes its ratio, and the fit through it, untrue.
  if (std::any_of(tr.saturated.begin() + static_cast<std::ptrdiff_t>(i_base),
                  tr.saturated.begin() + static_cast<std::ptrdiff_t>(i_end), [](uint8_t v) { return v != 0; }))
    m.flags.push_back("saturated");
  return m;
}

// The relative changes of a fitted transient on its dye's lights: the
// fitted shape as each record from the onset's interval on sees it.
void add_relative_changes(const Trace& tr, const Window& win, Measures& m) {
  if (tr.light_num.empty() || !std::isfinite(m.rise_tau_s) || !std::isfinite(m.decay_s)) return;
  const double ld = 1 / m.decay_s, lf = 1 / m.rise_tau_s + ld, peak = peak_of(m.rise_tau_s, m.decay_s);
  const double onset = std::isfinite(m.onset_s) ? m.onset_s : m.stimulus_s;  // the fit's, where it has one
  // Only the records near the peak count; once past the peak the shape
  // only falls, so the walk stops where it has fallen clearly below them.
  // (The shape's maximum is at rise ln((rise + decay) / rise).)
  const double past_peak = m.rise_tau_s * std::log((m.rise_tau_s + m.decay_s) / m.rise_tau_s);
  std::vector<double> shape, shape_den;
  // A wheel's lights: each over its filter's part of the record.
  const double quarter = tr.dt / 4, counted = quarter - 0.0015;
  const auto over = [&](double a, double b) {
    return (mean_exp(a, b, ld, true).value - mean_exp(a, b, lf, true).value) / peak;
  };
  for (size_t i = win.i0; i < win.i_end; ++i) {
    const double a = static_cast<double>(i) * tr.dt - onset, b = a + tr.dt;
    if (tr.filter_num > 0) {
      const double an = a + (tr.filter_num - 1) * quarter, ad = a + (tr.filter_den - 1) * quarter;
      shape.push_back(over(an, an + counted));
      shape_den.push_back(over(ad, ad + counted));
    } else {
      shape.push_back(over(a, b));
    }
    if (a > past_peak && shape.back() < kNearPeak - 1e-6 && (shape_den.empty() || shape_den.back() < kNearPeak - 1e-6))
      break;
  }
  m.changes =
      relative_changes(tr.light_num, tr.light_den, win.i_base, win.i0, shape, tr.filter_num > 0 ? &shape_den : nullptr);
}

nlohmann::json to_json(const Measures& m) {
  auto num = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
  return {{"file", m.file},
          {"transient", m.number},
          {"stimulus_s", num(m.stimulus_s)},
          {"baseline", num(m.baseline)},
          {"baseline_sd", num(m.baseline_sd)},
          {"peak", num(m.peak)},
          {"peak_sd", num(m.peak_sd)},
          {"amplitude", num(m.amplitude)},
          {"amplitude_se", num(m.amplitude_se)},
          {"time_to_peak_s", num(m.time_to_peak_s)},
          {"rise_10_90_s", num(m.rise_10_90_s)},
          {"half_width_s", num(m.half_width_s)},
          {"decay_s", num(m.decay_s)},
          {"decay_se_s", num(m.decay_se_s)},
          {"rise_tau_s", num(m.rise_tau_s)},
          {"fit_converged", m.converged},
          {"flags", m.flags},
          {"rise_tau_se_s", num(m.rise_tau_se_s)},
          {"dff_num_amplitude", num(m.changes.num.value)},
          {"dff_num_amplitude_se", num(m.changes.num.se)},
          {"dff_den_amplitude", num(m.changes.den.value)},
          {"dff_den_amplitude_se", num(m.changes.den.se)},
          {"drr_amplitude", num(m.changes.ratio.value)},
          {"drr_amplitude_se", num(m.changes.ratio.se)},
          {"onset_s", num(m.onset_s)},
          {"onset_se_s", num(m.onset_se_s)},
          {"detected", m.detected}};
}

const char* const kColumns[] = {"file", "transient", "stimulus_s", "baseline", "baseline_sd", "peak", "peak_sd",
                                "amplitude", "amplitude_se", "time_to_peak_s", "rise_10_90_s", "half_width_s",
                                "decay_s", "decay_se_s", "rise_tau_s", "fit_converged", "flags", "rise_tau_se_s",
                                // dF/F0 of the ratio's numerator and denominator lights, dR/R0 of the ratio
                                "dff_num_amplitude", "dff_num_amplitude_se", "dff_den_amplitude",
                                "dff_den_amplitude_se", "drr_amplitude", "drr_amplitude_se",
                                // the onset fitted inside its record's interval
                                "onset_s", "onset_se_s",
                                // the onset found in the signal, not given by a stimulus
                                "detected"};

// --summary: per file (and for all files) the count of transients and
// the mean and SD across them of each measure, from the transients whose
// measure is known.
const char* const kSummarised[] = {"baseline",     "peak",         "amplitude", "time_to_peak_s",
                                   "rise_10_90_s", "half_width_s", "decay_s"};

nlohmann::json summary_of(const std::string& name, const std::vector<nlohmann::json>& rows) {
  nlohmann::json j = {{"file", name}, {"transients", rows.size()}};
  int converged = 0, flagged = 0;
  for (const nlohmann::json& r : rows) {
    converged += r["fit_converged"].get<bool>() ? 1 : 0;
    flagged += r["flags"].empty() ? 0 : 1;
  }
  j["fits_converged"] = converged;
  j["flagged"] = flagged;
  for (const char* key : kSummarised) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (const nlohmann::json& r : rows) {
      if (r[key].is_null()) continue;
      const double v = r[key].get<double>();
      sum += v;
      sum2 += v * v;
      ++n;
    }
    const double mean = n ? sum / n : kNaN;
    const double sd = n > 1 ? std::sqrt(std::max(0.0, (sum2 - n * mean * mean) / (n - 1))) : kNaN;
    j[std::string(key) + "_mean"] = std::isfinite(mean) ? nlohmann::json(mean) : nlohmann::json(nullptr);
    j[std::string(key) + "_sd"] = std::isfinite(sd) ? nlohmann::json(sd) : nlohmann::json(nullptr);
  }
  return j;
}

std::vector<std::string> summary_columns() {
  std::vector<std::string> c = {"file", "transients", "fits_converged", "flagged"};
  for (const char* key : kSummarised) {
    c.push_back(std::string(key) + "_mean");
    c.push_back(std::string(key) + "_sd");
  }
  return c;
}

}  // namespace

int run_transients(const TransientsOptions& o) {
  Output out;
  if (!open_reporting(out, o.output)) return kExitFinding;
  std::string error;
  int status = kExitOk;
  Progress progress(o.files.size(), o.output == "-");
  nlohmann::json all = nlohmann::json::array();
  std::vector<std::string> columns(std::begin(kColumns), std::end(kColumns));
  if (o.summary) columns = summary_columns();
  if (!o.json) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out.put(',');
      out.put(columns[i]);
    }
    out.put('\n');
  }
  // A row as CSV: integers as such, reals to 6 digits, a missing value nan.
  const auto put_row = [&](const nlohmann::json& j) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out.put(',');
      const nlohmann::json& v = j[columns[i]];
      if (v.is_null()) {
        out.put("nan");
      } else if (v.is_string()) {
        out.put(v.get<std::string>());
      } else if (v.is_boolean()) {
        out.put(v.get<bool>() ? "1" : "0");
      } else if (v.is_array()) {
        std::string flags;
        for (const auto& f : v) flags += (flags.empty() ? "" : ";") + f.get<std::string>();
        out.put(flags);
      } else if (v.is_number_integer() || v.is_number_unsigned()) {
        out.put_int(v.get<long long>());
      } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v.get<double>());
        out.put(buf);
      }
    }
    out.put('\n');
  };
  std::vector<nlohmann::json> every;  // with --summary: all files' transients
  for (const std::string& file : o.files) {
    Recording r;
    if (!open_current(r, file)) {
      status = kExitFinding;
      continue;
    }
    int ch = o.channel.value_or(0);
    if (ch == 0) {
      // The result of the first dye, or of the second when only it is in use.
      const recording_kind::Kind& k = r.kind();
      const bool second = k.dye_count > 1 && !r.settings().DY(k.dyes[0].table) && r.settings().DY(k.dyes[1].table);
      ch = k.dyes[second ? 1 : 0].result;
    }
    Background background;
    bool usage = false;
    if (!resolve_background(r, o.background, background, usage, error)) {
      report(error);
      if (usage) return kExitUsage;
      status = kExitFinding;
      continue;
    }
    const Photometry ph(r, background);
    Trace tr;
    progress.file(file, r.records());
    if (!load_trace(r, ph, ch, tr, progress, error)) {
      report(error);
      status = o.channel ? kExitUsage : kExitFinding;
      continue;
    }
    if (!o.points.empty()) {
      // Every point with its uncertainty from the photon counts (NaN where
      // the counts give none: a channel that is no dye's result).
      Output points;
      if (!open_reporting(points, o.points)) return kExitFinding;
      points.put("# " + file + ", channel " + std::to_string(ch) + "\ntime_s,value,sd\n");
      for (size_t i = 0; i < tr.y.size(); ++i) {
        points.put_ten_thousandths(static_cast<int64_t>(i) * std::llround(tr.dt * 1e4));
        points.put(',');
        points.put_shortest(static_cast<float>(tr.y[i]));
        points.put(',');
        points.put_shortest(static_cast<float>(tr.sigma[i]));
        points.put('\n');
      }
      if (!close_reporting(points)) return kExitFinding;
    }
    // Its own error: one left by an earlier file is no fault of the stimulus.
    std::string stimulus_error;
    std::vector<int> detected_polarity;
    const std::vector<Stimulus> times =
        o.detect ? detected_stimuli(r, tr, o, detected_polarity) : stimuli(r, o.stimulus, stimulus_error);
    if (!stimulus_error.empty()) {
      report(stimulus_error);
      return kExitUsage;
    }
    // Not a failure (a file may hold no transient), but an empty table is
    // otherwise no hint that the default line, the marker, was the wrong one.
    if (times.empty() && !o.detect && o.stimulus.rfind("times:", 0) != 0) {
      report(
          file + ": no stimulus on " + (o.stimulus == "marker" ? "the marker" : "channel 2") +
          "; name the line with --stimulus marker or ch2, the times with --stimulus times:T1,T2,..., or use --detect");
    }
    std::vector<nlohmann::json> file_rows;
    const double dt = tr.dt;
    const auto records = static_cast<double>(tr.y.size());
    const auto index_at = [&](double t, bool up) {
      const double i = up ? std::ceil(t / dt - 1e-9) : std::floor(t / dt + 1e-9);
      return static_cast<size_t>(std::clamp(i, 0.0, records));
    };
    double previous_decay = kNaN;
    for (size_t k = 0; k < times.size(); ++k) {
      // The fit runs from the baseline before this onset's interval to the
      // record before the next one's (or --window, or the file's end).
      Window w;
      w.t0 = times[k].onset_s;
      w.width = times[k].width_s;
      const double earliest = times[k].earliest_s();
      const double baseline_s = std::min(o.baseline_s, k ? earliest - times[k - 1].onset_s : o.baseline_s);
      w.i0 = index_at(earliest, false);
      w.i_base = std::min(w.i0, index_at(earliest - baseline_s, true));
      double wanted_end = k + 1 < times.size() ? times[k + 1].earliest_s() : std::numeric_limits<double>::infinity();
      if (o.window_s) wanted_end = std::min(wanted_end, w.t0 + *o.window_s);
      w.cut = wanted_end > records * dt + 1e-9;
      w.i_end = std::max(w.i0, index_at(std::min(wanted_end, records * dt), false));
      // The previous transient's tail, where it still runs under this one.
      if (k > 0 && std::isfinite(previous_decay) && w.t0 - times[k - 1].onset_s < 5 * previous_decay)
        w.tail_rate = 1 / previous_decay;
      w.polarity = o.polarity == "down" ? -1 : 1;
      if (o.polarity == "auto") {
        double base = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
        int nb = 0;
        for (size_t i = w.i_base; i < w.i0; ++i)
          if (std::isfinite(tr.y[i])) base += tr.y[i], ++nb;
        const std::vector<double> sm = smoothed(tr.y, w.i0, w.i_end, std::max(1, static_cast<int>(std::lround(0.1 / dt)) | 1));
        for (double v : sm)
          if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        if (nb && base / nb - lo > hi - base / nb) w.polarity = -1;
      }
      if (o.detect && o.polarity == "auto") w.polarity = detected_polarity[k];
      Measures m = measure(r, tr, w, static_cast<int>(k + 1));
      m.detected = o.detect;
      add_relative_changes(tr, w, m);
      previous_decay = m.converged ? m.decay_s : kNaN;
      const nlohmann::json j = to_json(m);
      if (o.summary) {
        file_rows.push_back(j);
      } else if (o.json) {
        all.push_back(j);
      } else {
        put_row(j);
      }
    }
    if (o.summary) {
      const nlohmann::json j = summary_of(file, file_rows);
      every.insert(every.end(), file_rows.begin(), file_rows.end());
      if (o.json) {
        all.push_back(j);
      } else {
        put_row(j);
      }
    }
  }
  if (o.summary && o.files.size() > 1) {
    const nlohmann::json j = summary_of("all", every);
    if (o.json) {
      all.push_back(j);
    } else {
      put_row(j);
    }
  }
  if (o.json) out.put(all.dump(2) + "\n");
  if (!close_reporting(out)) return kExitFinding;
  return status;
}

std::optional<double> first_stimulus_s(Recording& r, const std::string& how, std::string& error) {
  const std::vector<Stimulus> times = stimuli(r, how, error);
  if (times.empty()) return std::nullopt;
  return times.front().earliest_s();
}

}  // namespace tyvtool
