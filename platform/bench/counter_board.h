#pragma once
// The counter board (KX-31 / KX-33) with its photon counter head, at
// 0x200-0x203, 0x218-0x21E and 0x280-0x287: three parts on one card, each
// a device of its own on the bus (counter_head.h, counter_converter.h,
// counter_digital_lines.h), so that any one of them can be replaced.
//
// Counting: detector 1 is a 32-bit counter (read at 0x280 bits 7-0 …
// 0x283 bits 31-24), detector 2 a 24-bit one (0x284 … 0x286). A counting
// period runs from a write to 0x287 for the time of the time-base code
// last written to 0x281; the counters count the detectors' photons during
// it and then hold, and the board raises IRQ7 at its end. Set-up: 0x00 to
// 0x280 resets the board (no period runs, counters clear); it counts once
// a set-up byte with bits 0-3 set (0x0F) follows. Codes: 13 gives 1 ms,
// 14 2 ms, 16 5 ms, 17 10 ms, 18 20 ms, 20 50 ms, 21 0.1 s, 22 0.2 s,
// 24 0.5 s, 25 1 s, 26 2 s, 28 5 s, 29 10 s; every other code is no time
// base: a restart then clears the counters and no period ends. The copy
// of the code at 0x285 and the position word at 0x282/0x283 are kept and
// change nothing. 0x287 reads bit 0 set once the period has ended.
//
// The KX-31 converter: 0x219 channel (bits 0-2), any write to 0x218 starts
// a conversion, 0x218 bit 7 is set while it runs (20 us), then 0x21B/0x21A
// hold the two's-complement result (high byte sign-extended). The same
// channels as the LAB-PC card's (the integrators on 0 and 1).
// Analogue outputs: 0x21A/0x21B and 0x21C/0x21D, low byte then high byte,
// 12-bit offset binary (2048 = 0 V) over +-5 V; the output changes with
// the high byte.
// 0x21E: read bit 0 the trigger input; write the eight recording lines.
// 0x200-0x203: an 8255 whose port A reads the ZR wheel's status lines and
// whose port B drives its control lines (the ZR wheel's, see zr_wheel.h).
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/bench/analogue_inputs.h"
#include "platform/bench/light_path.h"
#include "platform/bench/lines.h"

namespace pc {
class Machine;
}

namespace bench {

// The board's registers, as offsets from its base, and their bits.
struct CounterBoardMap {
  static constexpr uint16_t kBase = 0x200;
  enum class ReadRegister : uint16_t {
    digital_a = 0x00,  // 8255 ports A-C and control (0x00-0x03)
    digital_control = 0x03,
    converter_status = 0x18,  // bit 7 busy
    converter_channel = 0x19,
    result_low = 0x1A,
    result_high = 0x1B,
    trigger = 0x1E,     // bit 0 the trigger input
    detector1 = 0x80,   // 0x80-0x83, bits 7-0 upwards
    detector1_top = 0x83,
    detector2 = 0x84,   // 0x84-0x86
    detector2_top = 0x86,
    period_status = 0x87,  // bit 0 the period ended
  };
  enum class WriteRegister : uint16_t {
    digital_a = 0x00,
    digital_control = 0x03,
    converter_start = 0x18,
    converter_channel = 0x19,
    output1_low = 0x1A,
    output1_high = 0x1B,
    output2_low = 0x1C,
    output2_high = 0x1D,
    recording_lines = 0x1E,
    setup = 0x80,
    time_base = 0x81,
    position_low = 0x82,
    position_high = 0x83,
    time_base2 = 0x85,
    restart_period = 0x87,
  };
  static constexpr uint8_t kSetupReset = 0x00;
  static constexpr uint8_t kSetupCounting = 0x0F;  // bits 0-3 set: counting enabled
  static constexpr uint8_t kConverterBusy = 0x80;
  static constexpr uint8_t kPeriodEnded = 0x01;

  static constexpr uint16_t at(ReadRegister r) { return static_cast<uint16_t>(kBase + static_cast<uint16_t>(r)); }
  static constexpr uint16_t at(WriteRegister r) { return static_cast<uint16_t>(kBase + static_cast<uint16_t>(r)); }
};

// The parts of the card that are simulated; a part left out is another
// device's to take (a real board's backend on the same ports).
struct CounterBoardParts {
  bool head = true;
  bool converter = true;
  bool digital_lines = true;
};

class CounterHead;
class CounterConverter;
class CounterDigitalLines;

class CounterBoard : public CounterBoardMap {
 public:
  static constexpr int64_t kConversion_ns = 20'000;

  // wheel: what the digital port's lines reach; trigger: what drives the
  // trigger input.
  CounterBoard(pc::Machine& machine, const LightPath& light, const AnalogueInputs& inputs, WheelLines& wheel,
               const InputLine& trigger, uint64_t seed, CounterBoardParts parts = CounterBoardParts());
  ~CounterBoard();
  CounterBoard(const CounterBoard&) = delete;
  CounterBoard& operator=(const CounterBoard&) = delete;

  // The counting period of a time-base code in ns; 0 for a code without
  // one.
  static int64_t period_ns(uint8_t code);

  // For tests: told at the end of every counting period, with its start
  // and end and what the two counters hold.
  using PeriodObserver = std::function<void(int64_t start_ns, int64_t end_ns, uint32_t count1, uint32_t count2)>;
  void set_period_observer(PeriodObserver observer);
  uint8_t recording_lines() const;
  double analogue_output_volts(int output) const;

  CounterHead* head() { return head_.get(); }
  CounterConverter* converter() { return converter_.get(); }
  CounterDigitalLines* digital_lines() { return digital_lines_.get(); }

 private:
  std::unique_ptr<CounterDigitalLines> digital_lines_;
  std::unique_ptr<CounterConverter> converter_;
  std::unique_ptr<CounterHead> head_;
};

}  // namespace bench
