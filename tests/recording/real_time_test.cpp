// The routine on the stand-in's interrupt thread while the foreground
// consumes the ring: every entry the foreground sees behind the write
// position is whole. Short and tolerant; the timing figures are the
// benchmark's. A pass does not depend on how busy the host is: the board
// holds back while the foreground is half a ring behind (a preempted
// foreground must not be lapped), periods that a late event thread merges
// into one interrupt leave a gap, not a fault, and the run lasts until
// enough entries have come.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/program_state.h"
#include "platform/dos/dos_system.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "recording/counter_service.h"
#include "tests/recording/acquisition_fixture.h"

namespace {

class RealTimeAcquisition : public ::testing::Test {
 protected:
  RealTimeAcquisition() : dos_(machine_, keyboard_), ports_(machine_.bus(), 0x200, 0x287, &boards_) {
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    binding_ = std::make_unique<platform::Binding>(services);
    reset_program_state();
  }
  ~RealTimeAcquisition() override {
    COUNTER_STOP();
    machine_.stop_real_time();
    if (event_) machine_.cancel(event_);
    reset_program_state();
  }

  // The board's counting period: both detectors show the period's number.
  void schedule_period(int64_t t_ns) {
    event_ = machine_.schedule(t_ns, [this, t_ns] {
      // Entries hold the period's number: the ring holds at most this many
      // unread.
      if (static_cast<uint16_t>(period_ - last_taken_.load()) < kMaxUnread) {
        ++period_;
        boards_.detector1 = period_;
        boards_.detector2 = period_;
        machine_.raise_irq(7);
      }
      schedule_period(t_ns + kPeriod_ns);
    });
  }

  static constexpr int64_t kPeriod_ns = 1'000'000;
  static constexpr uint16_t kMaxUnread = 64;  // of the ring's 128 entries
  pc::Machine machine_{pc::ClockMode::real_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_;
  FakeBoards boards_;
  pc::ClaimedPorts ports_;
  std::unique_ptr<platform::Binding> binding_;
  uint64_t event_ = 0;
  uint32_t period_ = 0;
  std::atomic<uint16_t> last_taken_{0};  // the period of the last entry the foreground took
  alignas(16) std::array<int16_t, 512> ring_{};
};

TEST_F(RealTimeAcquisition, ForegroundSeesOnlyWholeEntries) {
  const int16_t size = 1024, shift = 0, parameter = 13, mode = 1;
  COUNTER_START(ring_[0], size, shift, parameter, mode);
  schedule_period(machine_.clock().now_ns() + kPeriod_ns);
  machine_.start_real_time();

  int16_t read = 0;
  int consumed = 0, torn = 0, out_of_order = 0;
  int16_t previous = 0;
  // At least 300 periods and 150 entries; a host too busy to give them in
  // a minute fails on the count below.
  const int64_t start = machine_.clock().now_ns();
  const int64_t end = start + 300 * kPeriod_ns;
  const int64_t give_up = start + 60 * pc::kNanosPerSecond;
  while (machine_.clock().now_ns() < end || (consumed < 150 && machine_.clock().now_ns() < give_up)) {
    int16_t write = 0;
    COUNTER_WRITE_POS(write);
    while (read != write) {
      const int16_t* e = &ring_[static_cast<size_t>(read)];
      torn += !(e[0] == e[1] && e[1] == e[2] && e[2] == e[3]);
      // A stale entry of the previous lap would be older; a gap is a merged
      // interrupt.
      out_of_order += consumed > 0 && static_cast<int16_t>(e[0] - previous) <= 0;
      previous = e[0];
      ++consumed;
      read = static_cast<int16_t>((read + 4) % 512);
    }
    last_taken_.store(static_cast<uint16_t>(previous));
    machine_.wait_until(machine_.clock().now_ns() + kPeriod_ns);
  }
  machine_.stop_real_time();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_GE(consumed, 150);
}

}  // namespace
