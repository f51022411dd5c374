/*
 * Decodes the card's ports and ties together its converter, FIFO, D/A outputs, 8255 and two
 * counter chips. Conversions need no scheduled event: the value is fixed at the start, and
 * finish_conversion() moves it to the FIFO when a later access finds its time over. The timer
 * works the other way round, with counter A2 calling timer_output(), which sets the pending bit
 * and may raise the interrupt. B0's output rate feeds other counters, so writes that can change it
 * lead to update_clocks().
 */
#include "platform/bench/labpc_card.h"

#include <mutex>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr double kClock_hz = 2e6;
constexpr double kA2Clock_hz = 1e6;
constexpr int kIrq = 7;
constexpr uint64_t kNoiseStream = 20;

using Read = LabPcCard::ReadRegister;
using Write = LabPcCard::WriteRegister;

constexpr uint16_t at(Read r) { return static_cast<uint16_t>(LabPcCard::kBase + static_cast<uint16_t>(r)); }
constexpr uint16_t at(Write r) { return static_cast<uint16_t>(LabPcCard::kBase + static_cast<uint16_t>(r)); }
constexpr int kDigitalPorts = 4;
constexpr int kControlWord = 3;  // offset within a counter chip

template <typename Register>
constexpr bool in_block(int offset, Register first, int size) {
  // Covers first up to but not including first + size: four ports from 0x14 are 0x14 to 0x17.
  return offset >= static_cast<int>(first) && offset < static_cast<int>(first) + size;
}

}  // namespace

LabPcCard::LabPcCard(pc::Machine& machine, const AnalogueInputs& inputs, const InputLine& trigger, uint64_t seed)
    : machine_(machine),
      inputs_(inputs),
      trigger_(trigger),
      noise_(seed, kNoiseStream),
      ppi_([this](int port) -> uint8_t { return port == 0 && trigger_.high(now()) ? 0x01 : 0x00; }),
      chip_a_(machine, {kClock_hz, kClock_hz, kA2Clock_hz}, [this](int counter, bool level) { timer_output(counter, level); }),
      chip_b_(machine, {kClock_hz, 0.0, kClock_hz}),
      ports_(machine.bus(), kFirstPort, kLastPort, this) {
  std::lock_guard guard(machine_.lock());
  // Only A2's output drives anything (the timer interrupt).
  chip_a_.watch_output(0, false);
  chip_a_.watch_output(1, false);
  // Chip A was built with this rate; noting it here spares update_clocks() a needless change.
  a2_clock_hz_ = kA2Clock_hz;
}

LabPcCard::~LabPcCard() = default;

int64_t LabPcCard::now() const { return machine_.clock().now_ns(); }

void LabPcCard::finish_conversion() {
  // Must run before the FIFO or converting_ is looked at, or a conversion already over would still
  // seem to be under way.
  if (!converting_ || now() < conversion_done_ns_) return;
  converting_ = false;
  if (fifo_.size() < kFifoSamples) {
    fifo_.push_back(conversion_value_);
  } else {
    // With 512 samples waiting, the new one is lost and the older ones stay.
    fifo_overflow_ = true;
  }
}

void LabPcCard::timer_output(int counter, bool level) {
  // Only a falling edge of A2 counts, and only while no earlier one is pending.
  if (counter != 2 || level || timer_pending_) return;
  timer_pending_ = true;
  // Until the pending bit is cleared another edge changes nothing: A2 need
  // not be watched (it goes on counting after a stop, when nobody clears).
  chip_a_.watch_output(2, false);
  if (command3_ & kTimerInterruptEnable) machine_.raise_irq(kIrq);
}

void LabPcCard::update_clocks() {
  // B0 passes its output on as B1's clock (and A2's with the timer select).
  const double b0_hz = chip_b_.output_rate_hz(0);
  const double a2_hz = (command2_ & kA2FromB0) ? b0_hz : kA2Clock_hz;
  if (b0_hz != b1_clock_hz_) {
    b1_clock_hz_ = b0_hz;
    chip_b_.set_clock_hz(1, b0_hz);
  }
  if (a2_hz != a2_clock_hz_) {
    a2_clock_hz_ = a2_hz;
    chip_a_.set_clock_hz(2, a2_hz);
  }
}

void LabPcCard::index_pulse() { chip_b_.reload(1); }

uint8_t LabPcCard::read_port(uint16_t port) {
  const auto r = static_cast<Read>(port - kBase);
  switch (r) {
    case Read::status:
      finish_conversion();
      return static_cast<uint8_t>((fifo_.empty() ? 0 : kDataAvailable) | (fifo_overflow_ ? kFifoOverflow : 0) |
                                  (timer_pending_ ? kTimerInterrupt : 0));
    case Read::fifo: {
      finish_conversion();
      if (fifo_.empty()) return 0x00;
      const uint16_t v = fifo_.front();
      // Two reads take one sample: 0x0ABC gives 0xBC, then 0x0A. The sample leaves the queue only
      // with its high byte, so a status read in between still reports data.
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
  // The switch above matches single registers; the 8255 and the counter chips take four ports each
  // and are found by range.
  const int offset = port - kBase;
  if (in_block(offset, Read::digital, kDigitalPorts)) return ppi_.read(port - at(Read::digital));
  if (in_block(offset, Read::chip_a, kChipPorts)) return chip_a_.read(port - at(Read::chip_a));
  if (in_block(offset, Read::chip_b, kChipPorts)) return chip_b_.read(port - at(Read::chip_b));
  return 0x00;
}

void LabPcCard::write_port(uint16_t port, uint8_t value) {
  const auto w = static_cast<Write>(port - kBase);
  switch (w) {
    case Write::command1:
      command1_ = value;
      return;
    case Write::command2:
      command2_ = value;
      update_clocks();
      return;
    case Write::command3: {
      // Enabling the interrupt while an edge is pending raises it late. Writing the enable bit
      // again for the same edge must not raise it twice.
      const bool was_raised = (command3_ & kTimerInterruptEnable) && timer_pending_;
      command3_ = value;
      if (!was_raised && (command3_ & kTimerInterruptEnable) && timer_pending_) machine_.raise_irq(kIrq);
      return;
    }
    case Write::start_convert: {
      // Without this, a conversion whose 12 us have passed unnoticed would block the new start.
      finish_conversion();
      if (converting_) return;
      const int16_t code = convert_bipolar(inputs_.volts(command1_ & kChannelBits, now(), noise_));
      // The coding is fixed at the start as well: a code of -1 is kept as 0xFFFF in two's
      // complement, otherwise as 2047.
      conversion_value_ = (command1_ & kTwosComplementResult) ? static_cast<uint16_t>(code)
                                                               : static_cast<uint16_t>(code + 2048);
      converting_ = true;
      conversion_done_ns_ = now() + kConversion_ns;
      return;
    }
    case Write::dac0_low:
    case Write::dac0_high:
    case Write::dac1_low:
    case Write::dac1_high: {
      // Ports 0x264 and 0x265 give 0, 0x266 and 0x267 give 1; the even port of each pair is the
      // low byte.
      const size_t dac = (port - at(Write::dac0_low)) / 2;
      if ((port & 1) == 0) {
        dac_low_[dac] = value;
        return;
      }
      const int code = ((value << 8) | dac_low_[dac]) & 0x0FFF;
      const bool twos = (command2_ & (kDac0TwosComplement << dac)) != 0;
      // Code 0xC00 is 3072: in two's complement it means -1024, minus half of full scale,
      // otherwise +1024, plus half. A later change of the coding bit leaves the voltage alone
      // until the next high byte.
      const int signed_code = twos ? (code >= 2048 ? code - 4096 : code) : code - 2048;
      dac_volts_[dac] = signed_code * kConverterFullScale_volts / 2048.0;
      return;
    }
    case Write::fifo_clear:
      fifo_.clear();
      // The next read must begin with a low byte, even if the clear came between the two halves of
      // a sample.
      fifo_high_next_ = false;
      fifo_overflow_ = false;
      return;
    case Write::timer_interrupt_clear:
      // timer_output() stopped watching A2 when it set the pending bit; without this no further
      // edge would be reported.
      if (timer_pending_) chip_a_.watch_output(2, true);
      timer_pending_ = false;
      return;
    default:
      break;
  }
  const int offset = port - kBase;
  if (in_block(offset, Write::digital, kDigitalPorts)) {
    ppi_.write(port - at(Write::digital), value);
  } else if (in_block(offset, Write::chip_a, kChipPorts)) {
    chip_a_.write(port - at(Write::chip_a), value);
  } else if (in_block(offset, Write::chip_b, kChipPorts)) {
    const int chip_offset = port - at(Write::chip_b);
    chip_b_.write(chip_offset, value);
    // Counter B0 or the control word: B0's output rate may have changed.
    if (chip_offset == 0 || chip_offset == kControlWord) update_clocks();
  }
}

}  // namespace bench
