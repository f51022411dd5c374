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
constexpr uint8_t kCountingSetUp = 0x0F;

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

CounterBoard::CounterBoard(pc::Machine& machine, const LightPath& light, const AnalogueInputs& inputs, ZrWheel& zr,
                           uint64_t seed)
    : machine_(machine),
      light_(light),
      inputs_(inputs),
      zr_(zr),
      photons1_(seed, kDetector1Stream),
      photons2_(seed, kDetector2Stream),
      converter_noise_(seed, kConverterStream),
      ppi_([this](int port) -> uint8_t { return port == 0 ? zr_.status_lines() : 0x00; },
           [this](int port, uint8_t lines) {
             if (port == 1) zr_.set_control_lines(lines);
           }),
      digital_ports_(machine.bus(), 0x200, 0x203, this),
      converter_ports_(machine.bus(), 0x218, 0x21E, this),
      counter_ports_(machine.bus(), 0x280, 0x287, this) {}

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
  if (port >= 0x200 && port <= 0x203) return ppi_.read(port - 0x200);
  if (port >= 0x280 && port <= 0x283) {
    count_until(now());
    return static_cast<uint8_t>(count1_ >> (8 * (port - 0x280)));
  }
  if (port >= 0x284 && port <= 0x286) {
    count_until(now());
    return static_cast<uint8_t>(count2_ >> (8 * (port - 0x284)));
  }
  finish_conversion();
  switch (port) {
    case 0x287: return period_ended_ ? 0x01 : 0x00;
    case 0x218: return converting_ ? 0x80 : 0x00;
    case 0x219: return channel_;
    // A conversion under way leaves the last result readable.
    case 0x21A: return static_cast<uint8_t>(static_cast<uint16_t>(result_) & 0xFF);
    case 0x21B: return static_cast<uint8_t>(static_cast<uint16_t>(result_) >> 8);
    case 0x21E: return light_.cell().trigger_high(static_cast<double>(now()) / 1e9) ? 0x01 : 0x00;
    default: return 0x00;
  }
}

void CounterBoard::write_port(uint16_t port, uint8_t value) {
  if (port >= 0x200 && port <= 0x203) {
    ppi_.write(port - 0x200, value);
    return;
  }
  switch (port) {
    case 0x280:
      setup_ = value;
      if (value == 0x00) {
        cancel_period();
        counting_enabled_ = false;
        gate_open_ = false;
        period_ended_ = false;
        count1_ = 0;
        count2_ = 0;
      } else if ((value & kCountingSetUp) == kCountingSetUp) {
        counting_enabled_ = true;
      }
      return;
    case 0x281: code_ = value; return;
    case 0x282:
    case 0x283: position_word_[port - 0x282] = value; return;
    case 0x285: code2_ = value; return;
    case 0x287: restart(); return;
    case 0x219: channel_ = value & 0x07; return;
    case 0x218:
      finish_conversion();
      if (converting_) return;
      // The converter holds its input at the start; the result shows when
      // the conversion is done.
      held_ = convert_bipolar(inputs_.volts(channel_, now(), converter_noise_));
      converting_ = true;
      conversion_done_ns_ = now() + kConversion_ns;
      return;
    case 0x21A:
    case 0x21B:
    case 0x21C:
    case 0x21D: {
      const size_t dac = (port - 0x21A) / 2;
      if ((port & 1) == 0) {
        dac_low_[dac] = value;
        return;
      }
      const int code = ((value << 8) | dac_low_[dac]) & 0x0FFF;
      dac_volts_[dac] = (code - 2048) * kConverterFullScale_volts / 2048.0;
      return;
    }
    case 0x21E: recording_lines_ = value; return;
    default: return;
  }
}

}  // namespace bench
