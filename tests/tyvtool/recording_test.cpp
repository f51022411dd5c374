// A file the tool opens keeps its settings and log to itself: the run's
// SETTINGS and LOG are neither read nor changed, so that two files open at
// once (a batch, a comparison) never see each other's values.
#include <gtest/gtest.h>

#include "datafiles/experiment_log.h"
#include "settings/settings.h"
#include "tests/tyvtool/recording_fixture.h"
#include "tools/tyvtool/recording.h"

namespace {

class RecordingOpen : public RecordingFixture {};

TEST_F(RecordingOpen, TakesTheFilesValuesAndLeavesTheRunsAlone) {
  SimulatedRecording emission;
  emission.duration_s = 30.0;
  SimulatedRecording excitation = emission;
  excitation.dual_excitation = true;
  excitation.dt_s = 0.2f;
  excitation.log = {"Second file"};
  const auto first = make_recording("FIRST", emission);
  const auto second = make_recording("SECOND", excitation);

  SETTINGS = SettingsRecord{};
  SETTINGS.DT = 0.5f;
  SETTINGS.CHAN_NAME(1) = "RUN";
  CLEAR_LOG();
  LOG(1) = "The run's own";

  tyvtool::Recording a, b;
  std::string error;
  ASSERT_TRUE(a.open(first, error)) << error;
  ASSERT_TRUE(b.open(second, error)) << error;
  EXPECT_EQ(a.nc(), 6);
  EXPECT_EQ(b.nc(), 10);
  EXPECT_FLOAT_EQ(a.settings().DT, 0.05f);
  EXPECT_FLOAT_EQ(b.settings().DT, 0.2f);
  EXPECT_EQ(a.log()(1).str().substr(0, 15), "Calibration run");
  EXPECT_EQ(b.log()(1).str().substr(0, 11), "Second file");
  EXPECT_FALSE(a.settings().CHAN_NAME(1) == FixedText<8>("RUN")) << "described from the file, not the run";

  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.5f);
  EXPECT_TRUE(SETTINGS.CHAN_NAME(1) == FixedText<8>("RUN"));
  EXPECT_EQ(LOG(1).str().substr(0, 13), "The run's own");
}

}  // namespace
