#pragma once
// The ZR filter wheel, driven through the counter board's digital port: its
// control lines are port B (0x201), its status lines port A (0x200).
//
// Status lines: bits 4-6 the position, one eighth of a revolution each,
// counted in the direction of turning; bit 2 on while it turns at full
// speed, bit 3 on once it has done so for ZR_LOCK_S (in phase). Filters
// span two positions each: A positions 5-6, B 7-0, C 1-2, D 3-4, so that
// the light accumulated over the two positions before the acquisition's
// store at positions 1, 3, 5, 7 is that of the filter its code names. The
// blank position, an open hole at the A/B boundary (angle 7/8), lets the
// emission set-up's excitation E through while the wheel stands there; the
// wheel is there at power-on.
//
// Control lines (bit 4 must be on for anything to happen; off stops the
// motor and the wheel coasts to rest):
//   bit 3 rising with bits 0-2 = 4 (0x1C)  start turning: full speed (one
//                                          revolution in 160 ms) after
//                                          ZR_SPIN_UP_S
//                            = 1 (0x19)  stop: brake to rest
//                            = 7 (0x1F)  go to filter A
//                            = 2 (0x1A)  on to the next filter
//                            = 5 (0x1D)  go to the blank position
//   bit 3 off and bit 2 off while turning  stop turning (coast to rest)
// Moves go forward at full speed and queue behind a move under way; one
// given while the wheel turns is ignored.
#include <cstdint>
#include <functional>

#include "platform/bench/bench_parameters.h"
#include "platform/bench/light_path.h"
#include "platform/bench/lines.h"
#include "platform/bench/wheel_motion.h"

namespace pc {
class Machine;
}

namespace bench {

class ZrWheel : public FilterWheel, public WheelLines {
 public:
  static constexpr double kRevolutionsPerSecond = 6.25;  // 160 ms per revolution

  // on_moved is told whenever the wheel is set moving.
  ZrWheel(pc::Machine& machine, const BenchParameters& parameters, std::function<void()> on_moved = {});

  uint8_t status_lines() const override;
  void set_control_lines(uint8_t lines) override;

  Excitation excitation_at(int64_t t_ns) const override;
  std::optional<Excitation> excitation_throughout(int64_t t0_ns, int64_t t1_ns) const override;
  bool at_rest(int64_t t0_ns, int64_t t1_ns) const override;

  // For tests: the position (0-7) and the angle within a revolution.
  int position() const;
  double angle_in_revolution() const;
  bool turning() const { return turning_; }

 private:
  int64_t now() const;
  void moved();
  void queue_move(double target_phase, bool strictly_ahead);

  pc::Machine& machine_;
  double spin_up_rate_ = 0.0;    // rev/s^2
  double spin_down_rate_ = 0.0;
  int64_t lock_ns_ = 0;
  std::function<void()> on_moved_;
  uint8_t control_ = 0;
  bool turning_ = false;         // started and not yet told to stop
  int64_t full_speed_at_ns_ = 0;
  WheelMotion motion_;
};

}  // namespace bench
