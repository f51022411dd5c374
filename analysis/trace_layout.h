#pragma once
// The channels of a recording as the displays show them: names, units,
// colours, in-use flags and scale factors (in SETTINGS), and the panel
// geometry of the trace box. The two fluorescence channels of a dye share
// a panel with the dye's result in the panel above; each analogue channel
// and the marker have a panel of their own. What each channel of a record
// holds is the recording kind's (settings/recording_kind.h).
#include <cstdint>

#include "base/one_based.h"
#include "settings/recording_kind.h"
#include "settings/settings.h"
#include "graphics/plot_axes.h"

inline constexpr int16_t MAX_CHANNELS = recording_kind::kMaxChannels;
// Counts of the full height of a panel at scale 1.
inline constexpr int16_t PANEL_COUNTS = 4096;

using ChannelBases = OneBased<int16_t, MAX_CHANNELS>;

// Rebuilds the channel description in SETTINGS (CHAN_NAME, CHAN_UNIT,
// CHAN_COLOUR, CHAN_IN_USE, YS of the displayed channels) from the dye
// tables and the analogue and marker settings, and the geometry: the trace
// box (from the screen's text cell), the panel scale S (units per count,
// at least 1) and the base y of each channel's panel, for the kind of the
// open file's records.
void LAYOUT_CHANNELS(PlotBox& box, int16_t& S, ChannelBases& bases);

// The channel description alone (CHAN_NAME, CHAN_UNIT, CHAN_COLOUR,
// CHAN_IN_USE, YS) of a record of settings, as LAYOUT_CHANNELS makes it in
// SETTINGS before the fluorescence channels of a dye shown without them
// are taken out; needs no screen.
void describe_channels(SettingsRecord& s);

// True when the open recording is a dual excitation one.
bool dual_excitation_recording();
// The open recording's channel of the marker (9 or 6) and of analogue
// channel f = 1, 2.
int16_t marker_channel();
int16_t analogue_channel(int16_t f);

// The base of the panel on which a time bar goes: channel 1's panel when
// channel 1 is shown, else the lowest panel in use (a display of dye 2
// only, say); the box's base when nothing is in use.
int16_t time_bar_base(const PlotBox& box, const ChannelBases& bases);
