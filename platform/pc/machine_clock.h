#pragma once
// The one clock of the simulated PC. Every device and every service reads
// machine time from here; only the real-time mode looks at the host clock.
//
// In virtual time the clock advances only when the program does something
// that costs time on a real PC (a port access, a keyboard poll, a clock
// read) or waits; the same program then gives the same results every run
// and runs far faster than real time. In real time it follows the host's
// steady clock.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace pc {

enum class ClockMode { real_time, virtual_time };

// What one access costs in virtual time. Chosen near what an ISA-bus PC
// took, so that busy-wait loops of the program last about as long as they
// did there.
inline constexpr int64_t kPortAccessCost_ns = 1'000;
inline constexpr int64_t kKeyboardPollCost_ns = 50'000;
inline constexpr int64_t kClockReadCost_ns = 10'000;

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

class MachineClock {
 public:
  // start_of_day_ns: time of day at machine time 0. Virtual time starts at
  // a fixed hour so that runs are repeatable; real time takes the host's
  // local time of day when the machine is made.
  explicit MachineClock(ClockMode mode, int64_t start_of_day_ns = -1);

  ClockMode mode() const { return mode_; }
  // Machine time since power-on.
  int64_t now_ns() const;
  // Virtual time: advances by the cost. Real time: nothing (the host clock
  // moves by itself).
  void charge(int64_t cost_ns);
  // Virtual time: jumps to t (never backwards). Real time: sleeps until t.
  void wait_until(int64_t t_ns);
  // Time of day in nanoseconds since midnight, wrapping at midnight.
  int64_t time_of_day_ns() const;
  // Real time: the host steady-clock instant of machine time t, for
  // absolute-time sleeps.
  std::chrono::steady_clock::time_point host_time_point(int64_t t_ns) const;

 private:
  ClockMode mode_;
  int64_t start_of_day_ns_ = 0;
  // Atomic so that the foreground reads it without the machine's lock;
  // only one thread moves it (in virtual time there is no event thread).
  std::atomic<int64_t> virtual_now_ns_{0};
  int64_t host_origin_ns_ = 0;
};

}  // namespace pc
