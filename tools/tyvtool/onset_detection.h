#pragma once
// Transient onsets found in a trace itself, for recordings without a
// stimulus line (a cell's own events). A record counts over its whole
// interval: record i covers [i dt, (i + 1) dt).
#include <vector>

namespace tyvtool {

struct DetectionOptions {
  double threshold_sd = 5.0;  // how far above its baseline a short mean must rise, in SDs of its noise
  double refractory_s = 1.0;  // the least time from one onset to the next
  double baseline_s = 2.0;    // the level an event rises from: the median of this long before it
  int polarity = 1;           // 1 rises, -1 dips, 0 either
};

struct DetectedOnset {
  double onset_s = 0;  // where the rise leaves the baseline
  double sd_s = 0;     // the estimate's standard error
  int polarity = 1;    // 1: the trace rises, -1: it dips
  double z = 0;        // the statistic where it reached the threshold, SDs
};

// The SD of one record's noise, robustly: from the median absolute first
// difference, which slow transients hardly move. NaN with fewer than ten
// pairs of neighbours.
double record_noise_sd(const std::vector<double>& x);

// The onsets in x (NaN: no value), in time order, at least refractory_s apart.
std::vector<DetectedOnset> detect_onsets(const std::vector<double>& x, double dt, const DetectionOptions& o);

}  // namespace tyvtool
