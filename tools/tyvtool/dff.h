#pragma once
// F/F0 and dF/F0: each detector's background-free light, and each dye's
// ratio of those lights, against their mean over a reference window (a
// given one, or the baseline before the first stimulus).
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
