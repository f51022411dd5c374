#pragma once
// What the simulated bench is made of: the cell, its dyes and light, the
// analogue signals, the trigger and the mechanics of the two filter wheels.
// The defaults give a live calcium cell in both set-ups: a fura-2-like dye
// (filters A and B) and a pH dye (filters C and D) for dual excitation, and
// an indo-1-like dye on the two photomultipliers for dual emission; their
// ratios convert back to the cell's calcium and pH through the program's
// own default dye tables 1 and 3 (R.min 0.1, R.max 4.0, K.eff 1 uM) and,
// for table 2, R.min 0.3, R.max 3.0, K.eff 0.2 uM with the log scale.
//
// The bench file (--bench FILE) changes any of them: lines KEY=value, keys
// in any case, "#" starts a comment, blank lines are skipped; an unknown key
// or a bad value is an error naming its line. Times in seconds, light in
// photons per second, concentrations in micromoles per litre, voltages in
// volts. Flags are Y/N (or T/F, 1/0).
//
//   SEED=1                    the noise generators' seed
//   CA_REST_UM=0.1            calcium at rest
//   TRANSIENT_FIRST_S=5       first calcium transient (its stimulus starts then)
//   TRANSIENT_EVERY_S=20      time between transients (0: only the first)
//   TRANSIENT_COUNT=0         number of transients (0: no end)
//   TRANSIENT_TIMES_S=        the transients' starts as a list (3.2,17.9,…)
//                             in place of FIRST, EVERY and COUNT; with
//                             STIMULUS_VOLTS=0 and TRIGGER=N they come
//                             unannounced, as a cell's own events
//   TRANSIENT_PEAK_UM=0.7     rise above rest at the peak
//   TRANSIENT_RISE_S=0.3      rise and decay time constants
//   TRANSIENT_DECAY_S=3
//   CA_ZERO_FROM_S=0          a segment without free calcium (an in-situ
//   CA_ZERO_TO_S=0            calibration's zero-calcium solution); none
//                             while TO is not after FROM
//   CA_SATURATING_FROM_S=0    a segment of saturating calcium, at
//   CA_SATURATING_TO_S=0      CA_SATURATING_UM; none likewise
//   CA_SATURATING_UM=100000
//   CELL_OUT_FROM_S=0         the cell moved out of the light path: the
//   CELL_OUT_TO_S=0           detectors see the background alone (a
//                             background measurement); none likewise
//   PH_REST=7.2               pH at rest; each transient acidifies the cell
//   PH_DIP=0.15               by this much at its peak, with these times
//   PH_RISE_S=2
//   PH_DECAY_S=10
//   DYEn=Y                    dye n (1, 2, 3) present
//   DYEn_ION=CA               CA (calcium) or H (pH dye: binds H+)
//   DYEn_NUM=B  DYEn_DEN=A    dyes 1 and 2: the excitation filters (A-D)
//                             whose light on detector 1 forms the ratio;
//                             dye 3: the detectors (1, 2), excited through E
//   DYEn_RMIN=0.1             ratio of the ion-free dye
//   DYEn_RMAX=4.0             ratio of the ion-saturated dye
//   DYEn_KEFF_UM=1.0          K.eff = Kd x beta; or give DYEn_KD_UM instead
//   DYEn_BETA=4.44            denominator light free / bound
//   DYEn_BRIGHTNESS=60000     denominator light of the ion-free dye
//                             (the values shown are dye 1's; dye 2: H, D
//                             over C, 0.3, 3.0, K.eff 0.2, beta 2, 30000;
//                             dye 3: CA, 1 over 2, 0.1, 4.0, 1.0, beta 3,
//                             80000)
//   BLEACH_TIME_S=2400        the dyes fade as exp(-t / this); 0: never
//   BACKGROUND_xd=2000        light without dye for excitation x (A-D, E)
//                             on detector d (1, 2): autofluorescence and
//                             dark counts (A1 2000, A2 1500, B1 3000,
//                             B2 2000, C and D 1000 and 800, E1 2500,
//                             E2 2000)
//   INTEGRATOR_VOLTS_PER_MHZ=40   integrator output per 10^6 photons/s
//   INTEGRATOR_TIME_S=0.001       its averaging time
//   INTEGRATOR_NOISE_VOLTS=0.0025 and its electronic noise (rms)
//   INTEGRATOR_OFFSET_VOLTS=0
//   STIMULUS_VOLTS=2          analogue channel 2: a step at each transient
//   STIMULUS_WIDTH_S=1
//   SLOW_VOLTS=1              analogue channel 3: a slow sine about
//   SLOW_PERIOD_S=120         SLOW_OFFSET_VOLTS
//   SLOW_OFFSET_VOLTS=0
//   ANALOG_NOISE_VOLTS=0.002  noise of analogue channels 2 and 3 (rms)
//   TRIGGER=Y                 a trigger pulse before each transient
//   TRIGGER_LEAD_S=1
//   TRIGGER_WIDTH_S=0.01
//   ZR_SPIN_UP_S=1            the ZR wheel: time to full speed, to stop,
//   ZR_SPIN_DOWN_S=1          and from full speed to its in-phase signal
//   ZR_LOCK_S=0.3
//   DWL_ACCELERATION=200000   the DWL stepper: steps/s^2, and the speed of
//   DWL_MOVE_SPEED=20000      its positioning moves in steps/s
//   TRUTH_STEP_S=0.01         rows of the --truth table
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The excitation light: filters A-D of a filter wheel, and E, the fixed
// excitation of the dual-emission set-up, which lights the cell while the
// wheel stands at its open blank position.
enum class Excitation : int { A = 0, B, C, D, E };
inline constexpr int kExcitations = 5;
inline constexpr int kDetectors = 2;
inline constexpr int kDyes = 3;

enum class Ion { calcium, hydrogen };

struct DyeParameters {
  bool present = true;
  Ion ion = Ion::calcium;
  // Dyes 1 and 2: excitation filters (0-3 = A-D) on detector 1. Dye 3:
  // detectors (0, 1) under excitation E.
  int numerator = 1;
  int denominator = 0;
  double r_min = 0.1;
  double r_max = 4.0;
  double k_eff_uM = 1.0;
  double beta = 4.44;
  double brightness_per_s = 60000.0;

  double kd_uM() const { return k_eff_uM / beta; }
};

struct BenchParameters {
  BenchParameters();

  uint64_t seed = 1;

  double calcium_rest_uM = 0.1;
  double transient_first_s = 5.0;
  double transient_every_s = 20.0;
  int transient_count = 0;
  std::vector<double> transient_times_s;  // ascending; when given, the schedule
  double transient_peak_uM = 0.7;
  double transient_rise_s = 0.3;
  double transient_decay_s = 3.0;
  // Calibration segments: [from, to) of machine time; empty when to <= from.
  double ca_zero_from_s = 0.0;
  double ca_zero_to_s = 0.0;
  double ca_saturating_from_s = 0.0;
  double ca_saturating_to_s = 0.0;
  double ca_saturating_uM = 100000.0;
  // The cell out of the light path, [from, to): background light only.
  double cell_out_from_s = 0.0;
  double cell_out_to_s = 0.0;

  double ph_rest = 7.2;
  double ph_dip = 0.15;
  double ph_rise_s = 2.0;
  double ph_decay_s = 10.0;

  std::array<DyeParameters, kDyes> dyes{};
  double bleach_time_s = 2400.0;
  // [excitation][detector], photons per second.
  std::array<std::array<double, kDetectors>, kExcitations> background_per_s{};

  double integrator_volts_per_mhz = 40.0;
  double integrator_time_s = 0.001;
  double integrator_noise_volts = 0.0025;
  double integrator_offset_volts = 0.0;

  double stimulus_volts = 2.0;
  double stimulus_width_s = 1.0;
  double slow_volts = 1.0;
  double slow_period_s = 120.0;
  double slow_offset_volts = 0.0;
  double analog_noise_volts = 0.002;

  bool trigger = true;
  double trigger_lead_s = 1.0;
  double trigger_width_s = 0.01;

  double zr_spin_up_s = 1.0;
  double zr_spin_down_s = 1.0;
  double zr_lock_s = 0.3;
  double dwl_acceleration = 200000.0;  // steps/s^2
  double dwl_move_speed = 20000.0;     // steps/s

  double truth_step_s = 0.01;
};

struct ParsedBench {
  std::optional<BenchParameters> parameters;  // empty on an error
  std::string error;                          // one line
};

// Starts from the defaults and applies the lines of a bench file.
ParsedBench parse_bench_text(std::string_view text);
ParsedBench load_bench_file(const std::filesystem::path& file);

}  // namespace bench
