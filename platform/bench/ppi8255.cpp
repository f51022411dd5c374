#include "platform/bench/ppi8255.h"

namespace bench {

Ppi8255::Ppi8255(std::function<uint8_t(int port)> inputs, std::function<void(int port, uint8_t lines)> outputs)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

uint8_t Ppi8255::output_mask(int port) const {
  switch (port) {
    case 0: return (mode_ & 0x10) ? 0x00 : 0xFF;
    case 1: return (mode_ & 0x02) ? 0x00 : 0xFF;
    case 2: return static_cast<uint8_t>(((mode_ & 0x08) ? 0x00 : 0xF0) | ((mode_ & 0x01) ? 0x00 : 0x0F));
    default: return 0;
  }
}

uint8_t Ppi8255::driven(int port) const {
  if (port < 0 || port > 2) return 0;
  return static_cast<uint8_t>(latch_[port] & output_mask(port));
}

uint8_t Ppi8255::read(int offset) {
  if (offset < 0 || offset > 2) return 0xFF;  // the control register cannot be read back
  const uint8_t out = output_mask(offset);
  const uint8_t in = inputs_ ? inputs_(offset) : 0;
  return static_cast<uint8_t>((latch_[offset] & out) | (in & static_cast<uint8_t>(~out)));
}

void Ppi8255::set_latch(int port, uint8_t value) {
  if (port < 0 || port > 2) return;
  const uint8_t before = driven(port);
  latch_[port] = value;
  if (outputs_ && driven(port) != before) outputs_(port, driven(port));
}

void Ppi8255::write(int offset, uint8_t value) {
  if (offset >= 0 && offset <= 2) {
    // A write to an input port sets its latch; an input drives nothing.
    set_latch(offset, value);
    return;
  }
  if (offset != 3) return;
  if (value & 0x80) {
    // A mode word clears every output latch, as the data sheet has it.
    uint8_t before[3] = {driven(0), driven(1), driven(2)};
    mode_ = value;
    for (int p = 0; p < 3; ++p) {
      latch_[p] = 0;
      if (outputs_ && driven(p) != before[p]) outputs_(p, driven(p));
    }
    return;
  }
  // Bit set/reset of port C: bits 3-1 the bit, bit 0 the level.
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
  set_latch(2, static_cast<uint8_t>((value & 1) ? (latch_[2] | bit) : (latch_[2] & ~bit)));
}

}  // namespace bench
