#pragma once
// The display adjustments of the playback screen: which channels are shown
// (" Channels in use"), the expansion window of one channel over the whole
// recording, the running mean's width and the absolute levels (zero levels
// set from the values the user enters at one record).
#include <cstdint>
#include <span>

#include "analysis/page_range.h"
#include "analysis/trace_display.h"

// The channel display form of the recording's type at (column, row): dyes,
// binding equation, fluorescence, analogue channels and marker, Y or N.
void CHANNELS_FORM(int16_t column, int16_t row);

// What the expansion window works on: the overview of the whole recording
// and the page range, magnifications and offsets it changes.
struct ExpandTarget {
  std::span<const int16_t> overview;
  int16_t overview_n = 0;
  RecordingBlocks recording;  // of the overview
  PlotBox box;
  int16_t S = 1;
  ChannelBases bases;
  int16_t& page_first;
  int16_t& page_last;
  ChannelIntegers& V;
  ChannelIntegers& O;
  int16_t V_MAX = 32;
  int16_t& channel;  // chosen last time, kept for the run
};
// Lets the user choose a channel and move and size its window; returns
// false when the chosen channel is not in use (nothing changed).
bool EXPAND_DISPLAY(ExpandTarget& target);

// The smoothing form: SMOOTH becomes the width entered, 1 … 100.
void SMOOTHING_FORM(int16_t& s);

// The absolute levels form for one record of NC counts: ZERO of each
// channel (1 … NC − 2 of a dual excitation recording, 1 … NC − 1 of a dual
// emission one) set so that the channel reads the value entered there.
void ABSOLUTE_LEVELS(std::span<const int16_t> record);
