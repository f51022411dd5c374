/*
 * Turns the text of a bench file into a checked parameter set, starting from built-in defaults so
 * that a file names only what it changes. A table pairs each key with a setter that checks the
 * value, stores it and returns an error text when it is bad. The parser splits the text into
 * lines, looks up the setter and stops at the first error. Conditions that join several keys of a
 * dye wait until the whole text is read, since keys may come in any order.
 */
#include "platform/bench/bench_parameters.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/bench/decimal.h"

namespace bench {

BenchParameters::BenchParameters() {
  // Dye 1, fura-2-like: excited through B (its 340 nm) over A (380 nm).
  dyes[0] = {true, Ion::calcium, 1, 0, 0.1, 4.0, 1.0, 4.44, 60000.0};
  // Dye 2, a pH dye: D over C; pKa near 7 (Kd 0.1 uM of H+).
  dyes[1] = {true, Ion::hydrogen, 3, 2, 0.3, 3.0, 0.2, 2.0, 30000.0};
  // Dye 3, indo-1-like: detector 1 (its 405 nm band) over detector 2.
  dyes[2] = {true, Ion::calcium, 0, 1, 0.1, 4.0, 1.0, 3.0, 80000.0};
  // Rows are the excitations A to E, columns the detectors 1 and 2, so BACKGROUND_B1 starts at
  // 3000.
  background_per_s = {{{2000.0, 1500.0}, {3000.0, 2000.0}, {1000.0, 800.0}, {1000.0, 800.0}, {2500.0, 2000.0}}};
}

namespace {

// Changes only ASCII letters, so the result does not depend on the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Carriage returns count as blanks, which lets files with CR LF line ends parse. The result is a
// view into the caller's text and is valid only as long as that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// On failure the output keeps its old value.
bool to_number(const std::string& text, double& out) {
  std::optional<double> v = parse_decimal(text);
  if (!v) return false;
  out = *v;
  return true;
}

// Case does not matter. Text outside the two lists, including an empty value, returns false and
// leaves the output as it was.
bool to_flag(const std::string& text, bool& out) {
  const std::string u = upper(text);
  if (u == "Y" || u == "YES" || u == "T" || u == "TRUE" || u == "1") {
    out = true;
  } else if (u == "N" || u == "NO" || u == "F" || u == "FALSE" || u == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// A key's setter: the error text when the value is bad, else empty.
using Setter = std::function<std::string(BenchParameters&, const std::string& value)>;

// The name must be in upper case, because the parser converts the file's key to upper case before
// comparing.
struct Key {
  std::string name;
  Setter set;
};

// Limits of a real value: inclusive minimum, and whether the minimum
// itself is allowed.
struct Range {
  double min;
  bool min_allowed;
  double max;
};
// The bounds are finite, so an infinite value is refused even where the sign and size are
// otherwise free.
constexpr Range kAny{-1e30, true, 1e30};
constexpr Range kNonNegative{0.0, true, 1e30};
constexpr Range kPositive{0.0, false, 1e30};
// The wheels' times and rates end up as nanoseconds of the machine clock
// (64-bit): a spin-up, a lock or a ramp longer than this, or a stepper so
// slow that a move takes longer, would not fit.
constexpr Range kWheelTime{0.0, false, 1e6};
constexpr Range kWheelLock{0.0, true, 1e6};
constexpr Range kStepperRate{1.0, true, 1e30};  // steps/s or steps/s^2

// The %g format keeps limits short in messages: 1e6 prints as 1e+06, 14 as 14.
std::string number_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// Words a range for the error message. PH_REST gives "a number from 0 to 14", kPositive "a number
// above 0", kWheelTime "a number above 0, at most 1e+06". A maximum of 1e30 stands for no limit
// and is not printed.
std::string range_text(const Range& r) {
  if (r.min <= kAny.min && r.max >= kAny.max) return "a number";
  std::string text = std::string("a number ") + (r.min_allowed ? "from " : "above ") + number_text(r.min);
  if (r.max < 1e30) return text + (r.min_allowed ? " to " : ", at most ") + number_text(r.max);
  return r.min_allowed ? text + " up" : text;
}

// Makes the key for a plain real field. The setter holds the member pointer and a copy of the
// range, so it can be applied to whichever parameter set is passed in later.
Key real(const std::string& name, double BenchParameters::*field, Range range = kNonNegative) {
  return {name, [field, range](BenchParameters& p, const std::string& v) -> std::string {
            double x = 0.0;
            // The minimum itself needs its own test: kPositive refuses 0 but takes 1e-9. The field
            // is written only after these checks pass.
            if (!to_number(v, x) || x > range.max || x < range.min || (x == range.min && !range.min_allowed)) {
              return "takes " + range_text(range);
            }
            p.*field = x;
            return {};
          }};
}

// Yes/no counterpart of real(), with the same rule that a bad value leaves the field alone.
Key flag(const std::string& name, bool BenchParameters::*field) {
  return {name, [field](BenchParameters& p, const std::string& v) -> std::string {
            bool b = false;
            if (!to_flag(v, b)) return "takes Y or N";
            p.*field = b;
            return {};
          }};
}

// What the dye keys say beyond the fields: K.eff is given directly or as Kd
// (times beta), whichever the file names, but not both.
struct DyeExtras {
  // An empty entry means that the file gave no Kd for that dye.
  std::array<std::optional<double>, kDyes> kd_uM{};
  std::array<bool, kDyes> k_eff_given{};
};

// The K.eff and Kd setters keep a reference to extras, so extras must outlive the returned keys.
// Other setters write straight into the parameters they are given.
std::vector<Key> make_keys(DyeExtras& extras) {
  std::vector<Key> keys = {
      {"SEED",
       [](BenchParameters& p, const std::string& v) -> std::string {
         // Digits only, so signs, blanks and fractions are refused. The largest 19-digit number,
         // just under 1e19, is below the 64-bit limit of about 1.8e19, so the conversion cannot
         // overflow.
         if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 19) {
           return "takes a whole number from 0 up";
         }
         p.seed = std::strtoull(v.c_str(), nullptr, 10);
         return {};
       }},
      real("CA_REST_UM", &BenchParameters::calcium_rest_uM),
      real("TRANSIENT_FIRST_S", &BenchParameters::transient_first_s),
      {"TRANSIENT_EVERY_S",
       [](BenchParameters& p, const std::string& v) -> std::string {
         // Closer transients would only merge into a plateau, at a cost in
         // every evaluation of the cell.
         double x = 0.0;
         // Zero is accepted as a separate case, although it lies below the smallest spacing of
         // 0.1.
         if (!to_number(v, x) || !(x == 0.0 || (x >= 0.1 && x <= 1e9))) return "takes 0 or a number from 0.1 up";
         p.transient_every_s = x;
         return {};
       }},
      {"TRANSIENT_COUNT",
       [](BenchParameters& p, const std::string& v) -> std::string {
         double x = 0.0;
         // The upper limit keeps the cast to int in range, and the floor test refuses fractions
         // such as 2.5.
         if (!to_number(v, x) || x < 0.0 || x > 1e9 || x != std::floor(x)) return "takes a whole number from 0 up";
         p.transient_count = static_cast<int>(x);
         return {};
       }},
      {"TRANSIENT_TIMES_S",
       [](BenchParameters& p, const std::string& v) -> std::string {
         std::vector<double> times;
         size_t from = 0;
         // The bound is inclusive so that an empty value, or the empty item after a trailing
         // comma, is still passed to the number check rather than skipped. For "1,2" the start
         // goes 0, 2, 4 and the loop ends.
         while (from <= v.size()) {
           // When no comma is left, find returns npos and min turns it into the end of the text.
           const size_t comma = std::min(v.find(',', from), v.size());
           double x = 0.0;
           if (!to_number(std::string(trim(std::string_view(v).substr(from, comma - from))), x) || x < 0.0 || x > 1e9)
             return "takes times from 0 up separated by commas";
           times.push_back(x);
           from = comma + 1;
         }
         // Closer than TRANSIENT_EVERY_S allows, for the same reason.
         std::sort(times.begin(), times.end());
         // After sorting, comparing neighbours is enough. The file may list times in any order,
         // and a repeated time is refused because its gap is 0.
         for (size_t k = 1; k < times.size(); ++k)
           if (times[k] - times[k - 1] < 0.1) return "takes times at least 0.1 s apart";
         p.transient_times_s = std::move(times);
         return {};
       }},
      real("TRANSIENT_PEAK_UM", &BenchParameters::transient_peak_uM),
      real("TRANSIENT_RISE_S", &BenchParameters::transient_rise_s, kPositive),
      real("TRANSIENT_DECAY_S", &BenchParameters::transient_decay_s, kPositive),
      real("CA_ZERO_FROM_S", &BenchParameters::ca_zero_from_s),
      real("CA_ZERO_TO_S", &BenchParameters::ca_zero_to_s),
      real("CA_SATURATING_FROM_S", &BenchParameters::ca_saturating_from_s),
      real("CA_SATURATING_TO_S", &BenchParameters::ca_saturating_to_s),
      real("CA_SATURATING_UM", &BenchParameters::ca_saturating_uM),
      real("CELL_OUT_FROM_S", &BenchParameters::cell_out_from_s),
      real("CELL_OUT_TO_S", &BenchParameters::cell_out_to_s),
      real("PH_REST", &BenchParameters::ph_rest, {0.0, true, 14.0}),
      real("PH_DIP", &BenchParameters::ph_dip, kAny),
      real("PH_RISE_S", &BenchParameters::ph_rise_s, kPositive),
      real("PH_DECAY_S", &BenchParameters::ph_decay_s, kPositive),
      real("BLEACH_TIME_S", &BenchParameters::bleach_time_s),
      real("INTEGRATOR_VOLTS_PER_MHZ", &BenchParameters::integrator_volts_per_mhz, kAny),
      real("INTEGRATOR_TIME_S", &BenchParameters::integrator_time_s, {1e-6, true, 10.0}),
      real("INTEGRATOR_NOISE_VOLTS", &BenchParameters::integrator_noise_volts),
      real("INTEGRATOR_OFFSET_VOLTS", &BenchParameters::integrator_offset_volts, kAny),
      real("STIMULUS_VOLTS", &BenchParameters::stimulus_volts, kAny),
      real("STIMULUS_WIDTH_S", &BenchParameters::stimulus_width_s),
      real("SLOW_VOLTS", &BenchParameters::slow_volts, kAny),
      real("SLOW_PERIOD_S", &BenchParameters::slow_period_s, kPositive),
      real("SLOW_OFFSET_VOLTS", &BenchParameters::slow_offset_volts, kAny),
      real("ANALOG_NOISE_VOLTS", &BenchParameters::analog_noise_volts),
      flag("TRIGGER", &BenchParameters::trigger),
      real("TRIGGER_LEAD_S", &BenchParameters::trigger_lead_s),
      real("TRIGGER_WIDTH_S", &BenchParameters::trigger_width_s, kPositive),
      real("ZR_SPIN_UP_S", &BenchParameters::zr_spin_up_s, kWheelTime),
      real("ZR_SPIN_DOWN_S", &BenchParameters::zr_spin_down_s, kWheelTime),
      real("ZR_LOCK_S", &BenchParameters::zr_lock_s, kWheelLock),
      real("DWL_ACCELERATION", &BenchParameters::dwl_acceleration, kStepperRate),
      real("DWL_MOVE_SPEED", &BenchParameters::dwl_move_speed, kStepperRate),
      real("TRUTH_STEP_S", &BenchParameters::truth_step_s, {1e-4, true, 1e6}),
  };
  // A letter's position is the row index in background_per_s.
  const char* const excitation_letters = "ABCDE";
  for (int x = 0; x < kExcitations; ++x) {
    for (int d = 0; d < kDetectors; ++d) {
      std::string name = std::string("BACKGROUND_") + excitation_letters[x] + static_cast<char>('1' + d);
      // The indices are captured by value, because the setter runs after these loops have ended.
      keys.push_back({name, [x, d](BenchParameters& p, const std::string& v) -> std::string {
                        double r = 0.0;
                        if (!to_number(v, r) || r < 0.0 || r > 1e12) return "takes a number from 0 up";
                        p.background_per_s[x][d] = r;
                        return {};
                      }});
    }
  }
  for (int i = 0; i < kDyes; ++i) {
    const std::string dye = "DYE" + std::to_string(i + 1);
    // Works in two stages: the call with a field and a range returns the setter for dye i. It
    // applies the same limits as real(), but to a member of one dye.
    auto dye_real = [i](double DyeParameters::*field, Range range) {
      return [i, field, range](BenchParameters& p, const std::string& v) -> std::string {
        double x = 0.0;
        if (!to_number(v, x) || x > range.max || x < range.min || (x == range.min && !range.min_allowed)) {
          return "takes " + range_text(range);
        }
        p.dyes[i].*field = x;
        return {};
      };
    };
    // Dyes 1 and 2 name excitation filters, dye 3 detectors.
    auto channel = [i](int DyeParameters::*field) {
      // Letters and digits are stored as indices from 0: filter C becomes 2, detector 2 becomes 1.
      // Filter E is refused here although it has a background of its own.
      return [i, field](BenchParameters& p, const std::string& v) -> std::string {
        const std::string u = upper(v);
        if (i < 2) {
          if (u.size() != 1 || u[0] < 'A' || u[0] > 'D') return "takes a filter A, B, C or D";
          p.dyes[i].*field = u[0] - 'A';
        } else {
          if (u != "1" && u != "2") return "takes a detector 1 or 2";
          p.dyes[i].*field = u[0] - '1';
        }
        return {};
      };
    };
    keys.push_back({dye, [i](BenchParameters& p, const std::string& v) -> std::string {
                      // The flag is written directly into the dye; to_flag leaves it unchanged
                      // when the value is bad.
                      return to_flag(v, p.dyes[i].present) ? std::string() : "takes Y or N";
                    }});
    keys.push_back({dye + "_ION", [i](BenchParameters& p, const std::string& v) -> std::string {
                      const std::string u = upper(v);
                      if (u == "CA") {
                        p.dyes[i].ion = Ion::calcium;
                      } else if (u == "H") {
                        p.dyes[i].ion = Ion::hydrogen;
                      } else {
                        return "takes CA or H";
                      }
                      return {};
                    }});
    keys.push_back({dye + "_NUM", channel(&DyeParameters::numerator)});
    keys.push_back({dye + "_DEN", channel(&DyeParameters::denominator)});
    keys.push_back({dye + "_RMIN", dye_real(&DyeParameters::r_min, kNonNegative)});
    keys.push_back({dye + "_RMAX", dye_real(&DyeParameters::r_max, kPositive)});
    keys.push_back({dye + "_BETA", dye_real(&DyeParameters::beta, kPositive)});
    keys.push_back({dye + "_BRIGHTNESS", dye_real(&DyeParameters::brightness_per_s, kNonNegative)});
    // Wraps the ordinary setter to record that K.eff was named, which the check for a conflicting
    // Kd needs after the last line.
    keys.push_back({dye + "_KEFF_UM", [i, &extras, set = dye_real(&DyeParameters::k_eff_uM, kPositive)](
                                          BenchParameters& p, const std::string& v) -> std::string {
                      extras.k_eff_given[i] = true;
                      return set(p, v);
                    }});
    keys.push_back({dye + "_KD_UM", [i, &extras](BenchParameters&, const std::string& v) -> std::string {
                      double x = 0.0;
                      if (!to_number(v, x) || !(x > 0.0) || x > 1e30) return "takes a number above 0";
                      // Kept aside instead of multiplied now, since the dye's beta may be set on a
                      // later line.
                      extras.kd_uM[i] = x;
                      return {};
                    }});
  }
  return keys;
}

}  // namespace

// Returns either the parameters with an empty error, or no parameters and a message for the first
// problem found. An empty text gives the defaults.
ParsedBench parse_bench_text(std::string_view text) {
  BenchParameters p;
  DyeExtras extras;
  const std::vector<Key> keys = make_keys(extras);
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    // Without a newline, end is npos and the line takes the rest of the text; the next statement
    // then empties the text, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A # starts a comment wherever it stands, so a value cannot contain one. Lines left blank are
    // skipped but still counted, which keeps the numbers in messages right.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    // Splits at the first equals sign; further ones stay in the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {std::nullopt, where + "KEY=value expected, not \"" + std::string(line) + "\""};
    const std::string name = upper(trim(line.substr(0, eq)));
    const std::string value(trim(line.substr(eq + 1)));
    const Key* key = nullptr;
    for (const Key& k : keys) {
      if (k.name == name) key = &k;
    }
    if (key == nullptr) return {std::nullopt, where + "unknown key \"" + name + "\""};
    // Values are stored as the lines are read, so when a key is repeated the last one wins.
    if (std::string why = key->set(p, value); !why.empty()) {
      return {std::nullopt, where + name + " " + why + ", not \"" + value + "\""};
    }
  }
  // These checks also cover dyes switched off and values left at their defaults. A file with only
  // DYE1_RMAX=0.05 fails, because the default R.min is 0.1.
  for (int i = 0; i < kDyes; ++i) {
    DyeParameters& d = p.dyes[i];
    const std::string dye = "DYE" + std::to_string(i + 1);
    if (extras.kd_uM[i]) {
      if (extras.k_eff_given[i]) return {std::nullopt, dye + ": give " + dye + "_KEFF_UM or " + dye + "_KD_UM, not both"};
      // Uses the final beta: for dye 1 a Kd of 0.225 with the default beta 4.44 gives K.eff 0.999.
      d.k_eff_uM = *extras.kd_uM[i] * d.beta;
    }
    if (!(d.r_max > d.r_min)) return {std::nullopt, dye + ": R.max must be above R.min"};
    if (d.numerator == d.denominator) return {std::nullopt, dye + ": the numerator and the denominator must differ"};
  }
  return {p, {}};
}

// Reads the whole file before parsing, so the parser needs no stream.
ParsedBench load_bench_file(const std::filesystem::path& file) {
  // Binary mode leaves line ends as they are; trim removes the carriage returns.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {std::nullopt, "cannot read the bench file " + file.string()};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {std::nullopt, "cannot read the bench file " + file.string()};
  ParsedBench parsed = parse_bench_text(text);
  if (!parsed.parameters) parsed.error = "bench file " + file.string() + ", " + parsed.error;
  return parsed;
}

}  // namespace bench
