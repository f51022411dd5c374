// The DWL wheel: a stepper motor controller on COM2 (BIOS serial service,
// 9600 baud 8N1) with a text command language, turning once per sampling
// interval DT. Counter B1 of the LAB-PC card counts down from 32000 at
// 20 kHz and is reloaded by the wheel's index once per turn; the
// acquisition reads the angle from it. Controller steps: 512 between two
// filters, filter n at (n - 1) x 512, the blank position at 256.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/number_format.h"
#include "base/program_state.h"
#include "hardware/clock.h"
#include "hardware/labpc_driver.h"
#include "hardware/labpc_registers.h"
#include "hardware/pc_registers.h"
#include "platform/pc/cpu.h"
#include "recording/counter_service.h"
#include "recording/wheel_drivers.h"
#include "settings/settings.h"
#include "ui/keyboard_input.h"

FilterWheelState filter_wheel_state;
static const StateReset kResetFilterWheel{[] { filter_wheel_state = FilterWheelState{}; }};

namespace {

constexpr uint16_t kCom2 = 1;
constexpr uint8_t kLineSetUp = 0xE3;  // 9600 baud, no parity, 1 stop bit, 8 data bits
constexpr char kBreak = 0x03;
constexpr char kCarriageReturn = 0x0D;
constexpr float kCommandPause = 0.25f;
constexpr int16_t kChipB = 2;  // chip numbers of the LAB-PC driver
constexpr int16_t kRateGenerator = pit8253::kRateGenerator;
constexpr int16_t kB1Full = labpc::kDwlCountFull;
constexpr float kTimeOut = 10.0f;
constexpr int16_t kStableRevolutions = 5;
constexpr int16_t kStableDifference = 5;
constexpr int32_t kReadingsPerClockRead = 262144;
constexpr int16_t kStepsBetweenFilters = 512;
constexpr int16_t kBlankStep = 256;

void send_break() { WHEEL_SEND(std::string_view(&kBreak, 1)); }

void send_speed(int16_t v) { WHEEL_SEND("AV " + number_format::integer(v, 3)); }

// Reads counter B1 until five revolutions in a row end at the same lowest
// count (within 5 steps), or 10 s pass. A revolution ends where a reading
// is greater than the one before (the index reloaded the counter). Only a
// revolution that lasts one interval (to within a sector) counts as
// steady: a wheel that does not turn at all leaves the counter running
// round on its own, every 1.6 s to the same lowest count.
bool wait_until_steady(const DwlTiming& timing) {
  float start = 0.0f;
  CLOCK_SECONDS(start);
  int16_t before = kB1Full;
  int16_t stability = kStableRevolutions;
  int32_t readings_unclocked = 0;
  for (;;) {
    int16_t reading = 0;
    COUNTER_READ_LABPC(kChipB, 1, reading);
    const bool revolution_ended = reading > before;
    if (revolution_ended) {
      const int16_t lowest = before;
      const bool repeats = std::abs(lowest - filter_wheel_state.lowest_count_kept) < kStableDifference;
      const bool one_interval = std::abs(lowest - timing.end_count) <= timing.sector_length;
      if (repeats && one_interval)
        --stability;
      else
        stability = kStableRevolutions;
      filter_wheel_state.lowest_count_kept = lowest;
    }
    before = reading;
    // The clock is read after every reading that ends a revolution (so the
    // time-out wins when both come with the same reading), and after many
    // readings without one (a counter that does not count). Not after
    // every reading: a clock read may take far longer than a counter read,
    // and the lowest count of each revolution must be caught to a tick or
    // two; just after the counter was reloaded a slow read loses nothing.
    if (revolution_ended || ++readings_unclocked >= kReadingsPerClockRead) {
      readings_unclocked = 0;
      if (wheel_seconds_since(start) >= kTimeOut) return false;
    }
    if (stability <= 0) return true;
  }
}

class DwlWheelDriver : public FilterWheelDriver {
 public:
  bool start() override {
    COUNTER_MODE_LABPC(kChipB, 0, kRateGenerator);
    COUNTER_MODE_LABPC(kChipB, 1, kRateGenerator);
    COUNTER_LOAD_LABPC(kChipB, 0, 100);  // 2 MHz / 100: B1 counts at 20 kHz
    COUNTER_LOAD_LABPC(kChipB, 1, kB1Full);

    send_break();
    DELAY(kCommandPause);
    WHEEL_SEND("MS");
    WHEEL_SEND("DM");
    WHEEL_SEND("DN");
    const DwlTiming timing = dwl_timing(SETTINGS.DT);
    send_speed(timing.speed);
    WHEEL_SEND("MR");

    if (!wait_until_steady(timing)) return false;
    WHEEL_SET_TIMING(timing.end_count, timing.sector_length, timing.limit);
    return true;
  }

  void stop() override {
    send_speed(0);
    DELAY(2.0f);
    WHEEL_SEND("MS");
    WHEEL_SEND("PM");
    WHEEL_SEND("MS");
    WHEEL_SEND("RUN");
  }

  void goto_filter(int16_t n) override {
    WHEEL_SEND("PA " + number_format::integer((n - 1) * kStepsBetweenFilters, 4));
  }

  void blank() override { WHEEL_SEND("PA" + number_format::integer(kBlankStep, 4)); }

  // Moves chosen on the Filter Ops screen: the controller is sent these
  // commands before the first and after the last.
  bool moves_need_preparing() const override { return true; }
  void begin_moves() override {
    WHEEL_SEND("MS");
    WHEEL_SEND("RUN");
    DELAY(2.0f);
    send_break();
    WHEEL_SEND("MS");
    WHEEL_SEND("PM");
    WHEEL_SEND("MR");
  }
  void end_moves() override {
    send_break();
    WHEEL_SEND("MS");
    WHEEL_SEND("RUN");
  }
};

}  // namespace

FilterWheelDriver& dwl_wheel_driver() {
  static DwlWheelDriver driver;
  return driver;
}

DwlTiming dwl_timing(float interval) {
  DwlTiming t;
  // Revolutions per minute over the controller's 29.296875 rpm per unit.
  t.speed = wheel_truncated(60.0f / interval / 29.296875f + 0.01f);
  t.steps = wheel_truncated(interval / 0.00005f);
  t.end_count = static_cast<int16_t>(kB1Full - t.steps);
  t.sector_length = static_cast<int16_t>(t.steps / 8 + 1);
  t.limit = static_cast<int16_t>(wheel_truncated(interval / 0.004f) - 1);
  return t;
}

void WHEEL_SERIAL_OPEN() { bios::serial(0, kCom2, kLineSetUp); }

void WHEEL_SERIAL_XCHG(char& character) {
  cpu::disable_interrupts();
  bios::serial(1, kCom2, static_cast<uint8_t>(character));
  const uint16_t ax = bios::serial(2, kCom2, 0);
  character = static_cast<char>(ax & 0xFF);
  cpu::enable_interrupts();
}

void WHEEL_SEND(std::string_view text) {
  if (!filter_wheel_state.serial_port_open) {
    WHEEL_SERIAL_OPEN();
    filter_wheel_state.serial_port_open = true;
  }
  const std::size_t last = text.find_last_not_of(' ');
  const std::string_view command = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  for (char c : command) WHEEL_SERIAL_XCHG(c);  // the echo is dropped
  char end = kCarriageReturn;
  WHEEL_SERIAL_XCHG(end);
  DELAY(kCommandPause);
}

