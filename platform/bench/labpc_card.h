#pragma once
// The LAB-PC+ card at 0x260-0x27B.
//
// Registers (write / read):
//   0x260  command register 1: bits 0-2 channel, bit 3 two's-complement
//          result / status: bit 0 data in the FIFO, bit 2 FIFO overflowed
//          (until cleared), bit 3 timer interrupt pending
//   0x261  command register 2: bit 3 clocks counter A2 from counter B0's
//          output instead of 1 MHz; bits 4, 5 two's-complement coding of
//          D/A 0 and 1
//   0x262  command register 3: bit 3 enables the timer interrupt (IRQ7)
//   0x263  start a conversion of the channel in command register 1; its
//          result enters the FIFO 12 us later (a start during a
//          conversion is ignored)
//   0x264/0x265, 0x266/0x267  D/A 0 and 1, low byte then high byte (the
//          output changes with the high byte), +-5 V
//   0x268  clear the FIFO
//   0x26A  DMA interrupt clear / the FIFO: low byte, then high byte of the
//          oldest result (an empty FIFO reads 0)
//   0x26C  clear the timer interrupt
//   0x270-0x273  an 8255: port A input (bit 0 the trigger), B and C the
//          recording lines
//   0x274-0x277  counter chip A (counters 0, 1, 2, control)
//   0x278-0x27B  counter chip B
// Other ports of the range read 0 and ignore writes.
//
// The counters' clocks: A0, A1, B0 and B2 run at 2 MHz; B1 counts the
// pulses of B0's output (B0 in mode 2 or 3 with count N gives 2 MHz / N:
// 20 kHz for N = 100); A2 runs at 1 MHz, or from B0's output when command
// register 2 bit 3 is set. The timer interrupt is A2's output falling: it
// sets the pending bit and, when enabled, raises IRQ7; a new one comes
// only after the pending bit is cleared. The DWL wheel's index pulse
// restarts B1 from its count.
#include <array>
#include <cstdint>
#include <deque>

#include "platform/bench/analogue_inputs.h"
#include "platform/bench/lines.h"
#include "platform/bench/ppi8255.h"
#include "platform/bench/random.h"
#include "platform/pc/pit8253.h"
#include "platform/pc/port_bus.h"

namespace pc {
class Machine;
}

namespace bench {

class LabPcCard : public pc::PortDevice {
 public:
  static constexpr uint16_t kBase = 0x260;
  static constexpr uint16_t kFirstPort = kBase;
  static constexpr uint16_t kLastPort = 0x27B;

  // Register offsets from kBase, as the card decodes reads and writes.
  enum class ReadRegister : uint16_t {
    status = 0x00,
    fifo = 0x0A,
    digital = 0x10,  // the 8255, 0x10-0x13
    chip_a = 0x14,   // counter chip A, 0x14-0x17
    chip_b = 0x18,   // counter chip B, 0x18-0x1B
  };
  enum class WriteRegister : uint16_t {
    command1 = 0x00,
    command2 = 0x01,
    command3 = 0x02,
    start_convert = 0x03,
    dac0_low = 0x04,
    dac0_high = 0x05,
    dac1_low = 0x06,
    dac1_high = 0x07,
    fifo_clear = 0x08,
    dma_interrupt_clear = 0x0A,
    timer_interrupt_clear = 0x0C,
    digital = 0x10,
    chip_a = 0x14,
    chip_b = 0x18,
  };
  static constexpr int kChipPorts = 4;  // counters 0-2 and the control word

  // Command register bits.
  static constexpr uint8_t kChannelBits = 0x07;           // command register 1
  static constexpr uint8_t kTwosComplementResult = 0x08;
  static constexpr uint8_t kA2FromB0 = 0x08;              // command register 2
  static constexpr uint8_t kDac0TwosComplement = 0x10;    //   (D/A 1: the next bit)
  static constexpr uint8_t kTimerInterruptEnable = 0x08;  // command register 3
  // Status register bits.
  static constexpr uint8_t kDataAvailable = 0x01;
  static constexpr uint8_t kFifoOverflow = 0x04;
  static constexpr uint8_t kTimerInterrupt = 0x08;
  static constexpr int64_t kConversion_ns = 12'000;
  static constexpr size_t kFifoSamples = 512;

  // trigger: what drives bit 0 of the digital port's port A.
  LabPcCard(pc::Machine& machine, const AnalogueInputs& inputs, const InputLine& trigger, uint64_t seed);
  ~LabPcCard() override;
  LabPcCard(const LabPcCard&) = delete;
  LabPcCard& operator=(const LabPcCard&) = delete;

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;

  // The DWL wheel's index line.
  void index_pulse();

  // For tests.
  double analogue_output_volts(int dac) const { return dac_volts_[static_cast<size_t>(dac & 1)]; }
  uint8_t digital_output(int port) const { return ppi_.driven(port); }
  pc::Pit8253& chip_a() { return chip_a_; }
  pc::Pit8253& chip_b() { return chip_b_; }

 private:
  int64_t now() const;
  void finish_conversion();
  void timer_output(int counter, bool level);
  void update_clocks();

  pc::Machine& machine_;
  const AnalogueInputs& inputs_;
  const InputLine& trigger_;
  Random noise_;

  uint8_t command1_ = 0;
  uint8_t command2_ = 0;
  uint8_t command3_ = 0;
  bool timer_pending_ = false;
  bool fifo_overflow_ = false;

  bool converting_ = false;
  int64_t conversion_done_ns_ = 0;
  uint16_t conversion_value_ = 0;
  std::deque<uint16_t> fifo_;
  bool fifo_high_next_ = false;

  std::array<uint8_t, 2> dac_low_{};
  std::array<double, 2> dac_volts_{};

  Ppi8255 ppi_;
  pc::Pit8253 chip_a_;
  pc::Pit8253 chip_b_;
  // The clocks last given to the counters that B0 may drive: a counter's
  // clock is set again only when its rate changes.
  double b1_clock_hz_ = 0.0;
  double a2_clock_hz_ = 0.0;
  // Claimed last, given back first.
  pc::ClaimedPorts ports_;
};

}  // namespace bench
