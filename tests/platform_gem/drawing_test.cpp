// The screen driver's lines, markers and rectangles, probed pixel by pixel.
#include <algorithm>

#include "tests/platform_gem/screen_fixture.h"

namespace {

using gem_test::ScreenFixture;
using gem_test::kBlack;
using gem_test::kBlue;
using gem_test::kRed;
using gem_test::kWhite;
namespace op = gem::op;

// gtest builds a new fixture object for each test, so every test opens its own workstation and can
// count ink from a white screen.
class Drawing : public ScreenFixture {
 protected:
  Drawing() { handle = open(); }
  // Counts over the whole screen, so a stray pixel far from the probed points is still noticed.
  size_t count_not(uint32_t rgb) const {
    return static_cast<size_t>(std::count_if(screen_.pixels().begin(), screen_.pixels().end(),
                                             [rgb](uint32_t p) { return p != rgb; }));
  }
};

// A dotted line (2 pixels on, 6 off) in blue over red, in each writing mode.
struct ModeCase {
  int16_t mode;
  // The colours expected where the line's pattern has a set bit and where it has a clear one.
  uint32_t on, off;
};

class DottedLine : public Drawing, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DottedLine, PaintsPatternBitsByWritingMode) {
  const ModeCase& c = GetParam();
  // The red ground is what separates a gap left alone (red) from a gap painted in colour 0
  // (white).
  set_fill(1, 2);
  rect(0, 10000, 20000, 20000);
  call(op::vsl_type, {3});
  call(op::vsl_color, {4});
  mode(c.mode);
  call(op::v_pline, {}, {1000, 16000, 9000, 16000});
  int x0 = px(1000), y = py(16000);
  for (int i = 0; i < 32; ++i) {
    // The pattern starts at the line's first point: pixels 0 and 1 are on, 2 to 7 off, 8 and 9 on
    // again, for four full periods.
    bool on = (i % 8) < 2;
    EXPECT_EQ(pixel(x0 + i, y), on ? c.on : c.off) << "pixel " << i;
  }
  EXPECT_EQ(pixel(x0, y - 1), kRed);  // one pixel wide
  EXPECT_EQ(pixel(x0, y + 1), kRed);
}

INSTANTIATE_TEST_SUITE_P(Modes, DottedLine,
                         ::testing::Values(ModeCase{1, kBlue, kWhite},     // replace paints the gaps in colour 0
                                           ModeCase{2, kBlue, kRed},       // transparent leaves them
                                           ModeCase{3, 0x00FFFF, kRed},    // XOR inverts the dots only
                                           ModeCase{4, kRed, kBlue}));     // reverse paints the gaps

// Coordinates have y = 0 at the bottom, so the first line lands on pixel row kH - 1. The two lines
// share the bottom right corner, which is why the total is one less than kW + kH.
TEST_F(Drawing, SolidLineRunsFromEndToEnd) {
  call(op::v_pline, {}, {0, 0, 32767, 0});
  for (int x = 0; x < kW; ++x) ASSERT_EQ(pixel(x, kH - 1), kBlack) << x;
  call(op::v_pline, {}, {32767, 0, 32767, 32767});
  for (int y = 0; y < kH; ++y) ASSERT_EQ(pixel(kW - 1, y), kBlack) << y;
  EXPECT_EQ(count_not(kWhite), static_cast<size_t>(kW + kH - 1));
}

TEST_F(Drawing, OnePointPolylineDrawsNothing) {
  call(op::v_pline, {}, {1000, 1000});
  EXPECT_EQ(count_not(kWhite), 0u);
}

// Each corner ends one segment and starts the next. If both segments inverted it, it would be back
// to white after the first pass; the same holds for the closing point, which repeats the first.
TEST_F(Drawing, XorPolylineInvertsEachJointOnceAndTwiceRestores) {
  mode(3);
  std::vector<int16_t> frame = {2000, 2000, 9000, 2000, 9000, 7000, 2000, 7000, 2000, 2000};
  call(op::v_pline, {}, frame);
  for (size_t i = 0; i + 1 < frame.size(); i += 2) EXPECT_EQ(at(frame[i], frame[i + 1]), kBlack) << "corner " << i / 2;
  call(op::v_pline, {}, frame);
  EXPECT_EQ(count_not(kWhite), 0u);
}

TEST_F(Drawing, SolidFillCoversBothCornersAndNothingBeyond) {
  set_fill(1, 2);
  rect(4100, 13110, 8200, 26220);
  EXPECT_EQ(at(4100, 13110), kRed);
  EXPECT_EQ(at(8200, 26220), kRed);
  EXPECT_EQ(at(6000, 20000), kRed);
  // Pixel rows count downwards while y counts upwards, so the row above the rectangle is py(26220)
  // - 1 and the row below it is py(13110) + 1.
  EXPECT_EQ(pixel(px(4100) - 1, py(13110)), kWhite);
  EXPECT_EQ(pixel(px(8200) + 1, py(26220)), kWhite);
  EXPECT_EQ(pixel(px(8200), py(26220) - 1), kWhite);
  EXPECT_EQ(pixel(px(4100), py(13110) + 1), kWhite);
}

// XOR serves as the comparison here: a pixel filled by only one rectangle of a pair stays inverted
// and is counted. The two pairs together cover all four ways to name the corners.
TEST_F(Drawing, CornersInEitherOrderFillTheSamePixels) {
  set_fill(1, 4);
  mode(3);
  rect(1000, 3000, 5000, 9000);
  rect(5000, 3000, 1000, 9000);  // XOR of the same pixels: all gone
  EXPECT_EQ(count_not(kWhite), 0u);
  rect(1000, 9000, 5000, 3000);
  rect(5000, 9000, 1000, 3000);
  EXPECT_EQ(count_not(kWhite), 0u);
}

// With interior 0 the fill colour 3 must not show, and mode 2 must not leave the black ground
// standing as it does for the gaps of a line. The probe at 2500 shows that the clearing stops at
// the rectangle.
TEST_F(Drawing, HollowFillClearsToWhiteEvenWhenTransparent) {
  set_fill(1, 1);
  rect(0, 0, 32767, 32767);
  set_fill(0, 3);
  for (int16_t m : {int16_t{1}, int16_t{2}}) {
    mode(m);
    rect(1000, 1000, 2000, 2000);
    EXPECT_EQ(at(1500, 1500), kWhite) << "mode " << m;
    EXPECT_EQ(at(2500, 1500), kBlack);
    // Blackens the screen again for the next mode; without it the second round would find white
    // left by the first and prove nothing.
    set_fill(1, 1);
    rect(0, 0, 32767, 32767);
    set_fill(0, 3);
  }
}

// The rectangles that clear text cells (one pixel short of the cell's right
// and top edges) tile the screen: no gap, no overlap.
TEST_F(Drawing, TextCellRectanglesTileTheScreen) {
  // The size of one pixel in coordinate units, rounded down.
  constexpr int kPixelX = 32767 / (kW - 1), kPixelY = 32767 / (kH - 1);
  set_fill(1, 1);
  // XOR exposes both faults at once: a gap is never inverted and an overlap is inverted twice, so
  // either one stays white.
  mode(3);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // Column 80 reaches past 32767; the coordinates stop there.
      int x = c * 410, y = r * 1311;
      // The sums are made in int and narrowed last. The top row reaches 24 * 1311 + 1311 = 32775,
      // past the int16_t limit of 32767, and fits only after kPixelY is taken off.
      rect(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(std::min(x + 410 - kPixelX, 32767)),
           static_cast<int16_t>(y + 1311 - kPixelY));
    }
  // Every pixel but the top line (above row 25's cells) was inverted
  // exactly once.
  int right = kW - 1, top = py(24 * 1311 + 1311 - kPixelY);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool covered = x <= right && y >= top;
      ASSERT_EQ(pixel(x, y), covered ? kBlack : kWhite) << x << "," << y;
    }
}

TEST_F(Drawing, XorFillTwiceRestoresAnyPicture) {
  set_fill(1, 2);
  rect(3000, 3000, 12000, 12000);
  call(op::v_pline, {}, {0, 0, 32767, 32767});
  // A copy, taken while the picture holds red, white and a diagonal line, so that the restore is
  // tested on mixed colours.
  std::vector<uint32_t> before = screen_.pixels();
  mode(3);
  set_fill(1, 5);
  rect(1000, 1000, 20000, 20000);
  EXPECT_EQ(at(5000, 8000), 0x00FFFF);  // red inverted, whatever the fill colour
  rect(1000, 1000, 20000, 20000);
  EXPECT_EQ(screen_.pixels(), before);
}

TEST_F(Drawing, PatternsLightTheirShareOfPixels) {
  struct Case {
    int16_t interior, style;
    int lit;  // of 256 pixels in a 16 × 16 tile
  };
  for (Case c : {Case{2, 1, 16}, Case{2, 5, 128}, Case{2, 8, 256}, Case{3, 6, 64}, Case{1, 3, 256}}) {
    SCOPED_TRACE(testing::Message() << c.interior << "/" << c.style);
    // Mode 2 does not erase, so ink from the previous pattern would be counted if the screen were
    // not cleared first.
    call(op::v_clrwk);
    call(op::vsf_interior, {c.interior});
    call(op::vsf_style, {c.style});
    call(op::vsf_color, {1});
    mode(2);
    // The corners span the full screen, so the 16 × 16 tile probed at the top left lies wholly
    // inside the fill.
    rect(0, 32767, 32767, 0);
    int lit = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) lit += pixel(x, y) == kBlack;
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(Drawing, MarkersOfEveryTypeVanishWhenDrawnTwiceInXor) {
  mode(3);
  for (int16_t type = 1; type <= 6; ++type) {
    SCOPED_TRACE(type);
    call(op::vsm_type, {type});
    call(op::v_pmarker, {}, {10000, 10000, 20000, 12000});
    // Without this check a marker type that draws nothing would pass the test for a white screen
    // below.
    EXPECT_GT(count_not(kWhite), 0u);
    call(op::v_pmarker, {}, {10000, 10000, 20000, 12000});
    EXPECT_EQ(count_not(kWhite), 0u);
  }
}

TEST_F(Drawing, MarkerSizes) {
  call(op::vsm_type, {1});
  call(op::v_pmarker, {}, {10000, 10000});
  EXPECT_EQ(count_not(kWhite), 1u);  // a dot is one pixel whatever the height
  EXPECT_EQ(at(10000, 10000), kBlack);

  call(op::v_clrwk);
  call(op::vsm_type, {2});
  call(op::vsm_color, {2});
  int16_t h = static_cast<int16_t>(11 * 32767 / (kH - 1));  // 11 pixels
  call(op::vsm_height, {}, {0, h});
  EXPECT_EQ(contrl[2], 1);
  // The height comes back in ptsout and may differ from the request by up to 41 units, which
  // leaves room for rounding to the pixel grid.
  EXPECT_NEAR(ptsout[1], h, 41);
  call(op::v_pmarker, {}, {10000, 10000});
  int cx = px(10000), cy = py(10000);
  EXPECT_EQ(pixel(cx - 5, cy), kRed);
  EXPECT_EQ(pixel(cx + 5, cy), kRed);
  EXPECT_EQ(pixel(cx, cy - 5), kRed);
  EXPECT_EQ(pixel(cx, cy + 5), kRed);
  EXPECT_EQ(pixel(cx + 6, cy), kWhite);
  // Two arms of 11 pixels cross at a shared centre: 11 + 11 - 1 = 21.
  EXPECT_EQ(count_not(kWhite), 21u);
}

TEST_F(Drawing, ClearWhitensTheWholeScreen) {
  set_fill(1, 9);
  rect(0, 0, 32767, 32767);
  call(op::v_clrwk);
  EXPECT_EQ(count_not(kWhite), 0u);
}

TEST_F(Drawing, GenerationMovesOnlyWhenPixelsChange) {
  uint64_t g = screen_.generation();
  call(op::vsl_color, {2});
  call(op::v_clrwk);  // already white
  EXPECT_EQ(screen_.generation(), g);
  call(op::v_pline, {}, {0, 0, 100, 100});
  EXPECT_GT(screen_.generation(), g);
  // Taken again after the first line is drawn; against the older value the repeat would always
  // look like a change.
  g = screen_.generation();
  call(op::v_pline, {}, {0, 0, 100, 100});  // the same red pixels again
  EXPECT_EQ(screen_.generation(), g);
}

}  // namespace
