#pragma once
// The output items of the playback screen ("Plot Display" F2, "Save
// Cursor" F3, and the cursor file closed when the screen is left). The
// output destinations implement them; the playback screen only calls.
#include <cstdint>
#include <span>

#include "analysis/trace_display.h"
#include "datafiles/screens/main_screen_panels.h"

// The current page to the destination the user chooses; lines get the
// report of where the output went, when there is one.
void PLAYBACK_PLOT_DISPLAY(const TracePage& page, const ChannelIntegers& V, const ChannelIntegers& O, double T_ZERO,
                           StatusLines& lines);
// One row of the cursor file: the cursor time, then the value of every
// channel in use in channel order (the marker 1 or 0). Asks for the file
// first when none is open (prompted is then set: the prompt covered the
// screen) and tells the result in the status lines.
void PLAYBACK_SAVE_CURSOR(std::span<const float> row, StatusLines& lines, bool& prompted);
// The screen is left: the cursor file, if one is open, is closed.
void PLAYBACK_CLOSE_CURSOR_FILE();
