/*
 * Lets the PC reach the wheel's lines through an 8255: port accesses become offsets from
 * digital_a, and the chip's callbacks fetch the wheel's status for port A or pass on control lines
 * from port B. Input on the other ports reads 0, and output on them goes nowhere.
 */
#include "platform/bench/counter_digital_lines.h"

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr int kWheelStatusPort = 0;   // 8255 port A
constexpr int kWheelControlPort = 1;  // 8255 port B

using Write = CounterBoardMap::WriteRegister;

}  // namespace

CounterDigitalLines::CounterDigitalLines(pc::Machine& machine, WheelLines& wheel)
    : wheel_(wheel), ppi_(make_ppi()), ports_(machine.bus(), at(Write::digital_a), at(Write::digital_control), this) {}

Ppi8255 CounterDigitalLines::make_ppi() {
  return Ppi8255([this](int port) -> uint8_t { return port == kWheelStatusPort ? wheel_.status_lines() : 0x00; },
                 [this](int port, uint8_t lines) {
                   if (port == kWheelControlPort) wheel_.set_control_lines(lines);
                 });
}

uint8_t CounterDigitalLines::read_port(uint16_t port) { return ppi_.read(port - at(Write::digital_a)); }

void CounterDigitalLines::write_port(uint16_t port, uint8_t value) { ppi_.write(port - at(Write::digital_a), value); }

// Building the chip anew also binds fresh callbacks to this object.
void CounterDigitalLines::reset() { ppi_ = make_ppi(); }

}  // namespace bench
