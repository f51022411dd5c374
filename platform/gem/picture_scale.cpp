/*
 * Works out how large a picture is shown and resamples it to that size using only colours the
 * source has. fit_picture centres a picture in a window at its own proportions, and
 * window_size_for builds on it to propose a window. scale_picture maps each result pixel to a
 * block of source pixels and picks the one that stands out most from its surroundings, so a thin
 * line survives a reduction in which averaging would blur it.
 */
#include "platform/gem/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gem {

namespace {

// Runs from 0 for black to 8 * 255 = 2040 for white.
int luminance(uint32_t rgb) {
  int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
  return 2 * r + 5 * g + b;  // about 0.3 R + 0.6 G + 0.1 B, times 8
}

// First source index of destination index d when n source pixels become m.
int source_start(int d, int n, int m) { return static_cast<int>(static_cast<int64_t>(d) * n / m); }

}  // namespace

// Cross products compare the two shapes without division. A 640 x 400 picture in a 320 x 240
// window gives 128000 <= 153600, so the width limits: 320 x 200, placed at y 20.
FitRect fit_picture(int picture_width, int picture_height, int window_width, int window_height) {
  FitRect r;
  if (picture_width <= 0 || picture_height <= 0 || window_width <= 0 || window_height <= 0) return r;
  // Width-limited or height-limited, in integers.
  if (static_cast<int64_t>(window_width) * picture_height <= static_cast<int64_t>(window_height) * picture_width) {
    r.width = window_width;
    // A very flat picture would round to no rows at all; one is kept.
    r.height = std::max(1, static_cast<int>(static_cast<int64_t>(window_width) * picture_height / picture_width));
  } else {
    r.height = window_height;
    r.width = std::max(1, static_cast<int>(static_cast<int64_t>(window_height) * picture_width / picture_height));
  }
  r.x = (window_width - r.width) / 2;
  r.y = (window_height - r.height) / 2;
  return r;
}

// Does not enlarge, as the area is capped at the picture's size. Below a quarter of the picture's
// width the quarter wins, even past the area: 1000 x 800 in 200 x 200 fits at 200 x 160 and
// becomes 250 x 200.
FitRect window_size_for(int picture_width, int picture_height, int area_width, int area_height) {
  FitRect r = fit_picture(picture_width, picture_height, std::min(area_width, picture_width),
                          std::min(area_height, picture_height));
  if (r.width * 4 < picture_width) {
    r.width = (picture_width + 3) / 4;
    r.height = (picture_height + 3) / 4;
  }
  r.x = r.y = 0;
  return r;
}

// result is overwritten before source is read, so source must not view its storage. With a size of
// zero or less, or too short a source, no pixel is copied and what result holds is zeros.
void scale_picture(std::span<const uint32_t> source, int width, int height, std::vector<uint32_t>& result,
                   int to_width, int to_height) {
  result.assign(static_cast<size_t>(std::max(to_width, 0)) * static_cast<size_t>(std::max(to_height, 0)), 0);
  if (width <= 0 || height <= 0 || to_width <= 0 || to_height <= 0) return;
  if (source.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  auto at = [&](int x, int y) { return source[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; };
  if (to_width == width && to_height == height) {
    std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(result.size()), result.begin());
    return;
  }
  // Summed luminance of the source, for the mean of any rectangle in
  // constant time: the surroundings each covered pixel is judged against.
  const size_t stride = static_cast<size_t>(width) + 1;
  // The extra row and column of zeros let area_sum reach the top and left edges without a special
  // case.
  std::vector<int64_t> sum(stride * (static_cast<size_t>(height) + 1), 0);
  for (int y = 0; y < height; ++y) {
    int64_t row = 0;
    for (int x = 0; x < width; ++x) {
      row += luminance(at(x, y));
      sum[(static_cast<size_t>(y) + 1) * stride + static_cast<size_t>(x) + 1] =
          sum[static_cast<size_t>(y) * stride + static_cast<size_t>(x) + 1] + row;
    }
  }
  auto area_sum = [&](int x0, int y0, int x1, int y1) {  // [x0, x1) x [y0, y1)
    return sum[static_cast<size_t>(y1) * stride + static_cast<size_t>(x1)] -
           sum[static_cast<size_t>(y0) * stride + static_cast<size_t>(x1)] -
           sum[static_cast<size_t>(y1) * stride + static_cast<size_t>(x0)] +
           sum[static_cast<size_t>(y0) * stride + static_cast<size_t>(x0)];
  };
  std::vector<int> xs(static_cast<size_t>(to_width) + 1), ys(static_cast<size_t>(to_height) + 1);
  // Reducing 5 columns to 2 gives 0, 2, 5: blocks of columns 0 to 1 and 2 to 4, without gap or
  // overlap. The extra entry ends the last block.
  for (int d = 0; d <= to_width; ++d) xs[static_cast<size_t>(d)] = source_start(d, width, to_width);
  for (int d = 0; d <= to_height; ++d) ys[static_cast<size_t>(d)] = source_start(d, height, to_height);
  for (int dy = 0; dy < to_height; ++dy) {
    int y0 = ys[static_cast<size_t>(dy)];
    int y1 = std::max(ys[static_cast<size_t>(dy) + 1], y0 + 1);  // enlarging: one source row repeated
    int sy0 = std::max(y0 - 1, 0), sy1 = std::min(y1 + 1, height);
    for (int dx = 0; dx < to_width; ++dx) {
      int x0 = xs[static_cast<size_t>(dx)];
      int x1 = std::max(xs[static_cast<size_t>(dx) + 1], x0 + 1);
      uint32_t first = at(x0, y0);
      bool uniform = true;
      for (int y = y0; y < y1 && uniform; ++y)
        for (int x = x0; x < x1; ++x)
          if (at(x, y) != first) {
            uniform = false;
            break;
          }
      uint32_t chosen = first;
      if (!uniform) {
        // The surroundings: the covered block and one source pixel round it.
        int sx0 = std::max(x0 - 1, 0), sx1 = std::min(x1 + 1, width);
        int64_t count = static_cast<int64_t>(sx1 - sx0) * (sy1 - sy0);
        // Take a single row white, white, black, white halved in width: the second block is black
        // and white, and its surroundings add the white before it, so the mean is 4080 * 8 / 3 =
        // 10880. Black lies 10880 away and white 5440, so black is chosen.
        int64_t mean8 = area_sum(sx0, sy0, sx1, sy1) * 8 / count;  // in eighths
        // Starting at -1 lets the first pixel in; the strict comparison then keeps the earliest in
        // row order on a tie.
        int64_t best = -1;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            int64_t distance = std::llabs(static_cast<int64_t>(luminance(at(x, y))) * 8 - mean8);
            if (distance > best) {
              best = distance;
              chosen = at(x, y);
            }
          }
      }
      result[static_cast<size_t>(dy) * static_cast<size_t>(to_width) + static_cast<size_t>(dx)] = chosen;
    }
  }
}

}  // namespace gem
