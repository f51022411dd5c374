/*
 * Turns codes strobed onto the control lines into motions of one WheelMotion, and derives the
 * status lines and the filter in the beam from that motion's angle. Commands act at the machine's
 * present time, while the excitation queries take their own times and so reach into past or
 * planned motion. turning_ separates continuous rotation from single moves, which are refused
 * while it is set.
 */
#include "platform/bench/zr_wheel.h"

#include <cmath>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr double kBlankPhase = 7.0 / 8.0;
// Filter centres A-D, as angles within a revolution.
constexpr double kFilterPhase[4] = {6.0 / 8.0, 0.0, 2.0 / 8.0, 4.0 / 8.0};
// The open hole of the blank position is this wide each side (revolutions).
constexpr double kBlankHalfWidth = 1.0 / 128.0;
constexpr double kOnTarget = 1e-9;
// Positions 5-6 A, 7-0 B, 1-2 C, 3-4 D.
constexpr Excitation kByPosition[8] = {Excitation::B, Excitation::C, Excitation::C, Excitation::D,
                                       Excitation::D, Excitation::A, Excitation::A, Excitation::B};

double phase_of(double angle) { return angle - std::floor(angle); }

// The first angle at or after from (strictly after, when asked) whose phase
// within a revolution is phase.
double next_at(double from, double phase, bool strictly_ahead) {
  // From 0.875 to phase 0 this gives -0.875, wrapped to 0.125 ahead, so the result is 1.0: the
  // angle counts on and the wheel runs forward only.
  double ahead = phase - phase_of(from);
  if (ahead < 0.0) ahead += 1.0;
  // Just short of the target by rounding is on it.
  if (ahead > 1.0 - kOnTarget) ahead -= 1.0;
  if (strictly_ahead && ahead <= kOnTarget) ahead += 1.0;
  return from + ahead;
}

}  // namespace

ZrWheel::ZrWheel(pc::Machine& machine, const BenchParameters& p, std::function<void()> on_moved)
    : machine_(machine),
      spin_up_rate_(kRevolutionsPerSecond / p.zr_spin_up_s),
      spin_down_rate_(kRevolutionsPerSecond / p.zr_spin_down_s),
      lock_ns_(static_cast<int64_t>(p.zr_lock_s * 1e9)),
      on_moved_(std::move(on_moved)),
      motion_(kBlankPhase) {}

int64_t ZrWheel::now() const { return machine_.clock().now_ns(); }

void ZrWheel::moved() {
  if (on_moved_) on_moved_();
}

int ZrWheel::position() const {
  return static_cast<int>(std::floor(phase_of(motion_.angle(now())) * 8.0)) & 7;
}

double ZrWheel::angle_in_revolution() const { return phase_of(motion_.angle(now())); }

uint8_t ZrWheel::status_lines() const {
  const int64_t t = now();
  uint8_t lines = static_cast<uint8_t>(position() << 4);
  // full_speed_at_ns_ keeps its value after a stop, so it counts only while turning_ is set.
  if (turning_ && t >= full_speed_at_ns_) {
    lines |= 0x04;
    if (t >= full_speed_at_ns_ + lock_ns_) lines |= 0x08;
  }
  return lines;
}

void ZrWheel::queue_move(double target_phase, bool strictly_ahead) {
  const int64_t t = now();
  // A move starts where the one under way ends. Until then a further move gets the same start and
  // replaces the one waiting.
  const int64_t start = motion_.rest_time(t);
  if (turning_ || start == WheelMotion::kNever) return;
  const double from = motion_.angle(start);
  motion_.move_to(start, next_at(from, target_phase, strictly_ahead), kRevolutionsPerSecond);
  moved();
}

void ZrWheel::set_control_lines(uint8_t lines) {
  const uint8_t before = control_;
  control_ = lines;
  const int64_t t = now();
  if (!(lines & 0x10)) {
    if (before & 0x10) {
      turning_ = false;
      if (motion_.rest_time(t) > t) motion_.ramp_to(t, 0.0, spin_down_rate_);
    }
    return;
  }
  // Bit 0x10 is high here, so the strobe is the moment both bits become high, whichever rises
  // last. Going from 0x18 to 0x1C is no strobe: a new code needs 0x08 to fall first.
  const bool strobe = (lines & 0x08) && !((before & 0x18) == 0x18);
  if (strobe) {
    switch (lines & 0x07) {
      case 4:
        if (!turning_) {
          turning_ = true;
          const double v = motion_.speed(t);
          // Spinning up again from half speed takes half the full spin-up time.
          full_speed_at_ns_ = t + static_cast<int64_t>((kRevolutionsPerSecond - v) / spin_up_rate_ * 1e9);
          motion_.ramp_to(t, kRevolutionsPerSecond, spin_up_rate_);
          moved();
        }
        break;
      case 1:
        turning_ = false;
        if (motion_.rest_time(t) > t) motion_.ramp_to(t, 0.0, spin_down_rate_);
        break;
      case 7:
        queue_move(kFilterPhase[0], false);
        break;
      case 2: {
        // The next filter centre ahead of where the wheel will be.
        const int64_t start = motion_.rest_time(t);
        if (turning_ || start == WheelMotion::kNever) break;
        const double from = motion_.angle(start);
        double best = INFINITY;
        // Strictly ahead, so a centre the wheel stands on is passed over: from the blank at 0.875
        // the nearest is 1.0 (B), and from there 1.25 (C).
        for (double phase : kFilterPhase) best = std::fmin(best, next_at(from, phase, true));
        motion_.move_to(start, best, kRevolutionsPerSecond);
        moved();
        break;
      }
      case 5:
        queue_move(kBlankPhase, false);
        break;
      default:
        break;  // the other codes do nothing
    }
    return;
  }
  // Once the strobe falls, 0x04 must stay high to keep the wheel turning: 0x1C to 0x14 runs on,
  // 0x1C to 0x10 spins down. Single moves are not affected.
  if (!(lines & 0x08) && !(lines & 0x04) && turning_) {
    turning_ = false;
    motion_.ramp_to(t, 0.0, spin_down_rate_);
  }
}

Excitation ZrWheel::excitation_at(int64_t t_ns) const {
  const double phase = phase_of(motion_.angle(t_ns));
  // The blank counts only at rest; a wheel passing 7/8 goes straight from A to B.
  if (std::fabs(phase - kBlankPhase) < kBlankHalfWidth && motion_.speed(t_ns) == 0.0) return Excitation::E;
  const int p = static_cast<int>(std::floor(phase * 8.0)) & 7;
  return kByPosition[p];
}

std::optional<Excitation> ZrWheel::excitation_throughout(int64_t t0_ns, int64_t t1_ns) const {
  // Turning all along, so never at the blank; within one eighth, one filter.
  const std::optional<int64_t> eighth = motion_.part_throughout(t0_ns, t1_ns, 8);
  if (!eighth) return std::nullopt;
  // The eighth is counted from angle 0 without wrapping; the mask brings it into the table, 10 to
  // 2 (C) and -1 to 7 (B).
  return kByPosition[*eighth & 7];
}

bool ZrWheel::at_rest(int64_t t0_ns, int64_t t1_ns) const { return motion_.at_rest(t0_ns, t1_ns); }

}  // namespace bench
