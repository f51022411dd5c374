/*
 * Keeps a counting period as a gate with start and end times and a mark up to which photons are
 * already counted. Port reads move the mark forward, a restart sets a new gate, and the scheduled
 * event closes it.
 */
#pragma once
// The counter board's photon counter head at 0x280-0x287 (counter_board.h):
// the two detectors' counters, the time base and the counting period, whose
// end raises IRQ7.
#include <array>
#include <cstdint>

#include "platform/bench/counter_board.h"
#include "platform/bench/light_path.h"
#include "platform/bench/random.h"
#include "platform/pc/port_bus.h"

namespace bench {

class CounterHead : public pc::PortDevice, public CounterBoardMap {
 public:
  CounterHead(pc::Machine& machine, const LightPath& light, uint64_t seed);
  ~CounterHead() override;
  CounterHead(const CounterHead&) = delete;
  CounterHead& operator=(const CounterHead&) = delete;

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  void reset() override;

  void set_period_observer(CounterBoard::PeriodObserver observer) { observer_ = std::move(observer); }

 private:
  int64_t now() const;
  void count_until(int64_t t_ns);
  void restart();
  void end_of_period();
  void cancel_period();

  pc::Machine& machine_;
  const LightPath& light_;
  uint64_t seed_;
  Random photons1_;
  Random photons2_;
  // Gets the gate's times and both counts before the interrupt is raised; a reset keeps it.
  CounterBoard::PeriodObserver observer_;

  uint8_t setup_ = 0;
  uint8_t code_ = 0;
  uint8_t code2_ = 0;
  std::array<uint8_t, 2> position_word_{};
  bool counting_enabled_ = false;
  bool gate_open_ = false;
  bool period_ended_ = false;
  int64_t gate_start_ns_ = 0;
  int64_t gate_end_ns_ = 0;
  // While the gate is open this lies from gate_start_ns_ to gate_end_ns_.
  int64_t counted_until_ns_ = 0;
  // 0 means that no end of period is scheduled.
  uint64_t period_event_ = 0;
  uint32_t count1_ = 0;
  uint32_t count2_ = 0;

  pc::ClaimedPorts ports_;
};

}  // namespace bench
