// The window's picture at other sizes: one-pixel lines survive a smaller
// window, dark on light and light on dark; only the picture's own colours
// appear; the window's size fits the display.
#include "platform/gem/picture_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 800;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000FF;

// A white screen with one-pixel black frames, a black bar holding a
// one-pixel white line, and a blue patch.
struct Picture {
  // This initialiser runs before the constructor's body, which draws on the white it leaves.
  std::vector<uint32_t> px = std::vector<uint32_t>(static_cast<size_t>(kW) * kH, kWhite);
  void set(int x, int y, uint32_t c) { px[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] = c; }
  Picture() {
    for (int x = 8; x <= 984; ++x) set(x, 16, kBlack), set(x, 655, kBlack);
    for (int y = 16; y <= 655; ++y) set(8, y, kBlack), set(984, y, kBlack);
    for (int y = 33; y < 65; ++y)
      for (int x = 1008; x < 1248; ++x) set(x, y, kBlack);
    // The line stops two pixels short of the bar at either end, so black surrounds it on all
    // sides.
    for (int x = 1010; x < 1246; ++x) set(x, 48, kWhite);
    for (int y = 300; y < 340; ++y)
      for (int x = 100; x < 140; ++x) set(x, y, kBlue);
  }
};

class PictureScale : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PictureScale, KeepsOnePixelLinesAndOnlyThePicturesColours) {
  const auto [w, h] = GetParam();
  Picture p;
  std::vector<uint32_t> out;
  gem::scale_picture(p.px, kW, kH, out, w, h);
  // The output vector goes in empty; scale_picture has to give it its size.
  ASSERT_EQ(out.size(), static_cast<size_t>(w) * h);
  auto at = [&](int x, int y) { return out[static_cast<size_t>(y) * w + static_cast<size_t>(x)]; };
  // Maps a picture column to its column in the output, rounding down: at width 700, column 984
  // gives 984 * 700 / 1280 = 538.
  auto dx = [&](int x) { return static_cast<int>(static_cast<int64_t>(x) * w / kW); };
  auto dy = [&](int y) { return static_cast<int>(static_cast<int64_t>(y) * h / kH); };
  // Within one destination pixel of where each line belongs, along its whole length.
  auto dark_near_column = [&](int x, int y) { return at(x, y) == kBlack || (x + 1 < w && at(x + 1, y) == kBlack) || (x > 0 && at(x - 1, y) == kBlack); };
  auto dark_near_row = [&](int x, int y) { return at(x, y) == kBlack || (y + 1 < h && at(x, y + 1) == kBlack) || (y > 0 && at(x, y - 1) == kBlack); };
  int gaps = 0;
  // Runs between the frame's corners and adds one for each row where a side has been lost.
  for (int y = dy(17); y < dy(655); ++y) gaps += !dark_near_column(dx(8), y) + !dark_near_column(dx(984), y);
  for (int x = dx(9); x < dx(984); ++x) gaps += !dark_near_row(x, dy(16)) + !dark_near_row(x, dy(655));
  EXPECT_EQ(gaps, 0);
  int white_in_bar = 0;
  for (int x = dx(1012); x < dx(1244); ++x)
    white_in_bar += at(x, dy(48)) == kWhite || at(x, dy(48) + 1) == kWhite || at(x, dy(48) - 1) == kWhite;
  // Each column counts once, however many of its three rows are white. At 640 by 400 the probed
  // rows are 23 to 25, well inside the bar, so the white background cannot stand in for the line.
  EXPECT_EQ(white_in_bar, dx(1244) - dx(1012));
  // A blended shade would add a colour to this set, and a lost blue patch would remove one.
  std::set<uint32_t> colours(out.begin(), out.end());
  EXPECT_EQ(colours, (std::set<uint32_t>{kWhite, kBlack, kBlue}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureScale,
                         ::testing::Values(std::pair{1280, 800}, std::pair{1203, 752}, std::pair{1024, 640},
                                           std::pair{700, 437}, std::pair{640, 400}, std::pair{1600, 1000},
                                           std::pair{1920, 1200}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

struct FitCase {
  int area_w, area_h;
  int w, h;
};

// The picture is not enlarged on a bigger display. At 1366 by 720 the height decides: 720 * 1280 /
// 800 = 1152. An area of 100 by 100 still gets 320 by 200, larger than the area itself.
TEST(WindowSize, FitsTheDisplayWithTheAspectKept) {
  for (const FitCase& c : {FitCase{1920, 1080, 1280, 800}, FitCase{1366, 720, 1152, 720}, FitCase{1280, 752, 1203, 752},
                           FitCase{1000, 2000, 1000, 625}, FitCase{100, 100, 320, 200}}) {
    gem::FitRect r = gem::window_size_for(kW, kH, c.area_w, c.area_h);
    EXPECT_EQ(r.width, c.w) << c.area_w << "x" << c.area_h;
    EXPECT_EQ(r.height, c.h) << c.area_w << "x" << c.area_h;
  }
}

TEST(WindowSize, ThePictureIsCentredWithBarsOnTheLongSide) {
  gem::FitRect r = gem::fit_picture(kW, kH, 1000, 1000);
  EXPECT_EQ(r.width, 1000);
  EXPECT_EQ(r.height, 625);
  EXPECT_EQ(r.x, 0);
  // The bars share 1000 - 625 = 375 rows, and half of that rounds down to 187.
  EXPECT_EQ(r.y, 187);
  r = gem::fit_picture(kW, kH, 2000, 800);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.x, 360);
}

}  // namespace
