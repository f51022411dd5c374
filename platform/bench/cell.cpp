/*
 * Computes everything the simulated cell shows at a given moment from its parameters alone, with
 * no running state, so calls may come in any order. A schedule lookup finds which transients have
 * started; their summed shapes give calcium and pH, and these set how much of each dye is bound
 * and so the light per excitation and detector. The stimulus step and the trigger pulse use the
 * same lookup, which keeps them in time with the calcium. The truth table samples the same
 * functions and ends with the settings behind them.
 */
#include "platform/bench/cell.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace bench {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// 1 / peak of (1 - exp(-s / rise)) * exp(-s / decay).
double shape_norm(double rise_s, double decay_s) {
  // The slope is zero where exp(-s / rise) equals r, so the peak follows without a search. Rise
  // 0.3 and decay 3 give r = 0.0909, a peak of 0.715 and a factor of 1.398.
  const double r = rise_s / (rise_s + decay_s);
  const double peak = (decay_s / (rise_s + decay_s)) * std::pow(r, rise_s / decay_s);
  return peak > 0.0 ? 1.0 / peak : 1.0;
}

// Beyond this many decay times a transient is below 1e-9 of its peak.
constexpr double kHorizonDecays = 25.0;
// exp(-38) < 2^-54, which 1.0 less rounds back to 1.0.
constexpr double kRisen = -38.0;

void append_fixed(std::string& out, double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // A number too long for the buffer appends nothing rather than a cut-off one.
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

}  // namespace

Cell::Cell(const BenchParameters& parameters)
    : p_(parameters),
      calcium_norm_(shape_norm(parameters.transient_rise_s, parameters.transient_decay_s)),
      ph_norm_(shape_norm(parameters.ph_rise_s, parameters.ph_decay_s)) {}

// A start exactly at t counts as started. With first 5 and every 20, t = 47 gives floor(42 / 20) =
// 2, the transient begun at 45 s; a count of 2 would hold it at 1.
long long Cell::last_transient(double t_s) const {
  const std::vector<double>& times = p_.transient_times_s;
  // Counts the starts up to t, so the list must ascend; before its first entry this gives -1.
  if (!times.empty()) return std::upper_bound(times.begin(), times.end(), t_s) - times.begin() - 1;
  if (!(t_s >= p_.transient_first_s)) return -1;
  long long k = 0;
  if (p_.transient_every_s > 0.0) k = static_cast<long long>(std::floor((t_s - p_.transient_first_s) / p_.transient_every_s));
  if (p_.transient_count > 0) k = std::min<long long>(k, p_.transient_count - 1);
  return k;
}

double Cell::transient_start(long long k) const {
  if (!p_.transient_times_s.empty()) return p_.transient_times_s[static_cast<size_t>(k)];
  return p_.transient_first_s + static_cast<double>(k) * p_.transient_every_s;
}

double Cell::transients(double t_s, double rise_s, double decay_s, double norm) const {
  const long long last = last_transient(t_s);
  if (last < 0) return 0.0;
  long long first = 0;
  const std::vector<double>& times = p_.transient_times_s;
  const double horizon_s = kHorizonDecays * std::max(rise_s, decay_s);
  if (!times.empty()) {
    first = std::lower_bound(times.begin(), times.end(), t_s - horizon_s) - times.begin();
  } else if (p_.transient_every_s > 0.0) {
    // Leaves out transients too old to matter. With the defaults the calcium horizon is 75 s, so
    // at t = 200 k = ceil(120 / 20) = 6, begun at 125 s, and the sum runs from 6 to 9. Long after
    // a limited series first can pass last, and the sum is then 0.
    const double k = std::ceil((t_s - horizon_s - p_.transient_first_s) / p_.transient_every_s);
    first = k > 0.0 ? static_cast<long long>(k) : 0;
  } else {
    // Without a repeat there is just transient 0, summed at any age.
    first = last;
  }
  double sum = 0.0;
  for (long long k = first; k <= last; ++k) {
    const double s = t_s - transient_start(k);
    // Long after its rise, 1 - exp(-s / rise) is 1.0 exactly in double:
    // the exponential is not worked out for it.
    const double rise = -s / rise_s;
    const double rising = rise < kRisen ? 1.0 : 1.0 - std::exp(rise);
    sum += rising * std::exp(-s / decay_s);
  }
  return sum * norm;
}

double Cell::calcium_uM(double t_s) const {
  // The calibration solutions override the cell's own calcium.
  if (t_s >= p_.ca_zero_from_s && t_s < p_.ca_zero_to_s) return 0.0;
  // Reached only outside the zero segment, which therefore wins where the two overlap.
  if (t_s >= p_.ca_saturating_from_s && t_s < p_.ca_saturating_to_s) return p_.ca_saturating_uM;
  return p_.calcium_rest_uM +
         p_.transient_peak_uM * transients(t_s, p_.transient_rise_s, p_.transient_decay_s, calcium_norm_);
}

// The calibration segments act on calcium alone and leave this curve as it is.
double Cell::ph(double t_s) const {
  return p_.ph_rest - p_.ph_dip * transients(t_s, p_.ph_rise_s, p_.ph_decay_s, ph_norm_);
}

// A pH of 7.2 becomes 10^-1.2, about 0.063 uM of H+.
double Cell::ion_uM(Ion ion, double t_s) const {
  return ion == Ion::calcium ? calcium_uM(t_s) : std::pow(10.0, 6.0 - ph(t_s));
}

// Each present dye adds to the background, so dyes that share a filter sum up there.
Cell::Rates Cell::rates(double t_s) const {
  Rates r = p_.background_per_s;
  if (cell_out(t_s)) return r;
  const double bleach = p_.bleach_time_s > 0.0 ? std::exp(-t_s / p_.bleach_time_s) : 1.0;
  // Dyes that bind the same ion share its concentration.
  std::array<std::optional<double>, 2> ion{};
  for (int i = 0; i < kDyes; ++i) {
    const DyeParameters& d = p_.dyes[i];
    if (!d.present) continue;
    std::optional<double>& known = ion[d.ion == Ion::calcium ? 0 : 1];
    if (!known) known = ion_uM(d.ion, t_s);
    const double c = std::max(0.0, *known);
    // With dye 1's defaults Kd is 0.225, so calcium of 0.1 gives f = 0.307. Per unit of brightness
    // den is then 0.762 and num 0.346, a ratio of 0.455, which concentration_from_ratio turns back
    // into 0.1.
    const double f = c / (c + d.kd_uM());
    const double b = d.brightness_per_s * bleach;
    const double den = b * ((1.0 - f) + f / d.beta);
    const double num = b * (d.r_min * (1.0 - f) + d.r_max * f / d.beta);
    // Numerator and denominator index different dimensions: for dyes 1 and 2 the excitation,
    // always on detector 1, for dye 3 the detector, always under E.
    if (i < 2) {
      r[d.numerator][0] += num;
      r[d.denominator][0] += den;
    } else {
      const int e = static_cast<int>(Excitation::E);
      r[e][d.numerator] += num;
      r[e][d.denominator] += den;
    }
  }
  return r;
}

// Repeats the binding formula of rates without brightness and bleaching, which cancel in a ratio.
// The dye counts from 0 and is clamped; neither an absent dye nor a cell out of the light changes
// the result.
double Cell::dye_ratio(int dye, double t_s) const {
  const DyeParameters& d = p_.dyes[static_cast<size_t>(std::clamp(dye, 0, kDyes - 1))];
  const double c = std::max(0.0, ion_uM(d.ion, t_s));
  const double f = c / (c + d.kd_uM());
  return (d.r_min * (1.0 - f) + d.r_max * f / d.beta) / ((1.0 - f) + f / d.beta);
}

// A ratio of r_min gives 0, and the result grows without limit as the ratio nears r_max.
double Cell::concentration_from_ratio(const DyeParameters& dye, double ratio) {
  return dye.k_eff_uM * (ratio - dye.r_min) / (dye.r_max - ratio);
}

double Cell::analogue_volts(int channel, double t_s) const {
  if (channel == 2) {
    const long long k = last_transient(t_s);
    // Only the latest start is looked at, so a transient that comes within the width begins the
    // step afresh.
    return k >= 0 && t_s - transient_start(k) < p_.stimulus_width_s ? p_.stimulus_volts : 0.0;
  }
  if (channel == 3) return p_.slow_offset_volts + p_.slow_volts * std::sin(kTwoPi * t_s / p_.slow_period_s);
  return 0.0;
}

bool Cell::trigger_high(double t_s) const {
  if (!p_.trigger) return false;
  // The pulse leads its transient: look from the transient's side.
  const double shifted = t_s + p_.trigger_lead_s;
  // With a lead of 1 s, a width of 0.01 s and a start at 5 s, the line is high from 4 s to just
  // before 4.01 s.
  const long long k = last_transient(shifted);
  return k >= 0 && shifted - transient_start(k) < p_.trigger_width_s;
}

std::string Cell::protocol_text(double until_s) const {
  std::string out;
  auto line = [&out](const std::string& key, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    out += "# " + key + "=" + buf + "\n";
  };
  line("CA_REST_UM", p_.calcium_rest_uM);
  line("TRANSIENT_PEAK_UM", p_.transient_peak_uM);
  line("TRANSIENT_RISE_S", p_.transient_rise_s);
  line("TRANSIENT_DECAY_S", p_.transient_decay_s);
  // These three are written even when a list of starts replaces them; TRANSIENT_STARTS_S shows the
  // schedule in force.
  line("TRANSIENT_FIRST_S", p_.transient_first_s);
  line("TRANSIENT_EVERY_S", p_.transient_every_s);
  line("TRANSIENT_COUNT", p_.transient_count);
  line("CA_ZERO_FROM_S", p_.ca_zero_from_s);
  line("CA_ZERO_TO_S", p_.ca_zero_to_s);
  line("CA_SATURATING_FROM_S", p_.ca_saturating_from_s);
  line("CA_SATURATING_TO_S", p_.ca_saturating_to_s);
  line("CA_SATURATING_UM", p_.ca_saturating_uM);
  line("CELL_OUT_FROM_S", p_.cell_out_from_s);
  line("CELL_OUT_TO_S", p_.cell_out_to_s);
  line("BLEACH_TIME_S", p_.bleach_time_s);
  for (int i = 0; i < kDyes; ++i) {
    const DyeParameters& d = p_.dyes[static_cast<size_t>(i)];
    if (!d.present) continue;
    const std::string dye = "DYE" + std::to_string(i + 1);
    line(dye + "_RMIN", d.r_min);
    line(dye + "_RMAX", d.r_max);
    line(dye + "_KEFF_UM", d.k_eff_uM);
    line(dye + "_KD_UM", d.kd_uM());
    line(dye + "_BETA", d.beta);
  }
  // The start of every transient up to the end of the table.
  std::string starts;
  // (at most 100000 of them: beyond, a table would be mostly starts).
  const long long last = std::min<long long>(last_transient(until_s), 99999);
  // If nothing has started by until_s, last is -1 and the list stays empty.
  for (long long k = 0; k <= last; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.6g", starts.empty() ? "" : ",", transient_start(k));
    starts += buf;
  }
  out += "# TRANSIENT_STARTS_S=" + starts + "\n";
  return out;
}

bool Cell::write_truth(const std::filesystem::path& file, double until_s, std::string& error) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write the truth file " + file.string();
    return false;
  }
  std::string text = "# time_s calcium_uM pH\n";
  const double step = p_.truth_step_s;
  // Rows beyond a year of machine time would only fill the disc.
  const double wanted = until_s > 0.0 ? std::floor(until_s / step + 1e-9) : 0.0;
  // The 1e-9 above saves a last row from rounding: 0.3 / 0.1 comes out just under 3. As rows is
  // the last index, 10 s at 0.01 s gives 1001 rows, and an until_s of 0 or less gives the row at 0
  // alone.
  const long long rows = static_cast<long long>(std::min(wanted, 365.0 * 86400.0 / step));
  for (long long i = 0; i <= rows; ++i) {
    // Multiplied out rather than summed, so rounding does not build up over a long table.
    const double t = static_cast<double>(i) * step;
    append_fixed(text, t, 4);
    text += ' ';
    append_fixed(text, calcium_uM(t), 6);
    text += ' ';
    append_fixed(text, ph(t), 5);
    text += '\n';
    // Written out at about 1 MiB, so a long table need not fit in memory.
    if (text.size() > (1u << 20)) {
      out << text;
      text.clear();
    }
  }
  // What the protocol was, after the rows, as bench-file lines: a reader
  // of the rows stops at the first of them, numpy.loadtxt skips them.
  text += protocol_text(until_s);
  out << text;
  // Closing flushes what is still buffered, so a late failure such as a full disc shows in the
  // test below.
  out.close();
  if (!out) {
    error = "cannot write the truth file " + file.string();
    return false;
  }
  return true;
}

}  // namespace bench
