#include "platform/pc/pic8259.h"

#include <bit>

namespace pc {

namespace {
constexpr uint16_t kData = 1;  // the data port; the command port is offset 0
}

void Pic8259::request(int line) {
  if (line >= 0 && line <= 7) irr_ |= static_cast<uint8_t>(1u << line);
}

int Pic8259::deliverable() const {
  const uint8_t pending = irr_ & static_cast<uint8_t>(~imr_);
  if (pending == 0) return -1;
  const int line = std::countr_zero(pending);
  const int in_service = isr_ == 0 ? 8 : std::countr_zero(isr_);
  return line < in_service ? line : -1;
}

void Pic8259::acknowledge(int line) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

uint8_t Pic8259::read(uint16_t offset) {
  if (offset == kData) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(uint16_t offset, uint8_t value) {
  if (offset == kData) {
    write_data(value);
    return;
  }
  if (value & 0x10) {  // ICW1 starts initialisation
    icw_single_ = (value & 0x02) != 0;
    icw4_needed_ = (value & 0x01) != 0;
    icw_step_ = 2;
    imr_ = 0;
    isr_ = 0;
    read_isr_ = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: which register the command port reads
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    return;
  }
  // OCW2. Rotation and set-priority commands are ignored: the program
  // sends only end of interrupt.
  switch (value >> 5) {
    case 1:  // non-specific EOI: the highest-priority request in service
      if (isr_ != 0) isr_ &= static_cast<uint8_t>(isr_ - 1);
      break;
    case 3:  // specific EOI
      isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;
  }
}

void Pic8259::write_data(uint8_t value) {
  switch (icw_step_) {
    case 2:
      vector_base_ = value & 0xF8;
      icw_step_ = icw_single_ ? (icw4_needed_ ? 4 : 0) : 3;
      return;
    case 3:
      icw_step_ = icw4_needed_ ? 4 : 0;
      return;
    case 4:
      icw_step_ = 0;
      return;
    default:
      imr_ = value;
      return;
  }
}

void Pic8259::reset() { *this = Pic8259(); }

}  // namespace pc
