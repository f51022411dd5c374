/*
 * Works by pure arithmetic on its arguments, with y growing upwards, so a lower edge has the
 * smaller y and moving down subtracts.
 */
#include "platform/gem/text_placement.h"

#include <algorithm>
#include <cmath>

namespace gem {

int text_length(const VdiParameterBlock& pb) { return std::clamp<int>(pb.contrl[3], 0, kMaxTextLength); }

TextPlacement place_text(const Attributes& a, int count, int32_t x, int32_t y, const FaceProportions& face) {
  const TextSize& t = a.text;
  TextPlacement p;
  p.count = count;
  p.width = count * t.cell_width;
  p.left = x;
  if (a.text_h_align == 1) p.left -= p.width / 2;
  if (a.text_h_align == 2) p.left -= p.width;
  const int32_t below = t.cell_height - t.char_height;  // the cell's part below the baseline
  // The face is scaled so that its ascender reaches the character height.
  const double per_em = t.char_height / face.ascender;
  // With char_height 900 and ascender 0.9 the em is 1000 units, so a cap_height of 0.7 puts the
  // baseline 350 below y in case 1 and 700 below in case 2.
  const auto of_em = [per_em](double fraction) { return static_cast<int32_t>(std::lround(per_em * fraction)); };
  switch (a.text_v_align) {
    case 1: p.baseline = y - of_em(face.cap_height / 2); break;
    case 2: p.baseline = y - of_em(face.cap_height); break;
    case 3: p.baseline = y + below; break;
    case 4: p.baseline = y + of_em(face.descender); break;
    case 5: p.baseline = y - t.char_height; break;
    default: p.baseline = y; break;
  }
  // In case 3 the offset cancels, leaving bottom at y exactly.
  p.bottom = p.baseline - below;
  return p;
}

}  // namespace gem
