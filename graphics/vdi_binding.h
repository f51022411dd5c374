#pragma once
// The program's binding to the GEM VDI: the preset contrl record of every
// operation, the shared intin/intout/ptsin/ptsout arrays, the trap and one
// small routine per VDI operation, named as GEM publishes it.
//
// Coordinates are the VDI's normalised device coordinates (0 … 32767, y up).
// A point array is a run of 16-bit words x1, y1, x2, y2, …; v_pline,
// v_pmarker and vr_recfl hand the caller's own words to the VDI as ptsin.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// contrl: [0] opcode, [1] input points, [2] output points (set by the VDI),
// [3] input integers, [4] output integers (set by the VDI), [5] sub-function,
// [6] workstation handle.
using ContrlRecord = std::array<int16_t, 7>;

// One preset record per operation, holding its opcode and input counts. Each
// routine writes the handle (and a varying count) into its own record.
struct VdiContrlRecords {
  ContrlRecord v_opnwk{1, 0, 0, 103, 0, 0, 0};
  ContrlRecord v_clswk{2, 0, 0, 0, 0, 0, 0};
  ContrlRecord v_clrwk{3, 0, 0, 0, 0, 0, 0};
  ContrlRecord v_updwk{4, 0, 0, 0, 0, 0, 0};
  ContrlRecord v_pline{6, 0, 0, 0, 0, 0, 0};
  ContrlRecord v_pmarker{7, 0, 0, 0, 0, 0, 0};
  ContrlRecord v_gtext{8, 1, 0, 0, 0, 0, 0};
  ContrlRecord vst_height{12, 1, 0, 0, 0, 0, 0};
  ContrlRecord vsl_type{15, 0, 0, 1, 0, 0, 0};
  ContrlRecord vsl_color{17, 0, 0, 1, 0, 0, 0};
  ContrlRecord vsm_color{20, 0, 0, 1, 0, 0, 0};
  ContrlRecord vst_font{21, 0, 0, 1, 0, 0, 0};
  ContrlRecord vst_color{22, 0, 0, 1, 0, 0, 0};
  ContrlRecord vsf_interior{23, 0, 0, 1, 0, 0, 0};
  ContrlRecord vswr_mode{32, 0, 0, 1, 0, 0, 0};
  ContrlRecord vqt_attributes{38, 0, 0, 0, 0, 0, 0};
  ContrlRecord vst_alignment{39, 0, 0, 2, 0, 0, 0};
  ContrlRecord vst_point{107, 0, 0, 1, 0, 0, 0};
  ContrlRecord vr_recfl{114, 2, 0, 0, 0, 0, 0};
  ContrlRecord vst_load_fonts{119, 0, 0, 1, 0, 0, 0};
  ContrlRecord vst_unload_fonts{120, 0, 0, 1, 0, 0, 0};
};
extern VdiContrlRecords VDI_CONTRL;

// The shared arrays. intin takes the 103 words that v_opnwk declares (more
// room for nothing else); ptsin holds 512 points.
inline constexpr int kIntinWords = 103;
inline constexpr int kIntoutWords = 128;
inline constexpr int kPtsinPoints = 512;
inline constexpr int kPtsoutWords = 24;
extern std::array<int16_t, kIntinWords> intin;
extern std::array<int16_t, kIntoutWords> intout;
extern std::array<int16_t, 2 * kPtsinPoints> ptsin;
extern std::array<int16_t, kPtsoutWords> ptsout;

// The most characters one v_gtext takes.
inline constexpr int kMaxTextCharacters = 80;
// The most points one v_pline or v_pmarker takes.
inline constexpr int kMaxPointsPerCall = 128;

// The raw entry: builds the parameter block of five pointers on its own
// stack and enters the VDI (INT 0xEF, CX = 0x0473).
void VDI_TRAP(int16_t* contrl, int16_t* intin_words, int16_t* ptsin_words, int16_t* intout_words,
              int16_t* ptsout_words);

// Opens the workstation described by intin[0 … 102] (set by the caller);
// handle = contrl[6] as the VDI returns it (0 when the open failed). The
// reply is in intout and ptsout.
void v_opnwk(int16_t& handle);
void v_clswk(int16_t handle);
void v_clrwk(int16_t handle);
void v_updwk(int16_t handle);
// n points of the caller's array (x, y words); n is cut to what the array
// holds. The VDI takes at most 128 per call (POLYLINE chunks longer runs).
void v_pline(int16_t handle, int16_t n, std::span<int16_t> points);
void v_pmarker(int16_t handle, int16_t n, std::span<int16_t> points);
// Text at (x, y), one character per intin word, at most 80 characters.
void v_gtext(int16_t handle, int16_t x, int16_t y, std::string_view text);
// Character height in normalised units; the VDI answers with the size it
// chose (ptsout[0 … 3]).
void vst_height(int16_t handle, int16_t height, int16_t& char_width, int16_t& char_height, int16_t& cell_width,
                int16_t& cell_height);
void vsl_type(int16_t handle, int16_t type);
void vsl_color(int16_t handle, int16_t colour);
void vsm_color(int16_t handle, int16_t colour);
void vst_font(int16_t handle, int16_t font);
void vst_color(int16_t handle, int16_t colour);
void vsf_interior(int16_t handle, int16_t interior);
void vswr_mode(int16_t handle, int16_t mode);
// attrib[0 … 5] = intout[0 … 5] (font, colour, rotation, horizontal and
// vertical alignment, writing mode); attrib[6 … 9] = ptsout[0 … 3]
// (character width and height, cell width and height).
void vqt_attributes(int16_t handle, std::array<int16_t, 10>& attrib);
void vst_alignment(int16_t handle, int16_t horizontal, int16_t vertical);
// Character size in points; the VDI answers as for vst_height.
void vst_point(int16_t handle, int16_t points, int16_t& char_width, int16_t& char_height, int16_t& cell_width,
               int16_t& cell_height);
// Filled rectangle with corners (rect[0], rect[1]) and (rect[2], rect[3]).
void vr_recfl(int16_t handle, std::span<int16_t, 4> rect);
// Returns the number of extra fonts loaded (intout[0]; 0 when the VDI gave
// none).
int16_t vst_load_fonts(int16_t handle, int16_t select);
void vst_unload_fonts(int16_t handle, int16_t select);
