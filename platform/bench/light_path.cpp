#include "platform/bench/light_path.h"

#include <algorithm>
#include <cmath>

#include "platform/pc/machine_clock.h"

namespace bench {

namespace {

constexpr double kNsPerS = 1e9;
// The cell's light changes slowly: one evaluation per 5 ms is plenty.
constexpr double kCellStep_s = 0.005;
// A turning wheel changes filter every few milliseconds; its filter is
// looked at every 20 us, or in at most this many steps per interval.
constexpr double kWheelStep_s = 20e-6;
constexpr double kMaxSteps = 8192.0;
constexpr double kMaxCellSteps = 4096.0;
// Changes of wheel kept, as the wheels keep their motions.
constexpr int64_t kHistory_ns = 60 * pc::kNanosPerSecond;

double seconds(int64_t t_ns) { return static_cast<double>(t_ns) / kNsPerS; }

}  // namespace

void LightPath::put_in_beam(const FilterWheel* wheel, int64_t t_ns) {
  if (!in_beam_.empty() && in_beam_.back().wheel == wheel) return;
  while (!in_beam_.empty() && in_beam_.back().since_ns >= t_ns) in_beam_.pop_back();
  in_beam_.push_back({t_ns, wheel});
  size_t keep = 0;
  while (keep + 1 < in_beam_.size() && in_beam_[keep + 1].since_ns <= t_ns - kHistory_ns) ++keep;
  in_beam_.erase(in_beam_.begin(), in_beam_.begin() + static_cast<std::ptrdiff_t>(keep));
}

const FilterWheel* LightPath::wheel_at(int64_t t_ns) const {
  for (size_t i = in_beam_.size(); i-- > 0;) {
    if (in_beam_[i].since_ns <= t_ns) return in_beam_[i].wheel;
  }
  return nullptr;
}

Excitation LightPath::excitation_at(int64_t t_ns) const {
  const FilterWheel* w = wheel_at(t_ns);
  return w ? w->excitation_at(t_ns) : Excitation::E;
}

bool LightPath::steady(int64_t t0_ns, int64_t t1_ns) const {
  const FilterWheel* w = wheel_at(t0_ns);
  for (const InBeam& b : in_beam_) {
    if (b.since_ns > t0_ns && b.since_ns <= t1_ns) return false;
  }
  return w == nullptr || w->at_rest(t0_ns, t1_ns);
}

double LightPath::expected_photons(int detector, int64_t t0_ns, int64_t t1_ns) const {
  if (t1_ns <= t0_ns) return 0.0;
  const auto d = static_cast<size_t>(std::clamp(detector, 0, kDetectors - 1));
  if (cached_.t0_ns == t0_ns && cached_.t1_ns == t1_ns && cached_.unused[d]) {
    cached_.unused[d] = false;
    return cached_.photons[d];
  }
  cached_.photons = photons_on_all(t0_ns, t1_ns);
  cached_.t0_ns = t0_ns;
  cached_.t1_ns = t1_ns;
  cached_.unused.fill(true);
  cached_.unused[d] = false;
  return cached_.photons[d];
}

std::array<double, kDetectors> LightPath::photons_on_all(int64_t t0_ns, int64_t t1_ns) const {
  std::array<double, kDetectors> sum{};
  const double span_s = seconds(t1_ns - t0_ns);
  if (steady(t0_ns, t1_ns)) {
    const int x = static_cast<int>(excitation_at(t0_ns));
    const double n = std::clamp(std::ceil(span_s / kCellStep_s), 1.0, kMaxCellSteps);
    const double h = span_s / n;
    for (int i = 0; i < static_cast<int>(n); ++i) {
      const Cell::Rates rates = cell_.rates(seconds(t0_ns) + (i + 0.5) * h);
      for (int d = 0; d < kDetectors; ++d) sum[static_cast<size_t>(d)] += rates[x][d];
    }
    for (double& s : sum) s *= h;
    return sum;
  }
  const double n = std::clamp(std::ceil(span_s / kWheelStep_s), 1.0, kMaxSteps);
  const double h = span_s / n;
  // Steps per evaluation of the cell.
  const int group = std::max(1, static_cast<int>(kCellStep_s / h));
  // One wheel in the beam all along (the usual case): ask it directly.
  bool one_wheel = true;
  for (const InBeam& b : in_beam_) one_wheel = one_wheel && !(b.since_ns > t0_ns && b.since_ns <= t1_ns);
  const FilterWheel* wheel = wheel_at(t0_ns);
  const int steps = static_cast<int>(n);
  const auto step_ns = [&](int i) { return t0_ns + static_cast<int64_t>((i + 0.5) * h * kNsPerS); };
  // Runs of steps under one filter are told by the wheel at once where it
  // can: the run tried doubles while it answers and halves while it cannot.
  int span = steps;
  Cell::Rates rates{};
  int next_group = 0;  // the first step of the next evaluation of the cell
  for (int i = 0; i < steps;) {
    int last = i;
    Excitation e = Excitation::E;
    if (!one_wheel) {
      e = excitation_at(step_ns(i));
    } else if (wheel == nullptr) {
      last = steps - 1;
    } else {
      std::optional<Excitation> run;
      for (; span > 1 && i + 1 < steps; span /= 2) {
        last = std::min(steps - 1, i + span - 1);
        run = wheel->excitation_throughout(step_ns(i), step_ns(last));
        if (run) break;
      }
      if (run) {
        e = *run;
        span = std::min(2 * span, steps);
      } else {
        last = i;
        e = wheel->excitation_at(step_ns(i));
        span = 2;
      }
    }
    const int x = static_cast<int>(e);
    for (; i <= last; ++i) {
      if (i == next_group) {
        rates = cell_.rates(seconds(t0_ns) + std::min(span_s, (i + 0.5 * group) * h));
        next_group += group;
      }
      for (int d = 0; d < kDetectors; ++d) sum[static_cast<size_t>(d)] += rates[x][d];
    }
  }
  for (double& s : sum) s *= h;
  return sum;
}

}  // namespace bench
