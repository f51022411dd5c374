#pragma once
// The lines that run between the bench's pieces. A board takes what drives
// its inputs through these and never knows the device on the other end;
// Bench does the wiring.
#include <cstdint>

namespace bench {

// A digital input a board samples (the trigger input): its level at a
// machine time.
class InputLine {
 public:
  virtual ~InputLine() = default;
  virtual bool high(int64_t t_ns) const = 0;
};

// The cable between a board's digital port and a wheel's motor electronics:
// the status lines the board reads and the control lines it drives.
class WheelLines {
 public:
  virtual ~WheelLines() = default;
  virtual uint8_t status_lines() const = 0;
  virtual void set_control_lines(uint8_t lines) = 0;
};

}  // namespace bench
