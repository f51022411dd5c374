#pragma once
// The counter acquisition service: an interrupt routine that samples the
// counter board (and, on the KX-33 configurations, the converter of the
// LAB-PC card at 0x260) once per interrupt and appends four-word entries to
// a ring that the foreground owns.
//
// Modes are the hardware codes 1 … 10 (hardware/hardware_code.h):
//   1 KX-31 photon counter, emission      2 KX-31 photon counter, ZR wheel
//   3 KX-31 integrator, emission (PC timer)  4 KX-31 integrator, ZR wheel (PC timer)
//   5 KX-33 photon counter, emission      6 KX-33 photon counter, ZR wheel
//   7 KX-33 integrator, emission          8 KX-33 integrator, ZR wheel
//   9 KX-33 photon counter, DWL wheel    10 KX-33 integrator, DWL wheel
//
// Ring entry (four 16-bit words, ascending addresses):
//   1, 5   detector 1 >> shift, detector 2 >> shift, then word 2 twice (1)
//          or analogue channels 2 and 3 + 2048 (5)
//   3      KX-31 channel 0 and 1 readings x 2 (signed), then word 2 twice
//   7      LAB-PC channel 0 and 1 readings x 2 (signed), channels 2, 3 + 2048
//   2, 4   accumulated light >> shift, filter code, filter code, filter code
//   6, 8, 9, 10  accumulated light >> shift, filter code, channels 2, 3 + 2048
// The filter code is 1, 3, 5 or 7 (filter (code + 1) / 2). "Shifted" keeps
// the low 16 bits of the 32-bit value, without saturation.
//
// Concurrency: the routine may run on another thread (the stand-in's real
// time). It publishes the write offset with a release store after the
// entry's four words; COUNTER_WRITE_POS reads it with one acquire load, so
// the foreground sees a whole entry behind the position it reads. Nothing
// here locks.
#include <cstdint>

// --- parameters ---------------------------------------------------------

// Sampling interval (s) to the start parameter of the emission modes, for
// the hardware code of the current settings: the interval in ms (modes 7
// and 8), the PC timer exponent (modes 3 and 4) or the counter board's
// time-base code. An interval with no parameter leaves it unchanged.
void COUNTER_TIMEBASE(const float& interval, int16_t& parameter);
// The start parameter of the wheel modes: the PC timer's exponent 5 (2^5
// times the standard rate) where the PC timer clocks the wheel, else the
// counter board's 1 ms time base.
int16_t wheel_start_parameter(int16_t hardware_code);

// Pre-scale divisor to the shift: the smallest shift with 2^shift >= factor;
// the factor becomes 2^shift.
void PRESCALE_SHIFT(float& factor, int16_t& shift);

// --- start and stop -----------------------------------------------------

// buffer is the first word of the ring (on a paragraph boundary, placed with
// find_para_start); size in bytes, a power of two. Saves the mode's vector,
// installs its routine, programs the hardware and enables the interrupt.
// The ring is not cleared.
void COUNTER_START(int16_t& buffer, const int16_t& size, const int16_t& shift, const int16_t& parameter,
                   const int16_t& mode);
// Disables the interrupt source, restores the saved vector and, in modes 3
// and 4, the standard 18.2 Hz timer rate.
void COUNTER_STOP();

// --- while it runs --------------------------------------------------------

// The position of the next entry, in words from the start of the ring.
void COUNTER_WRITE_POS(int16_t& position);
// Interrupts served in the wheel modes; never reset, wraps at 65536.
void COUNTER_TICKS(int16_t& count);
// A new pre-scale shift, applied from the next stored entry.
void COUNTER_SET_SHIFT(const int16_t& shift);
// The last shifted detector 1 count or wheel light (value 1) and detector 2
// count (value 2).
void COUNTER_LATEST(int32_t& value1, int32_t& value2);

// DWL revolution end count and sector length (in 50 us steps of LAB-PC
// counter B1), and the most interrupts whose light is summed per stored
// wheel entry. Must precede COUNTER_START in the wheel modes.
void WHEEL_SET_TIMING(const int16_t& end_count, const int16_t& sector_length, const int16_t& limit);

// The two analogue outputs: each value halved; modes 1 … 4 add 2048 and
// write the KX-31 outputs (0x21A/0x21B, 0x21C/0x21D), modes 5 … 10 write the
// LAB-PC D/A converters (0x264/0x265, 0x266/0x267) in two's complement.
void ANALOG_OUT_PAIR(const int16_t& value1, const int16_t& value2);

// --- for tests ----------------------------------------------------------

// What the service holds between runs, as the wheel tests and the bench
// checks need to see it.
struct CounterServiceSnapshot {
  bool running = false;
  int16_t mode = 0;
  uint16_t ring_segment = 0;  // the ring's paragraph, as a real-mode segment
  uint16_t ring_size = 0;     // bytes actually used (a power of two)
  uint16_t ring_mask = 0;
  int16_t shift = 0;
  int16_t last_wheel_position = 0;
  uint32_t accumulator = 0;
  int16_t accumulated_count = 0;
  int16_t accumulation_limit = 0;
  int16_t chain_reload = 0;
  int16_t revolution_end_count = 0;
  int16_t sector_length = 0;
};
CounterServiceSnapshot counter_service_snapshot();

// Back to the state the program has when it loads (stopped, wheel position
// 0, tick count 0, no timing). Each test starts from here; the program
// never calls it. Must not be called while the service runs.
void reset_counter_service();

// Polls of a converter's status before a conversion is given up (the
// reading is then 0). A conversion takes tens of microseconds; this many
// port reads take about a millisecond on an ISA bus.
inline constexpr int kConversionPollLimit = 1000;
