#pragma once
// The simulated cell: its calcium and pH over time, the light its dyes and
// its background give for each excitation on each detector, the analogue
// signals that go with the experiment (a stimulus step on channel 2, a slow
// signal on channel 3) and the trigger pulse. Everything is a function of
// machine time, so the truth of any moment can be asked afterwards.
//
// A dye with ion-free fraction 1 - f and bound fraction f = c / (c + Kd)
// gives on its denominator B * ((1 - f) + f / beta) and on its numerator
// B * (R.min * (1 - f) + R.max * f / beta), both fading with the bleaching;
// their ratio R then satisfies c = K.eff * (R - R.min) / (R.max - R) with
// K.eff = Kd * beta, the binding equation the program applies.
#include <array>
#include <filesystem>
#include <string>

#include "platform/bench/bench_parameters.h"
#include "platform/bench/lines.h"

namespace bench {

class Cell {
 public:
  explicit Cell(const BenchParameters& parameters);

  const BenchParameters& parameters() const { return p_; }

  double calcium_uM(double t_s) const;
  double ph(double t_s) const;
  // The free ion a dye binds: calcium, or H+ from the pH (10^(6 - pH) uM).
  double ion_uM(Ion ion, double t_s) const;

  // The cell out of the light path at t: the light is the background's.
  bool cell_out(double t_s) const { return t_s >= p_.cell_out_from_s && t_s < p_.cell_out_to_s; }
  // Photons per second at t: [excitation][detector].
  using Rates = std::array<std::array<double, kDetectors>, kExcitations>;
  Rates rates(double t_s) const;
  // What a dye's two channels show at t after their background, and the
  // concentration that ratio converts back to (the truth a test compares).
  double dye_ratio(int dye, double t_s) const;
  static double concentration_from_ratio(const DyeParameters& dye, double ratio);

  // Analogue inputs 2 and 3 in volts, without noise; other channels 0.
  double analogue_volts(int channel, double t_s) const;
  bool trigger_high(double t_s) const;

  // The truth table: "# time_s calcium_uM pH", then one row per
  // TRUTH_STEP_S from 0 to until_s. False with error set when the file
  // cannot be written.
  bool write_truth(const std::filesystem::path& file, double until_s, std::string& error) const;
  // The protocol the truth table ends with: "# KEY=value" lines of the
  // calcium protocol, the dyes' R.min, R.max, K.eff, Kd and beta, and
  // TRANSIENT_STARTS_S, the start of each transient up to until_s.
  std::string protocol_text(double until_s) const;

 private:
  // Sum of the normalised transient shapes at t (1 at each one's peak).
  double transients(double t_s, double rise_s, double decay_s, double norm) const;
  // Index of the last transient started at or before t, or -1.
  long long last_transient(double t_s) const;
  double transient_start(long long k) const;

  BenchParameters p_;
  double calcium_norm_ = 1.0;
  double ph_norm_ = 1.0;
};

// The cell's trigger pulses as the input line the boards sample.
class TriggerLine final : public InputLine {
 public:
  explicit TriggerLine(const Cell& cell) : cell_(cell) {}
  bool high(int64_t t_ns) const override { return cell_.trigger_high(static_cast<double>(t_ns) / 1e9); }

 private:
  const Cell& cell_;
};

}  // namespace bench
