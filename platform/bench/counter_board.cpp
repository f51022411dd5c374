#include "platform/bench/counter_board.h"

#include <algorithm>
#include <mutex>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr int kIrq = 7;
constexpr uint64_t kDetector1Stream = 1;
constexpr uint64_t kDetector2Stream = 2;
constexpr uint64_t kConverterStream = 10;
constexpr uint32_t kDetector2Mask = 0x00FFFFFF;

struct TimeBase {
  uint8_t code;
  int64_t period_ns;
};
constexpr int64_t kMs = 1'000'000;
constexpr TimeBase kTimeBases[] = {
    {13, 1 * kMs},   {14, 2 * kMs},   {16, 5 * kMs},    {17, 10 * kMs},   {18, 20 * kMs},
    {20, 50 * kMs},  {21, 100 * kMs}, {22, 200 * kMs},  {24, 500 * kMs},  {25, 1000 * kMs},
    {26, 2000 * kMs}, {28, 5000 * kMs}, {29, 10000 * kMs},
};

}  // namespace

int64_t CounterBoard::period_ns(uint8_t code) {
  for (const TimeBase& t : kTimeBases) {
    if (t.code == code) return t.period_ns;
  }
  return 0;
}

namespace {

using Read = CounterBoard::ReadRegister;
using Write = CounterBoard::WriteRegister;

constexpr uint16_t at(Read r) { return static_cast<uint16_t>(CounterBoard::kBase + static_cast<uint16_t>(r)); }
constexpr uint16_t at(Write r) { return static_cast<uint16_t>(CounterBoard::kBase + static_cast<uint16_t>(r)); }
constexpr int kWheelStatusPort = 0;   // 8255 port A
constexpr int kWheelControlPort = 1;  // 8255 port B

}  // namespace

CounterBoard::CounterBoard(pc::Machine& machine, const LightPath& light, const AnalogueInputs& inputs,
                           WheelLines& wheel, const InputLine& trigger, uint64_t seed)
    : machine_(machine),
      light_(light),
      inputs_(inputs),
      wheel_(wheel),
      trigger_(trigger),
      photons1_(seed, kDetector1Stream),
      photons2_(seed, kDetector2Stream),
      converter_noise_(seed, kConverterStream),
      ppi_([this](int port) -> uint8_t { return port == kWheelStatusPort ? wheel_.status_lines() : 0x00; },
           [this](int port, uint8_t lines) {
             if (port == kWheelControlPort) wheel_.set_control_lines(lines);
           }),
      digital_ports_(machine.bus(), at(Write::digital_a), at(Write::digital_control), this),
      converter_ports_(machine.bus(), at(Write::converter_start), at(Write::recording_lines), this),
      counter_ports_(machine.bus(), at(Write::setup), at(Write::restart_period), this) {}

CounterBoard::~CounterBoard() {
  std::lock_guard guard(machine_.lock());
  cancel_period();
}

int64_t CounterBoard::now() const { return machine_.clock().now_ns(); }

void CounterBoard::cancel_period() {
  if (period_event_ != 0) machine_.cancel(period_event_);
  period_event_ = 0;
}

void CounterBoard::count_until(int64_t t_ns) {
  if (!gate_open_) return;
  const int64_t end = std::min(t_ns, gate_end_ns_);
  if (end <= counted_until_ns_) return;
  count1_ += static_cast<uint32_t>(photons1_.poisson(light_.expected_photons(0, counted_until_ns_, end)));
  count2_ = (count2_ + static_cast<uint32_t>(photons2_.poisson(light_.expected_photons(1, counted_until_ns_, end)))) &
            kDetector2Mask;
  counted_until_ns_ = end;
}

void CounterBoard::restart() {
  cancel_period();
  count1_ = 0;
  count2_ = 0;
  period_ended_ = false;
  gate_open_ = false;
  const int64_t period = period_ns(code_);
  if (!counting_enabled_ || period == 0) return;
  gate_open_ = true;
  gate_start_ns_ = now();
  counted_until_ns_ = gate_start_ns_;
  gate_end_ns_ = gate_start_ns_ + period;
  period_event_ = machine_.schedule(gate_end_ns_, [this] {
    period_event_ = 0;
    end_of_period();
  });
}

void CounterBoard::end_of_period() {
  count_until(gate_end_ns_);
  gate_open_ = false;
  period_ended_ = true;
  if (observer_) observer_(gate_start_ns_, gate_end_ns_, count1_, count2_);
  machine_.raise_irq(kIrq);
}

void CounterBoard::finish_conversion() {
  if (!converting_ || now() < conversion_done_ns_) return;
  converting_ = false;
  result_ = held_;
}

uint8_t CounterBoard::read_port(uint16_t port) {
  const auto r = static_cast<Read>(port - kBase);
  if (r >= Read::digital_a && r <= Read::digital_control) return ppi_.read(port - at(Read::digital_a));
  if (r >= Read::detector1 && r <= Read::detector1_top) {
    count_until(now());
    return static_cast<uint8_t>(count1_ >> (8 * (port - at(Read::detector1))));
  }
  if (r >= Read::detector2 && r <= Read::detector2_top) {
    count_until(now());
    return static_cast<uint8_t>(count2_ >> (8 * (port - at(Read::detector2))));
  }
  finish_conversion();
  switch (r) {
    case Read::period_status: return period_ended_ ? kPeriodEnded : 0x00;
    case Read::converter_status: return converting_ ? kConverterBusy : 0x00;
    case Read::converter_channel: return channel_;
    // A conversion under way leaves the last result readable.
    case Read::result_low: return static_cast<uint8_t>(static_cast<uint16_t>(result_) & 0xFF);
    case Read::result_high: return static_cast<uint8_t>(static_cast<uint16_t>(result_) >> 8);
    case Read::trigger: return trigger_.high(now()) ? 0x01 : 0x00;
    default: return 0x00;
  }
}

void CounterBoard::write_port(uint16_t port, uint8_t value) {
  const auto w = static_cast<Write>(port - kBase);
  if (w >= Write::digital_a && w <= Write::digital_control) {
    ppi_.write(port - at(Write::digital_a), value);
    return;
  }
  switch (w) {
    case Write::setup:
      setup_ = value;
      if (value == kSetupReset) {
        cancel_period();
        counting_enabled_ = false;
        gate_open_ = false;
        period_ended_ = false;
        count1_ = 0;
        count2_ = 0;
      } else if ((value & kSetupCounting) == kSetupCounting) {
        counting_enabled_ = true;
      }
      return;
    case Write::time_base: code_ = value; return;
    case Write::position_low: position_word_[0] = value; return;
    case Write::position_high: position_word_[1] = value; return;
    case Write::time_base2: code2_ = value; return;
    case Write::restart_period: restart(); return;
    case Write::converter_channel: channel_ = value & 0x07; return;
    case Write::converter_start:
      finish_conversion();
      if (converting_) return;
      // The converter holds its input at the start; the result shows when
      // the conversion is done.
      held_ = convert_bipolar(inputs_.volts(channel_, now(), converter_noise_));
      converting_ = true;
      conversion_done_ns_ = now() + kConversion_ns;
      return;
    case Write::output1_low:
    case Write::output1_high:
    case Write::output2_low:
    case Write::output2_high: {
      const size_t dac = (port - at(Write::output1_low)) / 2;
      if ((port & 1) == 0) {
        dac_low_[dac] = value;
        return;
      }
      const int code = ((value << 8) | dac_low_[dac]) & 0x0FFF;
      dac_volts_[dac] = (code - 2048) * kConverterFullScale_volts / 2048.0;
      return;
    }
    case Write::recording_lines: recording_lines_ = value; return;
    default: return;
  }
}

}  // namespace bench
