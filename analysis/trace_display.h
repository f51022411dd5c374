#pragma once
// The trace area of the playback screen (columns 1-62, rows 1-21): every
// channel in use drawn in its panel with its zero line and label, the
// start and end time of the page, and the cursor line; and the value
// readout at the cursor (columns 63-79, rows 16-25).
#include <cstdint>
#include <span>
#include <string>

#include "analysis/trace_layout.h"
#include "base/one_based.h"

using ChannelIntegers = OneBased<int16_t, MAX_CHANNELS>;
using ChannelReals = OneBased<float, MAX_CHANNELS>;

// What the trace area shows: the page of n records and how it is laid out.
struct TracePage {
  std::span<const int16_t> page;
  int16_t n = 0;
  PlotBox box;
  int16_t S = 1;
  ChannelBases bases;
  // From the records' indices in the file, (record − first) × DT: an hour
  // of records keeps its times to the record only in double precision.
  double start_time = 0.0;  // s, of the first record
  double end_time = 0.0;    // s, of the end of the page's last record
  double step_time = 0.0;   // s per page record
};

// Clears and frames the trace area and draws the page of a recording of
// settings s (its channels in use, colours, zero levels, names): V(ch) is
// raised to S where it is smaller. The cursor line is drawn (XOR) at record
// k, which becomes the previous cursor record.
void DRAW_PAGE(const SettingsRecord& s, const TracePage& page, ChannelIntegers& V, const ChannelIntegers& O, int16_t k,
               int16_t& previous_k);

// Moves the cursor line from previous_k to k (XOR; previous_k = k after)
// and shows the readout: the cursor time (less T_ZERO) and the value of
// every channel in use, (count − ZERO) × YS, also returned in values (the
// marker: 1 when it is on, else 0). Nothing but the frame when the page is
// empty.
void SHOW_READOUT(const SettingsRecord& s, const TracePage& page, int16_t k, int16_t& previous_k, double T_ZERO,
                  double& cursor_time, ChannelReals& values);

// The 14-character readout line of one channel of s at a count.
std::string readout_line(const SettingsRecord& s, int16_t channel, int16_t count);
// The physical value of a count of a channel of s.
float channel_value(const SettingsRecord& s, int16_t channel, int16_t count);
// True when the channel of s is the marker (its name is "Mark").
bool is_marker_channel(const SettingsRecord& s, int16_t channel);
