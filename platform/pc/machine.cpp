#include "platform/pc/machine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <limits>
#include <thread>
#include <vector>

#include "platform/pc/pic8259.h"
#include "platform/pc/pit8253.h"

namespace pc {

namespace {

// The PC's timer crystal divided by 12 (14.31818 MHz / 12).
constexpr double kPitClock_hz = 1'193'182.0;

constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
constexpr uint16_t kPitFirst = 0x40, kPitLast = 0x43;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kDefaultSerialParameters = 0xE3;

// A handler that sends EOI and is at once requested again would keep the
// foreground from ever running; the rest wait for the next operation.
constexpr int kMaxDeliveriesPerCall = 64;

// Polls of the two kinds in turn count as spinning from the fourth on
// (keyboard, clock, keyboard, clock): a single look at the clock after a key
// poll, as a wait for a key starts its spin, does not jump.
constexpr int kSpinningTurns = 3;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNotSleeping = std::numeric_limits<int64_t>::min();

// The chips on the machine's own ports.
class PicPorts : public PortDevice {
 public:
  Pic8259* pic = nullptr;
  // Raised on every write: a new mask or an EOI may free a request.
  std::atomic<bool>* attention = nullptr;
  uint8_t read_port(uint16_t port) override { return pic->read(port - kPicCommand); }
  void write_port(uint16_t port, uint8_t value) override {
    pic->write(port - kPicCommand, value);
    attention->store(true, std::memory_order_release);
  }
  void reset() override {
    pic->reset();
    attention->store(true, std::memory_order_release);
  }
};

class PitPorts : public PortDevice {
 public:
  Pit8253* pit = nullptr;
  uint8_t read_port(uint16_t port) override { return pit->read(port - kPitFirst); }
  void write_port(uint16_t port, uint8_t value) override { pit->write(port - kPitFirst, value); }
};

}  // namespace

struct Machine::Impl {
  struct Event {
    int64_t t_ns = 0;
    uint64_t id = 0;  // ids grow with every schedule, so they order ties
    std::function<void()> fn;
  };

  explicit Impl(Machine& m)
      : machine(m), mutex(m.clock().mode() == ClockMode::real_time) {
    events.reserve(64);
  }

  Machine& machine;
  mutable MachineLock mutex;
  std::condition_variable_any wake;

  Pic8259 pic;
  PicPorts pic_ports;
  PitPorts pit_ports;
  std::unique_ptr<Pit8253> pit;

  std::array<InterruptHandler, 256> vectors{};
  bool interrupt_flag = true;
  bool in_handler = false;
  bool running_events = false;
  uint32_t ticks = 0;
  std::array<uint8_t, 4> serial_parameters{kDefaultSerialParameters, kDefaultSerialParameters,
                                           kDefaultSerialParameters, kDefaultSerialParameters};

  std::vector<Event> events;
  uint64_t next_id = 1;
  // Port accesses of the foreground, and their number at its last poll.
  std::atomic<uint64_t> port_accesses{0};
  std::atomic<uint64_t> port_accesses_at_poll{std::numeric_limits<uint64_t>::max()};
  std::atomic<int> last_poll{-1};  // PollKind of the last poll
  std::atomic<int> poll_turns{0};  // polls since the last port access, each of the other kind than the one before

  // What lets a clock read or a key poll pass without the lock (taken some
  // 100,000 times a simulated second, the priority-inheritance kind costs
  // far more than the work): the time of the earliest event, and a flag
  // raised whenever a request may have become deliverable (a request, the
  // PIC's ports written, STI) and lowered only by deliver() when it finds
  // none. Both are written under the lock. While no event is due and the
  // flag is down, passing time is all an operation does, with the lock or
  // without; in real time the event thread serves whatever comes meanwhile.
  std::atomic<int64_t> next_event_ns{kNever};
  std::atomic<bool> attention{true};

  void note_next_event() {
    const int i = earliest(kNever);
    next_event_ns.store(i < 0 ? kNever : events[static_cast<size_t>(i)].t_ns, std::memory_order_release);
  }
  // Nothing for the lock to do up to machine time t: no event due by then
  // and no request to deliver.
  bool quiet_until(int64_t t) const {
    return !attention.load(std::memory_order_acquire) && next_event_ns.load(std::memory_order_acquire) > t;
  }

  std::thread real_time_thread;
  bool real_time_running = false;
  bool stop_requested = false;
  int64_t thread_sleeps_until = kNotSleeping;

  // Index of the event to run next among those due by limit, or -1.
  int earliest(int64_t limit) const {
    int best = -1;
    for (int i = 0; i < static_cast<int>(events.size()); ++i) {
      const Event& e = events[i];
      if (e.t_ns > limit) continue;
      if (best < 0 || e.t_ns < events[best].t_ns || (e.t_ns == events[best].t_ns && e.id < events[best].id)) best = i;
    }
    return best;
  }

  void run_due(int64_t limit);
  void deliver();
  void real_time_loop();
};

namespace {

// The machine whose interrupt is being served on this thread: the stand-in
// BIOS's handlers are plain functions and find their machine here.
thread_local Machine::Impl* t_serving = nullptr;

void bios_timer_interrupt() {
  Machine::Impl* m = t_serving;
  if (m == nullptr) return;
  ++m->ticks;
  m->machine.out(kPicCommand, kNonSpecificEoi);
}

void bios_eoi_interrupt() {
  if (Machine::Impl* m = t_serving) m->machine.out(kPicCommand, kNonSpecificEoi);
}

}  // namespace

void Machine::Impl::run_due(int64_t limit) {
  if (running_events || in_handler) return;
  for (;;) {
    const int i = earliest(limit);
    if (i < 0) break;
    std::function<void()> fn = std::move(events[i].fn);
    const int64_t t = events[i].t_ns;
    if (i != static_cast<int>(events.size()) - 1) events[i] = std::move(events.back());
    events.pop_back();
    note_next_event();
    machine.clock_.wait_until(t);  // virtual: the event's own time; never backwards
    running_events = true;
    fn();
    running_events = false;
    // Events that fell due while a handler ran only add to the requests;
    // like the 8259, which latches one request per line, serve them once
    // the events have caught up with the present.
    if (earliest(machine.clock_.now_ns()) < 0) deliver();
  }
}

void Machine::Impl::deliver() {
  if (in_handler || running_events) return;
  for (int n = 0; n < kMaxDeliveriesPerCall && interrupt_flag; ++n) {
    const int line = pic.deliverable();
    if (line < 0) {
      attention.store(false, std::memory_order_release);
      return;
    }
    pic.acknowledge(line);
    const InterruptHandler handler = vectors[static_cast<uint8_t>(pic.vector_base() + line)];
    // As the processor does: IF cleared on entry, restored by IRET.
    struct Entry {
      Impl& m;
      Impl* outer;
      explicit Entry(Impl& impl) : m(impl), outer(t_serving) {
        m.interrupt_flag = false;
        m.in_handler = true;
        t_serving = &m;
      }
      ~Entry() {
        t_serving = outer;
        m.in_handler = false;
        m.interrupt_flag = true;
      }
    } entry(*this);
    if (handler != nullptr) handler();
  }
}

// SCHED_FIFO priority of the event thread (1 … 99).
constexpr int kRealTimePriority = 50;

// How long before a real-time event the thread stops sleeping and spins.
constexpr int64_t kRealTimeSpin_ns = 200'000;

void Machine::Impl::real_time_loop() {
  std::unique_lock lk(mutex);
  while (!stop_requested) {
    // A request raised from another thread (a device of its own) is served
    // here as soon as the thread wakes.
    deliver();
    const int next = earliest(kNever);
    if (next < 0) {
      thread_sleeps_until = kNever;
      wake.wait(lk);
      thread_sleeps_until = kNotSleeping;
      continue;
    }
    const int64_t t = events[next].t_ns;
    const int64_t now = machine.clock_.now_ns();
    if (t > now) {
      if (t - now > kRealTimeSpin_ns) {
        // Sleep to just short of the event: the host wakes a sleeper late
        // by tens of microseconds or more, which would stretch the periods.
        thread_sleeps_until = t - kRealTimeSpin_ns;
        wake.wait_until(lk, machine.clock_.host_time_point(t - kRealTimeSpin_ns));
        thread_sleeps_until = kNotSleeping;
        continue;
      }
      // The last stretch is spun, without the lock, so the foreground runs on.
      lk.unlock();
      while (machine.clock_.now_ns() < t) std::this_thread::yield();
      lk.lock();
      continue;
    }
    run_due(machine.clock_.now_ns());
    deliver();
  }
}

Machine::Machine(ClockMode mode, int64_t start_of_day_ns)
    : clock_(mode, start_of_day_ns), impl_(std::make_unique<Impl>(*this)) {
  Impl& m = *impl_;
  m.vectors[m.pic.vector_base()] = bios_timer_interrupt;
  for (int line = 1; line < 8; ++line) m.vectors[m.pic.vector_base() + line] = bios_eoi_interrupt;

  Impl* impl = impl_.get();
  m.pit = std::make_unique<Pit8253>(*this, std::array<double, 3>{kPitClock_hz, kPitClock_hz, kPitClock_hz},
                                    [impl](int counter, bool level) {
                                      // OUT 0 drives IRQ0; the 8259 takes the rising edge.
                                      if (counter == 0 && level) {
                                        impl->pic.request(0);
                                        impl->attention.store(true, std::memory_order_release);
                                      }
                                    });
  // The 8259 acts on OUT 0's rises only. In real time every event wakes the
  // event thread, so the falls are left out there; in virtual time they
  // stay events, because a spinning poll's jump stops at each event and the
  // time line of a run (what it records and shows) is kept as it was.
  // Channel 1 (memory refresh) and channel 2 (speaker) drive nothing here.
  if (mode == ClockMode::real_time) m.pit->watch_rising_edges(0);
  m.pit->watch_output(1, false);
  m.pit->watch_output(2, false);
  m.pit_ports.pit = m.pit.get();
  m.pic_ports.pic = &m.pic;
  m.pic_ports.attention = &m.attention;
  bus_.claim(kPicCommand, kPicMask, &m.pic_ports);
  bus_.claim(kPitFirst, kPitLast, &m.pit_ports);

  // What the BIOS programs at power-on: channel 0 in mode 3 with the
  // divisor 65536, the 18.2 Hz tick.
  m.pit->write(3, 0x36);
  m.pit->write(0, 0);
  m.pit->write(0, 0);
}

Machine::~Machine() {
  stop_real_time();
  bus_.release(&impl_->pic_ports);
  bus_.release(&impl_->pit_ports);
  impl_->pit.reset();
}

uint8_t Machine::in(uint16_t port) {
  std::lock_guard guard(impl_->mutex);
  impl_->port_accesses.fetch_add(1, std::memory_order_relaxed);
  const uint8_t value = bus_.in(port);
  advance(kPortAccessCost_ns);
  return value;
}

void Machine::out(uint16_t port, uint8_t value) {
  std::lock_guard guard(impl_->mutex);
  impl_->port_accesses.fetch_add(1, std::memory_order_relaxed);
  bus_.out(port, value);
  advance(kPortAccessCost_ns);
}

void Machine::disable_interrupts() {
  std::lock_guard guard(impl_->mutex);
  impl_->interrupt_flag = false;
}

void Machine::enable_interrupts() {
  std::lock_guard guard(impl_->mutex);
  impl_->interrupt_flag = true;
  impl_->attention.store(true, std::memory_order_release);
  advance(0);
}

bool Machine::interrupts_enabled() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->interrupt_flag;
}

InterruptHandler Machine::vector(uint8_t number) const {
  std::lock_guard guard(impl_->mutex);
  return impl_->vectors[number];
}

void Machine::set_vector(uint8_t number, InterruptHandler handler) {
  std::lock_guard guard(impl_->mutex);
  impl_->vectors[number] = handler;
}

void Machine::advance(int64_t cost_ns) {
  Impl& m = *impl_;
  cost_ns = std::max<int64_t>(cost_ns, 0);
  // The common case, without the lock: time passes and nothing falls due
  // (all that the locked path below would do then, in a handler or not).
  if (m.quiet_until(clock_.now_ns() + (clock_.mode() == ClockMode::virtual_time ? cost_ns : 0))) {
    clock_.charge(cost_ns);
    return;
  }
  std::lock_guard guard(impl_->mutex);
  if (m.in_handler || m.running_events) {
    // Inside a handler time passes, but events and interrupts wait until
    // it returns.
    clock_.charge(cost_ns);
    return;
  }
  if (clock_.mode() == ClockMode::virtual_time) {
    const int64_t target = clock_.now_ns() + cost_ns;
    m.run_due(target);
    clock_.wait_until(target);
  } else {
    m.run_due(clock_.now_ns());
  }
  m.deliver();
}

void Machine::wait_until(int64_t t_ns) {
  if (clock_.mode() == ClockMode::real_time) {
    clock_.wait_until(t_ns);
    advance(0);
    return;
  }
  Impl& m = *impl_;
  if (m.quiet_until(t_ns)) {
    clock_.wait_until(t_ns);
    return;
  }
  std::lock_guard guard(impl_->mutex);
  if (m.in_handler || m.running_events) {
    clock_.wait_until(t_ns);
    return;
  }
  m.run_due(t_ns);
  clock_.wait_until(t_ns);
  m.deliver();
}

void Machine::note_device_access() { impl_->port_accesses.fetch_add(1, std::memory_order_relaxed); }

void Machine::poll(PollKind kind, int64_t limit_ns) {
  // No lock: the note is the foreground's own, and the flags of a running
  // handler or event are set on the foreground's thread in virtual time,
  // the only time a poll jumps.
  Impl& m = *impl_;
  const bool idle = m.port_accesses.load(std::memory_order_relaxed) ==
                   m.port_accesses_at_poll.load(std::memory_order_relaxed);
  const bool same_kind = m.last_poll.load(std::memory_order_relaxed) == static_cast<int>(kind);
  // Polls that take turns, one of each kind, with no device used between
  // them: a loop that waits on both (a recording screen waiting for its
  // next entry looks at the keyboard and the clock in turn).
  const int turns = idle && !same_kind ? m.poll_turns.load(std::memory_order_relaxed) + 1 : 0;
  m.poll_turns.store(turns, std::memory_order_relaxed);
  const bool spinning = idle && (same_kind || turns >= kSpinningTurns);
  if (clock_.mode() == ClockMode::virtual_time && !m.in_handler && !m.running_events && spinning) {
    const int64_t now = clock_.now_ns();
    const int64_t event_ns = m.next_event_ns.load(std::memory_order_acquire);
    const int64_t until = std::min({event_ns, limit_ns, now + kMaxIdleJump_ns});
    if (until > now) wait_until(until);
  }
  // Handlers' port accesses during the jump are not the foreground's.
  m.port_accesses_at_poll.store(m.port_accesses.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m.last_poll.store(static_cast<int>(kind), std::memory_order_relaxed);
}

uint64_t Machine::schedule(int64_t t_ns, std::function<void()> fn) {
  std::lock_guard guard(impl_->mutex);
  Impl& m = *impl_;
  const int64_t t = std::max(t_ns, clock_.now_ns());
  const uint64_t id = m.next_id++;
  m.events.push_back(Impl::Event{t, id, std::move(fn)});
  if (t < m.next_event_ns.load(std::memory_order_relaxed)) m.next_event_ns.store(t, std::memory_order_release);
  if (t < m.thread_sleeps_until) m.wake.notify_one();
  return id;
}

void Machine::cancel(uint64_t id) {
  std::lock_guard guard(impl_->mutex);
  auto& events = impl_->events;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].id != id) continue;
    if (i != events.size() - 1) events[i] = std::move(events.back());
    events.pop_back();
    impl_->note_next_event();
    return;
  }
}

void Machine::raise_irq(int line) {
  if (line < 0 || line > 7) return;
  std::lock_guard guard(impl_->mutex);
  Impl& m = *impl_;
  m.pic.request(line);
  m.attention.store(true, std::memory_order_release);
  // In real time, a sleeping event thread serves the request now rather
  // than at the next event or foreground access.
  if (m.thread_sleeps_until != kNotSleeping) m.wake.notify_one();
}

uint32_t Machine::bios_ticks() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->ticks;
}

uint32_t Machine::timer0_divisor() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->pit->initial_count(0);
}

uint8_t Machine::serial_parameters(int port) const {
  std::lock_guard guard(impl_->mutex);
  return impl_->serial_parameters[static_cast<size_t>(std::clamp(port, 0, 3))];
}

void Machine::set_serial_parameters(int port, uint8_t parameters) {
  if (port < 0 || port > 3) return;
  std::lock_guard guard(impl_->mutex);
  impl_->serial_parameters[static_cast<size_t>(port)] = parameters;
}

std::string Machine::start_real_time() {
  if (clock_.mode() != ClockMode::real_time) return {};
  std::lock_guard guard(impl_->mutex);
  Impl& m = *impl_;
  if (m.real_time_running) return {};
  m.stop_requested = false;
  m.real_time_running = true;
  m.real_time_thread = std::thread([&m] { m.real_time_loop(); });
  // Above ordinary threads but below the kernel's own real-time work.
  std::string refused;
  sched_param priority{};
  priority.sched_priority = kRealTimePriority;
  if (int err = pthread_setschedparam(m.real_time_thread.native_handle(), SCHED_FIFO, &priority); err != 0) {
    refused = std::string("real-time scheduling (") + std::strerror(err) + ")";
  }
  // Page faults in the interrupt path would cost milliseconds.
  // MCL_ONFAULT: pages are locked as they are touched, so that reserved
  // but unused address space (a sanitizer's shadow) is not filled in.
#ifdef MCL_ONFAULT
  constexpr int kLockFlags = MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT;
#else
  constexpr int kLockFlags = MCL_CURRENT | MCL_FUTURE;
#endif
  if (::mlockall(kLockFlags) != 0) {
    refused += (refused.empty() ? "" : " and ") + std::string("locked memory (") + std::strerror(errno) + ")";
  }
  if (refused.empty()) return {};
  return "the host allows no " + refused + ": interrupts are served as an ordinary thread can";
}

void Machine::stop_real_time() {
  {
    std::lock_guard guard(impl_->mutex);
    if (!impl_->real_time_running) return;
    impl_->stop_requested = true;
    impl_->wake.notify_all();
  }
  impl_->real_time_thread.join();
  std::lock_guard guard(impl_->mutex);
  impl_->real_time_running = false;
}

MachineLock& Machine::lock() { return impl_->mutex; }

MachineLock::MachineLock(bool priority_inheritance) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Without inheritance (a host that lacks it) the lock still works.
  pthread_mutexattr_setprotocol(&attributes, priority_inheritance ? PTHREAD_PRIO_INHERIT : PTHREAD_PRIO_NONE);
  if (pthread_mutex_init(&mutex_, &attributes) != 0) {
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE);
    pthread_mutex_init(&mutex_, &attributes);
  }
  pthread_mutexattr_destroy(&attributes);
}

MachineLock::~MachineLock() { pthread_mutex_destroy(&mutex_); }
namespace {
// Its address tells the threads apart.
thread_local const char t_lock_holder = 0;
}  // namespace

// Only the holder stores its own address in owner_, so a thread that finds
// its address there holds the lock; any other sees some other value.
void MachineLock::lock() {
  if (owner_.load(std::memory_order_relaxed) == &t_lock_holder) {
    ++depth_;
    return;
  }
  pthread_mutex_lock(&mutex_);
  owner_.store(&t_lock_holder, std::memory_order_relaxed);
  depth_ = 1;
}

void MachineLock::unlock() {
  if (--depth_ > 0) return;
  owner_.store(nullptr, std::memory_order_relaxed);
  pthread_mutex_unlock(&mutex_);
}

bool MachineLock::try_lock() {
  if (owner_.load(std::memory_order_relaxed) == &t_lock_holder) {
    ++depth_;
    return true;
  }
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  owner_.store(&t_lock_holder, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

}  // namespace pc
