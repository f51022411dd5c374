#pragma once
// Where the characters of one v_gtext go, the same on every device: the
// left edge of the first cell, the baseline and the lower edge of the
// cells, from the reference point and the text alignment (normalised
// units). A device gives the proportions of its face; the screen and the
// printer those of the font they draw with, the plotter those of its own
// stroke font.
#include <cstdint>

#include "platform/gem/attributes.h"
#include "platform/gem/vdi.h"

namespace gem {

// The face's proportions, as fractions of its em.
struct FaceProportions {
  double ascender = 0.9;
  double descender = 0.25;  // positive, below the baseline
  double cap_height = 0.7;
};

struct TextPlacement {
  int count = 0;       // characters drawn
  int32_t left = 0;    // left edge of the first cell
  int32_t width = 0;   // of all the cells
  int32_t baseline = 0;
  int32_t bottom = 0;  // lower edge of the cells
};

// At most this many characters of one call are drawn, on every device.
inline constexpr int kMaxTextLength = 255;

// The characters of the call that are drawn: contrl[3], within
// 0 … kMaxTextLength.
int text_length(const VdiParameterBlock& pb);

// Alignment: horizontal 0 left, 1 centre, 2 right of the string's cells;
// vertical 0 baseline, 1 half the capitals, 2 top of the capitals (cap
// line), 3 bottom of the cell, 4 the descent line, 5 top of the cell.
TextPlacement place_text(const Attributes& a, int count, int32_t x, int32_t y, const FaceProportions& face);

}  // namespace gem
