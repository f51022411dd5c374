#pragma once
// The counter board (KX-31 / KX-33 with the photon counter head) at
// 0x200-0x287 as the program drives it: offsets from the board's base, the
// bits of each register under it, "R:" and "W:" where one offset has a read
// and a write meaning.
#include <cstdint>

#include "hardware/pc_registers.h"

namespace counter_board {

inline constexpr uint16_t kBase = 0x200;

// An 8255 at 0x00-0x03: port A reads the ZR wheel's status lines, port B
// drives its control lines.
inline constexpr uint16_t kWheelStatus = 0x00;  // R: 8255 port A
inline constexpr uint8_t kWheelFullSpeed = 0x04;      //   bit 2 the wheel turns at full speed
inline constexpr uint8_t kWheelInPhase = 0x08;        //   bit 3 ... and has done so long enough to lock
inline constexpr int kWheelPositionShift = 4;         //   bits 4-6 the position 0-7
inline constexpr uint8_t kWheelPositionBits = 0x07;   //   (after the shift)
inline constexpr uint16_t kWheelControl = 0x01;  // W: 8255 port B
inline constexpr uint8_t kWheelCommandBits = 0x07;    //   bits 0-2 the command, see below
inline constexpr uint8_t kWheelNoStop = 0x04;         //   bit 2 (with bit 3 off: off stops a turning wheel)
inline constexpr uint8_t kWheelStrobe = 0x08;         //   bit 3 rising: the command is taken
inline constexpr uint8_t kWheelEnable = 0x10;         //   bit 4 off stops the motor
inline constexpr uint8_t kWheelStop = 1;              //   commands: brake to rest
inline constexpr uint8_t kWheelNextFilter = 2;        //             on to the next filter
inline constexpr uint8_t kWheelStart = 4;             //             turn at full speed
inline constexpr uint8_t kWheelToBlank = 5;           //             to the blank position
inline constexpr uint8_t kWheelToFilterA = 7;         //             to filter A
inline constexpr uint16_t kDigitalControl = 0x03;  // W: 8255 control word
// Port A in (the wheel's status), port B out (its control), the lower
// half of port C in.
inline constexpr uint8_t kDigitalSetUp = ppi8255::mode_word({.a_in = true, .c_lower_in = true});
static_assert(kDigitalSetUp == 0x91);

// The control lines that hand the wheel a command: motor on, the command
// in bits 0-2 and the strobe's rising edge.
constexpr uint8_t wheel_command(uint8_t command) {
  return static_cast<uint8_t>(kWheelEnable | kWheelStrobe | (command & kWheelCommandBits));
}
// Motor on and no command: a turning wheel coasts to rest.
inline constexpr uint8_t kWheelIdle = kWheelEnable;
// Motor on, strobe released after a start: the wheel keeps turning.
inline constexpr uint8_t kWheelKeepTurning = kWheelEnable | kWheelNoStop;
static_assert(wheel_command(kWheelStart) == 0x1C && wheel_command(kWheelToFilterA) == 0x1F);
static_assert(kWheelKeepTurning == 0x14);

// The KX-31 converter and its two analogue outputs.
inline constexpr uint16_t kConverterStart = 0x18;   // W: any value starts a conversion
inline constexpr uint16_t kConverterStatus = 0x18;  // R: status
inline constexpr uint8_t kConverterBusy = 0x80;       //   bit 7 a conversion runs
inline constexpr uint16_t kConverterChannel = 0x19; // R/W: bits 0-2 the input channel
inline constexpr uint16_t kResultLow = 0x1A;        // R: the two's-complement result, low byte
inline constexpr uint16_t kResultHigh = 0x1B;       // R: ... high byte (sign-extended)
inline constexpr uint16_t kOutput1Low = 0x1A;       // W: analogue output 1, low byte, then
inline constexpr uint16_t kOutput1High = 0x1B;      //    high byte (the output changes with it);
inline constexpr uint16_t kOutput2Low = 0x1C;       //    12-bit offset binary, 2048 = 0 V
inline constexpr uint16_t kOutput2High = 0x1D;      // W: analogue output 2, likewise
inline constexpr uint16_t kTriggerInput = 0x1E;     // R: bit 0 the trigger input
inline constexpr uint8_t kTriggerBit = 0x01;
inline constexpr uint16_t kRecordingLines = 0x1E;   // W: the eight recording lines

// The photon counter: detector 1 a 32-bit counter, detector 2 a 24-bit one,
// both read a byte at a time from bits 7-0 upwards.
inline constexpr uint16_t kDetector1 = 0x80;  // R: 0x80 bits 7-0 … 0x83 bits 31-24
inline constexpr uint16_t kDetector2 = 0x84;  // R: 0x84 bits 7-0 … 0x86 bits 23-16
inline constexpr uint16_t kSetup = 0x80;      // W: 0x00 resets the board; then
inline constexpr uint8_t kSetupReset = 0x00;
inline constexpr uint8_t kSetupStep = 0x08;           //   an intermediate step of the set-up
inline constexpr uint8_t kSetupCounting = 0x0F;       //   bits 0-3 set: counting enabled
inline constexpr uint16_t kTimeBase = 0x81;         // W: the time-base code of the counting period
inline constexpr uint16_t kPositionWordLow = 0x82;  // W: the wheel position x 16, low byte
inline constexpr uint16_t kPositionWordHigh = 0x83; // W: ... high byte
inline constexpr uint16_t kTimeBase2 = 0x85;        // W: a copy of the time-base code
inline constexpr uint16_t kRestartPeriod = 0x87;    // W: any value starts a counting period
inline constexpr uint16_t kPeriodStatus = 0x87;     // R: status
inline constexpr uint8_t kPeriodEnded = 0x01;         //   bit 0 the period has ended

// Time-base codes: 13 1 ms, 14 2 ms, 16 5 ms, 17 10 ms, 18 20 ms, 20 50 ms,
// 21 0.1 s, 22 0.2 s, 24 0.5 s, 25 1 s, 26 2 s, 28 5 s, 29 10 s.
inline constexpr uint8_t kTimeBase1ms = 13;

// A port of the board.
constexpr uint16_t port(uint16_t offset) { return static_cast<uint16_t>(kBase + offset); }

}  // namespace counter_board
