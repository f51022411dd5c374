#pragma once
// The counter board's converter part at 0x218-0x21E (counter_board.h): the
// KX-31's analogue input converter, the two analogue outputs, the trigger
// input and the eight recording lines.
#include <array>
#include <cstdint>

#include "platform/bench/analogue_inputs.h"
#include "platform/bench/counter_board.h"
#include "platform/bench/lines.h"
#include "platform/bench/random.h"
#include "platform/pc/port_bus.h"

namespace bench {

class CounterConverter : public pc::PortDevice, public CounterBoardMap {
 public:
  CounterConverter(pc::Machine& machine, const AnalogueInputs& inputs, const InputLine& trigger, uint64_t seed);
  CounterConverter(const CounterConverter&) = delete;
  CounterConverter& operator=(const CounterConverter&) = delete;

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  void reset() override;

  uint8_t recording_lines() const { return recording_lines_; }
  double analogue_output_volts(int output) const { return dac_volts_[static_cast<size_t>(output & 1)]; }

 private:
  int64_t now() const;
  void finish_conversion();

  pc::Machine& machine_;
  const AnalogueInputs& inputs_;
  const InputLine& trigger_;
  uint64_t seed_;
  Random converter_noise_;

  uint8_t channel_ = 0;
  bool converting_ = false;
  int64_t conversion_done_ns_ = 0;
  int16_t held_ = 0;    // what the conversion under way will give
  int16_t result_ = 0;  // what the result registers show

  std::array<uint8_t, 2> dac_low_{};
  std::array<double, 2> dac_volts_{};
  uint8_t recording_lines_ = 0;

  pc::ClaimedPorts ports_;
};

}  // namespace bench
