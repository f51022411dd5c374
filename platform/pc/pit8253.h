#pragma once
// One 8253/8254 programmable interval timer chip: three 16-bit down
// counters, modes 0-5, binary counting, read/write of low byte, high byte
// or both, and counter latching. The chip knows nothing of where it sits:
// the board that holds it decides the clock of each counter, its gate and
// what the output drives.
//
// Counters are not ticked: a counter's value is computed from elapsed
// machine time when it is read, and the board is told (through the output
// callback scheduled on the machine) when the output next changes.
#include <array>
#include <cstdint>
#include <functional>

namespace pc {

class Machine;

class Pit8253 {
 public:
  // clock_hz: input clock of each counter (0 = counter not clocked by time;
  // its clock may then be driven by clock_pulses()).
  // on_output: called with (counter, new output level) at the machine time
  // when an output changes; boards raise interrupts or clock other chips
  // from it.
  Pit8253(Machine& machine, std::array<double, 3> clock_hz, std::function<void(int counter, bool level)> on_output = {});
  ~Pit8253();

  // Register offsets 0-2 are the counters, 3 is the control word register.
  uint8_t read(int offset);
  void write(int offset, uint8_t value);

  // Gate input of a counter (true = counting enabled).
  void set_gate(int counter, bool level);
  // Externally clocked counters: n clock pulses arrive now.
  void clock_pulses(int counter, uint32_t n);
  // Reload a counter from its last written count (a board whose external
  // pulse restarts the count, like the DWL index pulse).
  void reload(int counter);

  // For tests and boards: the current count and mode.
  uint16_t count(int counter);
  int mode(int counter) const;

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace pc
