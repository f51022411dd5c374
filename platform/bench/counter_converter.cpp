/*
 * Simulates the converter, the analogue outputs, the trigger input and the recording lines behind
 * one block of ports. Nothing runs in the background: a conversion is a held value with an end
 * time, and the next port read or start command checks that time against the machine clock.
 */
#include "platform/bench/counter_converter.h"

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr uint64_t kConverterStream = 10;

using Read = CounterBoardMap::ReadRegister;
using Write = CounterBoardMap::WriteRegister;

}  // namespace

CounterConverter::CounterConverter(pc::Machine& machine, const AnalogueInputs& inputs, const InputLine& trigger,
                                   uint64_t seed)
    : machine_(machine),
      inputs_(inputs),
      trigger_(trigger),
      seed_(seed),
      converter_noise_(seed, kConverterStream),
      ports_(machine.bus(), at(Write::converter_start), at(Write::recording_lines), this) {}

int64_t CounterConverter::now() const { return machine_.clock().now_ns(); }

void CounterConverter::finish_conversion() {
  // The end time itself counts as done, 20000 ns after the start.
  if (!converting_ || now() < conversion_done_ns_) return;
  converting_ = false;
  result_ = held_;
}

uint8_t CounterConverter::read_port(uint16_t port) {
  finish_conversion();
  switch (static_cast<Read>(port - kBase)) {
    case Read::converter_status: return converting_ ? kConverterBusy : 0x00;
    case Read::converter_channel: return channel_;
    // A conversion under way leaves the last result readable.
    case Read::result_low: return static_cast<uint8_t>(static_cast<uint16_t>(result_) & 0xFF);
    case Read::result_high: return static_cast<uint8_t>(static_cast<uint16_t>(result_) >> 8);
    case Read::trigger: return trigger_.high(now()) ? 0x01 : 0x00;
    default: return 0x00;
  }
}

void CounterConverter::write_port(uint16_t port, uint8_t value) {
  switch (static_cast<Write>(port - kBase)) {
    case Write::converter_channel: channel_ = value & 0x07; return;
    case Write::converter_start:
      // Settles a conversion that has ended unread; otherwise converting_ would still be set and
      // this start would be lost.
      finish_conversion();
      // A start during a conversion is ignored and draws no noise.
      if (converting_) return;
      // The converter holds its input at the start; the result shows when
      // the conversion is done.
      held_ = convert_bipolar(inputs_.volts(channel_, now(), converter_noise_));
      converting_ = true;
      conversion_done_ns_ = now() + CounterBoard::kConversion_ns;
      return;
    case Write::output1_low:
    case Write::output1_high:
    case Write::output2_low:
    case Write::output2_high: {
      // Ports 0x21A and 0x21B give 0, 0x21C and 0x21D give 1; the even port of each pair takes the
      // low byte.
      const size_t dac = (port - at(Write::output1_low)) / 2;
      if ((port & 1) == 0) {
        dac_low_[dac] = value;
        return;
      }
      // The upper four bits of the high byte are dropped. Low byte 0x00 then high byte 0x0C give
      // 3072, which is plus half of full scale.
      const int code = ((value << 8) | dac_low_[dac]) & 0x0FFF;
      dac_volts_[dac] = (code - 2048) * kConverterFullScale_volts / 2048.0;
      return;
    }
    case Write::recording_lines: recording_lines_ = value; return;
    default: return;
  }
}

// The noise generator is built again from the stored seed, so its sequence starts over. The
// outputs return to 0 V, though the stored low bytes become 0.
void CounterConverter::reset() {
  converter_noise_ = Random(seed_, kConverterStream);
  channel_ = 0;
  converting_ = false;
  conversion_done_ns_ = 0;
  held_ = result_ = 0;
  dac_low_ = {};
  dac_volts_ = {};
  recording_lines_ = 0;
}

}  // namespace bench
