#pragma once
// One 8253/8254 programmable interval timer chip: three 16-bit down
// counters, modes 0-5, binary or BCD counting, read/write of low byte, high
// byte or both, and counter latching. The chip knows nothing of where it
// sits: the board that holds it decides the clock of each counter, its gate
// and what the output drives.
//
// Counters are not ticked: a counter's value is computed from elapsed
// machine time when it is read, and the board is told (through the output
// callback scheduled on the machine) when the output next changes.
//
// Timing follows the data sheet: a count written (or a trigger on the gate)
// is loaded into the counter on the next clock pulse, and the count then
// falls by one per pulse (by two in mode 3). A count of 0 stands for 65536
// (10000 in BCD).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

class Machine;

class Pit8253 {
 public:
  // clock_hz: input clock of each counter (0 = counter not clocked by time;
  // its clock may then be driven by clock_pulses()).
  // on_output: called with (counter, new output level) at the machine time
  // when an output changes; boards raise interrupts or clock other chips
  // from it. Every counter's output is watched while on_output is set; a
  // board that does not use an output should stop watching it
  // (watch_output), so that a fast counter schedules no events.
  Pit8253(Machine& machine, std::array<double, 3> clock_hz, std::function<void(int counter, bool level)> on_output = {});
  // Cancels the chip's pending events: destroy the chip before its machine.
  ~Pit8253();
  Pit8253(const Pit8253&) = delete;
  Pit8253& operator=(const Pit8253&) = delete;

  // Register offsets 0-2 are the counters, 3 is the control word register.
  uint8_t read(int offset);
  void write(int offset, uint8_t value);

  // Gate input of a counter (true = counting enabled; a rising edge
  // triggers modes 1 and 5 and restarts modes 2 and 3).
  void set_gate(int counter, bool level);
  // Externally clocked counters: n clock pulses arrive now. Output changes
  // that they cause are reported at once, in order.
  void clock_pulses(int counter, uint32_t n);
  // Reload a counter from its last written count, at once (a board whose
  // external pulse restarts the count, like the DWL index pulse). In modes
  // 1 and 5 this is a trigger.
  void reload(int counter);
  // Change the input clock of a counter from now on (0 = external clock).
  // Boards that cascade counters use this for a divided clock instead of
  // one event per pulse.
  void set_clock_hz(int counter, double clock_hz);
  void watch_output(int counter, bool watched);
  // Watch only the rising edges of an output (a board that takes an
  // edge-triggered interrupt from it): on_output is called with true only,
  // and the falls, which nobody acts on, schedule no events, so a square
  // wave wakes the machine once a period rather than twice.
  void watch_rising_edges(int counter);

  // For tests and boards: the current count (as a read of both bytes would
  // give it, without latching), the output level, the mode and the count
  // last written (1 … 65536, or 1 … 10000 in BCD; 0 before any count).
  uint16_t count(int counter);
  bool output(int counter);
  int mode(int counter) const;
  uint32_t initial_count(int counter) const;
  // The rate of a counter's output pulses in modes 2 and 3 while it counts
  // on a timed clock: the clock over the count. 0 in the other modes,
  // before a complete count, with the gate low or with an external clock.
  // Boards that clock one counter from another's output read it here.
  double output_rate_hz(int counter) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
