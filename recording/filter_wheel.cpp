#include "recording/filter_wheel.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/number_format.h"
#include "base/program_state.h"
#include "hardware/clock.h"
#include "hardware/counter_board_registers.h"
#include "hardware/labpc_driver.h"
#include "hardware/pc_registers.h"
#include "hardware/ports.h"
#include "platform/pc/cpu.h"
#include "recording/counter_service.h"
#include "hardware/hardware_code.h"
#include "settings/settings.h"
#include "ui/keyboard_input.h"
#include "ui/text_grid.h"

FilterWheelState filter_wheel_state;
static const StateReset kResetFilterWheel{[] { filter_wheel_state = FilterWheelState{}; }};

namespace {

namespace cb = counter_board;

// The ZR wheel on the counter board's 8255: status lines on port A,
// control lines on port B.
constexpr uint8_t kZrUpToSpeed = cb::kWheelFullSpeed | cb::kWheelInPhase;
constexpr float kZrInterval = 0.16f;
constexpr float kZrTimeOut = 30.0f;

// The DWL controller on COM2 and its angle on LAB-PC counter B1.
constexpr uint16_t kCom2 = 1;
constexpr uint8_t kLineSetUp = 0xE3;  // 9600 baud, no parity, 1 stop bit, 8 data bits
constexpr char kBreak = 0x03;
constexpr char kCarriageReturn = 0x0D;
constexpr float kCommandPause = 0.25f;
constexpr int16_t kChipB = 2;  // chip numbers of the LAB-PC driver
constexpr int16_t kRateGenerator = pit8253::kRateGenerator;
constexpr int16_t kB1Full = 32000;
constexpr float kDwlTimeOut = 10.0f;
constexpr int16_t kStableRevolutions = 5;
constexpr int16_t kStableDifference = 5;
constexpr int32_t kReadingsPerClockRead = 262144;
constexpr int16_t kStepsBetweenFilters = 512;
constexpr int16_t kBlankStep = 256;

constexpr float kSecondsPerDay = 86400.0f;

// Seconds since start on the time-of-day clock, across midnight too.
float seconds_since(float start) {
  float now = 0.0f;
  CLOCK_SECONDS(now);
  float elapsed = now - start;
  if (elapsed < 0.0f) elapsed += kSecondsPerDay;
  return elapsed;
}

// trunc(x) as a 16-bit integer; beyond the range (or NaN) it is the bound
// nearest, so that an interval no wheel can turn at gives no overflow.
int16_t truncated(float x) {
  if (!(x > -32768.0f)) return std::numeric_limits<int16_t>::min();
  if (!(x < 32768.0f)) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(std::trunc(x));
}

void zr_control(uint8_t lines) { PORT_OUT_BYTE(static_cast<int16_t>(cb::port(cb::kWheelControl)), lines); }
void zr_set_up_port() {
  PORT_OUT_BYTE(static_cast<int16_t>(cb::port(cb::kDigitalControl)), cb::kDigitalSetUp);
}

// --- DWL ----------------------------------------------------------------------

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
      if (seconds_since(start) >= kDwlTimeOut) return false;
    }
    if (stability <= 0) return true;
  }
}

bool start_dwl() {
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

// --- ZR -------------------------------------------------------------------------

bool start_zr() {
  zr_set_up_port();
  zr_control(cb::kWheelIdle);
  DELAY(0.1f);
  zr_control(cb::wheel_command(cb::kWheelStart));

  float start = 0.0f;
  CLOCK_SECONDS(start);
  bool up_to_speed = false;
  for (;;) {
    int16_t status = 0;
    PORT_IN_BYTE(static_cast<int16_t>(cb::port(cb::kWheelStatus)), status);
    if ((status & kZrUpToSpeed) == kZrUpToSpeed) {
      up_to_speed = true;
      break;
    }
    if (seconds_since(start) >= kZrTimeOut) break;
  }
  zr_control(cb::kWheelKeepTurning);

  const int16_t limit = zr_accumulation_limit(HARDWARE_CODE());
  WHEEL_SET_TIMING(0, 0, limit);
  return up_to_speed;
}

// The fixed opening of every ZR move: brake the wheel to rest.
void zr_move_opening() {
  zr_set_up_port();
  DELAY(0.1f);
  zr_control(cb::kWheelIdle);
  DELAY(0.1f);
  zr_control(cb::wheel_command(cb::kWheelStop));
  DELAY(2.0f);
  zr_control(cb::kWheelIdle);
  DELAY(0.1f);
}

// One command, its wait, the strobe released.
void zr_step(uint8_t command, float wait) {
  zr_control(cb::wheel_command(command));
  DELAY(wait);
  zr_control(cb::kWheelIdle);
  DELAY(0.1f);
}

}  // namespace

// --- timing -----------------------------------------------------------------------

DwlTiming dwl_timing(float interval) {
  DwlTiming t;
  // Revolutions per minute over the controller's 29.296875 rpm per unit.
  t.speed = truncated(60.0f / interval / 29.296875f + 0.01f);
  t.steps = truncated(interval / 0.00005f);
  t.end_count = static_cast<int16_t>(kB1Full - t.steps);
  t.sector_length = static_cast<int16_t>(t.steps / 8 + 1);
  t.limit = static_cast<int16_t>(truncated(interval / 0.004f) - 1);
  return t;
}

float wheel_interrupt_period_ms(int16_t hardware_code) {
  // On the PC timer the wheel modes run at 2^5 times the standard rate.
  const bool pc_timer = hardware_mode::uses_wheel(hardware_code) && hardware_mode::uses_pc_timer(hardware_code);
  return pc_timer ? 65536.0f / (32.0f * 1190.0f) : 1.0f;
}

int16_t zr_accumulation_limit(int16_t hardware_code) {
  // 0.16 / 0.004 evaluates just below 40 in single precision.
  const float p = wheel_interrupt_period_ms(hardware_code);
  return static_cast<int16_t>(truncated(kZrInterval / (p * 0.004f)) - 1);
}

// --- the serial line --------------------------------------------------------------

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

// --- the wheel --------------------------------------------------------------------

bool WHEEL_START() {
  static constexpr std::array<std::string_view, 2> kLines = {"WAIT ... Filter wheel running", "up to speed."};
  SHOW_TEXT_BOX(2, 2, 31, std::span<const std::string_view>(kLines), 2);
  return SETTINGS.DWL ? start_dwl() : start_zr();
}

void WHEEL_STOP() {
  if (SETTINGS.DWL) {
    send_speed(0);
    DELAY(2.0f);
    WHEEL_SEND("MS");
    WHEEL_SEND("PM");
    WHEEL_SEND("MS");
    WHEEL_SEND("RUN");
    return;
  }
  zr_control(cb::kWheelIdle);  // no command: the wheel coasts to rest
  DELAY(3.0f);
  if (SETTINGS.PRK >= 1 && SETTINGS.PRK <= 4)
    WHEEL_GOTO_FILTER(SETTINGS.PRK);
  else
    WHEEL_BLANK();
  DELAY(1.0f);
  zr_control(0x00);  // motor off
}

void WHEEL_GOTO_FILTER(int16_t n) {
  if (SETTINGS.DWL) {
    WHEEL_SEND("PA " + number_format::integer((n - 1) * kStepsBetweenFilters, 4));
    return;
  }
  zr_move_opening();
  zr_step(cb::kWheelToFilterA, 0.1f);
  for (int16_t i = 1; i < n; ++i) zr_step(cb::kWheelNextFilter, 1.0f);
}

void WHEEL_BLANK() {
  if (SETTINGS.DWL) {
    WHEEL_SEND("PA" + number_format::integer(kBlankStep, 4));
    return;
  }
  zr_move_opening();
  zr_step(cb::kWheelToBlank, 1.0f);
}
