#pragma once
// The DWL filter wheel and its stepper motor controller on COM2. The line
// must be set up for 9600 baud with 8 data bits (0xE3); on any other set-up
// the controller hears only noise and answers nothing. Every character
// received is echoed. A carriage return ends a command; 0x03 (break)
// aborts at once: the wheel is braked to rest and the line is cleared.
//
// Commands (a word, for some a number after blanks):
//   MS       stop: brake to rest, motor disabled
//   DM       velocity mode         PM   position mode: brakes a turning
//                                       wheel and counts steps from the
//                                       index, 0 … 2047 within the turn
//   DN, DP   turn towards fewer / more steps (DN for the filter order
//            the acquisition expects: A, D, C, B)
//   AV v     speed v: v x 1000 steps/s, v x 29.296875 revolutions per
//            minute (2048 steps per revolution); changes a turning wheel's
//            speed at DWL_ACCELERATION
//   MR       enable the motor: in velocity mode the wheel turns at AV
//   PA n     in position mode with the motor enabled: go to step n at
//            DWL_MOVE_SPEED
//   RUN      run the stored program (the bench's controller holds none)
// Unknown words are ignored.
//
// The filters: filter n is centred at step (n - 1) x 512 (A at the index),
// the open blank hole at step 256 lets the emission set-up's excitation E
// through while the wheel stands there (as at power-on). Each time the
// wheel passes its index it pulses the index line, which reloads counter
// B1 of the LAB-PC card.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/bench/bench_parameters.h"
#include "platform/bench/light_path.h"
#include "platform/bench/wheel_motion.h"
#include "platform/pc/cpu.h"

namespace pc {
class Machine;
}

namespace bench {

class DwlWheel : public FilterWheel, public bios::SerialDevice {
 public:
  static constexpr int kStepsPerRevolution = 2048;
  static constexpr uint8_t kLineSetUp = 0xE3;

  DwlWheel(pc::Machine& machine, const BenchParameters& parameters, std::function<void()> on_moved = {},
           std::function<void()> on_index = {});
  ~DwlWheel() override;
  DwlWheel(const DwlWheel&) = delete;
  DwlWheel& operator=(const DwlWheel&) = delete;

  void configure(uint8_t parameters) override;
  void receive_from_pc(uint8_t c) override;
  bool send_to_pc(uint8_t& c) override;

  Excitation excitation_at(int64_t t_ns) const override;
  bool at_rest(int64_t t0_ns, int64_t t1_ns) const override;

  // For tests: every command line executed, as received; the speed in
  // revolutions per minute (negative towards fewer steps); the angle in
  // steps within the revolution (0 at the index).
  const std::vector<std::string>& command_log() const { return log_; }
  double speed_rpm() const;
  double step_in_revolution() const;

 private:
  enum class Mode { none, velocity, position };
  int64_t now() const;
  void execute(const std::string& line);
  void brake();
  void set_turning_speed();
  void changed_motion();
  void schedule_index();

  pc::Machine& machine_;
  double acceleration_ = 0.0;  // rev/s^2
  double move_speed_ = 0.0;    // rev/s
  std::function<void()> on_moved_;
  std::function<void()> on_index_;

  bool line_ok_ = true;
  std::string line_;
  std::deque<uint8_t> echo_;
  std::vector<std::string> log_;

  Mode mode_ = Mode::none;
  bool enabled_ = false;
  int direction_ = 1;
  int velocity_ = 0;
  double origin_rev_ = 0.0;  // the index from which position mode counts
  WheelMotion motion_;
  uint64_t index_event_ = 0;
};

}  // namespace bench
