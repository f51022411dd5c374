// The trace area and the value readout on the real screen device: the
// readout lines and their overflow, the marker, the time labels, the
// channel labels side by side on a shared panel, the zero lines and the
// cursor line that XOR moves.
#include "analysis/trace_display.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

class TraceDisplay : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
    SETTINGS.FE(1) = "340";
    SETTINGS.FE(2) = "380";
    LAYOUT_CHANNELS(SETTINGS, page_.box, page_.S, page_.bases);
    for (int c = 1; c <= 6; ++c) SETTINGS.ZERO(c) = 0;
    SETTINGS.ZERO(6) = 2048;
  }
  TracePage page_;
};

TEST_F(TraceDisplay, ReadoutLinesFitTheirFieldsOrShowAsterisks) {
  struct Case {
    int16_t channel;
    float scale;
    int16_t count;
    const char* line;
  };
  for (const Case& c : {
           Case{4, 12345.678f / 1000.0f, 1000, "C2    12345.68"},  // first 4 characters, width 10
           Case{3, 1.0f, 999, "340/380 999.00"},                  // name, width 6
           Case{3, 1.0f, 1000, "340/380 ******"},                 // a ratio above 999.99
           Case{1, 1.0f, -5, "340      -5.00"},
           Case{6, 1.0f, 3072, "Marker On     "},
           Case{6, 1.0f, 2048, "              "},
       }) {
    SETTINGS.YS(c.channel) = c.scale;
    EXPECT_EQ(readout_line(SETTINGS, c.channel, c.count), c.line) << c.channel << " " << c.count;
  }
}

// A channel's name lies over the first records of its panel, where the
// resting level is read: every pixel that the page draws without the names
// is still drawn with them (names written transparent, not over a cleared
// cell).
TEST_F(TraceDisplay, NamesLeaveTheTracesAndZeroLinesUnderThemDrawn) {
  // Detector 1 at 300 counts: its trace runs through its name's cell.
  std::vector<int16_t> records;
  for (int k = 0; k < 100; ++k)
    for (int16_t v : {300, 900, 1000, 2048, 2048, 2048}) records.push_back(v);
  page_.page = records;
  page_.n = 100;
  auto draw = [&] {
    ChannelIntegers V = ChannelIntegers::filled(1), O = ChannelIntegers::filled(0);
    int16_t previous = 1;
    DRAW_PAGE(SETTINGS, page_, V, O, 1, previous);
    return screen_.pixels();
  };
  SETTINGS.CHAN_NAME(1).clear();
  SETTINGS.CHAN_NAME(2).clear();
  const std::vector<uint32_t> unnamed = draw();
  LAYOUT_CHANNELS(SETTINGS, page_.box, page_.S, page_.bases);
  const std::vector<uint32_t> named = draw();
  ASSERT_EQ(named.size(), unnamed.size());
  const uint32_t paper = unnamed[static_cast<std::size_t>(screen_.width_px()) * 200 + 200];
  int wiped = 0;
  for (std::size_t i = 0; i < named.size(); ++i)
    if (unnamed[i] != paper && named[i] == paper) ++wiped;
  EXPECT_EQ(wiped, 0);
}

TEST_F(TraceDisplay, ReadoutShowsTimeAndEveryChannelInUse) {
  std::vector<int16_t> records(6 * 10, 0);
  for (int k = 0; k < 10; ++k) {
    records[static_cast<std::size_t>(k * 6 + 0)] = static_cast<int16_t>(100 + k);
    records[static_cast<std::size_t>(k * 6 + 5)] = k == 4 ? 3072 : 2048;
  }
  page_.page = records;
  page_.n = 10;
  page_.step_time = 0.5f;
  page_.start_time = 10.0f;
  int16_t previous = 1;
  double time = 0;
  ChannelReals values = ChannelReals::filled(-1.0f);
  SHOW_READOUT(SETTINGS, page_, 5, previous, 1.0, time, values);
  EXPECT_EQ(previous, 5);
  EXPECT_DOUBLE_EQ(time, 4 * 0.5 + 10.0 - 1.0);
  EXPECT_EQ(grid_text(64, 17, 14), "T     11.00s  ");
  EXPECT_EQ(grid_text(64, 18, 14), "340     104.00");
  EXPECT_EQ(grid_text(64, 23, 14), "Marker On     ");
  EXPECT_FLOAT_EQ(values(1), 104.0f);
  EXPECT_FLOAT_EQ(values(6), 1.0f);  // the marker column: on
  SHOW_READOUT(SETTINGS, page_, 6, previous, 1.0, time, values);
  EXPECT_EQ(grid_text(64, 23, 14), "              ");
  EXPECT_FLOAT_EQ(values(6), 0.0f);

  // Two XOR lines a pass: the old one erased, the new one drawn.
  std::vector<test_pc::VdiCall> lines = screen_log_->with_opcode(6);
  std::vector<test_pc::VdiCall> cursor;
  for (const test_pc::VdiCall& c : lines)
    if (c.mode == 3) cursor.push_back(c);
  ASSERT_EQ(cursor.size(), 4u);
  EXPECT_EQ(cursor[2].ptsin, cursor[1].ptsin);
  const int16_t dx = static_cast<int16_t>((page_.box.right - page_.box.left) / 10);
  EXPECT_EQ(cursor[3].ptsin[0], page_.box.left + 5 * dx);
  EXPECT_EQ(cursor[3].ptsin[1], page_.box.base);
  EXPECT_EQ(cursor[3].ptsin[3], page_.box.top);
}

TEST_F(TraceDisplay, PageDrawsTimesLabelsZeroLinesAndTheCursor) {
  std::vector<int16_t> records(6 * 100, 500);
  page_.page = records;
  page_.n = 100;
  page_.start_time = 1.25f;
  page_.end_time = 12.75f;
  ChannelIntegers V = ChannelIntegers::filled(0);
  ChannelIntegers O = ChannelIntegers::filled(0);
  O(4) = 10;  // the zero line of channel 4 falls below its panel
  int16_t previous = 0;
  DRAW_PAGE(SETTINGS, page_, V, O, 50, previous);
  EXPECT_EQ(previous, 50);
  EXPECT_EQ(V(1), page_.S);
  EXPECT_EQ(grid_text(50, 21, 9), "   12.8s ");
  // (The label of the lowest panel lies in row 21 too, over the start time.)

  const TextAttributes cell = QUERY_TEXT_ATTRIBUTES(GET_SCREEN_HANDLE());
  std::vector<std::pair<std::string, int16_t>> labels;
  for (const test_pc::VdiCall& t : screen_log_->texts())
    if (t.ptsin.size() == 2 && t.ptsin[1] == page_.box.base - cell.cell_height / 2)
      labels.emplace_back(t.text(), t.ptsin[0]);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].first, "340");
  EXPECT_EQ(labels[1].first, "380");
  // Channels 1 and 2 share a panel: the second label moves right by 4 cells.
  EXPECT_EQ(labels[1].second, labels[0].second + 4 * cell.cell_width);

  // Dotted zero lines in transparent mode: channels 1, 2, 3, 5 and the
  // marker (ZERO 2048 within its panel); not channel 4 (offset 10 > 0).
  int dotted = 0;
  for (const test_pc::VdiCall& c : screen_log_->with_opcode(6))
    if (c.mode == 2) ++dotted;
  EXPECT_EQ(dotted, 5);
  // The last polyline is the cursor, in XOR, over the whole box.
  std::vector<test_pc::VdiCall> xor_lines;
  for (const test_pc::VdiCall& c : screen_log_->with_opcode(6))
    if (c.mode == 3) xor_lines.push_back(c);
  ASSERT_EQ(xor_lines.size(), 1u);
  const test_pc::VdiCall& last = xor_lines[0];
  EXPECT_EQ(last.ptsin[0], page_.box.left + 49 * ((page_.box.right - page_.box.left) / 100));
  EXPECT_EQ(last.ptsin[1], 32767 - cell.cell_height - 24576);
  EXPECT_EQ(last.ptsin[3], 32767 - cell.cell_height);
}

// The readout of a page of another record than the program's: a dual
// excitation one, records of 10 values, its marker channel 9.
TEST_F(TraceDisplay, TheReadoutOfAnotherRecordShowsItsOwnChannels) {
  SettingsRecord excitation;
  excitation.NC = 10;
  excitation.DY(2) = false;
  excitation.AY(1) = excitation.AY(2) = false;
  excitation.MY = true;
  const ChannelLayout layout = layout_channels(excitation, 410, 1300);
  for (int16_t c = 1; c <= 10; ++c) excitation.ZERO(c) = 0;
  std::vector<int16_t> records(10 * 4, 0);
  for (int16_t c = 1; c <= 10; ++c) records[10 + c - 1] = static_cast<int16_t>(100 * c);  // record 2
  TracePage page;
  page.page = records;
  page.n = 4;
  page.box = layout.box;
  page.S = layout.S;
  page.bases = layout.bases;
  page.step_time = 0.2;
  int16_t previous = 1;
  double time = 0;
  ChannelReals values = ChannelReals::filled(-1.0f);
  SHOW_READOUT(excitation, page, 2, previous, 0.0, time, values);
  EXPECT_EQ(grid_text(64, 17, 14), "T      0.20s  ");
  EXPECT_EQ(grid_text(64, 18, 14).substr(0, 4), "B   ");
  EXPECT_FLOAT_EQ(values(1), 100.0f * excitation.YS(1));
  EXPECT_FLOAT_EQ(values(2), 200.0f * excitation.YS(2));
  EXPECT_EQ(grid_text(64, 21, 14), "Marker On     ");
  EXPECT_FLOAT_EQ(values(9), 1.0f);
  EXPECT_FLOAT_EQ(values(6), -1.0f) << "dye 2 is not in use";
  EXPECT_EQ(SETTINGS.NC, 6);
}

}  // namespace
