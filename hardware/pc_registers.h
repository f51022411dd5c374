#pragma once
// The PC's own chips the acquisition touches: the 8259 interrupt controller
// at 0x20/0x21 and the 8253 timer at 0x40-0x43. Offsets are from each
// chip's base; the bits of a register are listed under it. "R:" and "W:"
// mark the read and the write meaning where one offset has two.
//
// The 8253 control word is shared with every other 8253 the program
// programs (the LAB-PC card carries two): pit8253::control_word builds it;
// so is the mode word of the 8255, which sits on the counter board and the
// LAB-PC card: ppi8255::mode_word.
#include <cstdint>

namespace pic8259 {

inline constexpr uint16_t kBase = 0x20;

inline constexpr uint16_t kCommand = 0x00;  // W: OCW2 / OCW3
inline constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific end of interrupt
inline constexpr uint16_t kMask = 0x01;           // R/W: OCW1, the interrupt mask
constexpr uint8_t mask_bit(int irq) { return static_cast<uint8_t>(1u << (irq & 7)); }  // set: IRQ masked

// Interrupt vectors of the master controller's lines: IRQ n is 8 + n.
constexpr uint8_t vector_of(int irq) { return static_cast<uint8_t>(0x08 + (irq & 7)); }

inline constexpr int kTimerIrq = 0;        // the 8253's counter 0
inline constexpr int kAcquisitionIrq = 7;  // the counter board and the LAB-PC card

}  // namespace pic8259

namespace pit8253 {

inline constexpr uint16_t kPcBase = 0x40;

inline constexpr uint16_t kCounter0 = 0x00;  // R/W: counter 0 (the PC: the system tick, IRQ0)
inline constexpr uint16_t kCounter1 = 0x01;  // R/W: counter 1 (the PC: memory refresh)
inline constexpr uint16_t kCounter2 = 0x02;  // R/W: counter 2 (the PC: the speaker)
inline constexpr uint16_t kControl = 0x03;   // W: control word; cannot be read
//   bits 7-6  counter 0-2 (3: the 8254's read-back command)
//   bits 5-4  access, see Access
//   bits 3-1  mode 0-5 (6 and 7 are aliases of 2 and 3)
//   bit 0     BCD counting

// Bits 5-4 of the control word.
enum class Access : uint8_t {
  latch = 0,          // latch the counter for reading; the other bits select only the counter
  low = 1,            // low byte only
  high = 2,           // high byte only
  low_then_high = 3,  // low byte, then high byte
};

// Modes 0-5 as the data sheet numbers them.
inline constexpr int kInterruptOnTerminalCount = 0;
inline constexpr int kRateGenerator = 2;
inline constexpr int kSquareWave = 3;

// The control word for a counter 0-2, an access and a mode 0-5, counting in
// binary.
constexpr uint8_t control_word(int counter, Access access, int mode) {
  return static_cast<uint8_t>(((counter & 3) << 6) | (static_cast<int>(access) << 4) | ((mode & 7) << 1));
}
// The latch command of a counter.
constexpr uint8_t latch_command(int counter) { return control_word(counter, Access::latch, 0); }

static_assert(control_word(0, Access::low_then_high, kSquareWave) == 0x36);
static_assert(control_word(2, Access::low_then_high, kRateGenerator) == 0xB4);
static_assert(latch_command(1) == 0x40);

}  // namespace pit8253

namespace ppi8255 {

// Which ports are inputs; every other one is an output.
struct Directions {
  bool a_in = false;
  bool c_upper_in = false;
  bool b_in = false;
  bool c_lower_in = false;
};

// The mode word for mode 0 on both groups: bit 7 set (mode set), then a
// set bit makes an input of port A (bit 4), the upper half of port C
// (bit 3), port B (bit 1), the lower half of port C (bit 0).
constexpr uint8_t mode_word(Directions d) {
  return static_cast<uint8_t>(0x80 | (d.a_in ? 0x10 : 0) | (d.c_upper_in ? 0x08 : 0) | (d.b_in ? 0x02 : 0) |
                              (d.c_lower_in ? 0x01 : 0));
}

}  // namespace ppi8255
