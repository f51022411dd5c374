#pragma once
// The angle of a filter wheel over machine time, in revolutions counted on
// from power-on (not wrapped), as a list of motions: a ramp of constant
// acceleration to a speed that is then kept, or a move at constant speed to
// a target where the wheel stops. Past motions are kept for a minute, so
// that the light over a past interval can still be worked out.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace bench {

class WheelMotion {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  explicit WheelMotion(double angle_rev = 0.0);

  double angle(int64_t t_ns) const;
  double speed(int64_t t_ns) const;  // revolutions per second

  // From now: change the speed to speed_rev_s at the given acceleration
  // (rev/s^2; 0 or less changes it at once) and keep it; a speed of 0 comes
  // to rest. Motions planned after now are dropped.
  void ramp_to(int64_t now_ns, double speed_rev_s, double acceleration);
  // From start_ns (now or later, behind a move under way): go to the
  // target angle at the given speed and stop there. Motions planned from
  // start_ns on are dropped.
  void move_to(int64_t start_ns, double target_rev, double speed_rev_s);

  // When the motion in force at t comes to rest: t itself when it is at
  // rest, kNever when it turns on for ever.
  int64_t rest_time(int64_t t_ns) const;
  // True when the wheel does not move anywhere in [t0, t1].
  bool at_rest(int64_t t0_ns, int64_t t1_ns) const;
  // The first time after t at which the angle reaches a whole number of
  // revolutions (either way), as the motions now planned go; -1 if never.
  int64_t next_whole_turn(int64_t t_ns) const;
  // The part of a revolution cut into `parts` (floor(angle(t) * parts), not
  // wrapped) that angle() gives for every t in [t0, t1], when the wheel
  // turns one way all along within one motion and keeps clear of the parts'
  // edges by more than angle() rounds; nothing when that cannot be told
  // from the two ends.
  std::optional<int64_t> part_throughout(int64_t t0_ns, int64_t t1_ns, int parts) const;

 private:
  struct Segment {
    int64_t t0_ns = 0;
    double angle0 = 0.0;
    double speed0 = 0.0;
    double accel = 0.0;   // during the first ramp_s seconds
    double ramp_s = 0.0;
    bool stops = false;   // at rest from stop_s on, at rest_angle
    double stop_s = 0.0;
    double rest_angle = 0.0;
  };
  const Segment& segment_at(int64_t t_ns) const;
  static double seg_angle(const Segment& s, double tau_s);
  static double seg_speed(const Segment& s, double tau_s);
  static int64_t seg_rest_ns(const Segment& s);
  void add(const Segment& s);

  std::vector<Segment> segments_;
};

}  // namespace bench
