// The counter-mode recording screen on the simulated bench, seen from the
// ports: the recording lines are high from the start of the first
// recording to the end of the last one of a repeat series, and the live
// result goes out on the analogue output.
#include "recording/screens/record_emission.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "datafiles/data_file.h"
#include "platform/bench/bench.h"
#include "recording/counter_service.h"
#include "recording/screens/recording_screen.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;

class EmissionOnTheBench : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    // The boards of the bench on the same machine.
    bench_ = std::make_unique<bench::Bench>(machine_);
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    bench_->install(services);
    binding_.reset();
    binding_.emplace(services);
    open_screen();
    SETTINGS.DIR = "C:\\";
  }
  void TearDown() override {
    int16_t status = 0;
    CLOSE_DATA_FILE(status);
    ProgramPc::TearDown();
    bench_.reset();
  }
  double now_s() { return static_cast<double>(machine_.clock().now_ns()) / 1e9; }
  // Steps run in order, each at the first poll at or after its machine time
  // (seconds from the first poll); the program gets no key in between.
  struct Step {
    double t;
    std::function<void()> action;
  };
  void play(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    feed_.check([this] {
      t0_ = now_s();
      poll();
    });
  }
  void poll() {
    while (next_ < steps_.size() && now_s() - t0_ >= steps_[next_].t) steps_[next_++].action();
    if (next_ < steps_.size()) {
      feed_.idle(1);
      feed_.check([this] { poll(); });
    }
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  double t0_ = 0;
  uint8_t lines() { return bench_->labpc().digital_output(1); }

  std::unique_ptr<bench::Bench> bench_;
};

// The channels' names lie on their zero lines: every pixel of the trace
// area that the screen draws without names is still drawn with them.
TEST_F(EmissionOnTheBench, NamesLeaveTheZeroLinesUnderThemDrawn) {
  int16_t status = 0;
  NEW_DATA_FILE("C:\\CELL.TYV", status);
  ASSERT_EQ(status, 0);
  auto trace_area = [&] {
    std::vector<uint32_t> area;
    feed_.check([&] {
      const int rows = screen_.height_px() * 20 / 25;  // text rows 1-20
      const auto& p = screen_.pixels();
      area.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(rows) * screen_.width_px());
      feed_.key(kEsc);
    });
    RECORD_EMISSION();
    return area;
  };
  const std::vector<uint32_t> named = trace_area();
  SETTINGS.FE = {"", ""};
  SETTINGS.AN = {"", ""};
  const std::vector<uint32_t> unnamed = trace_area();
  ASSERT_EQ(named.size(), unnamed.size());
  ASSERT_FALSE(named.empty());
  const uint32_t paper = unnamed[static_cast<std::size_t>(screen_.width_px()) * 100 + 100];
  int wiped = 0;
  for (std::size_t i = 0; i < named.size(); ++i)
    if (unnamed[i] != paper && named[i] == paper) ++wiped;
  EXPECT_EQ(wiped, 0);
}

TEST_F(EmissionOnTheBench, RecordingLinesStayHighThroughARepeatSeries) {
  SETTINGS.RT = 5.0f;  // one half-buffer of 5.12 s
  SETTINGS.REP = true;
  play({
      {0.0, [&] { feed_.key(F(1)); }},
      {0.5,
       [&] {
         EXPECT_EQ(lines(), 0xFF) << "recording";
         EXPECT_GT(std::abs(bench_->labpc().analogue_output_volts(0)), 0.01) << "the live result goes out";
       }},
      {5.6, [&] { EXPECT_EQ(lines(), 0xFF) << "between repeated recordings"; }},
      {6.0, [&] { feed_.key(F(1)); }},
      {6.5,
       [&] {
         EXPECT_EQ(lines(), 0x00) << "after the last one";
         feed_.key(kEsc);
       }},
  });
  RECORD_EMISSION();
  EXPECT_GE(SETTINGS.MAX, SETTINGS.MIN - 1 + 12);  // the first half and the stopped one
}

// The next recording of a repeat series finds the disc full at its first
// block: it does not start, says so, and takes the lines low.
TEST_F(EmissionOnTheBench, ARepeatThatFindsTheDiscFullEndsTheSeriesAndItsLines) {
  SETTINGS.RT = 5.0f;  // one half-buffer of 5.12 s
  SETTINGS.REP = true;
  play({
      {0.0,
       [&] {
         // Room for the first recording's one half (6 blocks) and no more.
         ASSERT_TRUE(dos_.set_disc_free('C', 6 * 512));
         feed_.key(F(1));
       }},
      {0.5, [&] { EXPECT_EQ(lines(), 0xFF) << "recording"; }},
      {6.0,
       [&] {
         EXPECT_EQ(lines(), 0x00) << "no recording after the first";
         EXPECT_EQ(grid_text(3, 23, 31), " Disc full - recording stopped ");
         EXPECT_EQ(grid_text(2, 1, 12), "*  IDLE   * ");
         EXPECT_EQ(grid_text(64, 2, 14), "Record      F1");
         feed_.key(kEsc);
       }},
  });
  RECORD_EMISSION();
  EXPECT_EQ(SETTINGS.MAX, SETTINGS.MIN - 1 + 6);
}

// Stopped from outside in the middle of a recording (the program's exit
// stops the acquisition, then saves): the half being filled is written and
// counted, and the lines go low as at a stop by key.
TEST_F(EmissionOnTheBench, StopFromOutsideWritesTheHalfBeingFilledAndTakesTheLinesLow) {
  SETTINGS.RT = 20.0f;
  play({
      {0.0, [&] { feed_.key(F(1)); }},
      {1.0,
       [&] {
         ASSERT_EQ(lines(), 0xFF);
         EXPECT_EQ(SETTINGS.MAX, SETTINGS.MIN - 1);
         COUNTER_STOP();
         save_recording_in_progress();
         EXPECT_EQ(SETTINGS.MAX, SETTINGS.MIN - 1 + 6);
         EXPECT_EQ(lines(), 0x00);
         feed_.key(kEsc);
       }},
  });
  RECORD_EMISSION();
  EXPECT_EQ(SETTINGS.MAX, SETTINGS.MIN - 1 + 6);
}

}  // namespace
