#pragma once
// The screen's picture brought to another size for a window, by the
// screen's own rule rather than a filter: every destination pixel takes the
// colour of one of the source pixels it covers (no blended colours, so no
// fringes), and the one taken is the one that stands out most from its
// surroundings, so that one-pixel frame lines and thin strokes survive a
// smaller window, dark on light as light on dark. Larger sizes repeat
// pixels.
#include <cstdint>
#include <span>
#include <vector>

namespace gem {

// Where the picture goes in a window of the given size: as large as fits
// with the picture's aspect kept, centred.
struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
};
FitRect fit_picture(int picture_width, int picture_height, int window_width, int window_height);

// `source` is width x height pixels 0x00RRGGBB, row 0 at the top; the
// result has to_width x to_height pixels.
void scale_picture(std::span<const uint32_t> source, int width, int height, std::vector<uint32_t>& result,
                   int to_width, int to_height);

// The largest size, the picture's aspect kept, that fits a display area
// (never larger than the picture itself, never below a quarter of it).
FitRect window_size_for(int picture_width, int picture_height, int area_width, int area_height);

}  // namespace gem
