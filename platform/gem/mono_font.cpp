/*
 * Translates character codes to Unicode and back, and renders one scalable FreeType face into
 * cached coverage maps. The constructor loads the face and measures it as fractions of the em;
 * glyph() then maps a code to its character, looks it up by character and size, and renders and
 * stores it on a miss. The face holds one current size, which is remembered beside it so that a
 * run of glyphs at the same size sets it once. Both the cache and that size change without a lock,
 * so calls on one object must not overlap.
 */
#include "platform/gem/mono_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace gem {

namespace {

// Code page 437, codes 128 … 255.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Codes 1 … 4: up, down, right and left arrows (the menu footer's keys).
constexpr std::array<char16_t, 4> kArrows = {0x2191, 0x2193, 0x2192, 0x2190};

// Glyphs of sizes no longer in use are dropped wholesale past this many.
constexpr size_t kCacheLimit = 4096;

}  // namespace

// Code 130 is entry 2 of the table, U+00E9. Space, 127 and the unassigned control codes come out
// as 0, for which glyph() draws nothing.
char32_t unicode_of(int32_t code) {
  if (code >= 1 && code <= 4) return kArrows[static_cast<size_t>(code - 1)];
  if (code >= 33 && code <= 126) return static_cast<char32_t>(code);
  if (code >= 128 && code <= 255) {
    char32_t u = kCp437High[static_cast<size_t>(code - 128)];
    return u == 0x00A0 ? 0 : u;  // the no-break space is a blank
  }
  return 0;
}

// Not an exact inverse of unicode_of: space gives 32, U+00A0 gives 255, and the four arrows give 0
// because only the high table is searched.
uint8_t code_of(char32_t ch) {
  if (ch >= 32 && ch <= 126) return static_cast<uint8_t>(ch);
  for (size_t i = 0; i < kCp437High.size(); ++i)
    if (kCp437High[i] == ch) return static_cast<uint8_t>(128 + i);
  return 0;
}

// The size starts at 0, which no request can match since glyph() asks for at least 64, so the
// first glyph rendered always sets it.
struct MonoFont::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t em_x_64 = 0, em_y_64 = 0;  // the size set on the face
};

// A throwing constructor never reaches the destructor, so each failure path frees what exists by
// then.
MonoFont::MonoFont(const std::string& path) : ft_(new Library) {
  if (FT_Init_FreeType(&ft_->library) != 0) {
    delete ft_;
    throw std::runtime_error("FreeType cannot be started");
  }
  // A bitmap-only font opens but cannot be stretched to a cell; its face is closed here before its
  // library.
  if (FT_New_Face(ft_->library, path.c_str(), 0, &ft_->face) != 0 || !FT_IS_SCALABLE(ft_->face)) {
    if (ft_->face) FT_Done_Face(ft_->face);
    FT_Done_FreeType(ft_->library);
    delete ft_;
    throw std::runtime_error("cannot load the screen font " + path);
  }
  FT_Face f = ft_->face;
  double em = f->units_per_EM > 0 ? f->units_per_EM : 2048.0;
  ascender_ = f->ascender / em;
  // FreeType counts the descender as negative below the baseline: -512 in an em of 2048 becomes
  // 0.25.
  descender_ = -f->descender / em;
  // Unscaled loading gives font units without any size being set. If H or M is missing, the
  // defaults in the class stand.
  if (FT_Load_Char(f, 'H', FT_LOAD_NO_SCALE) == 0) cap_height_ = f->glyph->metrics.horiBearingY / em;
  if (FT_Load_Char(f, 'M', FT_LOAD_NO_SCALE) == 0 && f->glyph->advance.x > 0) advance_ = f->glyph->advance.x / em;
  if (ascender_ <= 0) ascender_ = 0.9;
}

MonoFont::~MonoFont() {
  FT_Done_Face(ft_->face);
  FT_Done_FreeType(ft_->library);
  delete ft_;
}

// The reference lasts until a later call empties the cache; adding other glyphs does not move it.
const MonoFont::Glyph& MonoFont::glyph(int32_t code, int32_t em_x_64, int32_t em_y_64) {
  static const Glyph kBlank;
  char32_t ch = unicode_of(code);
  if (ch == 0) return kBlank;
  // One pixel is the least em. FreeType would take a zero in one direction as equal to the other.
  em_x_64 = std::max(em_x_64, 64);
  em_y_64 = std::max(em_y_64, 64);
  auto key = std::make_tuple(static_cast<int32_t>(ch), em_x_64, em_y_64);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (cache_.size() >= kCacheLimit) cache_.clear();

  Glyph g;
  FT_Face f = ft_->face;
  bool sized = ft_->em_x_64 == em_x_64 && ft_->em_y_64 == em_y_64;
  // At 72 dpi a point is a pixel, so 640 means an em of 10 pixels.
  if (!sized && FT_Set_Char_Size(f, em_x_64, em_y_64, 72, 72) == 0) {
    ft_->em_x_64 = em_x_64;
    ft_->em_y_64 = em_y_64;
    sized = true;
  }
  if (sized && FT_Load_Char(f, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
    const FT_Bitmap& b = f->glyph->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer) {
      g.left = f->glyph->bitmap_left;
      g.top = f->glyph->bitmap_top;
      g.width = static_cast<int>(b.width);
      g.rows = static_cast<int>(b.rows);
      g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
      for (int r = 0; r < g.rows; ++r) {
        // Rows in FreeType's bitmap lie pitch bytes apart, which can differ from the width, while
        // coverage is packed without gaps.
        const unsigned char* src = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
        int levels = b.num_grays > 1 ? b.num_grays - 1 : 255;
        for (int c = 0; c < g.width; ++c)
          g.coverage[static_cast<size_t>(r) * static_cast<size_t>(g.width) + static_cast<size_t>(c)] =
              static_cast<uint8_t>(src[c] * 255 / levels);
      }
    }
  }
  // A glyph that fails to render stays blank rather than stopping the screen.
  return cache_.emplace(key, std::move(g)).first->second;
}

// Space stays a space here, unlike in unicode_of.
char ascii_of(int32_t code) {
  static constexpr char kArrows[] = {'^', 'v', '>', '<'};
  if (code >= 1 && code <= 4) return kArrows[code - 1];
  if (code >= 32 && code <= 126) return static_cast<char>(code);
  return '?';
}

}  // namespace gem
