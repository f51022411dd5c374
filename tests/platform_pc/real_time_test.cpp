#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace {

using pc::ClockMode;
using pc::Machine;

// Kept short and tolerant: only sanity, no timing claims. A pass does not
// depend on how busy the host is: each test waits (up to a generous limit)
// until the events have come, and bounds them from above by the machine
// time that passed, since no event runs before its time.

constexpr auto kGiveUp = std::chrono::seconds(30);

std::atomic<int> g_irq5_calls{0};
void irq5_handler() {
  g_irq5_calls.fetch_add(1);
  cpu::out_byte(0x20, 0x20);
}

TEST(RealTimeTest, EventThreadDeliversThePeriodicTick) {
  Machine machine(ClockMode::real_time);
  platform::Binding binding(platform::Services{&machine, nullptr, nullptr, {}});
  machine.start_real_time();
  // 65536 / 64: about 1165 Hz.
  machine.out(0x43, 0x36);
  machine.out(0x40, 0x00);
  machine.out(0x40, 0x04);
  // Time and ticks read together under the machine's lock, with every
  // event due by then run: a busy host may hold the event thread back, but
  // never makes a tick count before its time.
  const auto snapshot = [&machine](int64_t& now_ns, uint32_t& ticks) {
    std::lock_guard guard(machine.lock());
    machine.advance(0);
    now_ns = machine.clock().now_ns();
    ticks = machine.bios_ticks();
  };
  int64_t started_ns = 0, ended_ns = 0;
  uint32_t before = 0, after = 0;
  snapshot(started_ns, before);
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (machine.bios_ticks() - before <= 20 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  snapshot(ended_ns, after);
  const uint32_t ticks = after - before;
  const int64_t elapsed_ns = ended_ns - started_ns;
  EXPECT_GT(ticks, 20u);
  constexpr int64_t kTickPeriod_ns = 1024 * 1'000'000'000LL / 1'193'182;
  EXPECT_LE(ticks, elapsed_ns / kTickPeriod_ns + 2) << "no more ticks than periods passed";
  machine.stop_real_time();
  const uint32_t stopped = machine.bios_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(machine.bios_ticks(), stopped) << "no thread, no events";
}

TEST(RealTimeTest, DeviceEventsAndABusyForegroundShareTheMachine) {
  g_irq5_calls = 0;
  Machine machine(ClockMode::real_time);
  platform::Binding binding(platform::Services{&machine, nullptr, nullptr, {}});
  machine.set_vector(0x0D, irq5_handler);
  machine.out(0x21, machine.in(0x21) & ~0x20);
  // A device interrupting every millisecond, scheduled on its own time.
  constexpr int64_t kPeriod_ns = 1'000'000;
  std::function<void(int64_t)> tick = [&](int64_t t) {
    machine.schedule(t + kPeriod_ns, [&, t] {
      machine.raise_irq(5);
      tick(t + kPeriod_ns);
    });
  };
  const int64_t started_ns = machine.clock().now_ns();
  tick(started_ns);
  machine.start_real_time();
  // The foreground polls ports meanwhile, as the recording screens do.
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto end = now() + std::chrono::milliseconds(100);
  const auto give_up = now() + kGiveUp;
  while (now() < end || (g_irq5_calls.load() <= 10 && now() < give_up)) (void)cpu::in_byte(0x21);
  machine.stop_real_time();
  const int64_t elapsed_ns = machine.clock().now_ns() - started_ns;
  EXPECT_GT(g_irq5_calls.load(), 10);
  EXPECT_LE(g_irq5_calls.load(), elapsed_ns / kPeriod_ns + 1) << "no more interrupts than periods passed";
}

TEST(RealTimeTest, ARequestFromAnotherThreadIsServedWithoutWaitingForAnEvent) {
  g_irq5_calls = 0;
  Machine machine(ClockMode::real_time);
  platform::Binding binding(platform::Services{&machine, nullptr, nullptr, {}});
  machine.set_vector(0x0D, irq5_handler);
  machine.out(0x21, machine.in(0x21) & ~0x20);
  // Timer channel 0 in mode 0 counts down once and then schedules nothing:
  // after it the event thread sleeps with no event to wake it.
  machine.out(0x43, 0x30);
  machine.out(0x40, 0x00);
  machine.out(0x40, 0x00);
  machine.start_real_time();
  // A board with a thread of its own raises its line; the foreground stays
  // away from the machine, so only the event thread can serve it.
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  for (int i = 1; i <= 5; ++i) {
    std::thread board([&machine] { machine.raise_irq(5); });
    board.join();
    while (g_irq5_calls.load() < i && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  machine.stop_real_time();
  EXPECT_EQ(g_irq5_calls.load(), 5) << "every request served, with no event due";
}

TEST(RealTimeTest, StartIsANoOpInVirtualTime) {
  Machine machine(ClockMode::virtual_time);
  machine.start_real_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(machine.clock().now_ns(), 0);
  EXPECT_EQ(machine.bios_ticks(), 0u);
  machine.stop_real_time();
}

}  // namespace

namespace {

// The event thread asks for the real-time class and locked memory; where
// the host refuses, the run goes on and says so in one line.
TEST(RealTimeClass, IsAskedForAndARefusalIsOneLine) {
  pc::Machine machine(pc::ClockMode::real_time);
  std::string note = machine.start_real_time();
  machine.stop_real_time();
  EXPECT_EQ(note.find('\n'), std::string::npos);
  if (!note.empty()) {
    EXPECT_NE(note.find("the host allows no"), std::string::npos) << note;
  }
  if (::getuid() != 0) return;
  // As root both are granted; an ordinary user without real-time limits
  // is refused and told.
  EXPECT_EQ(note, "");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &none);
    ::setrlimit(RLIMIT_MEMLOCK, &none);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    pc::Machine m(pc::ClockMode::real_time);
    std::string refused = m.start_real_time();
    m.stop_real_time();
#if defined(__SANITIZE_ADDRESS__)
    const bool lock_refused = true;  // AddressSanitizer makes mlockall succeed without locking
#else
    const bool lock_refused = refused.find("locked memory") != std::string::npos;
#endif
    bool told = refused.find("real-time scheduling") != std::string::npos && lock_refused &&
                refused.find('\n') == std::string::npos;
    ::_exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
