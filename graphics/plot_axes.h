#pragma once
// Traces without conventional axes: each channel is drawn in a panel box,
// its counts scaled to the panel's height, and magnitudes are shown by
// calibration bars (scale bars) with a rounded value and a unit. Shared by
// the live recording displays, playback and the plots on paper.
//
// Coordinates are normalised device units (0 … 32767, y up). A data page is
// a run of records of NC 16-bit counts, channel 1 first: sample k of
// channel ch in the page starting at record s is element
// (s − 1 + k − 1) × NC + ch (both from 1).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A panel: left x, base y (where a count equal to the offset lies), right
// x, top y.
struct PlotBox {
  int16_t left = 0;
  int16_t base = 0;
  int16_t right = 0;
  int16_t top = 0;
};

// Line types and writing modes as the VDI numbers them.
inline constexpr int16_t LINE_SOLID = 1;
inline constexpr int16_t LINE_DOTTED = 3;
inline constexpr int16_t MODE_REPLACE = 1;
inline constexpr int16_t MODE_TRANSPARENT = 2;
inline constexpr int16_t MODE_XOR = 3;

// Draws n samples of one channel across the box, with magnification V
// (units per count) and offset O (the count shown at the base). A positive
// colour draws a polyline, zero or negative markers, in colour |colour|.
// Samples go out in pieces of 128 that share one sample; a single sample
// left over is not drawn. Counts are clipped 10 above the panel top and
// 10 below the base (on the base in the last piece). Line and marker colour
// are 1 afterwards. Samples beyond the page are not drawn.
void DRAW_TRACE(int16_t handle, const PlotBox& box, std::span<const int16_t> page, int16_t channel, int16_t NC,
                int16_t first_record, int16_t n, int16_t V, int16_t O, int16_t colour);

// A vertical line across the whole box at the x of sample k of n.
void CURSOR_LINE(int16_t handle, const PlotBox& box, int16_t k, int16_t n);

// A calibration bar with end ticks from (x, y), length units long, and its
// label: orientation 'H' (to the right; label after its end, s lower) or
// 'V' (upwards; label r to the right of its top). r and s are the cell
// width and height of the workstation.
void SCALE_BAR(int16_t handle, int16_t x, int16_t y, int16_t length, int16_t r, int16_t s, float value,
               std::string_view unit, char orientation);

// The label of a bar: value as (f8.2) with trailing zeros and blanks
// removed (the point stays), then the unit, cut to 12 characters, without
// trailing blanks ("2.5", "20.", "0.25" before the unit).
std::string scale_bar_label(float value, std::string_view unit);

// The rounded magnitude of a bar of natural size a: the largest of 10^k,
// 0.9 × 10^k, … 0.2 × 10^k not above a, else 0.1 × 10^k, k being the
// integer part of log10(a) plus one (so every a from 0.1 to 1 gives 1).
// A size that is not positive, or not a number, gives 0; a size beyond
// 10^37 gives itself.
float BAR_MAGNITUDE(float a);
