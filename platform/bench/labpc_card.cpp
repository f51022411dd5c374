#include "platform/bench/labpc_card.h"

#include <mutex>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr double kClock_hz = 2e6;
constexpr double kA2Clock_hz = 1e6;
constexpr int kIrq = 7;
constexpr uint64_t kNoiseStream = 20;

// Command register bits.
constexpr uint8_t kTwosComplementResult = 0x08;  // command register 1
constexpr uint8_t kChannelBits = 0x07;
constexpr uint8_t kA2FromB0 = 0x08;               // command register 2
constexpr uint8_t kDac0TwosComplement = 0x10;
constexpr uint8_t kTimerInterruptEnable = 0x08;   // command register 3

// Status register bits.
constexpr uint8_t kDataAvailable = 0x01;
constexpr uint8_t kFifoOverflow = 0x04;
constexpr uint8_t kTimerInterrupt = 0x08;

}  // namespace

LabPcCard::LabPcCard(pc::Machine& machine, const AnalogueInputs& inputs, const Cell& cell, uint64_t seed)
    : machine_(machine),
      inputs_(inputs),
      cell_(cell),
      noise_(seed, kNoiseStream),
      ppi_([this](int port) -> uint8_t {
        return port == 0 && cell_.trigger_high(static_cast<double>(now()) / 1e9) ? 0x01 : 0x00;
      }),
      chip_a_(machine, {kClock_hz, kClock_hz, kA2Clock_hz}, [this](int counter, bool level) { timer_output(counter, level); }),
      chip_b_(machine, {kClock_hz, 0.0, kClock_hz}),
      ports_(machine.bus(), kFirstPort, kLastPort, this) {
  std::lock_guard guard(machine_.lock());
  // Only A2's output drives anything (the timer interrupt).
  chip_a_.watch_output(0, false);
  chip_a_.watch_output(1, false);
}

LabPcCard::~LabPcCard() = default;

int64_t LabPcCard::now() const { return machine_.clock().now_ns(); }

void LabPcCard::finish_conversion() {
  if (!converting_ || now() < conversion_done_ns_) return;
  converting_ = false;
  if (fifo_.size() < kFifoSamples) {
    fifo_.push_back(conversion_value_);
  } else {
    fifo_overflow_ = true;
  }
}

void LabPcCard::timer_output(int counter, bool level) {
  if (counter != 2 || level || timer_pending_) return;
  timer_pending_ = true;
  // Until the pending bit is cleared another edge changes nothing: A2 need
  // not be watched (it goes on counting after a stop, when nobody clears).
  chip_a_.watch_output(2, false);
  if (command3_ & kTimerInterruptEnable) machine_.raise_irq(kIrq);
}

double LabPcCard::b0_output_hz() const {
  if (!b0_counting_) return 0.0;
  const int mode = chip_b_.mode(0);
  const uint32_t n = chip_b_.initial_count(0);
  if ((mode != 2 && mode != 3) || n == 0) return 0.0;
  return kClock_hz / static_cast<double>(n < 2 ? 2 : n);
}

void LabPcCard::update_clocks() {
  const double b0_hz = b0_output_hz();
  chip_b_.set_clock_hz(1, b0_hz);
  chip_a_.set_clock_hz(2, (command2_ & kA2FromB0) ? b0_hz : kA2Clock_hz);
}

void LabPcCard::write_chip_b(int offset, uint8_t value) {
  chip_b_.write(offset, value);
  if (offset == 3) {
    const int read_load = (value >> 4) & 3;
    if ((value >> 6) != 0 || read_load == 0) return;  // another counter, or a latch
    b0_counting_ = false;
    b0_read_load_ = read_load;
    b0_low_written_ = false;
  } else if (offset == 0) {
    if (b0_read_load_ == 3 && !b0_low_written_) {
      b0_low_written_ = true;
      return;  // half a count: B0 goes on with the one it has
    }
    b0_low_written_ = false;
    b0_counting_ = true;
  } else {
    return;
  }
  update_clocks();
}

void LabPcCard::index_pulse() { chip_b_.reload(1); }

uint8_t LabPcCard::read_port(uint16_t port) {
  switch (port) {
    case 0x260:
      finish_conversion();
      return static_cast<uint8_t>((fifo_.empty() ? 0 : kDataAvailable) | (fifo_overflow_ ? kFifoOverflow : 0) |
                                  (timer_pending_ ? kTimerInterrupt : 0));
    case 0x26A: {
      finish_conversion();
      if (fifo_.empty()) return 0x00;
      const uint16_t v = fifo_.front();
      if (!fifo_high_next_) {
        fifo_high_next_ = true;
        return static_cast<uint8_t>(v & 0xFF);
      }
      fifo_high_next_ = false;
      fifo_.pop_front();
      return static_cast<uint8_t>(v >> 8);
    }
    default:
      break;
  }
  if (port >= 0x270 && port <= 0x273) return ppi_.read(port - 0x270);
  if (port >= 0x274 && port <= 0x277) return chip_a_.read(port - 0x274);
  if (port >= 0x278 && port <= 0x27B) return chip_b_.read(port - 0x278);
  return 0x00;
}

void LabPcCard::write_port(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x260:
      command1_ = value;
      return;
    case 0x261:
      command2_ = value;
      update_clocks();
      return;
    case 0x262: {
      const bool was_raised = (command3_ & kTimerInterruptEnable) && timer_pending_;
      command3_ = value;
      if (!was_raised && (command3_ & kTimerInterruptEnable) && timer_pending_) machine_.raise_irq(kIrq);
      return;
    }
    case 0x263: {
      finish_conversion();
      if (converting_) return;
      const int16_t code = convert_bipolar(inputs_.volts(command1_ & kChannelBits, now(), noise_));
      conversion_value_ = (command1_ & kTwosComplementResult) ? static_cast<uint16_t>(code)
                                                               : static_cast<uint16_t>(code + 2048);
      converting_ = true;
      conversion_done_ns_ = now() + kConversion_ns;
      return;
    }
    case 0x264:
    case 0x265:
    case 0x266:
    case 0x267: {
      const size_t dac = (port - 0x264) / 2;
      if ((port & 1) == 0) {
        dac_low_[dac] = value;
        return;
      }
      const int code = ((value << 8) | dac_low_[dac]) & 0x0FFF;
      const bool twos = (command2_ & (kDac0TwosComplement << dac)) != 0;
      const int signed_code = twos ? (code >= 2048 ? code - 4096 : code) : code - 2048;
      dac_volts_[dac] = signed_code * kConverterFullScale_volts / 2048.0;
      return;
    }
    case 0x268:
      fifo_.clear();
      fifo_high_next_ = false;
      fifo_overflow_ = false;
      return;
    case 0x26C:
      if (timer_pending_) chip_a_.watch_output(2, true);
      timer_pending_ = false;
      return;
    default:
      break;
  }
  if (port >= 0x270 && port <= 0x273) {
    ppi_.write(port - 0x270, value);
  } else if (port >= 0x274 && port <= 0x277) {
    chip_a_.write(port - 0x274, value);
  } else if (port >= 0x278 && port <= 0x27B) {
    write_chip_b(port - 0x278, value);
  }
}

}  // namespace bench
