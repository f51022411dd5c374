// Text on the screen: sizes, attributes, glyphs by writing mode, the text
// grid of the snapshots and the PNG dump.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/platform_gem/screen_fixture.h"

namespace {

using gem_test::ScreenFixture;
using gem_test::kBlack;
using gem_test::kBlue;
using gem_test::kRed;
using gem_test::kWhite;
namespace op = gem::op;

// The screen as the program sets it up: text height 1000, aligned by the
// left edge and the bottom of the cell.
class Text : public ScreenFixture {
 protected:
  Text() {
    handle = open();
    call(op::vst_height, {}, {0, 1000});
    call(op::vst_alignment, {0, 3});
  }
  // Cell (column, row) of the grid, both from 1, row 1 at the top.
  static int16_t cx(int c) { return static_cast<int16_t>((c - 1) * 410); }
  static int16_t cy(int r) { return static_cast<int16_t>((25 - r) * 1311); }
  std::string row(int r) const { return screen_.text_grid()[static_cast<size_t>(r - 1)]; }
  // The pixels of the text cell whose lower left corner is (x, y), at the
  // current size: columns [left, right], rows [top, bottom].
  struct Box {
    int left, right, top, bottom;
  };
  Box cell_box(int32_t x, int32_t y, int32_t w = 410, int32_t h = 1300) const {
    return Box{px(x), px(x + w) - 1, py(y + h) + 1, py(y)};
  }
  int count_in(const Box& b, uint32_t rgb) const {
    int n = 0;
    for (int y = b.top; y <= b.bottom; ++y)
      for (int x = b.left; x <= b.right; ++x) n += pixel(x, y) == rgb;
    return n;
  }
  static int area(const Box& b) { return (b.right - b.left + 1) * (b.bottom - b.top + 1); }
};

struct SizeCase {
  int16_t height;
  std::array<int16_t, 4> reply;  // char width, char height, cell width, cell height
};

class TextHeight : public Text, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TextHeight, ReportsTheCellOfTheHeightSet) {
  const SizeCase& c = GetParam();
  call(op::vst_height, {}, {0, c.height});
  EXPECT_EQ(contrl[2], 2);
  EXPECT_EQ((std::array<int16_t, 4>{ptsout[0], ptsout[1], ptsout[2], ptsout[3]}), c.reply);
}

INSTANTIATE_TEST_SUITE_P(Heights, TextHeight,
                         ::testing::Values(SizeCase{1000, {410, 1000, 410, 1300}},  // the 80-column grid
                                           SizeCase{530, {217, 530, 217, 689}},     // plotter text
                                           SizeCase{1010, {414, 1010, 414, 1313}},
                                           SizeCase{990, {405, 990, 405, 1287}},
                                           SizeCase{0, {1, 3, 1, 3}},               // the smallest
                                           SizeCase{-20, {1, 3, 1, 3}},
                                           SizeCase{30000, {10334, 25205, 10334, 32766}}));

TEST_F(Text, PointSizesAreSeventySecondsOfAnInchAtNinetySixDpi) {
  struct Case {
    int16_t points;
    std::array<int16_t, 4> reply;
  };
  for (Case c : {Case{36, {806, 1968, 806, 2558}}, Case{10, {224, 547, 224, 711}}, Case{14, {314, 766, 314, 995}}}) {
    SCOPED_TRACE(c.points);
    call(op::vst_point, {c.points});
    EXPECT_EQ(contrl[4], 1);
    EXPECT_EQ(intout[0], c.points);
    EXPECT_EQ((std::array<int16_t, 4>{ptsout[0], ptsout[1], ptsout[2], ptsout[3]}), c.reply);
  }
  // 36 points is 48 pixels from the baseline to the top of the cell.
  EXPECT_NEAR(1968.0 * (kH - 1) / 32767, 48.0, 0.05);
}

TEST_F(Text, QueryGivesTheAttributesSetAndClampsBadOnes) {
  call(op::vst_font, {2});
  EXPECT_EQ(intout[0], 2);
  call(op::vst_color, {4});
  call(op::vswr_mode, {2});
  call(op::vqt_attributes);
  EXPECT_EQ(contrl[2], 2);
  EXPECT_EQ(contrl[4], 6);
  EXPECT_EQ((std::array<int16_t, 6>{intout[0], intout[1], intout[2], intout[3], intout[4], intout[5]}),
            (std::array<int16_t, 6>{2, 4, 0, 0, 3, 2}));
  EXPECT_EQ((std::array<int16_t, 4>{ptsout[0], ptsout[1], ptsout[2], ptsout[3]}),
            (std::array<int16_t, 4>{410, 1000, 410, 1300}));

  struct Bad {
    int16_t opcode;
    std::vector<int16_t> in;
    int16_t set;
  };
  for (const Bad& b : {Bad{op::vst_font, {9}, 1}, Bad{op::vst_color, {16}, 1}, Bad{op::vsl_color, {-1}, 1},
                       Bad{op::vsf_color, {15}, 15}, Bad{op::vswr_mode, {0}, 1}, Bad{op::vsl_type, {8}, 1},
                       Bad{op::vsm_type, {0}, 3}, Bad{op::vsf_interior, {5}, 0}}) {
    SCOPED_TRACE(b.opcode);
    call(b.opcode, b.in);
    EXPECT_EQ(contrl[4], 1);
    EXPECT_EQ(intout[0], b.set);
  }
  call(op::vst_alignment, {3, 6});
  EXPECT_EQ(intout[0], 0);
  EXPECT_EQ(intout[1], 0);
}

TEST_F(Text, FontCallsReportNoExtraFonts) {
  intout[0] = 99;
  call(op::vst_load_fonts, {0});
  EXPECT_EQ(contrl[4], 1);
  EXPECT_EQ(intout[0], 0);
  call(op::vst_unload_fonts, {0});
  EXPECT_EQ(contrl[4], 0);
}

// A blank and a full block (code 219) in blue over red, in each mode: the
// blank shows what happens to the cell's background, the block's middle
// what happens under the glyph.
struct GlyphCase {
  int16_t mode;
  uint32_t background, glyph;
};

class GlyphModes : public Text, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphModes, PaintCellAndGlyphByWritingMode) {
  const GlyphCase& c = GetParam();
  set_fill(1, 2);
  rect(0, 0, 32767, 32767);
  call(op::vst_color, {4});
  mode(c.mode);
  text(cx(10), cy(5), {' ', 219});
  Box blank = cell_box(cx(10), cy(5));
  EXPECT_EQ(count_in(blank, c.background), area(blank));
  Box block = cell_box(cx(11), cy(5));
  EXPECT_EQ(pixel((block.left + block.right) / 2, (block.top + block.bottom) / 2), c.glyph);
  // Nothing outside the two cells.
  EXPECT_EQ(pixel(blank.left - 1, blank.bottom), kRed);
  EXPECT_EQ(pixel(block.right + 1, block.bottom), kRed);
  EXPECT_EQ(pixel(blank.left, blank.top - 1), kRed);
  EXPECT_EQ(pixel(blank.left, blank.bottom + 1), kRed);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlyphModes,
                         ::testing::Values(GlyphCase{1, kWhite, kBlue},     // replace: cell in colour 0
                                           GlyphCase{2, kRed, kBlue},       // transparent
                                           GlyphCase{3, kRed, 0x00FFFF},    // XOR inverts the glyph
                                           GlyphCase{4, kBlue, kRed}));     // reverse: cell in the colour

// Replace mode paints each cell as colour 0 under the transparent glyph,
// whatever the cell held, at every size, colour and position (cells cut
// by the screen's edge too), and whatever was drawn before at that size.
TEST_F(Text, ReplaceIsTheTransparentGlyphOnAClearedCell) {
  const std::vector<int16_t> line = codes("Ag|_ 0.51 WAIT \xdb\xc4");
  auto draw = [&](int16_t colour) {
    call(op::vst_color, {colour});
    // Lines apart from each other; the last of each size runs off the
    // right edge or the top.
    call(op::vst_point, {10});
    for (auto [x, y] : {std::pair<int16_t, int16_t>{0, 1000}, {1234, 2507}, {31000, 4000}, {100, 32300}})
      text(x, y, line);
    call(op::vst_point, {36});
    for (auto [x, y] : {std::pair<int16_t, int16_t>{0, 8000}, {1234, 13003}, {20000, 18000}, {16000, 31500}})
      text(x, y, line);
  };
  call(op::v_clrwk);
  mode(2);
  draw(4);
  const std::vector<uint32_t> expected = screen_.pixels();

  call(op::v_clrwk);
  set_fill(1, 2);
  rect(0, 0, 32767, 32767);
  mode(1);
  draw(3);  // the same cells in another colour first
  draw(4);
  int inked = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint32_t got = screen_.pixels()[i];
    ASSERT_TRUE(got == expected[i] || (got == kRed && expected[i] == kWhite))
        << "pixel " << i % kW << "," << i / kW << ": " << std::hex << got << " for " << expected[i];
    inked += got != kRed && got != kWhite;
  }
  EXPECT_GT(inked, 1000);
}

TEST_F(Text, XorTextTwiceRestoresThePicture) {
  set_fill(1, 3);
  rect(2000, 2000, 9000, 9000);
  std::vector<uint32_t> before = screen_.pixels();
  mode(3);
  for (int16_t points : {int16_t{10}, int16_t{36}}) {
    call(op::vst_point, {points});
    text(1500, 5000, codes("Tyrven 5.2b: {|}~"));
    EXPECT_NE(screen_.pixels(), before);
    text(1500, 5000, codes("Tyrven 5.2b: {|}~"));
    EXPECT_EQ(screen_.pixels(), before);
  }
}

TEST_F(Text, CharactersStayInTheirCells) {
  text(cx(3), cy(4), codes("MW"));
  Box first = cell_box(cx(3), cy(4)), second = cell_box(cx(4), cy(4));
  EXPECT_GT(area(first) - count_in(first, kWhite), 20);
  EXPECT_GT(area(second) - count_in(second, kWhite), 20);
  Box both{first.left, second.right, first.top, first.bottom};
  int dark_total = static_cast<int>(screen_.pixels().size()) -
                   static_cast<int>(std::count(screen_.pixels().begin(), screen_.pixels().end(), kWhite));
  EXPECT_EQ(area(both) - count_in(both, kWhite), dark_total);
}

TEST_F(Text, ArrowsAndBoxDrawingHaveGlyphsOtherCodesAreBlank) {
  for (int16_t code : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}, int16_t{196}, int16_t{'A'}}) {
    call(op::v_clrwk);
    text(cx(5), cy(5), {code});
    Box b = cell_box(cx(5), cy(5));
    EXPECT_LT(count_in(b, kWhite), area(b)) << code;
  }
  for (int16_t code : {int16_t{0}, int16_t{7}, int16_t{31}, int16_t{127}, int16_t{255}, int16_t{256}, int16_t{-3}}) {
    call(op::v_clrwk);
    text(cx(5), cy(5), {code});
    EXPECT_EQ(std::count(screen_.pixels().begin(), screen_.pixels().end(), kWhite), kW * kH) << code;
  }
  // The horizontal box line (code 196) runs through the whole cell width,
  // so frames of such characters join.
  call(op::v_clrwk);
  text(cx(5), cy(5), {196, 196});
  Box b = cell_box(cx(5), cy(5), 820);
  bool joined = false;
  for (int y = b.top; y <= b.bottom; ++y) {
    bool row = true;
    for (int x = b.left; x <= b.right; ++x) row = row && pixel(x, y) != kWhite;
    joined = joined || row;
  }
  EXPECT_TRUE(joined);
}

TEST_F(Text, GridRecordsEachCharacterAtItsLowerLeftCorner) {
  text(cx(1), cy(1), codes("File: "));
  text(cx(76), cy(25), codes("Tyrven"));  // the last character falls off the grid
  text(cx(10), cy(3), {1, 2, 3, 4, 7, 200, 'z'});
  text(-100, cy(4), codes("ab"));          // 'a' is off the grid
  text(cx(2), -5, codes("cd"));
  auto grid = screen_.text_grid();
  for (const std::string& line : grid) EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(row(1).substr(0, 8), "File:   ");
  EXPECT_EQ(row(25).substr(70), "     Tyrve");
  EXPECT_EQ(row(3).substr(9, 7), "^v><??z");
  EXPECT_EQ(row(4).substr(0, 2), "b ");
  EXPECT_EQ(row(25).substr(0, 70), std::string(70, ' '));
}

TEST_F(Text, GridFollowsTheCellWidthOfTheSizeSet) {
  call(op::vst_point, {36});
  text(cx(10), cy(7), codes("T y r"));  // 806 units a character
  call(op::vst_height, {}, {0, 1000});
  EXPECT_EQ(row(7).substr(9, 11), "T  y   r   ");
}

TEST_F(Text, GridHonoursAlignment) {
  call(op::vst_alignment, {2, 5});  // right, top
  text(cx(10), cy(5) + 1300, codes("AB"));
  EXPECT_EQ(row(5).substr(7, 3), "AB ");
}

TEST_F(Text, LaterTextReplacesAndRectanglesBlankCells) {
  text(cx(1), cy(2), codes("0123456789"));
  text(cx(3), cy(2), codes("ab"));
  EXPECT_EQ(row(2).substr(0, 10), "01ab456789");
  // A rectangle as PRINT_TEXT clears cells 6-8: one pixel short of the next.
  set_fill(1, 4);
  mode(2);
  rect(cx(6), cy(2), static_cast<int16_t>(cx(9) - 25), static_cast<int16_t>(cy(2) + 1311 - 41));
  EXPECT_EQ(row(2).substr(0, 10), "01ab4   89");
  // An XOR rectangle only inverts: the text is still there.
  mode(3);
  rect(cx(1), cy(2), cx(2), cy(2));
  EXPECT_EQ(row(2).substr(0, 2), "01");
  call(op::v_clrwk);
  EXPECT_EQ(row(2), std::string(80, ' '));
}

// A fill waits for the drawing after it and text in replace mode then
// paints its cells over it: whatever follows, the pixels and the grid are
// those of drawing each call at once (the picture is looked at after every
// call in the second pass, which makes it so).
class DeferredFill : public Text, public ::testing::WithParamInterface<const char*> {
 protected:
  void scene(const std::function<void()>& look) {
    const std::string name = GetParam();
    auto cleared = [&](int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
      rect(x1, y1, x2, y2);
      look();
    };
    auto print = [&](int16_t x, int16_t y, const char* t) {
      text(x, y, codes(t));
      look();
    };
    mode(1);
    call(op::vst_color, {1});
    call(op::vsl_color, {1});
    set_fill(1, 2);
    rect(0, 0, 32767, 32767);  // red, so that every white pixel is a fill's or a cell's
    look();
    set_fill(0, 0);
    mode(1);
    look();
    // Cells 64-77 of rows 15-18 as a panel of values prints them, twice, the
    // second time with some characters changed.
    for (const char* values : {"A      1037.00", "A      1041.00"}) {
      for (int r = 15; r <= 18; ++r) {
        cleared(cx(64), cy(r), static_cast<int16_t>(cx(78) - 25), static_cast<int16_t>(cy(r) + 1311 - 41));
        print(cx(64), cy(r), values);
      }
    }
    if (name == "larger") {  // a fill reaching beyond the text on all sides
      cleared(cx(10) - 300, cy(5) - 300, cx(20) + 300, cy(5) + 1600);
      print(cx(12), cy(5), "abc");
    } else if (name == "smaller") {  // text beyond the fill
      cleared(cx(12), cy(5), cx(13), cy(5) + 200);
      print(cx(10), cy(5), "wxyz");
    } else if (name == "attributes") {  // attribute calls between, then a line
      cleared(cx(10), cy(6), cx(20), cy(6) + 1200);
      call(op::vst_color, {4});
      call(op::vsl_color, {3});
      look();
      print(cx(10), cy(6), "Kg");
      cleared(cx(30), cy(6), cx(40), cy(6) + 1200);
      call(op::v_pline, {},
           {static_cast<int16_t>(cx(29)), static_cast<int16_t>(cy(6) + 600), static_cast<int16_t>(cx(41)),
            static_cast<int16_t>(cy(6) + 600)});
      look();
    } else if (name == "transparent") {  // the glyph blends over the fill
      cleared(cx(10), cy(7), cx(20), cy(7) + 1200);
      mode(2);
      look();
      print(cx(10), cy(7), "Tt");
    } else if (name == "off the edge") {
      cleared(cx(76), cy(1), 32767, 32767);
      print(cx(78), cy(1), "edge");
    } else if (name == "fill after fill") {
      cleared(cx(1), cy(9), cx(30), cy(9) + 1200);
      set_fill(1, 4);
      look();
      cleared(cx(5), cy(9), cx(8), cy(9) + 1200);
      print(cx(4), cy(9), "blue");
    } else if (name == "empty text") {
      cleared(cx(1), cy(11), cx(30), cy(11) + 1200);
      print(cx(1), cy(11), "");
      mode(3);
      look();
      print(cx(2), cy(11), "xor");
    }
  }
};

TEST_P(DeferredFill, GivesThePixelsOfDrawingAtOnce) {
  std::vector<uint32_t> at_once;
  std::array<std::string, 25> grid;
  call(op::v_clrwk);
  scene([&] { (void)screen_.pixels(); });
  at_once = screen_.pixels();
  grid = screen_.text_grid();

  call(op::v_clrwk);
  const uint64_t before = screen_.generation();
  scene([] {});
  EXPECT_GT(screen_.generation(), before);
  ASSERT_EQ(screen_.pixels().size(), at_once.size());
  for (size_t i = 0; i < at_once.size(); ++i)
    ASSERT_EQ(screen_.pixels()[i], at_once[i]) << "pixel " << i % kW << "," << i / kW;
  EXPECT_EQ(screen_.text_grid(), grid);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DeferredFill,
                         ::testing::Values("panel", "larger", "smaller", "attributes", "transparent", "off the edge",
                                           "fill after fill", "empty text"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// A cell printed again as it was is left as it is only when nothing has
// drawn over it since: after any drawing across it, it shows its character
// again, as first printed.
TEST_F(Text, ACellPrintedAgainAfterDrawingOverItIsPaintedAgain) {
  const int16_t x = cx(20), y = cy(10);
  const Box box = cell_box(x, y, 410, 1311 - 41);
  auto cell = [&] {
    std::vector<uint32_t> v;
    for (int py_ = box.top; py_ <= box.bottom; ++py_)
      for (int px_ = box.left; px_ <= box.right; ++px_) v.push_back(pixel(px_, py_));
    return v;
  };
  const std::vector<std::pair<const char*, std::function<void()>>> across = {
      {"a line",
       [&] {
         call(op::v_pline, {},
              {static_cast<int16_t>(x - 500), static_cast<int16_t>(y + 300), static_cast<int16_t>(x + 900),
               static_cast<int16_t>(y + 900)});
       }},
      {"a corner filled",
       [&] {
         set_fill(1, 4);
         rect(static_cast<int16_t>(x + 300), static_cast<int16_t>(y + 1000), static_cast<int16_t>(x + 2000),
              static_cast<int16_t>(y + 3000));
         set_fill(0, 0);
       }},
      {"text half a cell aside", [&] { text(static_cast<int16_t>(x + 205), y, codes("W")); }},
      {"XOR text",
       [&] {
         mode(3);
         text(x, y, codes("8"));
         mode(1);
       }},
      {"the screen cleared", [&] { call(op::v_clrwk); }},
  };
  for (const auto& [name, draw] : across) {
    SCOPED_TRACE(name);
    text(x, y, codes("8"));
    const std::vector<uint32_t> first = cell();
    text(x, y, codes("8"));
    ASSERT_EQ(cell(), first);
    draw();
    ASSERT_NE(cell(), first);
    text(x, y, codes("8"));
    EXPECT_EQ(cell(), first);
  }
}

// A rectangle blanks the cells whose lower left corner it covers, edges
// included, wherever it reaches.
struct BlankCase {
  int32_t x1, y1, x2, y2;
  const char* row2;  // columns 1-10 of row 2 afterwards
  const char* row1;  // and of row 1
};

class BlankedCells : public Text, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankedCells, AreThoseWhoseCornerTheRectangleCovers) {
  const BlankCase& c = GetParam();
  text(cx(1), cy(1), codes("abcdefghij"));
  text(cx(1), cy(2), codes("0123456789"));
  set_fill(0, 0);
  rect(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2));
  EXPECT_EQ(row(2).substr(0, 10), c.row2);
  EXPECT_EQ(row(1).substr(0, 10), c.row1);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BlankedCells,
    ::testing::Values(BlankCase{410 * 5, 1311 * 23, 410 * 8, 1311 * 23, "01234    9", "abcdefghij"},
                      BlankCase{410 * 5 + 1, 1311 * 23, 410 * 8 - 1, 1311 * 23 + 1310, "012345  89", "abcdefghij"},
                      BlankCase{410 * 8, 1311 * 23, 410 * 5, 1311 * 23, "01234    9", "abcdefghij"},  // corners swapped
                      BlankCase{-500, 1311 * 23 + 1, 410, 32767, "0123456789", "  cdefghij"},
                      BlankCase{-500, -500, 0, 1311 * 23, " 123456789", "abcdefghij"},
                      BlankCase{410 * 9, 1311 * 23 - 1, 32767, 1311 * 24, "012345678 ", "abcdefghi "},
                      BlankCase{0, 0, 32767, 1311 * 23 - 1, "0123456789", "abcdefghij"}));

TEST_F(Text, PngIsTheScreenInRgb) {
  set_fill(1, 2);
  rect(0, 0, 3000, 3000);
  // Named for this process: another test program (a second build's run)
  // may dump its screen at the same time.
  std::string path = ::testing::TempDir() + "gem_screen_test." + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(screen_.write_png(path));

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, static_cast<png_uint_32>(kW));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(kH));
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
  auto rgb_at = [&](int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  EXPECT_EQ(rgb_at(0, kH - 1), kRed);
  EXPECT_EQ(rgb_at(kW - 1, 0), kWhite);
  std::remove(path.c_str());

  EXPECT_FALSE(screen_.write_png(::testing::TempDir() + "no such folder/screen.png"));
}

}  // namespace
