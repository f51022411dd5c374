#pragma once
// One 8255 programmable peripheral interface in mode 0: ports A, B and C
// (C in two halves) each set as input or output by the mode word, and the
// bit set/reset of port C. Both boards carry one: the counter board for
// the ZR wheel's lines, the LAB-PC card for its digital port. The board
// says what drives the inputs and what the outputs drive.
//
// Modes 1 and 2 work as mode 0 (nothing here uses handshakes).
#include <cstdint>
#include <functional>

namespace bench {

class Ppi8255 {
 public:
  // inputs(port) gives the lines that drive port 0-2 (A, B, C); outputs
  // (port, lines) is told the lines a port drives whenever they change.
  // Undriven output lines read 0 at the other end.
  Ppi8255(std::function<uint8_t(int port)> inputs, std::function<void(int port, uint8_t lines)> outputs = {});

  // Offsets 0-2 are ports A-C, 3 the control register.
  uint8_t read(int offset);
  void write(int offset, uint8_t value);

  // Which bits of a port are outputs, and what they drive.
  uint8_t output_mask(int port) const;
  uint8_t driven(int port) const;

 private:
  void set_latch(int port, uint8_t value);

  std::function<uint8_t(int)> inputs_;
  std::function<void(int, uint8_t)> outputs_;
  uint8_t mode_ = 0x9B;  // power-up: every port an input
  uint8_t latch_[3] = {0, 0, 0};
};

}  // namespace bench
