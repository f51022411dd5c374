#pragma once
// F/F0 and dF/F0: each detector's background-free light, and each dye's
// ratio of those lights, against their mean over a reference window (a
// given one, or the baseline before the first stimulus).
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

// The first stimulus onset the marker or channel 2 shows, as transients
// finds it: the start of the record interval it lies in. Empty when the
// line shows none; error set when `how` names no line.
std::optional<double> first_stimulus_s(Recording& r, const std::string& how, std::string& error);

// A transient's relative change on one dye's two lights and their ratio:
// (x_peak - x0) / x0 with its standard error, x0 the mean over the
// baseline records [i_base, i0), x_peak the level at the fitted peak,
// from the records from i0 on where the fitted shape (1 at its peak)
// is at least kNearPeak: a straight line in 1 - shape through them,
// whose value at 0 follows the light however it bends with the ion.
inline constexpr double kNearPeak = 0.8;
struct RelativeChange {
  double value = std::numeric_limits<double>::quiet_NaN(), se = std::numeric_limits<double>::quiet_NaN();
};
struct TransientChanges {
  RelativeChange num, den, ratio;
};
// num, den: the background-free lights per record (NaN where none);
// shape[k]: the fitted shape's mean over record i0 + k's interval, or
// over the part of it that counts the numerator's light where shape_den
// gives the denominator's.
TransientChanges relative_changes(const std::vector<double>& num, const std::vector<double>& den, size_t i_base,
                                  size_t i0, const std::vector<double>& shape,
                                  const std::vector<double>* shape_den = nullptr);

struct DffColumn {
  std::string label, description;
  int num = 0, den = 0;  // a detector's channel in num (den 0), or a dye's two lights
  int result = 0;        // the dye's result channel: missing there, missing here
  double reference = 0;  // F0 in the detector column's unit, or R0 of the lights
  bool delta = false;    // (x - x0) / x0 rather than x / x0
};

class Dff {
 public:
  // The reference window (window, else from the start to the first
  // stimulus `stimulus` shows) and the mean there of every light and
  // ratio. False with error set; usage when nothing names a window.
  bool resolve(Recording& r, const Photometry& ph, const std::optional<Segment>& window, const std::string& stimulus,
               bool& usage, std::string& error);
  const std::vector<DffColumn>& columns() const { return columns_; }
  // "mean of 0:4.9 s, before the first stimulus (marker, after 4.95 s): A=…"
  const std::string& text() const { return text_; }
  // One value per column from a row of read_rows (NC values; NaN out
  // where the light or ratio is missing).
  void values(const float* row, float* out) const;

 private:
  std::vector<DffColumn> columns_;
  std::vector<float> scale_;  // YS by channel number
  std::string text_;
};

}  // namespace tyvtool
