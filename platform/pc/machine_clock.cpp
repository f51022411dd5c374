/*
 * Keeps machine time as nanoseconds since construction, taken from a stored counter in virtual
 * time and from the host's steady clock in real time. Time of day is that value plus a start
 * offset fixed once in the constructor, so later changes to the host's wall clock do not reach it.
 */
#include "platform/pc/machine_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace pc {

namespace {

// Virtual time starts at 09:00:00.00, a plausible start of a working day.
constexpr int64_t kVirtualStartOfDay_ns = 9 * 3600 * kNanosPerSecond;

int64_t host_steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t host_local_time_of_day_ns() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto since_second =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  const int64_t of_day = (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * kNanosPerSecond;
  // A leap second (tm_sec 60) or a negative remainder must not leave the day.
  const int64_t t = of_day + since_second;
  // At 23:59:60.5 the sum is 86,400.5 s and wraps to 0.5 s; -0.2 s becomes 86,399.8 s, since %
  // keeps the sign.
  return ((t % kNanosPerDay) + kNanosPerDay) % kNanosPerDay;
}

}  // namespace

MachineClock::MachineClock(ClockMode mode, int64_t start_of_day_ns) : mode_(mode) {
  // A start of 25 h wraps to 01:00; a negative one selects the mode's default.
  if (start_of_day_ns >= 0) {
    start_of_day_ns_ = start_of_day_ns % kNanosPerDay;
  } else {
    start_of_day_ns_ = mode == ClockMode::virtual_time ? kVirtualStartOfDay_ns : host_local_time_of_day_ns();
  }
  host_origin_ns_ = host_steady_ns();
}

int64_t MachineClock::now_ns() const {
  if (mode_ == ClockMode::virtual_time) return virtual_now_ns_.load(std::memory_order_relaxed);
  return host_steady_ns() - host_origin_ns_;
}

void MachineClock::charge(int64_t cost_ns) {
  // The separate load and store lose no time only while a single thread moves the clock. Negative
  // costs are dropped, so time cannot run backwards.
  if (mode_ == ClockMode::virtual_time && cost_ns > 0)
    virtual_now_ns_.store(virtual_now_ns_.load(std::memory_order_relaxed) + cost_ns, std::memory_order_relaxed);
}

void MachineClock::wait_until(int64_t t_ns) {
  if (mode_ == ClockMode::virtual_time) {
    if (t_ns > virtual_now_ns_.load(std::memory_order_relaxed)) virtual_now_ns_.store(t_ns, std::memory_order_relaxed);
    return;
  }
  // Absolute-time sleep: a late wake-up does not push later deadlines back.
  std::this_thread::sleep_until(host_time_point(t_ns));
}

std::chrono::steady_clock::time_point MachineClock::host_time_point(int64_t t_ns) const {
  // Inverts now_ns in real time by adding back the origin it subtracts.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(host_origin_ns_ + t_ns));
}

int64_t MachineClock::time_of_day_ns() const { return (start_of_day_ns_ + now_ns()) % kNanosPerDay; }

}  // namespace pc
