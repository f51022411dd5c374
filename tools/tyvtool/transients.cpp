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
#include <unsupported/Eigen/NumericalDiff>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/ratio_concentration.h"
#include "tools/tyvtool/commands.h"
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
  std::vector<uint8_t> saturated;  // a detector at its clip in the record
  int table = 0;  // the dye table of a result channel
};

struct Measures {
  std::string file;
  int number = 0;
  double stimulus_s = kNaN, baseline = kNaN, baseline_sd = kNaN, peak = kNaN, peak_sd = kNaN, amplitude = kNaN,
         amplitude_se = kNaN, time_to_peak_s = kNaN, rise_10_90_s = kNaN, half_width_s = kNaN, decay_s = kNaN,
         decay_se_s = kNaN, rise_tau_s = kNaN;
  bool converged = false;
  std::vector<std::string> flags;
};

bool is_result_channel(const Recording& r, int ch) {
  return recording_kind::role(r.kind(), ch) == recording_kind::Role::result;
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
  tr.saturated.assign(static_cast<size_t>(n), 0);
  const SettingsRecord& s = r.settings();
  const bool result = is_result_channel(r, ch);
  int num = 0, den = 0;
  if (result) {
    tr.table = c->dye_table;
    const int t = tr.table;
    // A result channel's table is always one of the recording's kind.
    const recording_kind::RatioChannels pair =
        recording_kind::ratio_channels(r.kind(), *recording_kind::dye_of_table(r.kind(), t), s.NU(t), s.DE(t));
    num = pair.numerator;
    den = pair.denominator;
  }
  r.make_current();
  const double cut = std::trunc(s.CUT_OFF(std::max(1, tr.table)));
  const double prescale = s.YS(1) > 0 ? s.YS(1) : 1.0;
  const double bg_num = result ? ph.background().level[static_cast<size_t>(num)] : 0.0;
  const double bg_den = result ? ph.background().level[static_cast<size_t>(den)] : 0.0;
  std::vector<int16_t> values;
  std::vector<double> raw_num(static_cast<size_t>(n), 0.0), raw_den(static_cast<size_t>(n), 0.0);
  for (int64_t at = 0; at < n; at += 4096) {
    progress.at(at);
    const int64_t m = std::min<int64_t>(4096, n - at);
    if (!r.read(at, m, values, error)) return false;
    for (int64_t i = 0; i < m; ++i) {
      const int16_t* rec = values.data() + i * r.nc();
      const auto k = static_cast<size_t>(at + i);
      tr.saturated[k] = (ph.record_flags(rec) & kFlagSaturated) != 0;
      if (!result) {
        tr.y[k] = physical_value(*c, rec[ch - 1]);
        continue;
      }
      const double a = rec[num - 1] - bg_num, b = rec[den - 1] - bg_den;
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
    const int t = tr.table;
    const double count_a = sa / m, count_b = sb / m;
    const double a = count_a - bg_num, b = count_b - bg_den;
    if (!(a > 0 && b > 0)) continue;
    const double ratio = a / b;
    const double var_a = std::max(1.0, count_a) / prescale;
    const double var_b = std::max(1.0, count_b) / prescale;
    const double sigma_r = ratio * std::sqrt(var_a / (a * a) + var_b / (b * b));
    {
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
      tr.sigma[static_cast<size_t>(k)] = std::abs(slope) * sigma_r;
    }
  }
  return true;
}

std::vector<double> stimuli(Recording& r, const std::string& how, std::string& error) {
  std::vector<double> times;
  const double dt = r.interval_s();
  if (how.rfind("times:", 0) == 0) {
    std::stringstream list(how.substr(6));
    std::string item;
    while (std::getline(list, item, ',')) {
      try {
        std::size_t used = 0;
        times.push_back(std::stod(item, &used));
        if (used != item.size()) throw std::invalid_argument(item);
      } catch (...) {
        error = "--stimulus times: takes seconds separated by commas, not \"" + item + "\"";
        return {};
      }
    }
    std::sort(times.begin(), times.end());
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
    if (v[i - 1] < middle && v[i] >= middle) times.push_back(static_cast<double>(i) * dt);
  return times;
}

// b + A * norm * (1 - exp(-s / rise)) * exp(-s / decay) for s > 0.
double shape(double s, double rise, double decay) {
  if (s <= 0) return 0;
  const double r = rise / (rise + decay);
  const double peak = (decay / (rise + decay)) * std::pow(r, rise / decay);
  return (1 - std::exp(-s / rise)) * std::exp(-s / decay) / peak;
}

struct FitData {
  std::vector<double> s, y, w;  // time from the stimulus, value, 1 / sigma
};

// Parameters: baseline, amplitude, log rise, log decay (logs keep the
// time constants positive).
struct Residuals {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  const FitData* d;
  explicit Residuals(const FitData& data) : d(&data) {}
  int inputs() const { return 4; }
  int values() const { return static_cast<int>(d->s.size()); }
  int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& f) const {
    const double rise = std::exp(p[2]), decay = std::exp(p[3]);
    for (Eigen::Index i = 0; i < f.size(); ++i) {
      const auto k = static_cast<size_t>(i);
      f[i] = (d->y[k] - (p[0] + p[1] * shape(d->s[k], rise, decay))) * d->w[k];
    }
    return 0;
  }
};

std::vector<double> smoothed(const std::vector<double>& y, size_t from, size_t to, int width) {
  std::vector<double> out;
  for (size_t i = from; i < to; ++i) {
    double sum = 0;
    int n = 0;
    for (size_t j = i >= static_cast<size_t>(width / 2) ? i - width / 2 : 0; j <= std::min(to - 1, i + width / 2); ++j)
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

Measures measure(const Recording& r, const Trace& tr, double t0, double t_next, double baseline_s, int number) {
  Measures m;
  m.file = r.path().string();
  m.number = number;
  m.stimulus_s = t0;
  const double dt = tr.dt;
  const auto n = tr.y.size();
  const auto index = [&](double t) { return static_cast<size_t>(std::clamp(std::llround(t / dt), 0LL, static_cast<long long>(n))); };
  const size_t i0 = index(t0), i_end = index(t_next), i_base = index(t0 - baseline_s);
  const bool cut = t_next >= static_cast<double>(n) * dt - dt / 2;

  double sum = 0, sum2 = 0;
  int nb = 0;
  for (size_t i = i_base; i < i0; ++i)
    if (std::isfinite(tr.y[i])) sum += tr.y[i], sum2 += tr.y[i] * tr.y[i], ++nb;
  if (nb >= 2) {
    m.baseline = sum / nb;
    m.baseline_sd = std::sqrt(std::max(0.0, (sum2 - sum * sum / nb) / (nb - 1)));
  }
  if (i_end <= i0 + 3 || nb < 2) {
    m.flags.push_back("too_short");
    return m;
  }

  // The trace smoothed over 0.1 s for the peak and the crossings, from the
  // baseline window on; a record's time is the middle of its interval.
  const int width = std::max(1, static_cast<int>(std::lround(0.1 / dt)) | 1);
  const std::vector<double> sm = smoothed(tr.y, i_base, i_end, width);
  const size_t off = i0 - i_base;  // the stimulus's index in sm
  const auto since = [&](double index_time) { return index_time + 0.5 * dt - static_cast<double>(off) * dt; };
  size_t ip = off;
  for (size_t i = off; i < sm.size(); ++i)
    if (std::isfinite(sm[i]) && (!std::isfinite(sm[ip]) || sm[i] > sm[ip])) ip = i;
  m.peak = sm[ip];
  m.time_to_peak_s = since(static_cast<double>(ip) * dt);
  m.peak_sd = tr.sigma[i_base + ip];
  const double a_obs = m.peak - m.baseline;
  // Crossings on the way up are looked for from the last baseline record.
  const size_t up_from = off > 0 ? off - 1 : 0;
  m.rise_10_90_s = crossing(sm, up_from, ip + 1, m.baseline + 0.9 * a_obs, true, dt) -
                   crossing(sm, up_from, ip + 1, m.baseline + 0.1 * a_obs, true, dt);
  const double half_up = crossing(sm, up_from, ip + 1, m.baseline + 0.5 * a_obs, true, dt);
  const double half_down = crossing(sm, ip, sm.size(), m.baseline + 0.5 * a_obs, false, dt);
  m.half_width_s = half_down - half_up;
  const double half_down_s = since(half_down);

  // The fit, over the baseline window and the transient.
  FitData d;
  bool weighted = true;
  for (size_t i = i_base; i < i_end; ++i) weighted = weighted && (!std::isfinite(tr.y[i]) || tr.sigma[i] > 0);
  for (size_t i = i_base; i < i_end; ++i) {
    if (!std::isfinite(tr.y[i])) continue;
    // A record holds what was counted over its interval: its middle.
    d.s.push_back((static_cast<double>(i) + 0.5) * dt - t0);
    d.y.push_back(tr.y[i]);
    d.w.push_back(weighted ? 1.0 / tr.sigma[i] : 1.0);
  }
  double decay_guess = std::isfinite(half_down_s) ? std::max(dt, (half_down_s - m.time_to_peak_s) / std::log(2.0)) : 1.0;
  double rise_guess = std::max(dt, m.time_to_peak_s / 3);
  Eigen::VectorXd p(4);
  p << m.baseline, a_obs, std::log(rise_guess), std::log(decay_guess);
  Residuals f(d);
  Eigen::NumericalDiff<Residuals> diff(f);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>> lm(diff);
  lm.parameters.maxfev = 2000;
  const auto status = lm.minimize(p);
  Eigen::VectorXd res(static_cast<Eigen::Index>(d.s.size()));
  f(p, res);
  Eigen::MatrixXd jac(res.size(), 4);
  diff.df(p, jac);
  const double dof = static_cast<double>(d.s.size()) - 4;
  const double chi2 = res.squaredNorm() / std::max(1.0, dof);
  const Eigen::MatrixXd jtj = jac.transpose() * jac;
  Eigen::FullPivLU<Eigen::MatrixXd> lu(jtj);
  m.converged = (status == Eigen::LevenbergMarquardtSpace::RelativeReductionTooSmall ||
                 status == Eigen::LevenbergMarquardtSpace::RelativeErrorTooSmall ||
                 status == Eigen::LevenbergMarquardtSpace::RelativeErrorAndReductionTooSmall ||
                 status == Eigen::LevenbergMarquardtSpace::CosinusTooSmall) &&
                lu.isInvertible() && dof > 0;
  if (m.converged) {
    const Eigen::MatrixXd cov = lu.inverse() * chi2;
    m.amplitude = p[1];
    m.amplitude_se = std::sqrt(cov(1, 1));
    m.rise_tau_s = std::exp(p[2]);
    m.decay_s = std::exp(p[3]);
    m.decay_se_s = m.decay_s * std::sqrt(cov(3, 3));  // from the log
    m.baseline = p[0];
    if (!std::isfinite(m.amplitude_se) || !std::isfinite(m.decay_se_s)) m.converged = false;
  }
  if (!m.converged) {
    m.flags.push_back("fit_failed");
    m.amplitude = a_obs;
  } else {
    // The shape's measures from the fitted curve, which noise does not
    // push about as it does the trace's own maximum and crossings.
    const double rise = m.rise_tau_s, decay = m.decay_s;
    const double t_peak = rise * decay / (rise + decay) * std::log((rise + decay) / rise);
    const double span = static_cast<double>(i_end - i0) * dt;
    const double fine = std::min(dt, t_peak) / 50;
    // A walk of at most kMaxSteps steps: a fitted peak time of 0 (or one
    // far below the interval) would make the step nothing, and the walk
    // endless.
    constexpr double kMaxSteps = 100000;
    auto first_at = [&](double from, double to, double level, bool up) {
      if (!std::isfinite(from) || !std::isfinite(to) || to < from) return kNaN;
      // from == to with no step: the one point is looked at once.
      const double step = std::max(fine, (to - from) / kMaxSteps);
      for (double k = 0; k <= kMaxSteps; ++k) {
        const double t = from + k * step;
        if (t > to) break;
        const double v = shape(t, rise, decay);
        if (up ? v >= level : v <= level) return t;
        if (!(step > 0)) break;
      }
      return kNaN;
    };
    m.time_to_peak_s = t_peak;
    m.peak = m.baseline + m.amplitude;
    m.rise_10_90_s = first_at(0, t_peak, 0.9, true) - first_at(0, t_peak, 0.1, true);
    m.half_width_s = first_at(t_peak, span, 0.5, false) - first_at(0, t_peak, 0.5, true);
    const double peak_after = t_peak / dt;  // records from the stimulus
    const size_t last_after = i_end - 1 - i0;
    m.peak_sd = tr.sigma[i0 + (peak_after > 0 && peak_after < static_cast<double>(last_after)
                                   ? static_cast<size_t>(peak_after)
                                   : (peak_after >= static_cast<double>(last_after) ? last_after : 0))];
  }

  // Flags: the end of the file, and ratios where the concentration says
  // little (within noise of R.max or R.min).
  if (cut && (!m.converged || static_cast<double>(i_end - i0) * dt - m.time_to_peak_s < 3 * m.decay_s))
    m.flags.push_back("cut_by_end");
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
          {"flags", m.flags}};
}

const char* const kColumns[] = {"file",    "transient",    "stimulus_s",     "baseline",     "baseline_sd",
                                "peak",    "peak_sd",      "amplitude",      "amplitude_se", "time_to_peak_s",
                                "rise_10_90_s", "half_width_s", "decay_s",   "decay_se_s",   "rise_tau_s",
                                "fit_converged", "flags"};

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
    const std::vector<double> times = stimuli(r, o.stimulus, stimulus_error);
    if (!stimulus_error.empty()) {
      report(stimulus_error);
      return kExitUsage;
    }
    std::vector<nlohmann::json> file_rows;
    for (size_t k = 0; k < times.size(); ++k) {
      const double next = k + 1 < times.size() ? times[k + 1] : r.duration_s();
      const Measures m = measure(r, tr, times[k], next, std::min(o.baseline_s, k ? times[k] - times[k - 1] : o.baseline_s),
                                 static_cast<int>(k + 1));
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

}  // namespace tyvtool
