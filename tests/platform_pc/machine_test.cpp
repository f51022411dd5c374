#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/pc/cpu.h"
#include "platform/platform.h"

namespace {

using pc::ClockMode;
using pc::kNanosPerSecond;
using pc::Machine;

constexpr int64_t kMs = 1'000'000;
constexpr double kPitClock_hz = 1'193'182.0;

// What the test's own interrupt handlers saw. The handlers are plain
// functions, as interrupt routines are; they reach the test through this.
struct Journal {
  std::vector<std::string> calls;
  int depth = 0;
  int max_depth = 0;
  bool send_eoi = true;
  int64_t busy_ns = 0;  // machine time a handler spends in port accesses
};
Journal* g_journal = nullptr;

void note(const char* what) {
  Journal& j = *g_journal;
  ++j.depth;
  j.max_depth = std::max(j.max_depth, j.depth);
  j.calls.push_back(std::string(what) + "@" +
                    std::to_string(platform::current().machine->clock().now_ns() / 1000));
  const int64_t until = platform::current().machine->clock().now_ns() + j.busy_ns;
  while (platform::current().machine->clock().now_ns() < until) (void)cpu::in_byte(0x21);
  if (j.send_eoi) cpu::out_byte(0x20, 0x20);
  --j.depth;
}
void irq0_handler() { note("irq0"); }
void irq3_handler() { note("irq3"); }
void irq7_handler() { note("irq7"); }

// A virtual-time machine bound as the program's, with a journal.
class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : machine_(ClockMode::virtual_time), binding_(services()) { g_journal = &journal_; }
  ~MachineTest() override { g_journal = nullptr; }

  platform::Services services() {
    platform::Services s;
    s.machine = &machine_;
    return s;
  }
  // Channel 0 in mode 3 with a new divisor, as the acquisition service does.
  void set_timer_divisor(uint32_t divisor) {
    machine_.out(0x43, 0x36);
    machine_.out(0x40, static_cast<uint8_t>(divisor));
    machine_.out(0x40, static_cast<uint8_t>(divisor >> 8));
  }
  void wait_s(double s) { machine_.wait_until(machine_.clock().now_ns() + std::llround(s * kNanosPerSecond)); }

  Machine machine_;
  platform::Binding binding_;
  Journal journal_;
};

TEST_F(MachineTest, PowerOnState) {
  EXPECT_TRUE(machine_.interrupts_enabled());
  EXPECT_EQ(machine_.timer0_divisor(), 65536u);
  EXPECT_EQ(machine_.in(0x21) & 0x81, 0x80) << "IRQ0 enabled, IRQ7 masked";
  for (int v = 0; v < 256; ++v) {
    const bool bios_handler = v >= 8 && v <= 15;
    EXPECT_EQ(machine_.vector(static_cast<uint8_t>(v)) != nullptr, bios_handler) << "vector " << v;
  }
}

TEST_F(MachineTest, StandardTickIs18Point2Hz) {
  wait_s(10);
  EXPECT_EQ(machine_.bios_ticks(), 182u);
  wait_s(50);
  EXPECT_EQ(machine_.bios_ticks(), 1092u);  // 60 s × 18.2065 Hz
}

TEST_F(MachineTest, DivisorsOf65536MultiplyTheRate) {
  for (int n = 0; n <= 6; ++n) {
    Machine machine(ClockMode::virtual_time);
    platform::Binding binding(platform::Services{&machine, nullptr, nullptr, {}});
    const uint32_t divisor = 65536u >> n;
    machine.out(0x43, 0x36);
    machine.out(0x40, static_cast<uint8_t>(divisor));
    machine.out(0x40, static_cast<uint8_t>(divisor >> 8));
    EXPECT_EQ(machine.timer0_divisor(), divisor);
    machine.wait_until(10 * kNanosPerSecond);
    const double expected = 10.0 * kPitClock_hz / divisor;
    EXPECT_NEAR(machine.bios_ticks(), expected, 1.0) << "n = " << n;
  }
}

TEST_F(MachineTest, MaskedRequestWaitsAndIsServedOnceWhenUnmasked) {
  const uint8_t mask = machine_.in(0x21);
  machine_.out(0x21, mask | 0x01);
  wait_s(1);
  EXPECT_EQ(machine_.bios_ticks(), 0u);
  machine_.out(0x21, mask);  // the one latched request is served at once
  EXPECT_EQ(machine_.bios_ticks(), 1u);
  wait_s(1);
  EXPECT_EQ(machine_.bios_ticks(), 1u + 18u);
}

TEST_F(MachineTest, DisabledInterruptsHoldTheRequestUntilSti) {
  cpu::disable_interrupts();
  EXPECT_FALSE(machine_.interrupts_enabled());
  wait_s(1);
  EXPECT_EQ(machine_.bios_ticks(), 0u);
  cpu::enable_interrupts();
  EXPECT_EQ(machine_.bios_ticks(), 1u);
}

TEST_F(MachineTest, InServiceRequestBlocksItsLineUntilEoi) {
  journal_.send_eoi = false;
  machine_.set_vector(8, irq0_handler);
  wait_s(1);
  EXPECT_EQ(journal_.calls.size(), 1u) << "no EOI: IRQ0 stays in service";
  machine_.out(0x20, 0x0B);  // OCW3: read the in-service register
  EXPECT_EQ(machine_.in(0x20), 0x01);
  machine_.out(0x20, 0x0A);  // OCW3: read the request register
  EXPECT_EQ(machine_.in(0x20), 0x01) << "the next tick is requested";
  machine_.out(0x20, 0x20);  // EOI: the waiting request is served
  EXPECT_EQ(journal_.calls.size(), 2u);
}

TEST_F(MachineTest, PrioritiesAndSpecificEoi) {
  const pc::InterruptHandler bios_timer = machine_.vector(8);
  machine_.set_vector(8, irq0_handler);
  machine_.set_vector(0x0F, irq7_handler);
  machine_.out(0x21, machine_.in(0x21) & 0x7F);

  // Both requested while interrupts are off: IRQ0 goes first.
  cpu::disable_interrupts();
  machine_.raise_irq(7);
  wait_s(0.06);  // one timer tick
  cpu::enable_interrupts();
  ASSERT_EQ(journal_.calls.size(), 2u);
  EXPECT_EQ(journal_.calls[0].substr(0, 4), "irq0");
  EXPECT_EQ(journal_.calls[1].substr(0, 4), "irq7");

  // IRQ7 left in service blocks only itself and lower lines: the timer
  // still comes, a new IRQ7 waits for its specific EOI.
  journal_.calls.clear();
  journal_.send_eoi = false;
  machine_.set_vector(8, bios_timer);
  machine_.raise_irq(7);
  machine_.advance(0);
  machine_.raise_irq(7);
  const uint32_t ticks = machine_.bios_ticks();
  wait_s(0.2);
  EXPECT_EQ(journal_.calls.size(), 1u);
  EXPECT_GT(machine_.bios_ticks(), ticks);
  machine_.out(0x20, 0x67);  // specific EOI for IRQ7
  EXPECT_EQ(journal_.calls.size(), 2u);
}

TEST_F(MachineTest, HandlersAreNotReenteredWhileTheyRun) {
  // A timer handler that spends 200 ms of machine time on port accesses:
  // the ticks that fall meanwhile wait (one request latched), none nests.
  journal_.busy_ns = 200 * kMs;
  machine_.set_vector(8, irq0_handler);
  wait_s(1);
  EXPECT_EQ(journal_.max_depth, 1);
  ASSERT_GE(journal_.calls.size(), 5u);
  // Back to back: each call starts when the previous one has returned.
  for (size_t i = 1; i < journal_.calls.size(); ++i) {
    const int64_t gap_us = std::stoll(journal_.calls[i].substr(5)) - std::stoll(journal_.calls[i - 1].substr(5));
    EXPECT_GE(gap_us, 200'000) << journal_.calls[i];
    EXPECT_LT(gap_us, 201'000) << journal_.calls[i];
  }
}

TEST_F(MachineTest, NullVectorDoesNothing) {
  machine_.set_vector(8, nullptr);
  wait_s(1);
  EXPECT_EQ(machine_.bios_ticks(), 0u);
  EXPECT_GE(machine_.clock().now_ns(), kNanosPerSecond);
}

TEST_F(MachineTest, EventsRunInTimeOrderTiesInScheduleOrder) {
  std::vector<std::string> order;
  auto at = [&](int64_t t, const char* name) {
    return machine_.schedule(t, [&order, name, this] {
      order.push_back(std::string(name) + "@" + std::to_string(machine_.clock().now_ns()));
    });
  };
  at(3000, "a");
  at(3000, "b");
  at(1000, "c");
  const uint64_t d = at(2000, "d");
  at(3000, "e");
  machine_.cancel(d);
  machine_.advance(2500);
  EXPECT_EQ(order, (std::vector<std::string>{"c@1000"}));
  machine_.wait_until(10'000);
  EXPECT_EQ(order, (std::vector<std::string>{"c@1000", "a@3000", "b@3000", "e@3000"}));
  at(5000, "late");  // in the past: runs at the next operation
  machine_.advance(0);
  EXPECT_EQ(order.back(), "late@10000");
}

// A request raised between events (a device on the event thread, a test)
// is served by the next operation that passes time, even when no event is
// due then; with interrupts off it waits for STI, and it is served once.
TEST_F(MachineTest, RequestBetweenEventsIsServedByTheNextOperation) {
  machine_.out(0x21, machine_.in(0x21) | 0x01);  // no timer ticks: no event brings the machine to attention
  machine_.out(0x21, machine_.in(0x21) & ~0x08);
  machine_.set_vector(0x0B, irq3_handler);
  machine_.advance(10'000);
  machine_.raise_irq(3);
  EXPECT_TRUE(journal_.calls.empty());
  machine_.advance(10'000);
  ASSERT_EQ(journal_.calls.size(), 1u);
  machine_.advance(10'000);
  EXPECT_EQ(journal_.calls.size(), 1u);

  cpu::disable_interrupts();
  machine_.raise_irq(3);
  machine_.advance(10'000);
  machine_.wait_until(machine_.clock().now_ns() + kMs);
  EXPECT_EQ(journal_.calls.size(), 1u);
  cpu::enable_interrupts();
  EXPECT_EQ(journal_.calls.size(), 2u);
}

TEST_F(MachineTest, TimerChannel0CanBeLatchedAndReadThroughItsPorts) {
  machine_.wait_until(10 * kMs);
  machine_.out(0x43, 0x00);  // latch counter 0
  const int low = machine_.in(0x40);
  machine_.wait_until(20 * kMs);
  const int high = machine_.in(0x40);
  const int count = low | high << 8;
  // Mode 3 counts down by two from 65536, starting with the pulse after
  // the power-on programming; the latch fell at 10 ms.
  const int64_t pulses = 10 * kMs * 1'193'182 / kNanosPerSecond;
  EXPECT_EQ(count, 65536 - 2 * (pulses - 1));
}

// A device that interrupts on IRQ3 at irregular but seeded intervals; the
// whole sequence of interrupts (with the timer's) must repeat exactly.
std::vector<std::string> run_scenario() {
  Machine machine(ClockMode::virtual_time);
  platform::Binding binding(platform::Services{&machine, nullptr, nullptr, {}});
  Journal journal;
  g_journal = &journal;
  machine.set_vector(8, irq0_handler);
  machine.set_vector(0x0B, irq3_handler);
  machine.out(0x21, machine.in(0x21) & ~0x08);
  uint32_t seed = 12345;
  std::function<void(int64_t)> next;
  next = [&](int64_t t) {
    seed = seed * 1103515245u + 12345u;
    const int64_t t_next = t + 1'000'000 + (seed >> 8) % 20'000'000;
    machine.schedule(t_next, [&, t_next] {
      machine.raise_irq(3);
      next(t_next);
    });
  };
  next(0);
  for (int i = 0; i < 2000; ++i) {
    (void)machine.in(0x21);  // a foreground that polls
    machine.advance(997'000);
  }
  g_journal = nullptr;
  return journal.calls;
}

TEST(MachineDeterminismTest, TwoRunsGiveTheSameInterrupts) {
  const std::vector<std::string> first = run_scenario();
  const std::vector<std::string> second = run_scenario();
  EXPECT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// A poll jumps only when the foreground spins on polls of one kind with no
// port access between them, never beyond the next event or the limit.
TEST(MachinePoll, JumpsOnlyWhileTheForegroundSpinsAndStopsAtTheNextEvent) {
  Machine m(ClockMode::virtual_time);
  const int64_t event_at = m.clock().now_ns() + 300'000'000;
  int ran = 0;
  m.schedule(event_at, [&] { ++ran; });
  const int64_t far = m.clock().now_ns() + 10 * kNanosPerSecond;
  m.poll(Machine::PollKind::clock, far);  // the first poll: nothing to go by
  const int64_t first = m.clock().now_ns();
  m.poll(Machine::PollKind::keyboard, far);  // another kind: not spinning
  EXPECT_EQ(m.clock().now_ns(), first);
  m.poll(Machine::PollKind::keyboard, first + 1'000'000);  // spinning: to the limit
  EXPECT_EQ(m.clock().now_ns(), first + 1'000'000);
  // The timer's tick (every 54.9 ms) is the next event from here on.
  for (int i = 0; i < 20 && m.clock().now_ns() < event_at; ++i) m.poll(Machine::PollKind::keyboard, far);
  EXPECT_EQ(m.clock().now_ns(), event_at);
  EXPECT_EQ(ran, 1);
  m.in(0x21);  // at work: no jump
  const int64_t before = m.clock().now_ns();
  m.poll(Machine::PollKind::keyboard, far);
  EXPECT_EQ(m.clock().now_ns(), before);
  m.poll(Machine::PollKind::keyboard, before - 1);  // a limit in the past
  EXPECT_EQ(m.clock().now_ns(), before);
  Machine real(ClockMode::real_time);
  real.poll(Machine::PollKind::clock, INT64_MAX);
  const int64_t t = real.clock().now_ns();
  real.poll(Machine::PollKind::clock, t + kNanosPerSecond);
  EXPECT_LT(real.clock().now_ns() - t, kNanosPerSecond / 2);  // real time never jumps
}

// In virtual time the falls of the timer's output stay events, though the
// 8259 ignores them: a spinning poll stops at each, so that runs keep the
// time line their recordings and screens were made with.
TEST(MachinePoll, TheTimersFallsAreStopsInVirtualTime) {
  Machine m(ClockMode::virtual_time);
  // Pulse k of the 1.193182 MHz clock, in ns rounded up. Mode 3 with 65536:
  // loaded on pulse 1, high for 32768 pulses, then low for as many.
  const auto pulse_ns = [](int64_t k) { return (k * 1'000'000'000'000 + 1'193'181'999) / 1'193'182'000; };
  m.poll(Machine::PollKind::clock, INT64_MAX);  // the first: no jump
  for (const int64_t k : {32769, 65537, 98305, 131073}) {
    m.poll(Machine::PollKind::clock, INT64_MAX);
    // A rise ends with the tick handler's EOI, one port access later.
    const int64_t handler_ns = k % 65536 == 1 ? pc::kPortAccessCost_ns : 0;
    EXPECT_EQ(m.clock().now_ns(), pulse_ns(k) + handler_ns) << "pulse " << k;
  }
  EXPECT_EQ(m.bios_ticks(), 2u);
}

// Polls that take turns between the kinds (a loop waiting on the keyboard
// and the clock at once) spin from the fourth on; one clock poll after a
// key poll (the start of a wait's spin on the clock) does not, nor does a
// turn after a port access.
TEST(MachinePoll, PollsTakingTurnsSpinFromTheFourth) {
  using K = Machine::PollKind;
  struct Case {
    const char* name;
    std::vector<K> before;  // polls after a port access, before the one looked at
    bool port_access_before_last;
    bool jumps;
  };
  for (const Case& c : {Case{"k c k [c]", {K::keyboard, K::clock, K::keyboard}, false, true},
                        Case{"c k [c]", {K::clock, K::keyboard}, false, false},
                        Case{"c c c k [c]", {K::clock, K::clock, K::clock, K::keyboard}, false, false},
                        Case{"k c k, port, [c]", {K::keyboard, K::clock, K::keyboard}, true, false},
                        Case{"k c k c k [c]", {K::keyboard, K::clock, K::keyboard, K::clock, K::keyboard}, false, true}}) {
    Machine m(ClockMode::virtual_time);
    m.in(0x21);
    for (K kind : c.before) m.poll(kind, kind == K::clock ? m.clock().now_ns() : INT64_MIN);
    if (c.port_access_before_last) m.in(0x21);
    const int64_t t = m.clock().now_ns();
    m.poll(K::clock, t + 5'000'000);
    EXPECT_EQ(m.clock().now_ns(), c.jumps ? t + 5'000'000 : t) << c.name;
  }
}

}  // namespace
