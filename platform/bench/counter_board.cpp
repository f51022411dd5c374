/*
 * Assembles the counter card from its parts and passes calls on to them, while the counting,
 * converting and port handling happen in the parts. A part left out stays null: calls that need it
 * return 0 or do nothing.
 */
#include "platform/bench/counter_board.h"

#include "platform/bench/counter_converter.h"
#include "platform/bench/counter_digital_lines.h"
#include "platform/bench/counter_head.h"

namespace bench {

namespace {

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

// The codes have gaps, 15 for one, so a caller must take 0 as no period at all and not as one that
// ends at once.
int64_t CounterBoard::period_ns(uint8_t code) {
  for (const TimeBase& t : kTimeBases) {
    if (t.code == code) return t.period_ns;
  }
  return 0;
}

CounterBoard::CounterBoard(pc::Machine& machine, const LightPath& light, const AnalogueInputs& inputs,
                           WheelLines& wheel, const InputLine& trigger, uint64_t seed, CounterBoardParts parts) {
  // Claimed in the order of their ports, given back in reverse.
  if (parts.digital_lines) digital_lines_ = std::make_unique<CounterDigitalLines>(machine, wheel);
  if (parts.converter) converter_ = std::make_unique<CounterConverter>(machine, inputs, trigger, seed);
  if (parts.head) head_ = std::make_unique<CounterHead>(machine, light, seed);
}

CounterBoard::~CounterBoard() {
  // The order of the members would give the same sequence. The destructor stands in this file
  // because unique_ptr needs the parts' complete types to delete them.
  head_.reset();
  converter_.reset();
  digital_lines_.reset();
}

void CounterBoard::set_period_observer(PeriodObserver observer) {
  // Without a head the observer is dropped and never called.
  if (head_) head_->set_period_observer(std::move(observer));
}

uint8_t CounterBoard::recording_lines() const { return converter_ ? converter_->recording_lines() : 0; }

double CounterBoard::analogue_output_volts(int output) const {
  return converter_ ? converter_->analogue_output_volts(output) : 0.0;
}

}  // namespace bench
