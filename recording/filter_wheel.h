#pragma once
// The excitation filter wheel: starting it and bringing it up to speed,
// stopping and parking it, moving it to one filter, and the timing that the
// acquisition service needs in the wheel modes. Two wheels, chosen by
// SETTINGS.DWL, each behind FilterWheelDriver:
//
// - the ZR wheel (zr_wheel.cpp), on the counter board's digital port; one
//   fixed speed, a revolution in 160 ms;
// - the DWL wheel (dwl_wheel.cpp), a stepper controller on COM2 with a text
//   command language; one revolution per sampling interval DT, its angle
//   on counter B1 of the LAB-PC card.
#include <cstdint>
#include <string_view>

// What the controller asks of every wheel. Each wheel is one class of this
// kind in a file of its own (zr_wheel.cpp, dwl_wheel.cpp); wheel_driver()
// picks the one of the settings. Plain results cross it, no exceptions.
class FilterWheelDriver {
 public:
  virtual ~FilterWheelDriver() = default;
  // Starts the wheel, waits until it turns steadily and passes the timing
  // to the acquisition service with WHEEL_SET_TIMING; true when it came up
  // to speed.
  virtual bool start() = 0;
  // Stops the wheel and parks it where it has a park position.
  virtual void stop() = 0;
  // Moves to filter n (1 … 4), or to the blank position, and stays there.
  virtual void goto_filter(int16_t n) = 0;
  virtual void blank() = 0;
  // Whether a run of moves from the Filter Ops screen must be prepared (and
  // the user told to wait meanwhile), and the steps before and after it.
  virtual bool moves_need_preparing() const { return false; }
  virtual void begin_moves() {}
  virtual void end_moves() {}
};

// The driver of the wheel the settings choose (SETTINGS.DWL).
FilterWheelDriver& wheel_driver();

// Starts the wheel (a box at (2, 2) says so), waits until it turns
// steadily (at most 10 s for the DWL wheel, 30 s for the ZR wheel) and
// passes the timing to the acquisition service with WHEEL_SET_TIMING.
// True when it came up to speed. After a failed DWL start the timing of the
// last successful start stays in force.
bool WHEEL_START();
// Stops the wheel; the ZR wheel is then parked at SETTINGS.PRK (1 … 4 the
// filters A … D, any other value the blank position).
void WHEEL_STOP();
// Moves the wheel to filter n (1 … 4) and leaves it there.
void WHEEL_GOTO_FILTER(int16_t n);
// Moves the wheel to the blank position between filters A and B.
void WHEEL_BLANK();

// One command to the DWL controller: the text without its trailing blanks
// and a carriage return, each character exchanged for its echo; then
// 0.25 s. COM2 is set up before the first command of the run.
void WHEEL_SEND(std::string_view text);
// COM2: 9600 baud, no parity, one stop bit, eight data bits.
void WHEEL_SERIAL_OPEN();
// Sends one character on COM2 with interrupts disabled and receives one,
// which replaces it (a receive time-out is not examined).
void WHEEL_SERIAL_XCHG(char& character);

// --- timing -----------------------------------------------------------------

// What a DWL start at a given interval sends and passes on: the speed
// command's v, the counter steps per revolution c, the revolution's end
// count 32000 - c, the sector length c / 8 + 1 and the accumulation limit
// trunc(interval / 0.004) - 1.
struct DwlTiming {
  int16_t speed = 0;
  int16_t steps = 0;
  int16_t end_count = 0;
  int16_t sector_length = 0;
  int16_t limit = 0;
};
DwlTiming dwl_timing(float interval);
// The ZR wheel's accumulation limit for a hardware code: 38 with the 1 ms
// interrupt period, 22 with the PC timer's 1.7210 ms (code 4).
int16_t zr_accumulation_limit(int16_t hardware_code);
// The acquisition's interrupt period in the wheel modes, in ms.
float wheel_interrupt_period_ms(int16_t hardware_code);

// The lowest DWL counter value of the last complete revolution seen by a
// start (0 when the program starts), and whether COM2 has been set up.
struct FilterWheelState {
  int16_t lowest_count_kept = 0;
  bool serial_port_open = false;
};
extern FilterWheelState filter_wheel_state;
