#pragma once
// Ratio and concentration of a ratiometric dye, from a pair of fluorescence
// count channels into a third (result) channel of the same record, in the
// display-count form of every channel: the stored count times YS of the
// result channel is the ratio, the concentration in uM, or -log10 of the
// molar concentration. Single precision throughout, as the dye tables.
//
// Channel groups: dual excitation (NC = 10) table 1 is channels 1 / 2 -> 3,
// table 2 channels 4 / 5 -> 6; dual emission table 3 is channel NU(3) /
// DE(3) -> 3. The upper-case routines take the dye tables of SETTINGS; the
// lower-case ones those of the record given, for code that holds a file's
// settings of its own.
#include <cstdint>
#include <span>

#include "settings/settings.h"

// YS of the result channel from table t: 4096 counts are 14 log units (EQ
// and LG), the concentration display range CM (EQ), or 1.1 * R.max (ratio).
void SET_RESULT_SCALE(int16_t t, int16_t result_channel);
void set_result_scale(SettingsRecord& s, int16_t t, int16_t result_channel);

// The displayed quantity for ratio r under table t: r itself without EQ;
// otherwise the binding equation (r - MN) * K / max(MX - r, 0.0001), at most
// CM, and with LG -log10 of it in mol/l, at most 14.
float RATIO_TO_CONCENTRATION(float r, int16_t t);
float ratio_to_concentration(const SettingsRecord& s, float r, int16_t t);

// The stored count of a result value: value / scale truncated toward zero.
// A count beyond the 16-bit range (an infinite one included) is limited to
// -32768 … 32767 rather than wrapped, and a result that is not a number is
// stored as 0.
int16_t ENCODE_RESULT(float value, float scale);

// Rewrites, in memory, the result channel of every dye group whose DY is set
// in n records of NC values (page holds at least n * NC values; records
// beyond the page are not touched). A ratio is formed only when both counts
// minus their zero levels (16-bit counts, wrapping round as the counts
// themselves do) exceed the integer part of CUT_OFF; otherwise the
// result is 0. A group whose numerator or denominator channel lies outside
// the record stores 0 as well.
void RECALCULATE_RATIO_CHANNELS(std::span<int16_t> page, int16_t n);
void recalculate_ratio_channels(const SettingsRecord& s, std::span<int16_t> page, int16_t n);

// The live cut-off of a recording screen: cut_off / prescale truncated
// toward zero. Kept as a real so that no value of the settings can
// overflow an integer; a count is compared with it directly.
float LIVE_CUT_OFF(float cut_off, float prescale);

// Fills the three channels of group t in the record being stored while
// recording and returns the encoded result (also in the result channel).
//   t = 1, 2: counts are the values of filters A … D (counts[0] is A). The
//     counts of filters NU(t), DE(t), limited to at most 4096, go to
//     channels 3t-2 and 3t-1; DY(t) not set stores 0 in all three channels.
//   t = 3: counts are photomultipliers 1 and 2. Only when DY(3) is set
//     (otherwise nothing is stored and 0 is returned): channels 1 and 2 get
//     the counts limited to 0 … 4096; the ratio is formed from the unlimited
//     counts of NU(3) and DE(3) minus the zero levels of those channels,
//     as 16-bit counts.
// A ratio is formed when both exceed cut_off, else R.min is taken; it is
// then limited to R.min … R.max.
int16_t LIVE_RATIO_SAMPLE(std::span<int16_t> record, std::span<const int16_t> counts, int16_t t, float cut_off);
int16_t live_ratio_sample(const SettingsRecord& s, std::span<int16_t> record, std::span<const int16_t> counts,
                          int16_t t, float cut_off);
