#include "platform/pc/pit8253.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/pc/machine.h"

namespace pc {

namespace {

// Read/load field of the control word (bits 5-4).
enum class ReadLoad : uint8_t { latch = 0, low = 1, high = 2, low_then_high = 3 };

constexpr int64_t kMilliHzPerHz = 1000;
constexpr int64_t kNanosTimesMilli = kNanosPerSecond * kMilliHzPerHz;  // ns·mHz per pulse

int64_t to_milli_hz(double hz) {
  // NaN, negative and absurd rates leave the counter on its external clock.
  if (!(hz > 0.0) || hz > 1e12) return 0;
  return std::llround(hz * kMilliHzPerHz);
}

uint16_t to_bcd(uint32_t v) {
  return static_cast<uint16_t>((v / 1000 % 10) << 12 | (v / 100 % 10) << 8 | (v / 10 % 10) << 4 | v % 10);
}

// Nibbles above 9 (not BCD digits) are taken at face value.
uint32_t from_bcd(uint16_t raw) {
  return ((raw >> 12 & 0xF) * 1000u + (raw >> 8 & 0xF) * 100u + (raw >> 4 & 0xF) * 10u + (raw & 0xF)) % 10000u;
}

// Counters 0-2; a board asking for another counter gets the last one.
int slot(int counter) { return std::clamp(counter, 0, 2); }

}  // namespace

struct Pit8253::Impl {
  struct Counter {
    // Programming.
    int mode = 0;
    ReadLoad rw = ReadLoad::low_then_high;
    bool bcd = false;
    bool write_high_next = false;
    uint8_t write_low = 0;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch_value = 0;
    uint32_t count_register = 0;  // last complete count (1 … modulus), 0 = none yet
    bool awaiting_count = true;   // a control word was written, no count since

    // Counting element. Once running, the element holds n at pulse
    // load_pulse (e = 0) and e = pulse - load_pulse counts the pulses since.
    bool running = false;
    uint32_t n = 0;
    int64_t load_pulse = 0;
    bool frozen = false;  // gate low holds the count (modes 0, 2, 3, 4)
    int64_t freeze_e = 0;
    // Modes 2 and 3: a count written while counting starts with the next
    // period.
    bool switch_pending = false;
    int64_t switch_pulse = 0;
    uint32_t next_n = 0;
    uint32_t held_value = 0;  // element content before the load pulse
    // The power-up state: mode 0, no count, OUT high.
    bool idle_out = true;
    bool gate = true;

    // Output reporting.
    bool watched = false;
    bool rising_only = false;
    bool announced = true;
    uint64_t event_id = 0;
    int64_t event_pulse = 0;

    // Input clock: pulse k of a timed clock falls at
    // base_t + ceil((k - base_pulses) / rate).
    int64_t rate_milli_hz = 0;
    int64_t base_t_ns = 0;
    int64_t base_pulses = 0;

    uint32_t modulus() const { return bcd ? 10000u : 65536u; }
    bool gated_mode() const { return mode == 0 || mode == 2 || mode == 3 || mode == 4; }
  };

  struct Regime {
    int64_t load_pulse;
    int64_t n;
  };

  Machine& machine;
  std::function<void(int, bool)> on_output;
  std::array<Counter, 3> counters{};

  Impl(Machine& m, std::function<void(int, bool)> cb) : machine(m), on_output(std::move(cb)) {}

  int64_t pulses_at(const Counter& c, int64_t t_ns) const {
    if (c.rate_milli_hz == 0 || t_ns <= c.base_t_ns) return c.base_pulses;
    const __int128 p = static_cast<__int128>(t_ns - c.base_t_ns) * c.rate_milli_hz / kNanosTimesMilli;
    return c.base_pulses + static_cast<int64_t>(p);
  }
  int64_t pulses_now(const Counter& c) const { return pulses_at(c, machine.clock().now_ns()); }

  int64_t time_of_pulse(const Counter& c, int64_t k) const {
    const __int128 num = static_cast<__int128>(k - c.base_pulses) * kNanosTimesMilli;
    return c.base_t_ns + static_cast<int64_t>((num + c.rate_milli_hz - 1) / c.rate_milli_hz);
  }

  static Regime regime_at(const Counter& c, int64_t p) {
    if (c.switch_pending && !c.frozen && p >= c.switch_pulse) return {c.switch_pulse, c.next_n};
    return {c.load_pulse, c.n};
  }

  // Make a period switch that is due by pulse p part of the state.
  static void commit(Counter& c, int64_t p) {
    if (c.running && c.switch_pending && !c.frozen && p >= c.switch_pulse) {
      c.load_pulse = c.switch_pulse;
      c.n = c.next_n;
      c.switch_pending = false;
    }
  }

  static uint32_t count_at(const Counter& c, int64_t p) {
    if (!c.running) return c.held_value;
    const Regime r = regime_at(c, p);
    if (p < r.load_pulse) return c.held_value;
    const int64_t e = c.frozen ? c.freeze_e : p - r.load_pulse;
    const int64_t n = r.n;
    const int64_t m = c.modulus();
    int64_t v = 0;
    switch (c.mode) {
      case 2:
        v = n - e % n;
        break;
      case 3: {
        // Data sheet: an even count falls by two in both halves; an odd
        // count is high for (n+1)/2 pulses (n, n-2, … 1), then low for
        // (n-1)/2 pulses (n, n-3, n-5, … 2).
        const int64_t rr = e % n;
        if (n % 2 == 0) {
          v = n - 2 * (rr < n / 2 ? rr : rr - n / 2);
        } else {
          const int64_t h = (n + 1) / 2;
          if (rr < h) {
            v = n - 2 * rr;
          } else {
            const int64_t k = rr - h;
            v = k == 0 ? n : n - 1 - 2 * k;
          }
        }
        break;
      }
      default:  // modes 0, 1, 4, 5 count on through zero
        v = ((n - e) % m + m) % m;
        break;
    }
    return static_cast<uint32_t>(v % m);
  }

  static bool out_at(const Counter& c, int64_t p) {
    if (!c.running) return c.idle_out;
    const Regime r = regime_at(c, p);
    if (p < r.load_pulse) return c.mode != 0;
    if (c.frozen && (c.mode == 2 || c.mode == 3)) return true;
    const int64_t e = c.frozen ? c.freeze_e : p - r.load_pulse;
    const int64_t n = r.n;
    switch (c.mode) {
      case 0:
      case 1:
        return e >= n;
      case 2:
        return e % n != n - 1;
      case 3:
        return e % n < (n + 1) / 2;
      default:  // 4, 5: low for the one pulse at terminal count
        return e != n;
    }
  }

  // The first pulse after p at which the output changes, or -1.
  static int64_t next_edge(const Counter& c, int64_t p) {
    if (!c.running || c.frozen) return -1;
    const Regime r = regime_at(c, p);
    const int64_t e0 = p - r.load_pulse;
    const int64_t n = r.n;
    int64_t en = -1;
    switch (c.mode) {
      case 0:
        en = e0 < n ? n : -1;
        break;
      case 1:
        en = e0 < 0 ? 0 : (e0 < n ? n : -1);
        break;
      case 2:
        if (e0 < 0) {
          en = n - 1;
        } else {
          const int64_t rr = e0 % n;
          en = rr < n - 1 ? e0 - rr + n - 1 : e0 + 1;
        }
        break;
      case 3: {
        const int64_t h = (n + 1) / 2;
        if (e0 < 0) {
          en = h;
        } else {
          const int64_t rr = e0 % n;
          en = rr < h ? e0 - rr + h : e0 - rr + n;
        }
        break;
      }
      default:
        en = e0 < n ? n : (e0 < n + 1 ? n + 1 : -1);
        break;
    }
    return en < 0 ? -1 : r.load_pulse + en;
  }

  uint16_t register_value(const Counter& c, uint32_t v) const {
    return c.bcd ? to_bcd(v) : static_cast<uint16_t>(v);
  }

  void cancel_event(Counter& c) {
    if (c.event_id != 0) machine.cancel(c.event_id);
    c.event_id = 0;
  }

  void schedule_from(int i, int64_t p) {
    Counter& c = counters[i];
    cancel_event(c);
    if (!c.watched || !on_output || c.rate_milli_hz == 0) return;
    int64_t q = next_edge(c, p);
    // Edges alternate, so the one after a fall is a rise.
    if (c.rising_only && q >= 0 && !out_at(c, q)) q = next_edge(c, q);
    if (q < 0) return;
    c.event_pulse = q;
    c.event_id = machine.schedule(time_of_pulse(c, q), [this, i] { fire(i); });
  }

  void fire(int i) {
    Counter& c = counters[i];
    c.event_id = 0;
    const int64_t q = c.event_pulse;
    const bool level = out_at(c, q);
    schedule_from(i, q);
    // The fall before this rise had no event of its own.
    if (c.rising_only) c.announced = false;
    announce(i, level);
  }

  void announce(int i, bool level) {
    Counter& c = counters[i];
    if (!c.watched || !on_output || level == c.announced) return;
    c.announced = level;
    if (level || !c.rising_only) on_output(i, level);
  }

  // Before the state changes at pulse p: a fall that passed without an
  // event (rising edges watched) is taken note of, so that a change that
  // sets the output high at once is reported as the rise it is.
  void settle(Counter& c, int64_t p) {
    if (c.rising_only && c.announced && !out_at(c, p)) c.announced = false;
  }

  // After a change of state: an output that changed at once is reported,
  // and the next change is scheduled.
  void changed(int i) {
    Counter& c = counters[i];
    const int64_t p = pulses_now(c);
    schedule_from(i, p);
    announce(i, out_at(c, p));
  }

  // The element is loaded with n on the next pulse (load = p + 1) or now.
  void start(Counter& c, int64_t p, int64_t load_pulse, uint32_t n) {
    c.held_value = count_at(c, p);
    c.running = true;
    c.load_pulse = load_pulse;
    c.n = n;
    c.switch_pending = false;
    c.frozen = c.gated_mode() && !c.gate;
    c.freeze_e = 0;
  }

  static uint32_t period_count(const Counter& c, uint32_t n) {
    // A count of 1 in modes 2 and 3, which the data sheet does not allow,
    // counts as 2.
    return (c.mode == 2 || c.mode == 3) ? std::max<uint32_t>(n, 2) : n;
  }

  void write_control(uint8_t value) {
    const int sel = value >> 6;
    // The 8254 read-back command (select 3) is ignored, as an 8253 would.
    if (sel == 3) return;
    Counter& c = counters[sel];
    const int64_t p = pulses_now(c);
    settle(c, p);
    const auto rw = static_cast<ReadLoad>(value >> 4 & 3);
    if (rw == ReadLoad::latch) {
      // A second latch before the first is read is ignored.
      if (!c.latched) {
        c.latched = true;
        c.latch_value = register_value(c, count_at(c, p));
      }
      return;
    }
    const uint32_t held = count_at(c, p);
    int mode = value >> 1 & 7;
    if (mode >= 6) mode -= 4;  // 6 and 7 are aliases of 2 and 3
    c.mode = mode;
    c.rw = rw;
    c.bcd = (value & 1) != 0;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    c.running = false;
    c.awaiting_count = true;
    c.frozen = false;
    c.switch_pending = false;
    c.held_value = held;
    c.idle_out = mode != 0;
    changed(sel);
  }

  void write_count(int i, uint8_t value) {
    Counter& c = counters[i];
    const int64_t p = pulses_now(c);
    settle(c, p);
    commit(c, p);
    uint16_t raw = 0;
    switch (c.rw) {
      case ReadLoad::low:
        raw = value;
        break;
      case ReadLoad::high:
        raw = static_cast<uint16_t>(value << 8);
        break;
      default:
        if (!c.write_high_next) {
          c.write_low = value;
          c.write_high_next = true;
          if (c.mode == 0) {
            // Mode 0: the first byte of a new count stops the counter and
            // sets OUT low at once.
            c.held_value = count_at(c, p);
            c.running = false;
            c.idle_out = false;
            changed(i);
          }
          return;
        }
        c.write_high_next = false;
        raw = static_cast<uint16_t>(c.write_low | value << 8);
        break;
    }
    uint32_t n = c.bcd ? from_bcd(raw) : raw;
    if (n == 0) n = c.modulus();
    c.count_register = n;
    const bool fresh = c.awaiting_count;
    c.awaiting_count = false;
    switch (c.mode) {
      case 0:
      case 4:
        start(c, p, p + 1, n);
        break;
      case 1:
      case 5:
        // The count waits for a trigger on the gate.
        break;
      default: {  // 2, 3
        const uint32_t pn = period_count(c, n);
        if (fresh || !c.running) {
          start(c, p, p + 1, pn);
        } else if (p < c.load_pulse) {
          c.n = pn;
        } else if (!c.frozen) {
          const int64_t e = p - c.load_pulse;
          const int64_t cur = c.n;
          c.switch_pulse = c.load_pulse + (e / cur + 1) * cur;
          c.next_n = pn;
          c.switch_pending = true;
        }
        // Frozen by the gate: the count is loaded on the gate's rising edge.
        break;
      }
    }
    changed(i);
  }

  uint8_t read_count(int i) {
    Counter& c = counters[i];
    const uint16_t v = c.latched ? c.latch_value : register_value(c, count_at(c, pulses_now(c)));
    uint8_t byte = 0;
    bool last = true;
    switch (c.rw) {
      case ReadLoad::low:
        byte = static_cast<uint8_t>(v);
        break;
      case ReadLoad::high:
        byte = static_cast<uint8_t>(v >> 8);
        break;
      default:
        if (!c.read_high_next) {
          byte = static_cast<uint8_t>(v);
          last = false;
        } else {
          byte = static_cast<uint8_t>(v >> 8);
        }
        c.read_high_next = !c.read_high_next;
        break;
    }
    if (last) c.latched = false;
    return byte;
  }

  void set_gate(int i, bool level) {
    Counter& c = counters[i];
    if (level == c.gate) return;
    const int64_t p = pulses_now(c);
    settle(c, p);
    commit(c, p);
    c.gate = level;
    switch (c.mode) {
      case 0:
      case 4:
        if (!c.running) break;
        if (!level) {
          c.freeze_e = std::max<int64_t>(0, p - c.load_pulse);
          c.frozen = true;
        } else if (c.frozen) {
          if (p >= c.load_pulse) c.load_pulse = p - c.freeze_e;
          c.frozen = false;
        }
        break;
      case 2:
      case 3:
        if (!level) {
          if (c.running) {
            c.freeze_e = std::max<int64_t>(0, p - c.load_pulse);
            c.switch_pending = false;
            c.frozen = true;
          }
        } else if (!c.awaiting_count && c.count_register != 0) {
          start(c, p, p + 1, period_count(c, c.count_register));  // restart
        }
        break;
      default:  // 1, 5: a rising edge triggers
        if (level && !c.awaiting_count && c.count_register != 0) start(c, p, p + 1, c.count_register);
        break;
    }
    changed(i);
  }

  void reload(int i) {
    Counter& c = counters[i];
    if (c.awaiting_count || c.count_register == 0) return;
    const int64_t p = pulses_now(c);
    settle(c, p);
    start(c, p, p, period_count(c, c.count_register));
    changed(i);
  }

  void clock_pulses(int i, uint32_t n) {
    Counter& c = counters[i];
    if (n == 0) return;
    int64_t p = pulses_now(c);
    settle(c, p);
    c.base_pulses += n;
    const int64_t end = p + n;
    if (c.watched && on_output) {
      // Report every output change within the pulses, in order; a callback
      // may reprogram the chip, so the state is looked at afresh each time.
      for (;;) {
        const int64_t q = next_edge(c, p);
        if (q < 0 || q > end) break;
        p = q;
        announce(i, out_at(c, q));
      }
    }
    changed(i);
  }

  void set_clock(int i, double hz) {
    Counter& c = counters[i];
    const int64_t now = machine.clock().now_ns();
    c.base_pulses = pulses_at(c, now);
    c.base_t_ns = now;
    c.rate_milli_hz = to_milli_hz(hz);
    changed(i);
  }

  void watch(int i, bool watched, bool rising_only) {
    Counter& c = counters[i];
    c.watched = watched;
    c.rising_only = watched && rising_only;
    if (watched) c.announced = out_at(c, pulses_now(c));
    changed(i);
  }
};

Pit8253::Pit8253(Machine& machine, std::array<double, 3> clock_hz, std::function<void(int counter, bool level)> on_output)
    : impl_(std::make_unique<Impl>(machine, std::move(on_output))) {
  std::lock_guard guard(machine.lock());
  const int64_t now = machine.clock().now_ns();
  for (int i = 0; i < 3; ++i) {
    Impl::Counter& c = impl_->counters[i];
    c.rate_milli_hz = to_milli_hz(clock_hz[i]);
    c.base_t_ns = now;
    c.watched = static_cast<bool>(impl_->on_output);
  }
}

Pit8253::~Pit8253() {
  std::lock_guard guard(impl_->machine.lock());
  for (auto& c : impl_->counters) impl_->cancel_event(c);
}

uint8_t Pit8253::read(int offset) {
  std::lock_guard guard(impl_->machine.lock());
  offset &= 3;
  // The control word register cannot be read; nothing drives the bus.
  if (offset == 3) return 0xFF;
  return impl_->read_count(offset);
}

void Pit8253::write(int offset, uint8_t value) {
  std::lock_guard guard(impl_->machine.lock());
  offset &= 3;
  if (offset == 3) {
    impl_->write_control(value);
  } else {
    impl_->write_count(offset, value);
  }
}

void Pit8253::set_gate(int counter, bool level) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->set_gate(slot(counter), level);
}

void Pit8253::clock_pulses(int counter, uint32_t n) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->clock_pulses(slot(counter), n);
}

void Pit8253::reload(int counter) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->reload(slot(counter));
}

void Pit8253::set_clock_hz(int counter, double clock_hz) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->set_clock(slot(counter), clock_hz);
}

void Pit8253::watch_output(int counter, bool watched) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->watch(slot(counter), watched, false);
}

void Pit8253::watch_rising_edges(int counter) {
  std::lock_guard guard(impl_->machine.lock());
  impl_->watch(slot(counter), true, true);
}

uint16_t Pit8253::count(int counter) {
  std::lock_guard guard(impl_->machine.lock());
  const Impl::Counter& c = impl_->counters[slot(counter)];
  return impl_->register_value(c, Impl::count_at(c, impl_->pulses_now(c)));
}

bool Pit8253::output(int counter) {
  std::lock_guard guard(impl_->machine.lock());
  const Impl::Counter& c = impl_->counters[slot(counter)];
  return Impl::out_at(c, impl_->pulses_now(c));
}

int Pit8253::mode(int counter) const { return impl_->counters[slot(counter)].mode; }

uint32_t Pit8253::initial_count(int counter) const { return impl_->counters[slot(counter)].count_register; }

double Pit8253::output_rate_hz(int counter) const {
  std::lock_guard guard(impl_->machine.lock());
  const Impl::Counter& c = impl_->counters[slot(counter)];
  if ((c.mode != 2 && c.mode != 3) || !c.running || c.frozen || c.rate_milli_hz == 0) return 0.0;
  // The count last written, as the next period will use it.
  const uint32_t n = Impl::period_count(c, c.count_register);
  return static_cast<double>(c.rate_milli_hz) / kMilliHzPerHz / static_cast<double>(n);
}

}  // namespace pc
