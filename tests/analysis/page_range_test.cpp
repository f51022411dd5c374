// Paging, the expansion window's steps, the MIN … MAX clamp and the page
// times on recordings described by value: none of them is the open file's,
// so a step that still read the program's settings would show.
#include "analysis/page_range.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"

namespace {

// A dual excitation recording of 9 groups (blocks 12 … 101) and a dual
// emission one of 4 groups (12 … 35), both unlike the default settings.
constexpr RecordingBlocks kExcitation{10, 0.02f, 12, 101};
constexpr RecordingBlocks kEmission{6, 0.05f, 12, 35};

using Step = PageRange (*)(const RecordingBlocks&, PageRange);

struct StepCase {
  std::string what;
  Step step;
  RecordingBlocks r;
  PageRange from;
  PageRange to;
};

TEST(PageRange, PagingAndTheExpansionWindowStayWithinTheRecording) {
  const StepCase cases[] = {
      {"next page", next_page, kExcitation, {12, 41}, {42, 71}},
      {"next page stops at MAX, its length kept", next_page, kExcitation, {52, 81}, {72, 101}},
      {"previous page", previous_page, kExcitation, {72, 101}, {42, 71}},
      {"previous page stops at MIN, its length kept", previous_page, kExcitation, {22, 51}, {12, 41}},
      {"next page of the whole recording", next_page, kEmission, {12, 35}, {12, 35}},
      {"shorter by a group", shorter_page, kExcitation, {22, 51}, {22, 41}},
      {"never shorter than a group", shorter_page, kEmission, {18, 23}, {18, 23}},
      {"longer by a group", longer_page, kExcitation, {22, 41}, {22, 51}},
      {"longer at MAX grows backwards", longer_page, kExcitation, {82, 101}, {72, 101}},
      {"never longer than the recording", longer_page, kEmission, {12, 35}, {12, 35}},
      {"earlier by a group", earlier_page, kEmission, {24, 29}, {18, 23}},
      {"earlier stops at MIN", earlier_page, kExcitation, {15, 24}, {12, 21}},
      {"later by a group", later_page, kEmission, {18, 23}, {24, 29}},
      {"later stops at MAX", later_page, kExcitation, {90, 99}, {92, 101}},
      {"clamped to MIN … MAX", clamp_page, kEmission, {1, 47}, {12, 35}},
      // MAX 11: a file without samples; the page is empty.
      {"a file without samples", clamp_page, RecordingBlocks{6, 0.05f, 12, 11}, {12, 17}, {12, 11}},
  };
  for (const StepCase& c : cases) {
    const PageRange got = c.step(c.r, c.from);
    EXPECT_EQ(got, c.to) << c.what << ": " << got.first << " … " << got.last;
  }
}

TEST(PageRange, RecordsAfterMaxAreNotKept) {
  // Blocks 12 … 35 of a dual emission file: 4 groups of 256 records.
  EXPECT_EQ(records_of_blocks(kEmission, 12, 35), 1024);
  EXPECT_EQ(records_kept(kEmission, 12, 6), 1024);
  EXPECT_EQ(records_kept(kEmission, 30, 6), 256);
  // Every third record taken: the last group's 256 give 86.
  EXPECT_EQ(records_kept(kEmission, 30, 18), 86);
  EXPECT_EQ(records_kept(kEmission, 36, 6), 0);
  EXPECT_EQ(records_of_blocks(RecordingBlocks{0, 0.05f, 12, 35}, 12, 35), 0);
}

TEST(PageRange, TimesComeFromTheRecordIndices) {
  // DT as the header keeps it: 0.02 s exactly, not the float's 0.0199999995.
  EXPECT_EQ(record_interval(kExcitation), 0.02);
  EXPECT_DOUBLE_EQ(recording_end_time(kExcitation), 9 * 256 * 0.02);

  // The third group of the excitation file, every record taken.
  PageTimes t = page_times(kExcitation, {32, 41}, 10, 256);
  EXPECT_DOUBLE_EQ(t.start, 512 * 0.02);
  EXPECT_DOUBLE_EQ(t.end, 768 * 0.02);
  EXPECT_DOUBLE_EQ(t.step, 0.02);
  // A page of the whole file thinned to every third record; the page ends
  // with the range, not with the last record taken.
  t = page_times(kExcitation, {12, 101}, 30, 768);
  EXPECT_DOUBLE_EQ(t.start, 0.0);
  EXPECT_DOUBLE_EQ(t.end, 2304 * 0.02);
  EXPECT_DOUBLE_EQ(t.step, 0.06);
  // A file that ended early: the page ends after the records read.
  t = page_times(kEmission, {24, 35}, 6, 300);
  EXPECT_DOUBLE_EQ(t.start, 512 * 0.05);
  EXPECT_DOUBLE_EQ(t.end, 812 * 0.05);
}

TEST(PageRange, TheRecordingOfASettingsRecord) {
  SettingsRecord s;
  s.NC = 10;
  s.DT = 0.16f;
  s.MIN = 12;
  s.MAX = 211;
  const RecordingBlocks r = recording_blocks(s);
  EXPECT_EQ(r.NC, 10);
  EXPECT_EQ(r.DT, 0.16f);
  EXPECT_EQ(r.MIN, 12);
  EXPECT_EQ(r.MAX, 211);
}

}  // namespace
