#include "base/program_state.h"
#include "analysis/ratio_concentration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "settings/settings.h"

namespace {

// Every case starts from the default dye tables: R.max 4, R.min 0.1,
// K.eff 1, range 2 uM, cut-off 10, ratio mode.
class DyeTables : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { reset_program_state(); }
};

// Expected counts below were worked out by hand from the equations:
//   ratio mode:      YS = 1.1 * 4 / 4096,   count = trunc(r / YS)
//   concentration:   YS = 2 / 4096,         c = (r - 0.1) * 1 / max(4 - r, 0.0001), at most 2
//   log:             YS = 14 / 4096,        value = -log10(max(c * 1e-6, 1e-14))
struct PlaybackCase {
  const char* what;
  bool eq, lg;
  float cut_off;
  int16_t zero1, zero2;  // zero levels of channels 1 and 2
  int16_t ch1, ch2;      // photomultiplier 1 (numerator) and 2 (denominator)
  int16_t expected;      // channel 3 after the recalculation
};

class EmissionPlayback : public DyeTables, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(EmissionPlayback, ResultChannelFromTheCounts) {
  const PlaybackCase& c = GetParam();
  SETTINGS.EQ(3) = c.eq;
  SETTINGS.LG(3) = c.lg;
  SETTINGS.CUT_OFF(3) = c.cut_off;
  SETTINGS.ZERO(1) = c.zero1;
  SETTINGS.ZERO(2) = c.zero2;
  SET_RESULT_SCALE(3, 3);
  // Two records; the second must be left alone (n = 1).
  std::vector<int16_t> page = {c.ch1, c.ch2, 1234, 2048, 2048, 2048, c.ch1, c.ch2, 555, 2048, 2048, 2048};
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[2], c.expected) << c.what;
  EXPECT_EQ(page[8], 555);
  EXPECT_EQ(page[0], c.ch1);
  EXPECT_EQ(page[1], c.ch2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmissionPlayback,
    ::testing::Values(
        PlaybackCase{"ratio 2", false, false, 10, 0, 0, 2000, 1000, 1861},
        PlaybackCase{"ratio exactly R.max: trunc(4096 / 1.1)", false, false, 10, 0, 0, 4000, 1000, 3723},
        PlaybackCase{"numerator equal to the cut-off", false, false, 10, 0, 0, 10, 1000, 0},
        PlaybackCase{"denominator equal to the cut-off", false, false, 10, 0, 0, 1000, 10, 0},
        PlaybackCase{"both just above the cut-off", false, false, 10, 0, 0, 11, 11, 930},
        PlaybackCase{"cut-off 2.9 acts as 2: 3 passes", false, false, 2.9f, 0, 0, 3, 3, 930},
        PlaybackCase{"cut-off 2.9 acts as 2: 2 does not", false, false, 2.9f, 0, 0, 2, 3, 0},
        PlaybackCase{"zero levels are subtracted", false, false, 10, 100, 100, 2100, 1100, 1861},
        PlaybackCase{"count minus zero equal to the cut-off", false, false, 10, 100, 100, 110, 1100, 0},
        PlaybackCase{"concentration", true, false, 10, 0, 0, 2000, 1000, 1945},
        PlaybackCase{"ratio at R.max: limited to the range", true, false, 10, 0, 0, 4000, 1000, 4096},
        PlaybackCase{"ratio above R.max: limited to the range", true, false, 10, 0, 0, 5000, 1000, 4096},
        PlaybackCase{"below R.min: negative, truncated toward zero", true, false, 10, 0, 0, 11, 1000, -45},
        PlaybackCase{"log of 0.95 uM", true, true, 10, 0, 0, 2000, 1000, 1761},
        PlaybackCase{"log at R.max: -log10(2e-6)", true, true, 10, 0, 0, 4000, 1000, 1667},
        PlaybackCase{"log of a negative concentration: 14", true, true, 10, 0, 0, 11, 1000, 4096},
        PlaybackCase{"log of a zero concentration: 14", true, true, 10, 0, 0, 100, 1000, 4096},
        PlaybackCase{"count of 32768 is negative", false, false, 10, 0, 0, -32768, 1000, 0},
        PlaybackCase{"ratio beyond 16 bits is limited", false, false, 10, 0, 0, 32767, 11, 32767},
        PlaybackCase{"minus infinity is limited", false, false, -10, 0, 0, -5, 0, -32768},
        PlaybackCase{"plus infinity is limited", false, false, -10, 0, 0, 5, 0, 32767},
        PlaybackCase{"0 / 0 under a negative cut-off is 0", false, false, -1, 0, 0, 0, 0, 0},
        // Count minus zero is a 16-bit count: 30000 - (-30000) wraps to -5536,
        // and -30000 - 30000 to 5536 (ratio 5.536).
        PlaybackCase{"count minus zero wraps below the cut-off", false, false, 10, -30000, 0, 30000, 1000, 0},
        PlaybackCase{"count minus zero wraps to a ratio", false, false, 10, 30000, 0, -30000, 1000, 5153}));

TEST_F(DyeTables, NumeratorAndDenominatorFollowTheTable) {
  SETTINGS.ZERO(1) = 0;
  SETTINGS.ZERO(2) = 0;
  SETTINGS.NU(3) = 2;
  SETTINGS.DE(3) = 1;
  SET_RESULT_SCALE(3, 3);
  std::vector<int16_t> page = {1000, 2000, 0, 0, 0, 0};
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[2], 1861);
  // A channel number outside the record forms no ratio.
  SETTINGS.NU(3) = 7;
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[2], 0);
}

TEST_F(DyeTables, DyeNotInUseLeavesTheResultAsRead) {
  SETTINGS.DY(3) = false;
  std::vector<int16_t> page = {2000, 1000, 77, 0, 0, 0};
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[2], 77);
}

TEST_F(DyeTables, DualExcitationWithOnlyDyeTwoRecalculatesChannelSix) {
  SETTINGS.NC = 10;
  SETTINGS.DY(1) = false;
  SETTINGS.ZERO(4) = 0;
  SETTINGS.ZERO(5) = 0;
  SET_RESULT_SCALE(2, 6);
  std::vector<int16_t> page = {2000, 1000, 77, 2000, 1000, 77, 2048, 2048, 2048, 0};
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[2], 77);
  EXPECT_EQ(page[5], 1861);
  // Dye table 3 plays no part in a dual excitation recording.
  SETTINGS.DY(2) = false;
  page[5] = 66;
  RECALCULATE_RATIO_CHANNELS(page, 1);
  EXPECT_EQ(page[5], 66);
}

TEST_F(DyeTables, RecalculationStaysInsideThePage) {
  SETTINGS.ZERO(1) = 0;
  SETTINGS.ZERO(2) = 0;
  SET_RESULT_SCALE(3, 3);
  std::vector<int16_t> page = {2000, 1000, 0, 0, 0, 0, 2000, 1000};  // one whole record and a part
  RECALCULATE_RATIO_CHANNELS(std::span<int16_t>(page.data(), 8), 5);
  EXPECT_EQ(page[2], 1861);
  EXPECT_EQ(page[7], 1000);
}

TEST_F(DyeTables, ResultScaleByMode) {
  SET_RESULT_SCALE(1, 3);
  EXPECT_FLOAT_EQ(SETTINGS.YS(3), 1.1f * 4.0f / 4096.0f);
  SETTINGS.EQ(2) = true;
  SETTINGS.CM(2) = 5.0f;
  SET_RESULT_SCALE(2, 6);
  EXPECT_FLOAT_EQ(SETTINGS.YS(6), 5.0f / 4096.0f);
  SETTINGS.LG(2) = true;
  SET_RESULT_SCALE(2, 6);
  EXPECT_EQ(SETTINGS.YS(6), 0.00341796875f);
}

// The published calcium binding equation, [Ca] = K.eff (R - R.min) / (R.max - R),
// with a fura-2 like calibration: K.eff 0.224 uM, R.min 0.3, R.max 6.0.
TEST_F(DyeTables, BindingEquationGivesThePublishedCalciumValues) {
  SETTINGS.EQ(1) = true;
  SETTINGS.K(1) = 0.224f;
  SETTINGS.MN(1) = 0.3f;
  SETTINGS.MX(1) = 6.0f;
  SETTINGS.CM(1) = 10.0f;
  struct Point {
    float r, ca_uM;
  };
  for (Point p : {Point{1.5f, 0.0597333f}, Point{3.0f, 0.2016f}, Point{5.0f, 1.0528f}, Point{0.3f, 0.0f}})
    EXPECT_NEAR(RATIO_TO_CONCENTRATION(p.r, 1), p.ca_uM, 1e-6f * 1.0528f) << "R = " << p.r;
  // Above the display range the concentration is limited to it.
  EXPECT_FLOAT_EQ(RATIO_TO_CONCENTRATION(5.9f, 1), 10.0f);
  // And it is stored in counts of range / 4096: 0.2016 uM is 82 counts.
  SET_RESULT_SCALE(1, 3);
  EXPECT_EQ(ENCODE_RESULT(RATIO_TO_CONCENTRATION(3.0f, 1), SETTINGS.YS(3)), 82);
}

TEST(EncodeResult, TruncatesTowardZeroAndLimits) {
  EXPECT_EQ(ENCODE_RESULT(2.9f, 1.0f), 2);
  EXPECT_EQ(ENCODE_RESULT(-2.9f, 1.0f), -2);
  EXPECT_EQ(ENCODE_RESULT(40000.0f, 1.0f), 32767);
  EXPECT_EQ(ENCODE_RESULT(-40000.0f, 1.0f), -32768);
  EXPECT_EQ(ENCODE_RESULT(1.0f, 0.0f), 32767);
  EXPECT_EQ(ENCODE_RESULT(0.0f, 0.0f), 0);
  EXPECT_EQ(ENCODE_RESULT(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
  EXPECT_EQ(ENCODE_RESULT(-std::numeric_limits<float>::infinity(), 1.0f), -32768);
}

TEST(LiveCutOff, IsTruncatedAndNeverAnIntegerOverflow) {
  EXPECT_EQ(LIVE_CUT_OFF(10.0f, 4.0f), 2.0f);
  EXPECT_EQ(LIVE_CUT_OFF(2.9f, 1.0f), 2.0f);
  EXPECT_EQ(LIVE_CUT_OFF(1.0E30f, 1.0f), 1.0E30f);
  EXPECT_TRUE(std::isinf(LIVE_CUT_OFF(10.0f, 0.0f)));
}

class LiveExcitation : public DyeTables {
 protected:
  void SetUp() override {
    DyeTables::SetUp();
    SETTINGS.NC = 10;
    SET_RESULT_SCALE(1, 3);
    SET_RESULT_SCALE(2, 6);
    record_.fill(99);
  }
  std::array<int16_t, 10> record_{};
};

TEST_F(LiveExcitation, FilterCountsAreLimitedAndTheRatioHeldWithinTheTable) {
  // Table 1 is B over A by default.
  std::array<int16_t, 4> filters = {1000, 5000, 300, 600};
  int16_t result = LIVE_RATIO_SAMPLE(record_, filters, 1, 10.0f);
  EXPECT_EQ(record_[0], 4096);  // filter B, limited
  EXPECT_EQ(record_[1], 1000);  // filter A
  // 4096 / 1000 is above R.max and is limited to it.
  EXPECT_EQ(record_[2], 3723);
  EXPECT_EQ(result, 3723);
  // Table 2 is D over C: 600 / 300 = 2.
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 2, 10.0f), 1861);
  EXPECT_EQ(record_[3], 600);
  EXPECT_EQ(record_[4], 300);
  EXPECT_EQ(record_[6], 99);
}

TEST_F(LiveExcitation, NoRatioGivesRMinAndAnUnusedDyeStoresZeros) {
  std::array<int16_t, 4> filters = {1000, 10, 0, 0};
  // trunc(0.1 / YS) = 93.
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 1, 10.0f), 93);
  SETTINGS.EQ(1) = true;
  SET_RESULT_SCALE(1, 3);
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 1, 10.0f), 0);  // R.min is a concentration of 0
  SETTINGS.DY(2) = false;
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 2, 10.0f), 0);
  EXPECT_EQ(record_[3], 0);
  EXPECT_EQ(record_[4], 0);
  EXPECT_EQ(record_[5], 0);
}

TEST_F(LiveExcitation, RatioBelowRMinIsRaisedToIt) {
  std::array<int16_t, 4> filters = {1000, 20, 0, 0};  // 0.02 < R.min
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 1, 10.0f), 93);
}

// A record's own table: D over A with R.max 1.5, beside the program's B over A.
TEST_F(LiveExcitation, ARecordOfItsOwnTakesItsOwnTable) {
  SettingsRecord own = SETTINGS;
  own.NU(1) = 4;
  own.MX(1) = 1.5f;
  set_result_scale(own, 1, 3);
  std::array<int16_t, 4> filters = {1000, 5000, 300, 1200};
  // 1200 / 1000 = 1.2 in 1.1 x 1.5 / 4096 per count.
  EXPECT_EQ(live_ratio_sample(own, record_, filters, 1, 10.0f), 2978);
  EXPECT_EQ(record_[0], 1200);
  EXPECT_EQ(record_[1], 1000);
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, filters, 1, 10.0f), 3723);
  EXPECT_EQ(record_[0], 4096);
}

class LiveEmission : public DyeTables {
 protected:
  void SetUp() override {
    DyeTables::SetUp();
    SETTINGS.ZERO(1) = 0;
    SETTINGS.ZERO(2) = 0;
    SET_RESULT_SCALE(3, 3);
    record_.fill(99);
  }
  std::array<int16_t, 6> record_{};
};

TEST_F(LiveEmission, RatioFromUnlimitedCountsMinusZeros) {
  std::array<int16_t, 2> pm = {6000, 2000};
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, pm, 3, 10.0f), 2792);  // 3.0 / YS
  EXPECT_EQ(record_[0], 4096);
  EXPECT_EQ(record_[1], 2000);
  EXPECT_EQ(record_[2], 2792);
  EXPECT_EQ(record_[3], 99);
  SETTINGS.ZERO(1) = 500;
  SETTINGS.ZERO(2) = 500;
  pm = {2500, 1500};
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, pm, 3, 10.0f), 1861);
  EXPECT_EQ(record_[0], 2500);  // stored without the zero
}

TEST_F(LiveEmission, DetectorValueOf32768OrMoreIsNegative) {
  std::array<int16_t, 2> pm = {static_cast<int16_t>(-25536), 1000};  // 40000 as a 16-bit count
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, pm, 3, 10.0f), 93);           // R.min
  EXPECT_EQ(record_[0], 0);
}

// The zero level taken at a detector value of 35536 (held as -30000): a
// later 30000 is 5536 below it in 16-bit counts, so no ratio is formed.
TEST_F(LiveEmission, CountMinusZeroIsA16BitCount) {
  SETTINGS.ZERO(1) = -30000;
  std::array<int16_t, 2> pm = {30000, 1000};
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, pm, 3, 10.0f), 93);  // R.min
  EXPECT_EQ(record_[0], 4096);
}

TEST_F(LiveEmission, DyeNotInUseLeavesTheRecord) {
  SETTINGS.DY(3) = false;
  std::array<int16_t, 2> pm = {2000, 1000};
  EXPECT_EQ(LIVE_RATIO_SAMPLE(record_, pm, 3, 10.0f), 0);
  for (int16_t v : record_) EXPECT_EQ(v, 99);
}

}  // namespace
