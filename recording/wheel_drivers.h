#pragma once
// For the wheel drivers: each wheel's driver and the pieces they share.
// Only the filter wheel controller and the drivers include this.
#include <cstdint>

#include "recording/filter_wheel.h"

FilterWheelDriver& zr_wheel_driver();
FilterWheelDriver& dwl_wheel_driver();

// Seconds since start on the time-of-day clock, across midnight too.
float wheel_seconds_since(float start);
// trunc(x) as a 16-bit integer; beyond the range (or NaN) it is the bound
// nearest, so that an interval no wheel can turn at gives no overflow.
int16_t wheel_truncated(float x);
