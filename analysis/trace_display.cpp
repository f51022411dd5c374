/*
 * Turns a page of interleaved counts into scaled traces with zero lines and channel names, and
 * into the readout of the record under the cursor. DRAW_PAGE comes first: it draws the cursor line
 * in XOR mode and stores its record in previous_k. SHOW_READOUT then draws over that record to
 * erase the line and draws it again at k, so both use the band from cursor_band and need the same
 * page.
 */
#include "analysis/trace_display.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/number_format.h"
#include "graphics/plot_axes.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "settings/settings.h"
#include "ui/text_grid.h"

namespace {

constexpr int16_t kTraceBandHeight = 24576;

// Also cuts: text longer than width loses its end, so a field covers a fixed number of cells.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The band the cursor line crosses: the whole trace box.
PlotBox cursor_band(const PlotBox& box, int16_t cell_height) {
  // One cell height stays free at the top: a height of 1000 gives the band 7191 to 31767.
  return {box.left, static_cast<int16_t>(32767 - cell_height - kTraceBandHeight), box.right,
          static_cast<int16_t>(32767 - cell_height)};
}

int16_t count_at(const SettingsRecord& s, const TracePage& p, int16_t k, int16_t channel) {
  // Records and channels count from 1: with NC 8, channel 2 of record 3 is at 2 * 8 + 1 = 17.
  const std::size_t at =
      static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(s.NC) + static_cast<std::size_t>(channel - 1);
  return at < p.page.size() ? p.page[at] : int16_t{0};
}

int16_t shown_channels(const SettingsRecord& s) { return recording_kind::last_shown_channel(s.NC); }

}  // namespace

bool is_marker_channel(const SettingsRecord& s, int16_t channel) {
  return s.CHAN_NAME(channel).equals(recording_kind::kMarkerName);
}

float channel_value(const SettingsRecord& s, int16_t channel, int16_t count) {
  // Zero 100, count 350 and a YS of 0.5 give 125.0.
  return static_cast<float>(static_cast<int32_t>(count) - s.ZERO(channel)) * s.YS(channel);
}

std::string readout_line(const SettingsRecord& s, int16_t channel, int16_t count) {
  const FixedText<8>& name = s.CHAN_NAME(channel);
  if (is_marker_channel(s, channel)) return padded(count != s.ZERO(channel) ? "Marker On" : "", 14);
  const float v = channel_value(s, channel, count);
  // Both number forms are laid out for 14 columns, 8 + 6 here and 4 + 10 below, the width the
  // marker text is padded to.
  if (channel == 3 || channel == 6) return std::string(name.view()) + number_format::fixed(v, 6, 2);
  return std::string(name.sub(1, 4)) + number_format::fixed(v, 10, 2);
}

void DRAW_PAGE(const SettingsRecord& s, const TracePage& p, ChannelIntegers& V, const ChannelIntegers& O, int16_t k,
               int16_t& previous_k) {
  const int16_t handle = GET_SCREEN_HANDLE();
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(handle);
  CLEAR_CELLS(1, 1, 62, 21);
  FRAME_CELLS(1, 1, 62, 21);
  GOTO_CELL(2, 21);
  PRINT_TEXT(padded(number_format::fixed(p.start_time, 7, 1) + "s", 9));
  GOTO_CELL(50, 21);
  PRINT_TEXT(padded(number_format::fixed(p.end_time, 7, 1) + "s", 9));

  bool have_label = false;
  int32_t label_x = 0;
  int32_t label_y = 0;
  for (int16_t c = 1; c <= shown_channels(s); ++c) {
    if (!s.CHAN_IN_USE(c)) continue;
    const int16_t colour = s.CHAN_COLOUR(c);
    const int16_t base = p.bases(c);
    const int32_t top = base + static_cast<int32_t>(p.S) * PANEL_COUNTS;
    const PlotBox panel{p.box.left, base, p.box.right, static_cast<int16_t>(std::min<int32_t>(top, INT16_MAX))};
    // At V equal to S the panel height spans PANEL_COUNTS counts; a smaller V is raised to S, and
    // the caller's array keeps the change.
    V(c) = std::max(V(c), p.S);
    vsl_type(handle, LINE_SOLID);
    DRAW_TRACE(handle, panel, p.page, c, s.NC, 1, p.n, V(c), O(c), colour);

    // Zero 100, offset 20, V 4 and base 5000 put the line at 5320; outside the panel it is left
    // out, as it would cross other panels.
    const int32_t zero_y = (static_cast<int32_t>(s.ZERO(c)) - O(c)) * V(c) + base;
    if (zero_y >= base && zero_y <= top) {
      vsl_type(handle, LINE_DOTTED);
      vsl_color(handle, static_cast<int16_t>(std::abs(colour)));
      vswr_mode(handle, MODE_TRANSPARENT);
      std::array<int16_t, 4> line{p.box.left, static_cast<int16_t>(zero_y), p.box.right, static_cast<int16_t>(zero_y)};
      POLYLINE(handle, line, 2);
      vswr_mode(handle, MODE_REPLACE);
    }

    const int32_t y = base - text.cell_height / 2;
    int32_t x = p.box.left;
    // A channel on the same base as the one before has its name set four cells further right, not
    // on top of it.
    if (have_label && y == label_y) x = label_x + 4 * text.cell_width;
    vst_color(handle, static_cast<int16_t>(std::abs(colour)));
    const std::string_view name = s.CHAN_NAME(c).trimmed();
    // Transparent: the name lies over the page's first records and the zero
    // line, which stay visible through it.
    vswr_mode(handle, MODE_TRANSPARENT);
    if (!name.empty()) v_gtext(handle, static_cast<int16_t>(std::min<int32_t>(x, INT16_MAX)), static_cast<int16_t>(y), name);
    vswr_mode(handle, MODE_REPLACE);
    have_label = true;
    label_x = x;
    label_y = y;
  }
  vsl_type(handle, LINE_SOLID);
  vsl_color(handle, 1);
  vst_color(handle, 1);

  // The cursor goes on last, over the finished traces, so that a second XOR draw brings them back.
  vswr_mode(handle, MODE_XOR);
  CURSOR_LINE(handle, cursor_band(p.box, text.cell_height), k, p.n);
  vswr_mode(handle, MODE_REPLACE);
  previous_k = k;
}

void SHOW_READOUT(const SettingsRecord& s, const TracePage& p, int16_t k, int16_t& previous_k, double T_ZERO,
                  double& cursor_time, ChannelReals& values) {
  const int16_t handle = GET_SCREEN_HANDLE();
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(handle);
  const PlotBox band = cursor_band(p.box, text.cell_height);
  vswr_mode(handle, MODE_XOR);
  // With previous_k equal to k the two draws cancel and the line stays.
  CURSOR_LINE(handle, band, previous_k, p.n);
  CURSOR_LINE(handle, band, k, p.n);
  vswr_mode(handle, MODE_REPLACE);
  previous_k = k;

  // An empty page leaves no values of an earlier one behind.
  if (p.n < 1) CLEAR_CELLS(63, 16, 79, 25);
  FRAME_CELLS(63, 16, 79, 25);
  SET_TEXT_WINDOW(64, 17, 78, 24);
  GOTO_CELL(64, 17);
  if (p.n >= 1 && k >= 1 && k <= p.n) {
    // Record 11 with step 0.5, start 2 and T_ZERO 3 reads 4.0 s.
    cursor_time = static_cast<double>(k - 1) * p.step_time + p.start_time - T_ZERO;
    PRINT_TEXT(padded("T   " + number_format::fixed(cursor_time, 7, 2) + "s", 14));
    NEW_LINE();
    for (int16_t c = 1; c <= shown_channels(s); ++c) {
      if (!s.CHAN_IN_USE(c)) continue;
      const int16_t count = count_at(s, p, k, c);
      values(c) = is_marker_channel(s, c) ? (count != s.ZERO(c) ? 1.0f : 0.0f) : channel_value(s, c, count);
      PRINT_TEXT(readout_line(s, c, count));
      NEW_LINE();
    }
  }
  SET_TEXT_WINDOW(1, 1, 80, 25);
}
