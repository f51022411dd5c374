// Traces, cursor lines and scale bars as a stub workstation receives them:
// the pieces of 128 points that share a sample, the clipping above the top
// and below the base, the label of a bar and the rounding of its value.
#include "graphics/plot_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/workstations.h"
#include "tests/support/program_pc.h"

namespace {

using test_pc::VdiCall;

class PlotAxes : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    // Must be set before open_screen(), so that the calls go to the stub that records them.
    use_screen_device_ = false;
    handle_ = open_screen();
  }
  // The polylines (opcode 6) or polymarkers (7), their points as (x, y).
  std::vector<std::vector<int16_t>> pieces(int16_t opcode) const {
    // Coordinates are stored as x, y, x, y, so a piece has twice as many words as points and its
    // first y is at index 1.
    std::vector<std::vector<int16_t>> out;
    for (const VdiCall& c : screen_log_->with_opcode(opcode)) out.push_back(c.ptsin);
    return out;
  }
  int16_t handle_ = 0;
  PlotBox box_{1000, 5000, 11240, 9096};  // 10240 wide, 4096 high
};

// One channel of two: channel 2 of every record holds value(k).
std::vector<int16_t> two_channel_page(int n, int16_t (*value)(int)) {
  std::vector<int16_t> page;
  for (int k = 1; k <= n; ++k) {
    // Channel 1 holds -1 throughout. A trace that read the wrong channel would show up at once in
    // the expected heights.
    page.push_back(-1);
    page.push_back(value(k));
  }
  return page;
}

TEST_F(PlotAxes, PiecesOf128PointsShareOneSample) {
  struct Case {
    int16_t n;
    std::vector<std::size_t> points_per_piece;
  };
  // The last sample of a full piece is drawn again as the first of the next, so the line has no
  // gap. For n = 256 the pieces cover samples 1 to 128, 128 to 255 and 255 to 256. A single sample
  // makes no line at all.
  for (const Case& c : {Case{1, {}}, Case{2, {2}}, Case{128, {128}}, Case{129, {128, 2}}, Case{255, {128, 128}},
                        Case{256, {128, 128, 2}}}) {
    screen_log_->clear();
    std::vector<int16_t> page = two_channel_page(c.n, [](int k) { return static_cast<int16_t>(k); });
    DRAW_TRACE(handle_, box_, page, 2, 2, 1, c.n, 1, 0, 3);
    std::vector<std::vector<int16_t>> p = pieces(6);
    ASSERT_EQ(p.size(), c.points_per_piece.size()) << "n = " << c.n;
    int16_t next_sample = 1;
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].size(), 2 * c.points_per_piece[i]) << "n = " << c.n;
      // y = V * (count - O) + base, the count being the sample number.
      EXPECT_EQ(p[i][1], 5000 + next_sample) << "piece " << i << " starts with the last sample of the one before";
      // Moves on by 127 and not 128 because of the shared sample: the pieces start at 1, 128 and
      // 255.
      next_sample = static_cast<int16_t>(next_sample + 127);
    }
  }
}

TEST_F(PlotAxes, SamplesAreSpacedByWholeUnitsAndClipped) {
  // n = 3: dx = 10240 / 3 = 3413, so the trace ends short of the right edge.
  std::vector<int16_t> page = two_channel_page(3, [](int k) { return static_cast<int16_t>(k == 1 ? 30000 : -30000); });
  // Drawn with V = 2, O = 100 and colour 4. The first count, 30000 - 100, is cut to 2058, which
  // gives y = 5000 + 4116, or 20 units above the top of the box. The x values advance by 3413,
  // from 1000 to 4413 and 7826.
  DRAW_TRACE(handle_, box_, page, 2, 2, 1, 3, 2, 100, 4);
  std::vector<std::vector<int16_t>> p = pieces(6);
  ASSERT_EQ(p.size(), 1u);
  // ymax = 4096 / 2 + 10 = 2058 counts; the last piece clips below at 0.
  EXPECT_EQ(p[0], (std::vector<int16_t>{1000, 5000 + 2 * 2058, 4413, 5000, 7826, 5000}));
  // Colour set, then back to 1.
  std::vector<VdiCall> colours = screen_log_->with_opcode(17);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].intin[0], 4);
  EXPECT_EQ(colours[1].intin[0], 1);
}

// The lower limit depends on the piece. The full first piece may go down to -10 counts, y = 4990,
// while the short last one stops at 0, y = 5000.
TEST_F(PlotAxes, FarBelowTheOffsetIsTenCountsUnderTheBaseInFullPieces) {
  std::vector<int16_t> page = two_channel_page(129, [](int) { return int16_t{-5000}; });
  DRAW_TRACE(handle_, box_, page, 2, 2, 1, 129, 1, 0, 2);
  std::vector<std::vector<int16_t>> p = pieces(6);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0][1], 5000 - 10);
  EXPECT_EQ(p[1][1], 5000);
}

TEST_F(PlotAxes, ZeroOrNegativeColourDrawsMarkers) {
  std::vector<int16_t> page = two_channel_page(10, [](int k) { return static_cast<int16_t>(k); });
  DRAW_TRACE(handle_, box_, page, 2, 2, 1, 10, 1, 0, -3);
  EXPECT_TRUE(pieces(6).empty());
  ASSERT_EQ(pieces(7).size(), 1u);
  // A negative colour selects markers, and its absolute value is the marker colour: -3 sets 3.
  EXPECT_EQ(screen_log_->with_opcode(20).at(0).intin[0], 3);
}

TEST_F(PlotAxes, ARequestBeyondThePageDrawsOnlyWhatItHolds) {
  std::vector<int16_t> page = two_channel_page(5, [](int k) { return static_cast<int16_t>(k); });
  // The request is for 100 records from record 3 of a page that holds 5. Three points remain,
  // which are 6 words, and the first has y = 5000 + 3.
  DRAW_TRACE(handle_, box_, page, 2, 2, 3, 100, 1, 0, 1);  // records 3 … 5 only
  std::vector<std::vector<int16_t>> p = pieces(6);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].size(), 6u);
  EXPECT_EQ(p[0][1], 5003);
}

TEST_F(PlotAxes, CursorLineCrossesTheBoxAtTheSample) {
  // Sample 1 lies on the left edge, so sample 3 is two steps in: 1000 + 2 * 1024 = 3048.
  CURSOR_LINE(handle_, box_, 3, 10);  // dx = 1024
  std::vector<std::vector<int16_t>> p = pieces(6);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (std::vector<int16_t>{1000 + 2048, 5000, 1000 + 2048, 9096}));
}

TEST_F(PlotAxes, ScaleBarsHaveTicksABarAndALabel) {
  // The ticks reach half of 1300 to either side of y = 2000, which gives 2650 and 1350. The label
  // stands 400 to the right of the bar's end and 1300 below the bar.
  SCALE_BAR(handle_, 1000, 2000, 2400, 400, 1300, 1.0f, "s ", 'H');
  std::vector<std::vector<int16_t>> p = pieces(6);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (std::vector<int16_t>{1000, 2650, 1000, 1350}));
  EXPECT_EQ(p[1], (std::vector<int16_t>{3400, 2650, 3400, 1350}));
  EXPECT_EQ(p[2], (std::vector<int16_t>{1000, 2000, 3400, 2000}));
  std::vector<VdiCall> texts = screen_log_->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text(), "1.s");
  EXPECT_EQ(texts[0].ptsin, (std::vector<int16_t>{3400 + 400, 2000 - 1300}));

  screen_log_->clear();
  // For a vertical bar the two sizes change roles: 401 / 2 = 200 is the half tick in x, and the
  // label is shifted right by the full 401 at the bar's upper end.
  SCALE_BAR(handle_, 1000, 2000, 500, 401, 1300, 0.25f, "uM", 'V');
  p = pieces(6);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (std::vector<int16_t>{1200, 2000, 800, 2000}));  // halves truncated
  EXPECT_EQ(p[1], (std::vector<int16_t>{1200, 2500, 800, 2500}));
  EXPECT_EQ(p[2], (std::vector<int16_t>{1000, 2000, 1000, 2500}));
  EXPECT_EQ(screen_log_->texts().at(0).text(), "0.25uM");
  EXPECT_EQ(screen_log_->texts().at(0).ptsin, (std::vector<int16_t>{1401, 2500}));
}

TEST(ScaleBarLabel, TrailingZerosGoThePointStays) {
  struct Case {
    float value;
    const char* unit;
    const char* label;
  };
  // A whole number keeps its point, so 20 becomes "20.", and blanks in the unit are dropped. A
  // value too large for the number field appears as eight asterisks, still followed by its unit.
  for (const Case& c : {Case{2.5f, "mV", "2.5mV"}, Case{0.5f, "s ", "0.5s"}, Case{20.0f, "uM", "20.uM"},
                        Case{100.0f, "  ", "100."}, Case{0.25f, "  ", "0.25"}, Case{0.0f, "V ", "0.V"},
                        Case{12345.0f, "mV", "12345.mV"}, Case{1.0e9f, "mV", "********mV"}}) {
    EXPECT_EQ(scale_bar_label(c.value, c.unit), c.label) << c.value;
  }
}

TEST(BarMagnitude, LargestRoundStepNotAboveTheSize) {
  struct Case {
    float a, b;
  };
  // The result is one leading digit times a power of ten: 35 gives 30 and 1234 gives 1000. Zero,
  // negative values and NaN give 0.
  for (const Case& c : {Case{5.0f, 5.0f}, Case{35.0f, 30.0f}, Case{0.35f, 1.0f}, Case{0.05f, 0.1f},
                        Case{1.0f, 1.0f}, Case{9.99f, 9.0f}, Case{1234.0f, 1000.0f}, Case{0.0f, 0.0f},
                        Case{-3.0f, 0.0f}, Case{NAN, 0.0f}}) {
    // The tolerance grows with the expected value but is at least 1e-5, so an expected 0 can be
    // compared too.
    EXPECT_NEAR(BAR_MAGNITUDE(c.a), c.b, 1e-5f * std::max(1.0f, c.b)) << c.a;
  }
}

}  // namespace
