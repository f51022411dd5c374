#pragma once
// The " Filter Ops " screen of the main menu (Exc. Filter F5) and what it
// opens: moving the wheel to a filter, the filter wheel test, the pre-scale,
// the park position, the filter labels and the wheel interval.
//
// wheel_running is the main program's flag: the wheel was started in this
// run and must be stopped and parked at exit.
#include "base/fixed_text.h"
#include "base/one_based.h"

// The menu at column 63, row 1 beside the title, status and disc panels,
// until Exit (ESC). For hardware codes 5 and above the LAB-PC card is
// initialised on entry.
void FILTER_OPS(bool& wheel_running);
// Starts the wheel when it is not running, then shows the light of each
// filter, the revolution time and the pre-scale every two revolutions
// until ESC, which stops and parks the wheel.
void WHEEL_TEST(bool& wheel_running);
// The form of the filter labels: the excitation filters A … D (FX) in
// dual excitation, the two emission filters (FE) otherwise.
void FILTER_TABLE();

// The two lines the Filter Ops screen shows in its status panel; blanked
// before each action, kept between visits.
extern OneBased<FixedText<54>, 2> FILTER_OPS_STATUS_LINES;

// The wheel did not come up to speed: the start's box makes way for
// " Filter wheel not in sync." and " Press ESC to continue." at (3, 3) and
// (3, 4), and a key is awaited.
void say_wheel_not_in_sync();
