/*
 * Forwards wheel requests to whichever of two drivers the settings select, and supplies the
 * elapsed-time and float-to-integer helpers that the DWL driver uses.
 */
#include "recording/filter_wheel.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "hardware/clock.h"
#include "hardware/hardware_code.h"
#include "recording/wheel_drivers.h"
#include "settings/settings.h"
#include "ui/text_grid.h"

// Chosen afresh on every call, so SETTINGS.DWL must not change between a start and its stop.
FilterWheelDriver& wheel_driver() { return SETTINGS.DWL ? dwl_wheel_driver() : zr_wheel_driver(); }

bool WHEEL_START() {
  static constexpr std::array<std::string_view, 2> kLines = {"WAIT ... Filter wheel running", "up to speed."};
  SHOW_TEXT_BOX(2, 2, 31, std::span<const std::string_view>(kLines), 2);
  return wheel_driver().start();
}

void WHEEL_STOP() { wheel_driver().stop(); }
void WHEEL_GOTO_FILTER(int16_t n) { wheel_driver().goto_filter(n); }
void WHEEL_BLANK() { wheel_driver().blank(); }

float wheel_interrupt_period_ms(int16_t hardware_code) {
  // On the PC timer the wheel modes run at 2^5 times the standard rate.
  const bool pc_timer = hardware_mode::uses_wheel(hardware_code) && hardware_mode::uses_pc_timer(hardware_code);
  // In milliseconds: 65536 / 38080 is about 1.72 on the PC timer.
  return pc_timer ? 65536.0f / (32.0f * 1190.0f) : 1.0f;
}

float wheel_seconds_since(float start) {
  constexpr float kSecondsPerDay = 86400.0f;
  float now = 0.0f;
  CLOCK_SECONDS(now);
  float elapsed = now - start;
  // The clock restarts at midnight: from 86395 to 3 gives -86392, corrected to 8 s.
  if (elapsed < 0.0f) elapsed += kSecondsPerDay;
  return elapsed;
}

int16_t wheel_truncated(float x) {
  // The negated test also catches NaN, which returns the minimum.
  if (!(x > -32768.0f)) return std::numeric_limits<int16_t>::min();
  if (!(x < 32768.0f)) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(std::trunc(x));
}
