// The channel layout of both recording types: which channels are shown, the
// panel count and scale, the panel bases, names, units and scale factors,
// and where a time bar goes. The screen is a stub whose text cell is
// 410 x 1300, so the trace box is 410 … 24986 wide and 6891 … 31467 high.
#include "analysis/trace_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

class TraceLayout : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    use_screen_device_ = false;
    open_screen();
  }
  void layout() { LAYOUT_CHANNELS(SETTINGS, box_, S_, bases_); }
  // Channel numbers in use, in order.
  std::vector<int> in_use() const {
    std::vector<int> out;
    for (int c = 1; c <= 10; ++c)
      if (SETTINGS.CHAN_IN_USE(c)) out.push_back(c);
    return out;
  }
  void excitation() { SETTINGS.NC = 10; }
  PlotBox box_;
  int16_t S_ = 0;
  ChannelBases bases_;
};

constexpr int kBase = 8191 - 1300;

TEST_F(TraceLayout, TraceBoxIsAWholeNumberOf1024UnitsWide) {
  layout();
  EXPECT_EQ(box_.left, 410);
  EXPECT_EQ(box_.right, 410 + 24576);  // 60 * 410 = 24600 -> 24 * 1024
  EXPECT_EQ(box_.base, kBase);
  EXPECT_EQ(box_.top, 32767 - 1300);
}

TEST_F(TraceLayout, BothDyesWithFluorescenceAndBothAnalogueChannelsHideTheMarker) {
  excitation();
  layout();
  EXPECT_EQ(S_, 1);  // P = 6
  EXPECT_EQ(in_use(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  const int h = 24576 / 6;
  EXPECT_EQ(bases_(1), kBase);
  EXPECT_EQ(bases_(2), kBase);
  EXPECT_EQ(bases_(3), kBase + h);
  EXPECT_EQ(bases_(4), kBase + 2 * h);
  EXPECT_EQ(bases_(6), kBase + 3 * h);
  EXPECT_EQ(bases_(7), kBase + 4 * h);
  EXPECT_EQ(bases_(8), kBase + 5 * h);
  EXPECT_EQ(SETTINGS.CHAN_NAME(9).str(), "Mark    ");
  // Filter labels name the fluorescence channels: table 1 is B over A.
  EXPECT_EQ(SETTINGS.CHAN_NAME(1).str(), "B       ");
  EXPECT_EQ(SETTINGS.CHAN_NAME(2).str(), "A       ");
  EXPECT_EQ(SETTINGS.CHAN_NAME(3).str(), "B  /A   ");  // three characters of each, blanks too
  EXPECT_EQ(SETTINGS.CHAN_NAME(6).str(), "D  /C   ");
  EXPECT_EQ(SETTINGS.CHAN_UNIT(7).str(), "mV");
  EXPECT_FLOAT_EQ(SETTINGS.YS(7), 10.0f / 4096.0f);
  EXPECT_FLOAT_EQ(SETTINGS.YS(3), 1.1f * 4.0f / 4096.0f);
  for (int c = 1; c <= 9; ++c) EXPECT_EQ(SETTINGS.CHAN_COLOUR(c), (std::vector<int>{3, 4, 2, 3, 4, 2, 1, 1, 1})[c - 1]);
}

TEST_F(TraceLayout, OneDyeWithoutFluorescenceFillsTheLowerHalf) {
  excitation();
  SETTINGS.DY(2) = false;
  SETTINGS.SHOW_FLUOR(1) = false;
  SETTINGS.AY(1) = SETTINGS.AY(2) = false;
  SETTINGS.MY = false;
  layout();
  EXPECT_EQ(S_, 3);  // P = 2, h = 12288
  EXPECT_EQ(in_use(), (std::vector<int>{3}));
  EXPECT_EQ(bases_(3), kBase);
  EXPECT_EQ(bases_(3) + 3 * 4096, kBase + 24576 / 2);
}

TEST_F(TraceLayout, PanelScaleByPanelCount) {
  struct Case {
    bool dye, fluor, analogue1, analogue2, marker;
    int16_t S;
  };
  // Dual emission: the dye counts 2 panels whether or not its fluorescence
  // is shown; every other channel one.
  for (const Case& c : {Case{false, true, false, false, true, 6}, Case{true, true, false, false, false, 3},
                        Case{true, false, false, false, true, 2}, Case{true, true, true, false, false, 2},
                        Case{true, true, true, true, true, 1}, Case{false, true, false, false, false, 6}}) {
    SETTINGS = SettingsRecord{};
    SETTINGS.DY(3) = c.dye;
    SETTINGS.SHOW_FLUOR(3) = c.fluor;
    SETTINGS.AY(1) = c.analogue1;
    SETTINGS.AY(2) = c.analogue2;
    SETTINGS.MY = c.marker;
    layout();
    EXPECT_EQ(S_, c.S) << c.dye << c.fluor << c.analogue1 << c.analogue2 << c.marker;
  }
}

TEST_F(TraceLayout, DualEmissionStacksDyeAnalogueAndMarker) {
  SETTINGS.FE(1) = "340";
  SETTINGS.FE(2) = "380";
  SETTINGS.YS(1) = 2.0f;
  layout();
  EXPECT_EQ(S_, 1);  // P = 2 + 2 + 1 = 5
  EXPECT_EQ(in_use(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const int h = 24576 / 5;
  EXPECT_EQ(bases_(1), kBase);
  EXPECT_EQ(bases_(3), kBase + h);
  EXPECT_EQ(bases_(4), kBase + 2 * h);
  EXPECT_EQ(bases_(5), kBase + 3 * h);
  EXPECT_EQ(bases_(6), kBase + 4 * h);
  EXPECT_EQ(SETTINGS.CHAN_NAME(3).str(), "340/380 ");
  EXPECT_EQ(SETTINGS.CHAN_NAME(6).str(), "Mark    ");
  EXPECT_FLOAT_EQ(SETTINGS.YS(2), 2.0f);
  EXPECT_EQ(SETTINGS.CHAN_COLOUR(4), 1);
}

TEST_F(TraceLayout, ResultChannelNamedByTheQuantity) {
  SETTINGS.DI(3) = "Ca";
  SETTINGS.EQ(3) = true;
  layout();
  EXPECT_EQ(SETTINGS.CHAN_NAME(3).str(), "Ca      ");
  EXPECT_EQ(SETTINGS.CHAN_UNIT(3).str(), "uM");
  EXPECT_FLOAT_EQ(SETTINGS.YS(3), 2.0f / 4096.0f);
  SETTINGS.LG(3) = true;
  layout();
  EXPECT_EQ(SETTINGS.CHAN_NAME(3).str(), "pCa     ");
  EXPECT_EQ(SETTINGS.CHAN_UNIT(3).str(), "  ");
  EXPECT_FLOAT_EQ(SETTINGS.YS(3), 14.0f / 4096.0f);
}

TEST_F(TraceLayout, AFilterNumberOutsideTheWheelGivesABlankName) {
  excitation();
  SETTINGS.NU(1) = 7;
  layout();
  EXPECT_EQ(SETTINGS.CHAN_NAME(1).str(), "        ");
  EXPECT_EQ(SETTINGS.CHAN_NAME(3).str(), "   /A   ");
}

TEST_F(TraceLayout, TimeBarGoesOnTheLowestPanelInUse) {
  excitation();
  layout();
  EXPECT_EQ(time_bar_base(SETTINGS, box_, bases_), bases_(1));
  // Dye 2 only: channel 1 is not shown; its base is the box's, which holds
  // no panel of the display.
  SETTINGS.DY(1) = false;
  SETTINGS.AY(1) = SETTINGS.AY(2) = false;
  SETTINGS.SHOW_FLUOR(2) = false;
  layout();
  EXPECT_EQ(in_use(), (std::vector<int>{6, 9}));
  EXPECT_EQ(time_bar_base(SETTINGS, box_, bases_), bases_(6));
  EXPECT_EQ(bases_(6), kBase);
  EXPECT_GT(bases_(9), bases_(6));
}

// Two records laid out side by side, neither of them SETTINGS: each is laid
// out by its own kind, and the program's settings keep their description.
TEST(TraceLayoutOfARecord, TwoRecordsSideBySideEachByItsOwnKind) {
  SETTINGS = SettingsRecord{};
  (void)layout_channels(SETTINGS, 410, 1300);
  const SettingsRecord program = SETTINGS;

  SettingsRecord emission;
  emission.FE(1) = "340";
  emission.FE(2) = "380";
  SettingsRecord excitation;
  excitation.NC = 10;
  excitation.DY(1) = false;
  excitation.SHOW_FLUOR(2) = false;
  excitation.AY(1) = excitation.AY(2) = false;
  const ChannelLayout a = layout_channels(emission, 410, 1300);
  const ChannelLayout b = layout_channels(excitation, 512, 1000);

  // Dual emission: dye, analogue Ch.2 and Ch.3 and the marker, 5 panels.
  EXPECT_EQ(a.box.left, 410);
  EXPECT_EQ(a.box.right, 410 + 24576);
  EXPECT_EQ(a.S, 1);
  EXPECT_EQ(a.bases(6), kBase + 4 * (24576 / 5));
  EXPECT_EQ(emission.CHAN_NAME(1).str(), "340     ");
  EXPECT_EQ(emission.CHAN_NAME(6).str(), "Mark    ");
  EXPECT_EQ(time_bar_base(emission, a.box, a.bases), a.bases(1));

  // Dual excitation, dye 2 without its fluorescence and the marker: dye 2's
  // result on the lowest panel, where the time bar goes, channel 1 not shown.
  EXPECT_EQ(b.box.left, 512);
  EXPECT_EQ(b.box.right, 512 + 30 * 1024);
  EXPECT_EQ(b.box.base, 8191 - 1000);
  // The dye counts 2 panels with or without its fluorescence, the marker
  // one: (31767 - 7191) / 3 = 8192 = 2 x 4096.
  EXPECT_EQ(b.S, 2);
  EXPECT_FALSE(excitation.CHAN_IN_USE(1));
  EXPECT_TRUE(excitation.CHAN_IN_USE(6));
  EXPECT_TRUE(excitation.CHAN_IN_USE(9));
  EXPECT_EQ(b.bases(6), b.box.base);
  EXPECT_EQ(b.bases(9), b.box.base + 8192);
  EXPECT_EQ(time_bar_base(excitation, b.box, b.bases), b.bases(6));
  // The record's own flags choose the panel, not the program's, which show
  // channel 1.
  ChannelBases apart = ChannelBases::filled(9000);
  apart(6) = 7000;
  apart(9) = 8000;
  EXPECT_EQ(time_bar_base(excitation, b.box, apart), 7000);

  for (int16_t c = 1; c <= MAX_CHANNELS; ++c) {
    EXPECT_EQ(SETTINGS.CHAN_IN_USE(c), program.CHAN_IN_USE(c)) << c;
    EXPECT_EQ(SETTINGS.CHAN_NAME(c).str(), program.CHAN_NAME(c).str()) << c;
    EXPECT_EQ(SETTINGS.YS(c), program.YS(c)) << c;
  }
}

}  // namespace
