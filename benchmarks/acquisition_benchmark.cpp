// The acquisition service on the simulated bench.
//
// RealTimeMode6: the photon counter with the ZR wheel (hardware code 6) at
// its 1 ms counting period, in real time on the stand-in's interrupt
// thread, while a foreground consumes the 4096-byte ring as the
// filter-wheel recording screen does. Reported:
//   interrupts        counting periods served
//   missed_periods    whole periods lost to late service (the board's next
//                     period starts only when the routine restarts it, so
//                     a routine late by more than a period costs one)
//   worst_late_us     worst time from the end of a period to the routine's
//                     restart of the next; mean_late_us its mean
//   late_over_100us   interrupts served more than 100 us late
//   lost_entries      entries stored but overwritten before the
//                     foreground took them (a full ring)
// The full run is 10 minutes (argument 600); argument 10 is a quick look.
//
// VirtualTime: simulated seconds per wall second of a 60 s recording in
// virtual time, for mode 5 at 20 ms and mode 6 at 1 ms.
//
// IdleWait: simulated seconds per wall second of a key script's WAIT while
// the program waits for a key.
//
// HeadlessRecording: the whole program recording, see below.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "hardware/alignment.h"
#include "hardware/labpc_driver.h"
#include "platform/bench/bench.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_system.h"
#include "platform/launcher/key_script.h"
#include "platform/launcher/launcher.h"
#include "platform/launcher/script_feed.h"
#include "platform/pc/cpu.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "recording/counter_service.h"
#include "shell/main_program.h"
#include "ui/keyboard_input.h"

namespace {

constexpr int64_t kMillisecond_ns = 1'000'000;

struct Rig {
  explicit Rig(pc::ClockMode mode) : machine(mode), dos(machine, keyboard), bench(machine) {
    platform::Services services;
    services.machine = &machine;
    services.dos = &dos;
    bench.install(services);
    binding = std::make_unique<platform::Binding>(services);
    reset_counter_service();
  }
  ~Rig() {
    COUNTER_STOP();
    machine.stop_real_time();
    bench.counter_board().set_period_observer({});
    binding.reset();
    reset_counter_service();
  }

  int64_t now() const { return const_cast<pc::Machine&>(machine).clock().now_ns(); }
  void wait(int64_t ns) { machine.wait_until(now() + ns); }

  // The ZR wheel brought up to speed by its control lines; false when it
  // did not come up within 30 s.
  bool spin_zr_wheel() {
    cpu::out_byte(0x203, 0x91);
    cpu::out_byte(0x201, 0x10);
    wait(100 * kMillisecond_ns);
    cpu::out_byte(0x201, 0x1C);
    const int64_t limit = now() + 30 * pc::kNanosPerSecond;
    while ((cpu::in_byte(0x200) & 0x0C) != 0x0C) {
      if (now() > limit) return false;
      wait(kMillisecond_ns);
    }
    cpu::out_byte(0x201, 0x14);
    return true;
  }

  int16_t& ring_start() {
    int16_t index = 0;
    find_para_start(ring, index);
    first = index - 1;
    return ring[static_cast<size_t>(first)];
  }

  pc::Machine machine;
  pc::Keyboard keyboard;
  dos::DosSystem dos;
  bench::Bench bench;
  std::unique_ptr<platform::Binding> binding;
  std::array<int16_t, 8192 + 7> ring{};
  int first = 0;
};

// A consumer as the recording screens are: take the entries behind the
// write position; when the write position is exactly one entry behind the
// read position the ring is full and the unread entries are dropped.
struct Consumer {
  int16_t read = 0;
  int ring_words = 0;
  uint64_t taken = 0;
  int64_t checksum = 0;
  void take(const Rig& rig) {
    int16_t write = 0;
    COUNTER_WRITE_POS(write);
    if (static_cast<int16_t>((write + 4) % ring_words) == read) read = write;
    while (read != write) {
      checksum += rig.ring[static_cast<size_t>(rig.first + read)];
      ++taken;
      read = static_cast<int16_t>((read + 4) % ring_words);
    }
  }
};

// Entries the routine stores, counted around it.
pc::InterruptHandler g_routine = nullptr;
std::atomic<uint64_t> g_stored{0};
void counting_routine() {
  int16_t before = 0, after = 0;
  COUNTER_WRITE_POS(before);
  g_routine();
  COUNTER_WRITE_POS(after);
  if (after != before) g_stored.fetch_add(1, std::memory_order_relaxed);
}

// Service times of the counting periods, gathered at each period's end.
struct Lateness {
  int64_t period_ns = kMillisecond_ns;
  int64_t last_end_ns = -1;
  uint64_t served = 0;
  uint64_t missed = 0;
  uint64_t over_100us = 0;
  int64_t worst_ns = 0;
  double sum_ns = 0.0;
  void period(int64_t start_ns, int64_t end_ns) {
    if (last_end_ns >= 0) {
      const int64_t late = std::max<int64_t>(0, start_ns - last_end_ns);
      ++served;
      sum_ns += static_cast<double>(late);
      worst_ns = std::max(worst_ns, late);
      over_100us += late > 100'000;
      missed += static_cast<uint64_t>(late / period_ns);
    }
    last_end_ns = end_ns;
  }
};

void RealTimeMode6(benchmark::State& state) {
  const int64_t run_ns = state.range(0) * pc::kNanosPerSecond;
  for (auto _ : state) {
    Rig rig(pc::ClockMode::real_time);
    Lateness lateness;
    rig.machine.start_real_time();
    if (!rig.spin_zr_wheel()) {
      state.SkipWithError("the ZR wheel did not come up to speed");
      return;
    }
    int16_t status = 0;
    INIT_LABPC(status);
    WHEEL_SET_TIMING(0, 0, 38);
    rig.bench.counter_board().set_period_observer(
        [&lateness](int64_t start, int64_t end, uint32_t, uint32_t) { lateness.period(start, end); });

    const int16_t size = 4096, shift = 0, parameter = 13, mode = 6;
    Consumer consumer;
    consumer.ring_words = size / 2;
    COUNTER_START(rig.ring_start(), size, shift, parameter, mode);
    g_stored.store(0);
    g_routine = rig.machine.vector(0x0F);
    rig.machine.set_vector(0x0F, counting_routine);
    const int64_t end = rig.now() + run_ns;
    while (rig.now() < end) {
      consumer.take(rig);
      rig.wait(kMillisecond_ns);
    }
    rig.machine.set_vector(0x0F, g_routine);
    COUNTER_STOP();
    consumer.take(rig);
    rig.machine.stop_real_time();
    rig.bench.counter_board().set_period_observer({});
    benchmark::DoNotOptimize(consumer.checksum);

    state.counters["interrupts"] = static_cast<double>(lateness.served);
    state.counters["missed_periods"] = static_cast<double>(lateness.missed);
    state.counters["worst_late_us"] = static_cast<double>(lateness.worst_ns) / 1e3;
    state.counters["mean_late_us"] =
        lateness.served ? lateness.sum_ns / static_cast<double>(lateness.served) / 1e3 : 0.0;
    state.counters["late_over_100us"] = static_cast<double>(lateness.over_100us);
    state.counters["entries"] = static_cast<double>(g_stored.load());
    state.counters["lost_entries"] = static_cast<double>(g_stored.load() - consumer.taken);
  }
}
BENCHMARK(RealTimeMode6)->Arg(10)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 60 s of simulated recording in virtual time; the foreground polls every
// 5 ms of machine time.
void VirtualTime(benchmark::State& state) {
  const int16_t mode = static_cast<int16_t>(state.range(0));
  constexpr int64_t kRun_ns = 60 * pc::kNanosPerSecond;
  uint64_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>(pc::ClockMode::virtual_time);
    int16_t status = 0;
    INIT_LABPC(status);
    int16_t parameter = 18;  // 20 ms
    if (mode == 6) {
      if (!rig->spin_zr_wheel()) {
        state.SkipWithError("the ZR wheel did not come up to speed");
        return;
      }
      WHEEL_SET_TIMING(0, 0, 38);
      parameter = 13;
    }
    const int16_t size = 16384, shift = 0;
    Consumer consumer;
    consumer.ring_words = size / 2;
    state.ResumeTiming();

    COUNTER_START(rig->ring_start(), size, shift, parameter, mode);
    const int64_t end = rig->now() + kRun_ns;
    while (rig->now() < end) {
      rig->wait(5 * kMillisecond_ns);
      consumer.take(*rig);
    }
    COUNTER_STOP();
    entries += consumer.taken;

    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["sim_seconds_per_second"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["entries_per_run"] = static_cast<double>(entries) / static_cast<double>(state.iterations());
}
BENCHMARK(VirtualTime)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// An idle wait in machine time: the program waits for a key as its menus
// do (WAIT_KEY: a key poll, then 0.05 s spun on the DOS clock) while the
// key script holds a WAIT of 10000 s. Reported: simulated seconds per wall
// second.
void IdleWait(benchmark::State& state) {
  constexpr double kWait_s = 10000.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>(pc::ClockMode::virtual_time);
    launcher::ParsedScript script = launcher::parse_key_script("WAIT 10000 \"x\"");
    launcher::ScriptFeed feed(rig->machine, *script.steps, {}, nullptr, [](std::string_view) {});
    rig->keyboard.set_feed(&feed);
    state.ResumeTiming();
    char key = 0;
    WAIT_KEY(key);
    benchmark::DoNotOptimize(key);
    state.PauseTiming();
    if (key != 'x' || rig->now() < static_cast<int64_t>(kWait_s) * pc::kNanosPerSecond) {
      state.SkipWithError("the wait did not end with its key after its time");
      return;
    }
    rig->keyboard.set_feed(nullptr);
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["sim_seconds_per_second"] =
      benchmark::Counter(kWait_s * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(IdleWait)->Unit(benchmark::kMillisecond)->UseRealTime();


// The whole program headless in virtual time, from a key script that makes
// one recording of 600 s (arg 5: dual emission at 20 ms; arg 6: dual
// excitation with the ZR wheel, its counter interrupting every 1 ms) and
// exits. Reported: recorded seconds per wall second, beside VirtualTime
// (the acquisition alone) in the same run. Drive C: is on /dev/shm where
// the host has it, so that the disc's own commit latency (an fsync per
// half-buffer) is left out.
void HeadlessRecording(benchmark::State& state) {
  const bool wheel = state.range(0) == 6;
  // Whole half-buffers: 20 ms x 256 and 160 ms x 256 records.
  const double recorded_s = wheel ? 614.4 : 599.04;
  namespace fs = std::filesystem;
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "tyrven-benchmark-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = pattern;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "c");
    fs::create_directories(dir / "c" / "GEMAPPS" / "GEMSYS");
    std::string ini = std::string("PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=") + (wheel ? "T" : "F") +
                      "\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n";
    ini.resize(512, ' ');
    std::ofstream(dir / "c" / "GEMAPPS" / "GEMSYS" / "TYRVEN.INI", std::ios::binary) << ini;
    std::ofstream(dir / "keys") << "F2 F7 F1 \"" << recorded_s << "\" ENTER ESC F1 WAIT " << recorded_s + 15
                                << " ESC \"q\" \"y\"\n";
    launcher::Options options;
    options.root = dir / "c";
    options.screen = launcher::ScreenMode::headless;
    options.clock = pc::ClockMode::virtual_time;
    options.keys = dir / "keys";
    options.snapshots = dir;
    state.ResumeTiming();
    const int status = launcher::run(options, tyrven_main);
    state.PauseTiming();
    const uintmax_t bytes = fs::exists(dir / "c" / "DEFAULT.TYV") ? fs::file_size(dir / "c" / "DEFAULT.TYV") : 0;
    if (status != 0 || bytes < 512u * 100u) {
      state.SkipWithError("the recording did not run to its end");
      break;
    }
    state.counters["file_KiB"] = static_cast<double>(bytes) / 1024.0;
    state.ResumeTiming();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["sim_seconds_per_second"] =
      benchmark::Counter(recorded_s * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(HeadlessRecording)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
