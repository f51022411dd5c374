#pragma once
// The counter board's digital lines at 0x200-0x203 (counter_board.h): an
// 8255 whose port A reads the ZR wheel's status lines and whose port B
// drives its control lines.
#include <cstdint>

#include "platform/bench/counter_board.h"
#include "platform/bench/lines.h"
#include "platform/bench/ppi8255.h"
#include "platform/pc/port_bus.h"

namespace bench {

class CounterDigitalLines : public pc::PortDevice, public CounterBoardMap {
 public:
  CounterDigitalLines(pc::Machine& machine, WheelLines& wheel);
  CounterDigitalLines(const CounterDigitalLines&) = delete;
  CounterDigitalLines& operator=(const CounterDigitalLines&) = delete;

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  void reset() override;

 private:
  Ppi8255 make_ppi();

  WheelLines& wheel_;
  Ppi8255 ppi_;
  pc::ClaimedPorts ports_;
};

}  // namespace bench
