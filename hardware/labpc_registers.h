#pragma once
// The LAB-PC/PC+ card at 0x260-0x27B as the program drives it: offsets from
// the card's base, the bits of each register under it, "R:" and "W:" where
// one offset has a read and a write meaning.
//
// Command registers 2 and 3 cannot be read back: the driver keeps images of
// them (labpc_driver.h) and writes the registers from those.
#include <cstdint>

#include "hardware/pc_registers.h"

namespace labpc {

inline constexpr uint16_t kBase = 0x260;

inline constexpr uint16_t kCommand1 = 0x00;  // W: command register 1
inline constexpr uint8_t kChannelBits = 0x07;          //   bits 0-2 the converter's input channel
inline constexpr uint8_t kTwosComplementResult = 0x08; //   bit 3 results in two's complement
// Command register 1 for a conversion of channel 0-7, two's-complement result.
constexpr uint8_t command1_for_channel(int channel) {
  return static_cast<uint8_t>(kTwosComplementResult | (channel & kChannelBits));
}
static_assert(command1_for_channel(2) == 0x0A);
inline constexpr uint16_t kStatus = 0x00;    // R: status register
inline constexpr uint8_t kDataAvailable = 0x01;        //   bit 0 a result waits in the FIFO
inline constexpr uint8_t kFifoOverflow = 0x04;         //   bit 2 the FIFO overflowed (until cleared)
inline constexpr uint8_t kTimerInterruptPending = 0x08;//   bit 3 counter A2 has run out

inline constexpr uint16_t kCommand2 = 0x01;  // W: command register 2
inline constexpr uint8_t kTimerSelect = 0x08;          //   bit 3 counter A2 clocked by counter B0's output
inline constexpr uint8_t kDac0TwosComplement = 0x10;   //   bit 4 D/A 0 takes two's complement
inline constexpr uint8_t kDac1TwosComplement = 0x20;   //   bit 5 D/A 1 takes two's complement

inline constexpr uint16_t kCommand3 = 0x02;  // W: command register 3
inline constexpr uint8_t kTimerInterruptEnable = 0x08; //   bit 3 counter A2 running out raises IRQ7

inline constexpr uint16_t kStartConvert = 0x03;  // W: any value starts a conversion
inline constexpr uint16_t kDac0Low = 0x04;       // W: D/A 0, low byte, then
inline constexpr uint16_t kDac0High = 0x05;      //    high byte (the output changes with it)
inline constexpr uint16_t kDac1Low = 0x06;       // W: D/A 1, likewise
inline constexpr uint16_t kDac1High = 0x07;
inline constexpr uint16_t kFifoClear = 0x08;     // W: empties the FIFO
inline constexpr uint16_t kFifo = 0x0A;          // R: the oldest result, low byte then high byte
inline constexpr uint16_t kDmaInterruptClear = 0x0A;    // W: clears the DMA terminal-count interrupt
inline constexpr uint16_t kTimerInterruptClear = 0x0C;  // W: clears the timer interrupt

inline constexpr uint16_t kDigitalPorts = 0x10;  // R/W: an 8255 at 0x10-0x13
inline constexpr uint16_t kDigitalA = 0x10;      // R: port A, bit 0 the trigger input
inline constexpr uint8_t kTriggerBit = 0x01;
inline constexpr uint16_t kDigitalB = 0x11;      // W: port B, the eight recording lines
inline constexpr uint16_t kDigitalControl = 0x13;  // W: the 8255's control word
// Port A in (the trigger), B and C out (the recording lines).
inline constexpr uint8_t kDigitalSetUp = ppi8255::mode_word({.a_in = true});
static_assert(kDigitalSetUp == 0x90);

// The two 8253 chips: A at 0x14 (counters 0-2, control 0x17), B at 0x18.
// Counters A0, A1, B0 and B2 run at 2 MHz, A2 at 1 MHz (or from B0 with
// kTimerSelect), B1 counts B0's output pulses and is reloaded by the DWL
// wheel's index pulse.
inline constexpr uint16_t kChipA = 0x14;
inline constexpr uint16_t kChipB = 0x18;
// B1's load for the DWL wheel: counting down at 20 kHz it lasts 1.6 s,
// longer than the slowest revolution, so the index reloads it each turn.
inline constexpr int16_t kDwlCountFull = 32000;
// Offsets within a chip are pit8253::kCounter0 … kControl.

// A port of the card.
constexpr uint16_t port(uint16_t offset) { return static_cast<uint16_t>(kBase + offset); }
// A counter's data port and its chip's control port.
constexpr uint16_t counter_port(uint16_t chip, int counter) { return static_cast<uint16_t>(kBase + chip + counter); }
constexpr uint16_t control_port(uint16_t chip) { return static_cast<uint16_t>(kBase + chip + pit8253::kControl); }

}  // namespace labpc
