/*
 * Turns each VDI operation into one trap: a routine completes its preset contrl record, puts its
 * input into the shared arrays or passes the caller's points, and VDI_TRAP hands the five pointers
 * to GDOS. Answers come back in contrl, intout and ptsout. Since the operations share these
 * arrays, a reply must be read before the next call, and two calls must not overlap.
 */
#include "graphics/vdi_binding.h"

#include <algorithm>

#include "platform/gem/vdi.h"

VdiContrlRecords VDI_CONTRL;
// The attribute calls overwrite the first words, so a caller must fill the array again before each
// v_opnwk, with no other call in between.
std::array<int16_t, kIntinWords> intin{};
std::array<int16_t, kIntoutWords> intout{};
std::array<int16_t, 2 * kPtsinPoints> ptsin{};
std::array<int16_t, kPtsoutWords> ptsout{};

// The block carries pointers, not copies, so the answers land in the arrays passed in; v_opnwk
// relies on this to find its handle in contrl[6].
void VDI_TRAP(int16_t* contrl, int16_t* intin_words, int16_t* ptsin_words, int16_t* intout_words,
              int16_t* ptsout_words) {
  const gem::VdiParameterBlock block{contrl, intin_words, ptsin_words, intout_words, ptsout_words};
  gem::gdos_trap(gem::kGdosMagic, block);
}

namespace {

// The call with the shared arrays.
void trap(ContrlRecord& contrl, int16_t handle) {
  contrl[6] = handle;
  VDI_TRAP(contrl.data(), intin.data(), ptsin.data(), intout.data(), ptsout.data());
}

// The call with the caller's own points as ptsin.
void trap_with_points(ContrlRecord& contrl, int16_t handle, int16_t* points) {
  // The points bypass ptsin, so no copy is made and its size sets no limit on them.
  contrl[6] = handle;
  VDI_TRAP(contrl.data(), intin.data(), points, intout.data(), ptsout.data());
}

void one_integer(ContrlRecord& contrl, int16_t handle, int16_t value) {
  intin[0] = value;
  trap(contrl, handle);
}

// A point takes two words, so an odd last word is ignored: 7 words and n = 10 give 3, and a
// negative n gives 0. The size is capped before it is narrowed, or a very long span could turn
// into a negative count.
int16_t points_held(int16_t n, std::span<int16_t> points) {
  auto held = static_cast<int16_t>(std::min<std::size_t>(points.size() / 2, INT16_MAX));
  return std::clamp<int16_t>(n, 0, held);
}

// A VDI that answered nothing (a handle that is not open) gives a size of
// 0, not what an earlier call left in ptsout.
void text_size_reply(const ContrlRecord& contrl, int16_t& char_width, int16_t& char_height, int16_t& cell_width,
                     int16_t& cell_height) {
  // The four sizes fill two output points, so a smaller count means that ptsout holds no full
  // answer.
  if (contrl[2] < 2) {
    char_width = char_height = cell_width = cell_height = 0;
    return;
  }
  char_width = ptsout[0];
  char_height = ptsout[1];
  cell_width = ptsout[2];
  cell_height = ptsout[3];
}

}  // namespace

void v_opnwk(int16_t& handle) {
  // The handle word is the VDI's answer, not an input.
  trap(VDI_CONTRL.v_opnwk, 0);
  handle = VDI_CONTRL.v_opnwk[6];
}

void v_clswk(int16_t handle) { trap(VDI_CONTRL.v_clswk, handle); }
void v_clrwk(int16_t handle) { trap(VDI_CONTRL.v_clrwk, handle); }
void v_updwk(int16_t handle) { trap(VDI_CONTRL.v_updwk, handle); }

void v_pline(int16_t handle, int16_t n, std::span<int16_t> points) {
  // This cuts n to the array but not to kMaxPointsPerCall; a direct caller has to keep to that
  // limit.
  VDI_CONTRL.v_pline[1] = points_held(n, points);
  trap_with_points(VDI_CONTRL.v_pline, handle, points.data());
}

void v_pmarker(int16_t handle, int16_t n, std::span<int16_t> points) {
  VDI_CONTRL.v_pmarker[1] = points_held(n, points);
  trap_with_points(VDI_CONTRL.v_pmarker, handle, points.data());
}

void v_gtext(int16_t handle, int16_t x, int16_t y, std::string_view text) {
  // The limit of 80 also keeps the text within the 103 words of intin.
  std::size_t n = std::min<std::size_t>(text.size(), kMaxTextCharacters);
  // Going through unsigned char keeps codes above 127 positive: byte 0xE6 is sent as 230, not as a
  // negative word.
  for (std::size_t i = 0; i < n; ++i) intin[i] = static_cast<unsigned char>(text[i]);
  ptsin[0] = x;
  ptsin[1] = y;
  VDI_CONTRL.v_gtext[3] = static_cast<int16_t>(n);
  trap(VDI_CONTRL.v_gtext, handle);
}

void vst_height(int16_t handle, int16_t height, int16_t& char_width, int16_t& char_height, int16_t& cell_width,
                int16_t& cell_height) {
  // The height travels as the y of a point; x is set to 0 so that no coordinate from an earlier
  // v_gtext is sent along.
  ptsin[0] = 0;
  ptsin[1] = height;
  trap(VDI_CONTRL.vst_height, handle);
  text_size_reply(VDI_CONTRL.vst_height, char_width, char_height, cell_width, cell_height);
}

void vsl_type(int16_t handle, int16_t type) { one_integer(VDI_CONTRL.vsl_type, handle, type); }
void vsl_color(int16_t handle, int16_t colour) { one_integer(VDI_CONTRL.vsl_color, handle, colour); }
void vsm_color(int16_t handle, int16_t colour) { one_integer(VDI_CONTRL.vsm_color, handle, colour); }
void vst_font(int16_t handle, int16_t font) { one_integer(VDI_CONTRL.vst_font, handle, font); }
void vst_color(int16_t handle, int16_t colour) { one_integer(VDI_CONTRL.vst_color, handle, colour); }
void vsf_interior(int16_t handle, int16_t interior) { one_integer(VDI_CONTRL.vsf_interior, handle, interior); }
void vswr_mode(int16_t handle, int16_t mode) { one_integer(VDI_CONTRL.vswr_mode, handle, mode); }

void vqt_attributes(int16_t handle, std::array<int16_t, 10>& attrib) {
  trap(VDI_CONTRL.vqt_attributes, handle);
  for (int i = 0; i < 6; ++i) attrib[static_cast<std::size_t>(i)] = intout[static_cast<std::size_t>(i)];
  for (int i = 0; i < 4; ++i) attrib[static_cast<std::size_t>(6 + i)] = ptsout[static_cast<std::size_t>(i)];
}

void vst_alignment(int16_t handle, int16_t horizontal, int16_t vertical) {
  intin[0] = horizontal;
  intin[1] = vertical;
  trap(VDI_CONTRL.vst_alignment, handle);
}

// The size goes in through intin here, while vst_height uses ptsin; the reply has the same layout.
void vst_point(int16_t handle, int16_t points, int16_t& char_width, int16_t& char_height, int16_t& cell_width,
               int16_t& cell_height) {
  intin[0] = points;
  trap(VDI_CONTRL.vst_point, handle);
  text_size_reply(VDI_CONTRL.vst_point, char_width, char_height, cell_width, cell_height);
}

// The fixed extent of four words matches the two input points preset in the record, so no count is
// written.
void vr_recfl(int16_t handle, std::span<int16_t, 4> rect) {
  trap_with_points(VDI_CONTRL.vr_recfl, handle, rect.data());
}

int16_t vst_load_fonts(int16_t handle, int16_t select) {
  intin[0] = select;
  trap(VDI_CONTRL.vst_load_fonts, handle);
  // Without an output integer, intout[0] could still be the answer to an earlier call, so the
  // count is tested first.
  return VDI_CONTRL.vst_load_fonts[4] > 0 ? intout[0] : int16_t{0};
}

void vst_unload_fonts(int16_t handle, int16_t select) { one_integer(VDI_CONTRL.vst_unload_fonts, handle, select); }
