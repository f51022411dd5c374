#pragma once
// Numbers as text rows for the user's own analysis: the row writer shared
// by the ASCII export of a page and the cursor file, the export's heading
// and rows, and the row of one cursor reading.
//
// A row is one 12-character number per column (the general layout with five
// significant digits, see number_format::general), each followed by a tab,
// the last tab replaced by CR and LF: columns × 13 + 1 bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

// Room for a row: at most 15 columns (the time and 10 channels need 11).
inline constexpr int16_t MAX_ROW_COLUMNS = 15;
inline constexpr int ROW_FIELD_WIDTH = 12;
inline constexpr int ROW_SIGNIFICANT_DIGITS = 5;

// One value as a row writes it ("  12.345    ", " 5.00000E-02").
std::string row_value(float value);
// The line of one row of values (at most MAX_ROW_COLUMNS of them are taken).
std::string row_line(std::span<const float> values);
// Writes `rows` rows of `columns` values (values holds them row after row)
// to the open file, one line each. status is 0, the DOS error code, or 1
// when a write moved fewer bytes than asked (a full disc); the rows after a
// failure are not written.
void WRITE_ROWS(int16_t file, std::span<const float> values, int16_t columns, int16_t rows, int16_t& status);

// The page the export and the cursor read: n records of NC counts, record 1
// first, channel 1 first in each record.
struct PageView {
  std::span<const int16_t> counts;
  int16_t NC = 0;
  int16_t n = 0;
  int16_t count(int16_t record, int16_t channel) const {
    return counts[static_cast<std::size_t>((record - 1) * NC + (channel - 1))];
  }
};

// The channels in use in s, in channel order (at most those of its records,
// NC).
std::vector<int16_t> channels_in_use(const SettingsRecord& s);

// The export's heading of s's channels: "'Time (s) '," and a tab, then per channel in use
// an apostrophe, the 8-character name, " (", the 2-character unit, ")',"
// and a tab; CR LF. 13 + 17 per channel characters before the line end.
std::string ascii_heading(const SettingsRecord& s);
// The values of export row i (1 … n): the time (i − 1) × step time + start
// time − time zero, then (count − ZERO) × YS of every channel in use, all of s.
std::vector<float> ascii_row(const SettingsRecord& s, const PageView& page, int16_t i, double start_time,
                             double step_time, double time_zero);

// The values of a cursor reading at record k: the cursor time, then for
// every channel in use its value as the readout computes it; the marker
// channel's column holds 1 when the readout shows "Marker On" (the marker
// count differs from its zero level), else 0.
std::vector<float> cursor_row(const SettingsRecord& s, const PageView& page, int16_t k, float cursor_time);
