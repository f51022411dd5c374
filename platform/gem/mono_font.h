#pragma once
// The screen's text face: one monospaced TrueType font rendered by FreeType
// into anti-aliased coverage maps, cached by character and size. Character
// codes are the PC's: 32-126 ASCII, 1-4 the arrows up, down, right, left,
// 128-255 code page 437; every other code is blank.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace gem {

// The Unicode character shown for a code, 0 for a blank.
char32_t unicode_of(int32_t code);
// The code for a Unicode character typed on the host, 0 if it has none.
uint8_t code_of(char32_t ch);
// The ASCII character a code stands as in plain text (the snapshots' text
// grid, the plotter's labels): the arrows 1 … 4 as ^ v > <, a code with
// no printable ASCII form as '?'.
char ascii_of(int32_t code);

class MonoFont {
 public:
  // Throws std::runtime_error when the font cannot be loaded.
  explicit MonoFont(const std::string& path);
  ~MonoFont();
  MonoFont(const MonoFont&) = delete;
  MonoFont& operator=(const MonoFont&) = delete;

  struct Glyph {
    int left = 0;  // pixels right of the pen position
    int top = 0;   // pixels above the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;  // rows × width, 0 … 255
  };

  // The glyph of a code with an em of em_x × em_y pixels (1/64 pixel units),
  // so the face can be stretched to the cell in both directions.
  const Glyph& glyph(int32_t code, int32_t em_x_64, int32_t em_y_64);

  // Font metrics as fractions of the em.
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }  // positive, below the baseline
  double cap_height() const { return cap_height_; }
  double advance() const { return advance_; }

 private:
  struct Library;
  Library* ft_ = nullptr;
  double ascender_ = 0.9;
  double descender_ = 0.25;
  double cap_height_ = 0.7;
  double advance_ = 0.6;
  std::map<std::tuple<int32_t, int32_t, int32_t>, Glyph> cache_;
};

}  // namespace gem
