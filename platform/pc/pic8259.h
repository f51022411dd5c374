#pragma once
// One 8259A programmable interrupt controller in the fully nested mode the
// BIOS sets up: eight request lines, the interrupt request, in-service and
// mask registers, initialisation words ICW1 … ICW4, OCW3's choice of the
// register that the command port reads, and end of interrupt. The chip
// knows nothing of where it sits: the machine raises its lines, asks which
// request to pass on and acknowledges it, as the processor's INTA cycle
// does.
#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  static constexpr uint8_t kDefaultVectorBase = 0x08;
  // The mask DOS leaves behind: timer, keyboard, cascade and floppy
  // enabled; IRQ7 masked until the acquisition service takes it.
  static constexpr uint8_t kInitialMask = 0xB8;

  // A rising edge on line 0 … 7 latches its request (once, however many
  // edges come before it is served).
  void request(int line);
  // The request that would be passed on now, or -1: the highest-priority
  // unmasked request, if nothing of equal or higher priority is in service.
  int deliverable() const;
  // The processor takes the request of `line`: it moves from requested to
  // in service.
  void acknowledge(int line);
  uint8_t vector_base() const { return vector_base_; }

  uint8_t requests() const { return irr_; }
  uint8_t in_service() const { return isr_; }
  uint8_t mask() const { return imr_; }

  // Register offsets: 0 the command port (ICW1, OCW2, OCW3; reads IRR or
  // ISR), 1 the data port (ICW2 … ICW4, the mask).
  uint8_t read(uint16_t offset);
  void write(uint16_t offset, uint8_t value);
  // As at power-on, before the BIOS programs it.
  void reset();

 private:
  void write_data(uint8_t value);

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = kInitialMask;
  uint8_t vector_base_ = kDefaultVectorBase;
  bool read_isr_ = false;
  int icw_step_ = 0;
  bool icw_single_ = false;
  bool icw4_needed_ = false;
};

}  // namespace pc
