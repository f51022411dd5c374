#pragma once
// The processor instructions and BIOS calls that the program uses directly:
// IN and OUT on the I/O ports, CLI and STI, and the BIOS serial service
// (software interrupt 0x14). They act on the machine bound with
// platform::bind (platform/platform.h); with none bound they throw
// std::logic_error.
#include <cstdint>

namespace cpu {

uint8_t in_byte(uint16_t port);
void out_byte(uint16_t port, uint8_t value);
void disable_interrupts();  // CLI
void enable_interrupts();   // STI

}  // namespace cpu

namespace bios {

// INT 0x14: function (AH) 0 initialise with the parameter byte in data,
// 1 send the character in data, 2 receive a character, 3 status; port (DX)
// 0 = COM1, 1 = COM2. Returns AX as the BIOS leaves it: for 1 and 2 the
// line status in AH (bit 7 set on time-out) and the character in AL.
uint16_t serial(uint8_t function, uint16_t port, uint8_t data);

// A device on a serial line (the DWL controller on COM2).
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual void configure(uint8_t parameters) = 0;
  virtual void receive_from_pc(uint8_t c) = 0;
  // A character for the PC; false when none arrives within the BIOS time-out.
  virtual bool send_to_pc(uint8_t& c) = 0;
};

}  // namespace bios
