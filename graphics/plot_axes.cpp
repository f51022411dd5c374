/*
 * Draws traces, cursor lines and scale bars on a workstation through POLYLINE, POLYMARKER and
 * v_gtext. Computed positions are held in 32 bits and narrowed by to_coordinate as the points are
 * built. DRAW_TRACE and CURSOR_LINE derive their horizontal step from box and n in the same way,
 * so a cursor meets its sample only when both get equal values.
 */
#include "graphics/plot_axes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/number_format.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"

namespace {

constexpr int kPiece = 128;

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and throw
// the point far across the plot.
int16_t to_coordinate(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

void line(int16_t handle, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  std::array<int16_t, 4> p{x1, y1, x2, y2};
  POLYLINE(handle, p, 2);
}

}  // namespace

void DRAW_TRACE(int16_t handle, const PlotBox& box, std::span<const int16_t> page, int16_t channel, int16_t NC,
                int16_t first_record, int16_t n, int16_t V, int16_t O, int16_t colour) {
  const int16_t c = static_cast<int16_t>(std::abs(static_cast<int32_t>(colour)));
  vsl_color(handle, c);
  vsm_color(handle, c);
  // Samples that the page holds; a request beyond it draws only those.
  int32_t available = 0;
  // Tested before the division by NC. With 12 words, NC 3 and first_record 2, the page holds four
  // records and 3 are available.
  if (NC >= 1 && channel >= 1 && channel <= NC && first_record >= 1) {
    const int32_t records = static_cast<int32_t>(page.size()) / NC;
    available = std::max<int32_t>(0, records - (first_record - 1));
  }
  const int32_t count = std::min<int32_t>(n, available);
  if (n >= 1 && V >= 1 && count >= 2) {
    // The step follows the requested n, not count, so a short page ends early instead of being
    // stretched across the box.
    const int32_t dx = (static_cast<int32_t>(box.right) - box.left) / n;
    // The limit is in counts, before V is applied: base 1000, top 9000 and V 4 give 8000 / 4 + 10
    // = 2010.
    const int32_t ymax = (static_cast<int32_t>(box.top) - box.base) / V + 10;
    std::array<int16_t, 2 * kPiece> points{};
    auto send = [&](int32_t start, int32_t length, int32_t lower) {
      for (int32_t i = 0; i < length; ++i) {
        const int32_t k = start + i;  // sample index from 0
        const std::size_t at = static_cast<std::size_t>((first_record - 1 + k) * NC + channel - 1);
        int32_t v = static_cast<int32_t>(page[at]) - O;
        v = std::max(std::min(v, ymax), lower);
        points[static_cast<std::size_t>(2 * i)] = to_coordinate(box.left + k * dx);
        points[static_cast<std::size_t>(2 * i + 1)] = to_coordinate(V * v + box.base);
      }
      if (colour > 0)
        POLYLINE(handle, points, static_cast<int16_t>(length));
      else
        POLYMARKER(handle, points, static_cast<int16_t>(length));
    };
    int32_t start = 0;
    int32_t remaining = count;
    // Each further piece starts on the last sample of the one before, which joins the lines. For
    // 300 samples the pieces start at 0, 127 and 254, the last with 46 samples.
    while (remaining > kPiece - 1) {
      send(start, kPiece, -10);
      start += kPiece - 1;
      remaining -= kPiece - 1;
    }
    // A remainder of 1 is the shared sample, already sent with the previous piece.
    if (remaining > 1) send(start, remaining, 0);
  }
  vsl_color(handle, 1);
  vsm_color(handle, 1);
}

void CURSOR_LINE(int16_t handle, const PlotBox& box, int16_t k, int16_t n) {
  if (n < 1) return;
  const int32_t dx = (static_cast<int32_t>(box.right) - box.left) / n;
  const int16_t x = to_coordinate((k - 1) * dx + box.left);
  line(handle, x, box.base, x, box.top);
}

std::string scale_bar_label(float value, std::string_view unit) {
  const std::string number = number_format::fixed(value, 8, 2);
  std::size_t last = number.size();
  while (last > 0 && (number[last - 1] == ' ' || number[last - 1] == '0')) --last;
  std::size_t first = 0;
  while (first < last && number[first] == ' ') ++first;
  std::string label = number.substr(first, last - first);
  label += unit;
  if (label.size() > 12) label.resize(12);
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

void SCALE_BAR(int16_t handle, int16_t x, int16_t y, int16_t length, int16_t r, int16_t s, float value,
               std::string_view unit, char orientation) {
  const int32_t half_r = r / 2;
  const int32_t half_s = s / 2;
  int32_t label_x = 0;
  int32_t label_y = 0;
  if (orientation == 'H') {
    const int16_t end = to_coordinate(x + length);
    line(handle, x, to_coordinate(y + half_s), x, to_coordinate(y - half_s));
    line(handle, end, to_coordinate(y + half_s), end, to_coordinate(y - half_s));
    line(handle, x, y, end, y);
    label_x = x + length + r;
    label_y = y - s;
  } else {
    const int16_t end = to_coordinate(y + length);
    line(handle, to_coordinate(x + half_r), y, to_coordinate(x - half_r), y);
    line(handle, to_coordinate(x + half_r), end, to_coordinate(x - half_r), end);
    line(handle, x, y, x, end);
    label_x = x + r;
    label_y = y + length;
  }
  const std::string label = scale_bar_label(value, unit);
  if (!label.empty()) v_gtext(handle, to_coordinate(label_x), to_coordinate(label_y), label);
}

float BAR_MAGNITUDE(float a) {
  if (!(a > 0.0f)) return 0.0f;
  // Near the top of the float range the next power of ten would overflow; infinity leaves here
  // too.
  if (a > 1.0e37f) return a;
  // For a = 35, k is 2, so b starts at 100 and falls in steps of 10 to 30.
  const int k = static_cast<int>(std::trunc(std::log10(a))) + 1;
  float b = std::pow(10.0f, static_cast<float>(k));
  const float step = b * 0.1f;
  // Nine steps at most, so b stops at a tenth of its start and does not reach zero.
  for (int i = 0; i < 9; ++i) {
    if (b > a)
      b = b - step;
    else
      break;
  }
  return b;
}
