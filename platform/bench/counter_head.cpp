/*
 * Counts photons for two detectors by drawing Poisson numbers only when somebody needs them: at a
 * counter read or at the end of the period. A write to restart_period opens a gate and schedules
 * its end, which completes the counts, calls the observer and raises the interrupt. The time base
 * and the counting enable must be written before that, because restart() looks at them just once.
 */
#include "platform/bench/counter_head.h"

#include <algorithm>
#include <mutex>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr int kIrq = 7;
constexpr uint64_t kDetector1Stream = 1;
constexpr uint64_t kDetector2Stream = 2;
// Detector 2 counts in 24 bits: 0xFFFFFE plus 5 photons wraps to 3. Detector 1 uses the full 32
// bits.
constexpr uint32_t kDetector2Mask = 0x00FFFFFF;

using Read = CounterBoardMap::ReadRegister;
using Write = CounterBoardMap::WriteRegister;

}  // namespace

CounterHead::CounterHead(pc::Machine& machine, const LightPath& light, uint64_t seed)
    : machine_(machine),
      light_(light),
      seed_(seed),
      photons1_(seed, kDetector1Stream),
      photons2_(seed, kDetector2Stream),
      ports_(machine.bus(), at(Write::setup), at(Write::restart_period), this) {}

CounterHead::~CounterHead() {
  // The scheduled callback holds this object's address, so it must be cancelled before the object
  // goes.
  std::lock_guard guard(machine_.lock());
  cancel_period();
}

int64_t CounterHead::now() const { return machine_.clock().now_ns(); }

void CounterHead::cancel_period() {
  if (period_event_ != 0) machine_.cancel(period_event_);
  period_event_ = 0;
}

// Adds the photons between the last draw and t_ns, cut off at the gate's end. With a gate from 0
// to 1000, a read at 400 draws for 0 to 400 and the end draws for 400 to 1000. Sums of Poisson
// draws are Poisson again, so extra reads do not distort the statistics. Both counters must
// advance together, as they share counted_until_ns_.
void CounterHead::count_until(int64_t t_ns) {
  if (!gate_open_) return;
  const int64_t end = std::min(t_ns, gate_end_ns_);
  if (end <= counted_until_ns_) return;
  count1_ += static_cast<uint32_t>(photons1_.poisson(light_.expected_photons(0, counted_until_ns_, end)));
  count2_ = (count2_ + static_cast<uint32_t>(photons2_.poisson(light_.expected_photons(1, counted_until_ns_, end)))) &
            kDetector2Mask;
  counted_until_ns_ = end;
}

void CounterHead::restart() {
  cancel_period();
  count1_ = 0;
  count2_ = 0;
  period_ended_ = false;
  gate_open_ = false;
  const int64_t period = CounterBoard::period_ns(code_);
  // The old period is already cancelled and its counts are zero here, so a restart without
  // counting or with a zero period leaves the head idle, with no interrupt to come.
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

void CounterHead::end_of_period() {
  // Must come before the gate closes, since count_until() does nothing on a closed gate.
  count_until(gate_end_ns_);
  gate_open_ = false;
  period_ended_ = true;
  if (observer_) observer_(gate_start_ns_, gate_end_ns_, count1_, count2_);
  machine_.raise_irq(kIrq);
}

uint8_t CounterHead::read_port(uint16_t port) {
  const auto r = static_cast<Read>(port - kBase);
  if (r >= Read::detector1 && r <= Read::detector1_top) {
    count_until(now());
    // The port's distance from the first register picks the byte: at distance 1, a count of
    // 0x12345 gives 0x23.
    return static_cast<uint8_t>(count1_ >> (8 * (port - at(Read::detector1))));
  }
  if (r >= Read::detector2 && r <= Read::detector2_top) {
    count_until(now());
    return static_cast<uint8_t>(count2_ >> (8 * (port - at(Read::detector2))));
  }
  if (r == Read::period_status) return period_ended_ ? kPeriodEnded : 0x00;
  return 0x00;
}

void CounterHead::write_port(uint16_t port, uint8_t value) {
  switch (static_cast<Write>(port - kBase)) {
    case Write::setup:
      setup_ = value;
      // Only the exact reset value stops counting. Other values either enable it, when they hold
      // all the kSetupCounting bits, or leave it as it was; enabling alone opens no gate.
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
    default: return;
  }
}

void CounterHead::reset() {
  cancel_period();
  // Starting both streams again from the seed makes the draws after a reset repeatable.
  photons1_ = Random(seed_, kDetector1Stream);
  photons2_ = Random(seed_, kDetector2Stream);
  setup_ = code_ = code2_ = 0;
  position_word_ = {};
  counting_enabled_ = gate_open_ = period_ended_ = false;
  gate_start_ns_ = gate_end_ns_ = counted_until_ns_ = 0;
  count1_ = count2_ = 0;
}

}  // namespace bench
