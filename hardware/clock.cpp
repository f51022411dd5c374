#include "hardware/clock.h"

#include <cstdint>

#include "platform/dos/dos.h"

void CLOCK_SECONDS(float& seconds) {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  dos::get_time(hour, minute, second, hundredths);
  // Single precision, in this order, so that readings match across callers.
  const float whole_minutes = static_cast<float>((hour * 60 + minute) * 60);
  seconds = whole_minutes + static_cast<float>(hundredths) / 100.0f + static_cast<float>(second);
}
