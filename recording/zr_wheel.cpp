// The ZR wheel, on the counter board's 8255: status lines on port A (bit 2
// full speed, bit 3 in phase), control lines on port B. One fixed speed, a
// revolution in 160 ms; it parks at SETTINGS.PRK when stopped.
#include <cstdint>

#include "hardware/clock.h"
#include "hardware/counter_board_registers.h"
#include "hardware/ports.h"
#include "recording/counter_service.h"
#include "recording/wheel_drivers.h"
#include "settings/settings.h"
#include "ui/keyboard_input.h"

namespace {

namespace cb = counter_board;

constexpr uint8_t kUpToSpeed = cb::kWheelFullSpeed | cb::kWheelInPhase;
constexpr float kTimeOut = 30.0f;

void control(uint8_t lines) { PORT_OUT_BYTE(static_cast<int16_t>(cb::port(cb::kWheelControl)), lines); }
void set_up_port() { PORT_OUT_BYTE(static_cast<int16_t>(cb::port(cb::kDigitalControl)), cb::kDigitalSetUp); }

// The fixed opening of every move: brake the wheel to rest.
void move_opening() {
  set_up_port();
  DELAY(0.1f);
  control(cb::kWheelIdle);
  DELAY(0.1f);
  control(cb::wheel_command(cb::kWheelStop));
  DELAY(2.0f);
  control(cb::kWheelIdle);
  DELAY(0.1f);
}

// One command, its wait, the strobe released.
void step(uint8_t command, float wait) {
  control(cb::wheel_command(command));
  DELAY(wait);
  control(cb::kWheelIdle);
  DELAY(0.1f);
}

class ZrWheelDriver : public FilterWheelDriver {
 public:
  bool start() override {
    set_up_port();
    control(cb::kWheelIdle);
    DELAY(0.1f);
    control(cb::wheel_command(cb::kWheelStart));

    float start = 0.0f;
    CLOCK_SECONDS(start);
    bool up_to_speed = false;
    for (;;) {
      int16_t status = 0;
      PORT_IN_BYTE(static_cast<int16_t>(cb::port(cb::kWheelStatus)), status);
      if ((status & kUpToSpeed) == kUpToSpeed) {
        up_to_speed = true;
        break;
      }
      if (wheel_seconds_since(start) >= kTimeOut) break;
    }
    control(cb::kWheelKeepTurning);

    const int16_t limit = zr_accumulation_limit(HARDWARE_CODE());
    WHEEL_SET_TIMING(0, 0, limit);
    return up_to_speed;
  }

  void stop() override {
    control(cb::kWheelIdle);  // no command: the wheel coasts to rest
    DELAY(3.0f);
    if (SETTINGS.PRK >= 1 && SETTINGS.PRK <= 4)
      goto_filter(SETTINGS.PRK);
    else
      blank();
    DELAY(1.0f);
    control(0x00);  // motor off
  }

  void goto_filter(int16_t n) override {
    move_opening();
    step(cb::kWheelToFilterA, 0.1f);
    for (int16_t i = 1; i < n; ++i) step(cb::kWheelNextFilter, 1.0f);
  }

  void blank() override {
    move_opening();
    step(cb::kWheelToBlank, 1.0f);
  }
};

}  // namespace

FilterWheelDriver& zr_wheel_driver() {
  static ZrWheelDriver driver;
  return driver;
}

int16_t zr_accumulation_limit(int16_t hardware_code) {
  // 0.16 / 0.004 evaluates just below 40 in single precision.
  constexpr float kRevolution = 0.16f;
  const float p = wheel_interrupt_period_ms(hardware_code);
  return static_cast<int16_t>(wheel_truncated(kRevolution / (p * 0.004f)) - 1);
}
