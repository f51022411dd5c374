// tyvtool calibrate: in-situ calibration from a recording's zero-calcium
// and saturating segments. R.min and R.max are the ratios of the mean
// background-free fluorescences in the segments, beta the denominator's
// ratio free / bound, K.eff = Kd x beta; each with its standard error from
// the scatter of the records (the delta method on the ratio of means).
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "datafiles/data_file.h"
#include "base/number_format.h"
#include "settings/recording_kind.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/file_update.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

struct Moments {
  long long n = 0;
  double num = 0, den = 0, num2 = 0, den2 = 0, cross = 0;
  double t = 0, t2 = 0, t_den = 0;  // the records' times, for the denominator's drift
  double mean_t() const { return t / static_cast<double>(n); }
  double s_tt() const { return t2 - t * t / static_cast<double>(n); }
  double s_td() const { return t_den - t * den / static_cast<double>(n); }
  double mean_num() const { return num / static_cast<double>(n); }
  double mean_den() const { return den / static_cast<double>(n); }
  double var_num() const { return (num2 - num * num / static_cast<double>(n)) / static_cast<double>(n - 1); }
  double var_den() const { return (den2 - den * den / static_cast<double>(n)) / static_cast<double>(n - 1); }
  double cov() const { return (cross - num * den / static_cast<double>(n)) / static_cast<double>(n - 1); }
  double ratio() const { return num / den; }
  double ratio_se() const {
    const double r = ratio(), a = mean_num(), b = mean_den();
    const double rel = var_num() / (a * a) + var_den() / (b * b) - 2.0 * cov() / (a * b);
    return std::abs(r) * std::sqrt(std::max(0.0, rel) / static_cast<double>(n));
  }
  double den_se() const { return std::sqrt(var_den() / static_cast<double>(n)); }
};

// The tables of a kind, as a message lists them ("1, 2").
std::string tables_of(const recording_kind::Kind& kind) {
  std::string list;
  for (const recording_kind::Dye* d = recording_kind::begin_dyes(kind); d != recording_kind::end_dyes(kind); ++d)
    list += (list.empty() ? "" : ", ") + std::to_string(d->table);
  return list;
}

// The dye table and its numerator and denominator channels, as the
// recording's kind has them: a table of another kind (or of none) would
// point at channels that hold something else, or at none.
bool dye_channels(const Recording& r, std::optional<int> asked, int& t, int& num, int& den, std::string& error) {
  const SettingsRecord& s = r.settings();
  const recording_kind::Kind& kind = r.kind();
  const recording_kind::Dye* dye = recording_kind::begin_dyes(kind);
  if (asked) {
    dye = recording_kind::dye_of_table(kind, *asked);
  } else {
    // The first dye in use, else the kind's first.
    for (const recording_kind::Dye* d = dye; d != recording_kind::end_dyes(kind); ++d)
      if (s.DY(d->table)) {
        dye = d;
        break;
      }
  }
  if (dye == nullptr || dye == recording_kind::end_dyes(kind)) {
    const int shown = asked.value_or(0);
    error = r.path().string() + ": dye table " + std::to_string(shown) + " is not one of a " + std::string(kind.name) +
            " recording (its dye tables: " + tables_of(kind) + ")";
    return false;
  }
  t = dye->table;
  const recording_kind::RatioChannels pair = recording_kind::ratio_channels(kind, *dye, s.NU(t), s.DE(t));
  num = pair.numerator;
  den = pair.denominator;
  return true;
}

bool segment_moments(Recording& r, const Photometry& ph, const Segment& seg, int num, int den, Moments& m,
                     long long& saturated, Progress& progress, int64_t& walked, std::string& error) {
  RecordRange range;
  record_range(r, seg.from_s, seg.to_s, 1, range);
  if (range.count() < 2) {
    error = r.path().string() + ": the segment " + std::to_string(seg.from_s) + ":" + std::to_string(seg.to_s) +
            " s holds fewer than 2 records";
    return false;
  }
  const double zn = ph.background().level[static_cast<size_t>(num)];
  const double zd = ph.background().level[static_cast<size_t>(den)];
  std::vector<int16_t> values;
  for (int64_t at = range.first; at <= range.last; at += 4096) {
    progress.at(walked);
    const int64_t n = std::min<int64_t>(4096, range.last - at + 1);
    walked += n;
    if (!r.read(at, n, values, error)) return false;
    for (int64_t i = 0; i < n; ++i) {
      const unsigned flags = ph.record_flags(values.data() + i * r.nc());
      if (flags & kFlagNoRecord) continue;
      if (flags & kFlagSaturated) ++saturated;
      const double a = values[static_cast<size_t>(i * r.nc() + num - 1)] - zn;
      const double b = values[static_cast<size_t>(i * r.nc() + den - 1)] - zd;
      m.n++;
      m.num += a;
      m.den += b;
      m.num2 += a * a;
      m.den2 += b * b;
      m.cross += a * b;
      const double time = static_cast<double>(at + i) * r.interval_s();
      m.t += time;
      m.t2 += time * time;
      m.t_den += time * b;
    }
  }
  if (m.n < 2) {
    error = r.path().string() + ": the segment " + std::to_string(seg.from_s) + ":" + std::to_string(seg.to_s) +
            " s holds fewer than 2 records taken";
    return false;
  }
  if (!(m.den > 0)) {
    error = r.path().string() + ": no denominator light in the segment";
    return false;
  }
  return true;
}

}  // namespace

std::string calibrate_table_help() {
  std::string help = "dye table:";
  for (const recording_kind::Kind* kind : recording_kind::kKinds)
    help += std::string(kind == recording_kind::kKinds.front() ? " " : "; ") + tables_of(*kind) + " of a " +
            std::string(kind->name) + " recording";
  return help + " (default: the recording's first in use)";
}

int run_calibrate(const CalibrateOptions& o) {
  Recording r;
  if (!open_current(r, o.file)) return kExitFinding;
  std::string error;
  int t = 0, num = 0, den = 0;
  if (!dye_channels(r, o.table, t, num, den, error)) {
    report(error);
    return kExitUsage;
  }
  Background background;
  bool usage = false;
  if (!resolve_background(r, o.background, background, usage, error)) {
    report(error);
    return usage ? kExitUsage : kExitFinding;
  }
  const Photometry ph(r, background);
  Moments zero, saturated;
  long long clipped_rmin = 0, clipped_rmax = 0;
  // The bar counts the records of both segments.
  RecordRange low, high;
  record_range(r, o.rmin.from_s, o.rmin.to_s, 1, low);
  record_range(r, o.rmax.from_s, o.rmax.to_s, 1, high);
  Progress progress(1, true);  // the results go to standard output
  progress.file(o.file, std::max<int64_t>(low.count(), 0) + std::max<int64_t>(high.count(), 0));
  int64_t walked = 0;
  if (!segment_moments(r, ph, o.rmin, num, den, zero, clipped_rmin, progress, walked, error) ||
      !segment_moments(r, ph, o.rmax, num, den, saturated, clipped_rmax, progress, walked, error)) {
    report(error);
    return kExitFinding;
  }
  // A background measured in a segment carries its own error into every
  // value (the same error in both segments).
  const double var_bn = std::pow(background.se[static_cast<size_t>(num)], 2);
  const double var_bd = std::pow(background.se[static_cast<size_t>(den)], 2);
  auto with_background = [&](const Moments& m, double se) {
    const double d = m.mean_den();
    return std::sqrt(se * se + var_bn / (d * d) + std::pow(m.ratio() / d, 2) * var_bd);
  };
  const double rmin = zero.ratio(), rmin_se = with_background(zero, zero.ratio_se());
  const double rmax = saturated.ratio(), rmax_se = with_background(saturated, saturated.ratio_se());
  // Bleaching between the segments dims the saturating one's denominator
  // as much as calcium does: the drift within the segments (a common rate,
  // relative to each one's mean) brings it back to the zero segment's time.
  const double rate = (zero.s_td() / zero.mean_den() + saturated.s_td() / saturated.mean_den()) /
                      (zero.s_tt() + saturated.s_tt());
  const double residual = (zero.var_den() / std::pow(zero.mean_den(), 2) * static_cast<double>(zero.n - 1) +
                           saturated.var_den() / std::pow(saturated.mean_den(), 2) * static_cast<double>(saturated.n - 1)) /
                          static_cast<double>(zero.n + saturated.n - 2);
  const double rate_se = std::sqrt(residual / (zero.s_tt() + saturated.s_tt()));
  const double apart_s = saturated.mean_t() - zero.mean_t();
  const double bleach = o.bleach ? std::exp(-rate * apart_s) : 1.0;  // the saturating denominator's correction
  const double beta_uncorrected = zero.mean_den() / saturated.mean_den();
  const double beta = beta_uncorrected / bleach;
  const double beta_sampling =
      beta * std::hypot(zero.den_se() / zero.mean_den(), saturated.den_se() / saturated.mean_den());
  const double dbeta_dbd = (zero.mean_den() - saturated.mean_den()) / std::pow(saturated.mean_den(), 2);
  const double beta_bleach_se = o.bleach ? beta * std::abs(apart_s) * rate_se : 0.0;
  const double beta_se = std::sqrt(beta_sampling * beta_sampling + dbeta_dbd * dbeta_dbd * var_bd +
                                   beta_bleach_se * beta_bleach_se);

  nlohmann::json j;
  j["file"] = o.file;
  j["table"] = t;
  j["r_min"] = rmin;
  j["r_min_se"] = rmin_se;
  j["r_max"] = rmax;
  j["r_max_se"] = rmax_se;
  j["beta"] = beta;
  j["beta_se"] = beta_se;
  j["bleach_per_s"] = -rate;
  j["bleach_per_s_se"] = rate_se;
  j["beta_without_bleach_correction"] = beta_uncorrected;
  j["records_rmin"] = zero.n;
  j["records_rmax"] = saturated.n;
  j["background"] = background.text(r);
  j["saturated_records_rmin"] = clipped_rmin;
  j["saturated_records_rmax"] = clipped_rmax;
  if (o.kd_uM) {
    j["kd_uM"] = *o.kd_uM;
    j["k_eff_uM"] = *o.kd_uM * beta;
    j["k_eff_uM_se"] = *o.kd_uM * beta_se;
  }
  // The dye table's lines as the Setup form takes them, in its formats.
  std::vector<std::string> form = {"R.max Maximum ratio                    " + number_format::fixed(rmax, 6, 2),
                                   "R.min Minimum ratio                    " + number_format::fixed(rmin, 6, 3)};
  if (o.kd_uM) form.push_back("K.eff Dye dissociation constant (uM)   " + number_format::fixed(*o.kd_uM * beta, 6, 3));

  if (o.json) {
    j["setup_form"] = form;
    std::puts(j.dump(2).c_str());
  } else {
    std::printf("file=%s\ntable=%d\nbackground=%s\n", o.file.c_str(), t, background.text(r).c_str());
    std::printf("r_min=%s\nr_min_se=%s\nr_max=%s\nr_max_se=%s\nbeta=%s\nbeta_se=%s\n", six_digits(rmin).c_str(),
                six_digits(rmin_se).c_str(), six_digits(rmax).c_str(), six_digits(rmax_se).c_str(),
                six_digits(beta).c_str(), six_digits(beta_se).c_str());
    std::printf("bleach_per_s=%s\nbleach_per_s_se=%s\nbeta_without_bleach_correction=%s\n", six_digits(-rate).c_str(),
                six_digits(rate_se).c_str(), six_digits(beta_uncorrected).c_str());
    if (o.kd_uM)
      std::printf("kd_uM=%s\nk_eff_uM=%s\nk_eff_uM_se=%s\n", six_digits(*o.kd_uM).c_str(),
                  six_digits(*o.kd_uM * beta).c_str(), six_digits(*o.kd_uM * beta_se).c_str());
    if (clipped_rmin || clipped_rmax)
      std::printf("saturated_records_rmin=%lld\nsaturated_records_rmax=%lld\n", clipped_rmin, clipped_rmax);
    std::printf("# dye table %d as the Setup form takes it:\n", t);
    for (const std::string& line : form) std::printf("# %s\n", line.c_str());
  }

  if (clipped_rmin || clipped_rmax)
    report(o.file + ": " + std::to_string(clipped_rmin + clipped_rmax) +
           " records of the segments have a detector at its clip: the ratios there are not true (a shorter interval "
           "or a larger pre-scale keeps the counts below 4096)");
  if (!o.write) return kExitOk;
  // A table whose R.min is not below R.max turns every ratio into nonsense
  // (the program's concentrations divide by R.max - R); not stored unasked.
  if (!(rmin < rmax) && !o.force) {
    report(o.file + ": R.min " + six_digits(rmin) + " is not below R.max " + six_digits(rmax) +
           ": dye table not written (--force writes it all the same)");
    return kExitFinding;
  }
  SettingsRecord calibrated = r.settings();
  calibrated.MX(t) = static_cast<float>(rmax);
  calibrated.MN(t) = static_cast<float>(rmin);
  if (o.kd_uM) calibrated.K(t) = static_cast<float>(*o.kd_uM * beta);
  // R.min and R.max hold for the background they were measured with: it
  // becomes the file's zero levels, so that the playback and every later
  // command take it off by default. The zero levels are whole counts.
  std::string zero_levels;
  if (!background.zero_levels) {
    for (int ch : ph.fluorescence()) {
      const double level = background.level[static_cast<size_t>(ch)];
      const long whole = std::lround(level);
      const Channel* c = r.channel(ch);
      const std::string name = c ? c->name : std::to_string(ch);
      if (!(std::abs(level) < 32767)) {
        report(o.file + ": the background of " + name + ", " + six_digits(level) +
               " counts, is no zero level a data file holds: dye table not written");
        return kExitFinding;
      }
      calibrated.ZERO(ch) = static_cast<int16_t>(whole);
      zero_levels += " " + name + "=" + std::to_string(whole);
    }
  }
  const std::string header(header_from_settings(calibrated).view());
  // A value too wide for its field in the header is written as asterisks
  // and reads back as none: refused, rather than lost in the file.
  const SettingsRecord back = settings_from_header(header);
  std::string lost;
  const auto kept = [&](const std::string& what, float written, float read, float unit) {
    if (lost.empty() && !(std::abs(written - read) <= unit)) lost = what + " " + six_digits(written);
  };
  kept("R.max", calibrated.MX(t), back.MX(t), 0.01f);
  kept("R.min", calibrated.MN(t), back.MN(t), 0.001f);
  kept("K.eff", calibrated.K(t), back.K(t), 0.001f);
  if (!background.zero_levels)
    for (int ch : ph.fluorescence()) {
      const Channel* c = r.channel(ch);
      kept("the zero level of " + (c ? c->name : std::to_string(ch)), calibrated.ZERO(ch), back.ZERO(ch), 0.0f);
    }
  if (!lost.empty()) {
    report(o.file + ": " + lost + " is more than the data file's header holds: dye table not written");
    return kExitFinding;
  }
  const std::filesystem::path backup = make_backup(o.file, error);
  if (backup.empty() || !replace_header(o.file, header, error)) {
    report(error);
    return kExitFinding;
  }
  std::fprintf(stderr, "tyvtool: dye table %d of %s written (backup %s)\n", t, o.file.c_str(), backup.c_str());
  if (!zero_levels.empty())
    std::fprintf(stderr, "tyvtool: zero levels of %s set to the background used, to whole counts:%s\n", o.file.c_str(),
                 zero_levels.c_str());
  return kExitOk;
}

}  // namespace tyvtool
