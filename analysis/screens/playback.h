#pragma once
// The playback screen: the open recording as traces, paged, read with a
// cursor, with the display adjustments, the log, the output destinations
// and the loading of another file. Screen regions: traces columns 1-62,
// rows 1-21; status panel rows 22-25; the " Playback " menu at column 63,
// row 1; the value readout columns 63-79, rows 16-25.
#include <cstdint>

#include "analysis/trace_display.h"
#include "base/fixed_text.h"

// Kept for the whole run, so that coming back to the same file shows the
// same page with the same adjustments.
struct PlaybackState {
  int16_t PAGE_FIRST = 0;  // data blocks of the current page
  int16_t PAGE_LAST = 0;
  int16_t SMOOTH = 1;  // running mean width, 1 … 100
  ChannelIntegers V = ChannelIntegers::filled(1);  // magnification, units per count
  ChannelIntegers O = ChannelIntegers::filled(0);  // count at the panel base
  int16_t V_MAX = 32;
  double T_ZERO = 0.0;  // s, subtracted from cursor and exported times
  // The file and MAX the overview was built for; a change resets the page
  // to the whole recording.
  FixedText<30> SHOWN_FILE;
  int16_t SHOWN_MAX = -1;
  int16_t EXPAND_CHANNEL = 1;  // the channel " Select Channel " offers first
};
extern PlaybackState PLAYBACK_STATE;

// Runs the screen until the user leaves it with ESC.
void PLAYBACK();
