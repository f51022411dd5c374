#include "platform/bench/wheel_motion.h"

#include <algorithm>
#include <cmath>

#include "platform/pc/machine_clock.h"

namespace bench {

namespace {

constexpr double kNsPerS = 1e9;
// Motions older than this are forgotten (a counting period is at most 10 s).
constexpr int64_t kHistory_ns = 60 * pc::kNanosPerSecond;
// How close to a whole turn counts as on it, in revolutions: well below a
// step of the DWL stepper (1/2048) and above the rounding of long runs.
constexpr double kTurnTolerance = 1e-7;
// Slower than this (rev/s) the wheel is not taken as turning one way.
constexpr double kMinTurning = 1e-3;
// Clearance from an edge between parts of a revolution: in revolutions, and
// as a share of the magnitudes angle() adds (far above its rounding).
constexpr double kPartMargin = 1e-9;
constexpr double kRelativeRounding = 1e-12;
// A crossing further ahead than this is taken as none.
constexpr double kFarAhead_s = 1e7;

double tau_of(int64_t t_ns, int64_t t0_ns) { return t_ns > t0_ns ? static_cast<double>(t_ns - t0_ns) / kNsPerS : 0.0; }

int64_t ns_after(int64_t t0_ns, double tau_s) { return t0_ns + static_cast<int64_t>(std::ceil(tau_s * kNsPerS)); }

}  // namespace

WheelMotion::WheelMotion(double angle_rev) {
  Segment s;
  s.angle0 = angle_rev;
  s.stops = true;
  s.rest_angle = angle_rev;
  segments_.push_back(s);
}

const WheelMotion::Segment& WheelMotion::segment_at(int64_t t_ns) const {
  for (size_t i = segments_.size(); i-- > 1;) {
    if (segments_[i].t0_ns <= t_ns) return segments_[i];
  }
  return segments_.front();
}

double WheelMotion::seg_angle(const Segment& s, double tau_s) {
  if (s.stops && tau_s >= s.stop_s) return s.rest_angle;
  if (tau_s <= s.ramp_s) return s.angle0 + s.speed0 * tau_s + 0.5 * s.accel * tau_s * tau_s;
  const double r = s.ramp_s;
  return s.angle0 + s.speed0 * r + 0.5 * s.accel * r * r + (s.speed0 + s.accel * r) * (tau_s - r);
}

double WheelMotion::seg_speed(const Segment& s, double tau_s) {
  if (s.stops && tau_s >= s.stop_s) return 0.0;
  return s.speed0 + s.accel * std::min(tau_s, s.ramp_s);
}

int64_t WheelMotion::seg_rest_ns(const Segment& s) { return s.stops ? ns_after(s.t0_ns, s.stop_s) : kNever; }

double WheelMotion::angle(int64_t t_ns) const {
  const Segment& s = segment_at(t_ns);
  return seg_angle(s, tau_of(t_ns, s.t0_ns));
}

double WheelMotion::speed(int64_t t_ns) const {
  const Segment& s = segment_at(t_ns);
  return seg_speed(s, tau_of(t_ns, s.t0_ns));
}

void WheelMotion::add(const Segment& s) {
  while (segments_.size() > 1 && segments_.back().t0_ns >= s.t0_ns) segments_.pop_back();
  if (segments_.size() == 1 && segments_.front().t0_ns >= s.t0_ns) segments_.clear();
  segments_.push_back(s);
  // Keep the motion in force a history back, and everything after it.
  size_t keep = 0;
  while (keep + 1 < segments_.size() && segments_[keep + 1].t0_ns <= s.t0_ns - kHistory_ns) ++keep;
  if (keep > 0) segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(keep));
}

void WheelMotion::ramp_to(int64_t now_ns, double speed_rev_s, double acceleration) {
  Segment s;
  s.t0_ns = now_ns;
  s.angle0 = angle(now_ns);
  const double v = speed(now_ns);
  const double dv = speed_rev_s - v;
  if (acceleration > 0.0 && dv != 0.0) {
    s.speed0 = v;
    s.ramp_s = std::fabs(dv) / acceleration;
    s.accel = dv > 0.0 ? acceleration : -acceleration;
  } else {
    s.speed0 = speed_rev_s;
  }
  if (speed_rev_s == 0.0) {
    s.stops = true;
    s.stop_s = s.ramp_s;
    s.rest_angle = seg_angle(Segment{s.t0_ns, s.angle0, s.speed0, s.accel, s.ramp_s, false, 0.0, 0.0}, s.ramp_s);
  }
  add(s);
}

void WheelMotion::move_to(int64_t start_ns, double target_rev, double speed_rev_s) {
  Segment s;
  s.t0_ns = start_ns;
  s.angle0 = angle(start_ns);
  const double d = target_rev - s.angle0;
  const double v = std::fabs(speed_rev_s);
  s.speed0 = d >= 0.0 ? v : -v;
  s.stops = true;
  s.stop_s = v > 0.0 ? std::fabs(d) / v : 0.0;
  s.rest_angle = target_rev;
  add(s);
}

int64_t WheelMotion::rest_time(int64_t t_ns) const {
  const int64_t rest = seg_rest_ns(segment_at(t_ns));
  return rest == kNever ? kNever : std::max(rest, t_ns);
}

bool WheelMotion::at_rest(int64_t t0_ns, int64_t t1_ns) const {
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    const int64_t begin = i == 0 ? std::numeric_limits<int64_t>::min() : s.t0_ns;
    const int64_t end = i + 1 < segments_.size() ? segments_[i + 1].t0_ns : kNever;
    const int64_t from = std::max(t0_ns, begin);
    const int64_t to = std::min(t1_ns, end);
    if (from > to || (from == to && to == end && end != kNever)) continue;
    if (from < seg_rest_ns(s)) return false;
  }
  return true;
}

std::optional<int64_t> WheelMotion::part_throughout(int64_t t0_ns, int64_t t1_ns, int parts) const {
  if (t1_ns < t0_ns || parts <= 0) return std::nullopt;
  const Segment& s = segment_at(t0_ns);
  if (&segment_at(t1_ns) != &s) return std::nullopt;
  const double tau0 = tau_of(t0_ns, s.t0_ns);
  const double tau1 = tau_of(t1_ns, s.t0_ns);
  if (s.stops && tau1 >= s.stop_s) return std::nullopt;
  // The speed is linear, then constant: of one sign at both ends, it keeps
  // that sign in between and the angle runs one way.
  const double v0 = seg_speed(s, tau0);
  const double v1 = seg_speed(s, tau1);
  if (!((v0 > kMinTurning && v1 > kMinTurning) || (v0 < -kMinTurning && v1 < -kMinTurning))) return std::nullopt;
  const double a0 = seg_angle(s, tau0);
  const double a1 = seg_angle(s, tau1);
  // What angle() rounds at any moment in between is far below this share
  // of the terms it adds up.
  const double scale = std::fabs(s.angle0) + std::fabs(s.speed0) * tau1 + std::fabs(s.accel) * tau1 * tau1 +
                       std::fabs(a0) + std::fabs(a1);
  const double margin = kPartMargin + kRelativeRounding * scale;
  const double lo = std::floor((std::fmin(a0, a1) - margin) * parts);
  const double hi = std::floor((std::fmax(a0, a1) + margin) * parts);
  if (lo != hi || !(std::fabs(lo) < 0x1p62)) return std::nullopt;
  return static_cast<int64_t>(lo);
}

int64_t WheelMotion::next_whole_turn(int64_t t_ns) const {
  size_t i = 0;
  for (size_t j = segments_.size(); j-- > 0;) {
    if (j == 0 || segments_[j].t0_ns <= t_ns) {
      i = j;
      break;
    }
  }
  int64_t from = t_ns;
  for (; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    const bool last = i + 1 == segments_.size();
    const double lo = tau_of(from, s.t0_ns);
    const double hi = last ? INFINITY : tau_of(segments_[i + 1].t0_ns, s.t0_ns);
    // The segment in pieces of one direction: the ramp, then steady speed
    // (until the stop, if it stops).
    const double end = s.stops ? s.stop_s : INFINITY;
    const double pieces[2][2] = {{0.0, std::min(s.ramp_s, end)}, {std::min(s.ramp_s, end), end}};
    for (int k = 0; k < 2; ++k) {
      const auto& piece = pieces[k];
      const double a = std::max(piece[0], lo);
      const double b = std::min(piece[1], hi);
      if (!(b > a)) continue;
      const double theta_a = seg_angle(s, a);
      double dir = 0.0;
      double theta_b = 0.0;
      if (std::isfinite(b)) {
        theta_b = s.stops && b >= s.stop_s ? s.rest_angle : seg_angle(s, b);
        dir = theta_b > theta_a ? 1.0 : (theta_b < theta_a ? -1.0 : 0.0);
      } else {
        const double v = seg_speed(s, a);
        dir = v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
      }
      if (dir == 0.0) continue;
      const double level = dir > 0.0 ? std::floor(theta_a + kTurnTolerance) + 1.0 : std::ceil(theta_a - kTurnTolerance) - 1.0;
      if (std::isfinite(b) && (dir > 0.0 ? level > theta_b : level < theta_b)) continue;
      double tau = 0.0;
      const bool ramping = k == 0 && s.accel != 0.0;
      if (!ramping) {
        const double v = seg_speed(s, a);
        tau = a + (level - theta_a) / v;
      } else {
        // angle0 + speed0 tau + accel tau^2 / 2 = level, the root in [a, b].
        const double c = s.angle0 - level;
        const double disc = std::max(0.0, s.speed0 * s.speed0 - 2.0 * s.accel * c);
        const double root = std::sqrt(disc);
        const double r1 = (-s.speed0 + root) / s.accel;
        const double r2 = (-s.speed0 - root) / s.accel;
        const double slack = 1e-12 + 1e-12 * b;
        tau = INFINITY;
        for (double r : {r1, r2}) {
          if (r >= a - slack && r <= b + slack) tau = std::min(tau, std::max(r, a));
        }
        if (!std::isfinite(tau)) continue;
      }
      if (!(tau - a < kFarAhead_s)) return -1;
      return std::max(ns_after(s.t0_ns, tau), t_ns + 1);
    }
    if (last) break;
    from = segments_[i + 1].t0_ns;
  }
  return -1;
}

}  // namespace bench
