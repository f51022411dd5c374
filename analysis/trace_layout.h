#pragma once
// The channels of a recording as the displays show them: names, units,
// colours, in-use flags and scale factors (in the settings record laid
// out), and the panel geometry of the trace box. The two fluorescence
// channels of a dye share a panel with the dye's result in the panel above;
// each analogue channel and the marker have a panel of their own. What each
// channel of a record holds is the recording kind's
// (settings/recording_kind.h).
#include <cstdint>

#include "base/one_based.h"
#include "settings/recording_kind.h"
#include "settings/settings.h"
#include "graphics/plot_axes.h"

inline constexpr int16_t MAX_CHANNELS = recording_kind::kMaxChannels;
// Counts of the full height of a panel at scale 1.
inline constexpr int16_t PANEL_COUNTS = 4096;

using ChannelBases = OneBased<int16_t, MAX_CHANNELS>;

// The trace box, the panel scale S (units per count, at least 1) and the
// base y of each channel's panel.
struct ChannelLayout {
  PlotBox box;
  int16_t S = 1;
  ChannelBases bases;
};

// Rebuilds the channel description in s (CHAN_NAME, CHAN_UNIT, CHAN_COLOUR,
// CHAN_IN_USE, YS of the displayed channels) from the dye tables and the
// analogue and marker settings, and returns the geometry for a text cell of
// cell_width x cell_height, for the kind of s's records (NC). Needs no
// screen.
ChannelLayout layout_channels(SettingsRecord& s, int32_t cell_width, int32_t cell_height);

// layout_channels of s on the screen's text cell.
void LAYOUT_CHANNELS(SettingsRecord& s, PlotBox& box, int16_t& S, ChannelBases& bases);

// The channel description alone (CHAN_NAME, CHAN_UNIT, CHAN_COLOUR,
// CHAN_IN_USE, YS) of a record of settings, as layout_channels makes it
// before the fluorescence channels of a dye shown without them
// are taken out; needs no screen.
void describe_channels(SettingsRecord& s);

// The base of the panel on which a time bar goes: channel 1's panel when
// channel 1 is in use in s, else the lowest panel in use (a display of dye 2
// only, say); the box's base when nothing is in use.
int16_t time_bar_base(const SettingsRecord& s, const PlotBox& box, const ChannelBases& bases);
