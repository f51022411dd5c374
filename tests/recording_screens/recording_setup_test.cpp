// The recording setup: the parameters form, the interval menus of every
// hardware and the pre-scale, through the keys a user types; and the
// arithmetic the recording screens apply to what it sets.
#include "recording/screens/recording_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/recording_parameters.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;

class RecordingSetup : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
  }
  void keys(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
  }
};

TEST_F(RecordingSetup, FormSetsTimeTriggerAndRepeat) {
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 17), " Setup Recording ");
    EXPECT_EQ(grid_text(3, 3, 36), FixedText<36>("Recording Time (s)").str());
    EXPECT_EQ(grid_text(3, 7, 4), "Exit");
  });
  keys({F(1)});
  feed_.check([&] {
    // The form opens at column 3, row 2 + 1 + 3.
    EXPECT_EQ(grid_text(4, 6, 22), " Recording parameters ");
    EXPECT_EQ(grid_text(4, 7, 38), FixedText<30>(" Recording time (s)").str() + "  200.00");
    EXPECT_EQ(grid_text(34, 8, 1), "N");
  });
  keys({ch('1'), ch('0'), kDown, ch('y'), kDown, ch('Y'), kReturn, kEsc});
  RECORDING_SETUP();
  EXPECT_FLOAT_EQ(SETTINGS.RT, 10.0f);
  EXPECT_TRUE(SETTINGS.TRG);
  EXPECT_TRUE(SETTINGS.REP);
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(RecordingSetup, FormShowsTheErrorAndReadsNoFurtherRow) {
  SETTINGS.TRG = true;
  // Row 1 is no number: the form comes back with the error, row 2 is
  // not read (TRG stays although the row says N).
  keys({ch('x'), kDown, ch('N'), kReturn});
  feed_.check([&] { EXPECT_EQ(grid_text(4, 6, 27), " ERROR! Row  1 Not a number"); });
  EXPECT_TRUE(SETTINGS.TRG);
  keys({ch('0'), kDown, ch('N'), kReturn});
  RECORDING_PARAMETERS(3, 6);
  EXPECT_FLOAT_EQ(SETTINGS.RT, 0.0f);  // accepted; a recording screen makes it one half-buffer
  EXPECT_FALSE(SETTINGS.TRG);
}

struct IntervalCase {
  const char* name;
  int16_t ifc;
  bool ex, dwl;
  float dt_before;
  std::vector<pc::KeyStroke> keys;
  float dt_after;
  std::string first_item;  // the item at the submenu's first row, 20 characters
};

class IntervalMenu : public RecordingSetup, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalMenu, ChoosesTheIntervalOfItsHardware) {
  const IntervalCase& c = GetParam();
  SETTINGS.IFC = c.ifc;
  SETTINGS.EX = c.ex;
  SETTINGS.DWL = c.dwl;
  SETTINGS.DT = c.dt_before;
  keys({F(2)});
  // The submenu opens at column 3, row 2 + 2 + 3.
  feed_.check([&] { EXPECT_EQ(grid_text(4, 8, 20), c.first_item); });
  keys(c.keys);
  keys({kEsc});
  RECORDING_SETUP();
  EXPECT_FLOAT_EQ(SETTINGS.DT, c.dt_after);
  EXPECT_TRUE(feed_.used_up());
}

INSTANTIATE_TEST_SUITE_P(
    Hardware, IntervalMenu,
    ::testing::Values(
        IntervalCase{"CounterKey2", 1, false, false, 0.05f, {F(2)}, 0.005f, "   2 msec           "},
        IntervalCase{"CounterKeyC", 1, false, false, 0.05f, {ch('c')}, 10.0f, "   2 msec           "},
        IntervalCase{"CounterReturnKeepsTheIntervalInForce", 3, false, false, 0.05f, {kReturn}, 0.05f,
                     "   2 msec           "},
        IntervalCase{"PcTimer", 4, false, false, 0.05f, {F(3)}, 65536.0f / (4.0f * 1190000.0f),
                     "   3.44 msec        "},
        IntervalCase{"ZrWheelAlways160ms", 1, true, false, 1.0f, {kReturn}, 0.16f, "   160 msec         "},
        IntervalCase{"DwlPreselectsNotGreater", 1, true, true, 0.3f, {kReturn}, 0.256f, "  1024.0 msec       "},
        IntervalCase{"DwlAllGreaterGivesTheSixth", 2, true, true, 0.001f, {kReturn}, 0.0256f,
                     "  1024.0 msec       "},
        IntervalCase{"DwlKey1", 1, true, true, 0.0256f, {F(1)}, 1.024f, "  1024.0 msec       "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingSetup, PrescalePreselectsTheNextPowerOfTwo) {
  SETTINGS.YS(1) = 3.0f;  // from an older settings file
  keys({F(3)});
  feed_.check([&] { EXPECT_EQ(grid_text(4, 9, 20), FixedText<20>("   1").str()); });
  keys({kReturn, kEsc});
  RECORDING_SETUP();
  EXPECT_FLOAT_EQ(SETTINGS.YS(1), 4.0f);  // "1/4"
  SETTINGS.YS(1) = 1000.0f;
  keys({F(3), kReturn, kEsc});
  RECORDING_SETUP();
  EXPECT_FLOAT_EQ(SETTINGS.YS(1), 256.0f);
}

// --- the arithmetic of the recording screens ----------------------------------

struct CutCase {
  float rt, dt, expected;
};

TEST(RecordingTime, IsCutToWholeHalfBuffers) {
  const CutCase cases[] = {
      {10.0f, 0.02f, 5.12f},       // one half-buffer of 256 records
      {10.0f, 0.16f, 40.96f},      // the ZR wheel's half-buffer
      {0.0f, 0.05f, 12.8f},        // at least one half
      {200.0f, 0.05f, 192.0f},     // 15 halves
      {25.6f, 0.1f, 25.6f},        // exactly one
      {122.88f, 0.002f, 122.88f},  // 240 halves, not the 239 that single precision's quotient gives
      {61.44f, 0.02f, 61.44f},
      {1.0e30f, 0.002f, 32767.0f * 0.512f},
  };
  for (const CutCase& c : cases) {
    float rt = c.rt;
    CUT_RECORDING_TIME(rt, c.dt);
    EXPECT_FLOAT_EQ(rt, c.expected) << "RT " << c.rt << " DT " << c.dt;
  }
}

TEST(DrawStep, ThinsTheTracesAtShortIntervals) {
  EXPECT_EQ(DRAW_STEP(0.002f), 8);
  EXPECT_EQ(DRAW_STEP(0.005f), 8);
  EXPECT_EQ(DRAW_STEP(0.01f), 4);
  EXPECT_EQ(DRAW_STEP(0.013768f), 2);
  EXPECT_EQ(DRAW_STEP(0.02f), 2);
  EXPECT_EQ(DRAW_STEP(0.05f), 1);
}

TEST(SampleBuffer, WritesHalvesInTurnAndClearsBehindTheFillIndex) {
  SampleBuffer buffer(6);
  EXPECT_EQ(buffer.half_due(), 0);
  for (int r = 0; r < 255; ++r) {
    for (int16_t& w : buffer.current_record()) w = static_cast<int16_t>(r + 1);
    buffer.advance();
  }
  EXPECT_EQ(buffer.half_due(), 0);
  buffer.advance();
  EXPECT_EQ(buffer.fill(), 6 * 256 + 1);
  EXPECT_EQ(buffer.half_due(), 1);
  buffer.half_written(1);
  EXPECT_EQ(buffer.half_due(), 0);
  for (int r = 0; r < 256; ++r) buffer.advance();
  EXPECT_EQ(buffer.fill(), 1);  // wrapped
  EXPECT_EQ(buffer.half_due(), 2);
  buffer.half_written(2);
  // Stopped right after the wrap: the first half is written all zeros.
  EXPECT_EQ(buffer.half_of_fill(), 1);
  buffer.clear_from_fill();
  for (int16_t w : buffer.half(1)) ASSERT_EQ(w, 0);
}

}  // namespace
