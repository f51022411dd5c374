#pragma once
// The simulated PC: clock, port bus, interrupt controller, the timer
// channel 0 that drives the 18.2 Hz tick, the interrupt vector table and
// the interrupt flag of the processor.
//
// Interrupts: a device raises an IRQ line; the 8259 (mask register at port
// 0x21, end-of-interrupt at 0x20) passes the highest-priority unmasked
// request on when the processor's interrupt flag is set and no interrupt of
// that priority or higher is in service; the machine then calls the handler
// installed at vector 8 + line with interrupts disabled.
//
// No handler is entered while another runs: its own accesses pass time,
// but events that fall due meanwhile run when it returns (each line's
// request latched once, as on the 8259). A null vector does nothing (the
// request then stays in service). The stand-in BIOS's handlers (vector 8
// counts the tick, IRQ 1-7 send EOI) serve the machine that delivered them.
//
// In virtual time, device events are scheduled on the machine clock and run
// (with their interrupts) between the foreground's accesses, in time order,
// deterministically. In real time a dedicated thread runs the events at
// their time (absolute-time sleeps); every access to the machine from either
// side is serialised by the machine's lock, as one processor would.
//
// Threading rules:
// - One foreground thread runs the program; in real time one event thread
//   (start_real_time) runs device events and the interrupts they raise.
//   Nothing else calls in, out, the vector or interrupt-flag services.
// - Every public member takes the machine's lock for its own duration, and
//   the lock is recursive: a device called from the bus under the lock may
//   call schedule, cancel and raise_irq. Only advance, wait_until, poll and
//   note_device_access pass without it, when no event falls due and no
//   request waits in their stretch of time (a clock read, a key poll): the
//   lock has nothing to serialise then.
// - Device events and interrupt handlers run with the lock held, on the
//   event thread in real time and on the foreground's in virtual time;
//   they never wait (a wait would hold up the other side).
// - A device with a thread of its own (a real board's backend) may call
//   raise_irq and schedule from that thread at any time: in real time the
//   event thread wakes and serves the request at once; in virtual time the
//   request is served at the foreground's next access, as an event would.
//   Such a device takes lock() around any state it shares with its
//   read_port and write_port.
// - Destroy a device before its machine, after stop_real_time or with the
//   lock held while it cancels its events.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pc/machine_clock.h"
#include "platform/pc/port_bus.h"

namespace pc {

// The machine's lock: recursive, and with priority inheritance, so that a
// foreground thread holding it is raised to the event thread's real-time
// priority until it lets go; a host busy with other work then cannot hold
// the interrupt side up behind a preempted foreground. Inheritance only
// matters beside the real-time event thread; without it (virtual time) the
// lock is a plain one, which costs a fraction as much to take. Taken again
// by the thread that holds it (a port access inside an interrupt routine)
// it only counts, without a call into the host's lock.
class MachineLock {
 public:
  explicit MachineLock(bool priority_inheritance = true);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  pthread_mutex_t mutex_;
  // The holding thread (a thread-local address of its own), and how many
  // times it holds the lock; the count is only touched by the holder.
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;
};

// An interrupt routine. A far pointer on the real machine; here any
// function of the program or of the stand-in's BIOS.
using InterruptHandler = void (*)();

class Machine {
 public:
  explicit Machine(ClockMode mode, int64_t start_of_day_ns = -1);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  MachineClock& clock() { return clock_; }
  PortBus& bus() { return bus_; }

  // --- the processor, as the program sees it ---------------------------
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void disable_interrupts();
  void enable_interrupts();
  bool interrupts_enabled() const;

  InterruptHandler vector(uint8_t number) const;
  void set_vector(uint8_t number, InterruptHandler handler);

  // Time passes by the cost of an operation (virtual time), then due
  // events and pending interrupts run. Called once per operation by the
  // services that cost time on the PC (machine_clock.h): port accesses
  // (in/out), STI (no cost, pending interrupts run), the DOS time of day
  // and keyboard services, and the BIOS serial service. The DOS file,
  // directory, drive, memory and vector services and the VDI take no
  // machine time: in virtual time a recording's events fall due only at
  // the program's next port access, clock read or key poll.
  void advance(int64_t cost_ns);
  // Time passes until t (virtual: jump, running the events on the way, each
  // at its own time with its interrupts; real: sleep).
  void wait_until(int64_t t_ns);
  // The foreground polls something that only time or a device event can
  // change (the clock, the keyboard), before it looks. In virtual time,
  // when its previous poll was of the same kind and it has used no device
  // since (no port access: it spins on that poll), or when its last polls
  // took turns between the two kinds with no device used (it spins on
  // both; the limit of a clock poll is then also the keyboard's next key),
  // time first jumps to the
  // next device event, running it, but not beyond limit_ns (the next moment
  // the polled value can change) nor more than kMaxIdleJump_ns ahead: the
  // program then sees what it would have seen after spinning that long.
  // Otherwise, and in real time, nothing happens but the note of the poll.
  // The poll's own cost is the caller's advance().
  enum class PollKind { clock, keyboard };
  void poll(PollKind kind, int64_t limit_ns);
  static constexpr int64_t kMaxIdleJump_ns = 100'000'000;
  // The foreground used a device other than through a port (the BIOS
  // serial service): it is at work, not only waiting, until its next poll.
  void note_device_access();

  // --- the devices' side ------------------------------------------------
  // Run fn at machine time t_ns (not before now). Returns an id for
  // cancel(). Events at equal times run in the order scheduled. fn runs
  // under the lock, outside any interrupt handler; a periodic device
  // schedules its next event from the time of the last (not from now), so
  // that its period does not drift.
  uint64_t schedule(int64_t t_ns, std::function<void()> fn);
  void cancel(uint64_t id);
  // Edge on an IRQ line (0-7): sets the request bit of the 8259 (any
  // thread; see the threading rules above).
  void raise_irq(int line);

  // BIOS tick count (the word at 0040:006C), kept by the stand-in's own
  // handler of vector 8 at 18.2 Hz.
  uint32_t bios_ticks() const;
  // Current channel-0 divisor (65536 for the standard rate), for tests.
  uint32_t timer0_divisor() const;

  // The line parameters last set through the BIOS serial service (its data
  // area), per COM port 0-3; 0xE3 (9600 baud, 8N1) until set.
  uint8_t serial_parameters(int port) const;
  void set_serial_parameters(int port, uint8_t parameters);

  // Start the real-time event thread (real-time mode only; a no-op in
  // virtual time). The launcher starts it after the devices are in place.
  // Neither this nor stop_real_time may be called with the lock held.
  // The thread asks for the real-time scheduling class (SCHED_FIFO) and the
  // process's memory is locked (mlockall), where the host allows them; the
  // answer is empty when both were granted, else one line saying what was
  // not (the run goes on without).
  std::string start_real_time();
  void stop_real_time();

  // The lock that serialises the foreground's and the interrupt side's
  // accesses in real time. Services hold it for one operation, never across
  // a wait (the event thread needs it to run the events).
  MachineLock& lock();

  struct Impl;

 private:
  MachineClock clock_;
  PortBus bus_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
