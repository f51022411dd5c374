// Rows of numbers for the user's own analysis: the value layout, the row
// lines and their bytes on disc, the ASCII export's heading and rows, and
// the row of one cursor reading.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analysis/output_rows.h"
#include "analysis/trace_layout.h"
#include "base/file_primitives.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

struct ValueCase {
  float value;
  const char* text;
};

class RowValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RowValue, TwelveCharactersWithFiveSignificantDigits) {
  EXPECT_EQ(row_value(GetParam().value), GetParam().text) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RowValue,
    ::testing::Values(ValueCase{12.345f, "  12.345    "}, ValueCase{99999.0f, "  99999.    "},
                      ValueCase{0.0f, "  0.0000    "}, ValueCase{0.05f, " 5.00000E-02"},
                      ValueCase{-12.345f, " -12.345    "}, ValueCase{-0.05f, "-5.00000E-02"},
                      ValueCase{-4096.0f, " -4096.0    "}, ValueCase{1.0f, "  1.0000    "},
                      // rounding to five digits moves a value across 100000 and 0.1
                      ValueCase{99999.4f, "  99999.    "}, ValueCase{99999.6f, " 1.00000E+05"},
                      ValueCase{-99999.6f, "-1.00000E+05"}, ValueCase{0.099999f, " 9.99990E-02"},
                      ValueCase{0.0999996f, " 0.10000    "}, ValueCase{0.1f, " 0.10000    "},
                      ValueCase{-0.0999996f, "-0.10000    "}, ValueCase{1.0e6f, " 1.00000E+06"},
                      ValueCase{3.0e38f, " 3.00000E+38"}));

TEST(RowLine, ColumnsTimesThirteenPlusOneBytesEndingInCrLf) {
  const std::array<float, 3> values{1.0f, 0.05f, -2.5f};
  const std::string line = row_line(values);
  EXPECT_EQ(line, "  1.0000    \t 5.00000E-02\t -2.5000    \r\n");
  EXPECT_EQ(line.size(), 3u * 13 + 1);
  const std::array<float, 1> one{0.0f};
  EXPECT_EQ(row_line(one), "  0.0000    \r\n");
  std::vector<float> wide(20, 1.0f);
  EXPECT_EQ(row_line(wide).size(), 15u * 13 + 1);  // no more columns fit a row
}

class RowFile : public test_pc::ProgramPc {
 protected:
  int16_t create(const char* name) {
    int16_t handle = 0, status = -1;
    CREATE_FILE(handle, status, name);
    EXPECT_EQ(status, 0);
    return handle;
  }
  void close(int16_t handle) {
    int16_t status = -1;
    CLOSE_FILE(handle, status);
    EXPECT_EQ(status, 0);
  }
};

TEST_F(RowFile, WritesEveryRowAsOneLine) {
  const int16_t file = create("C:\\ROWS.TXT");
  const std::array<float, 4> values{0.0f, 12.345f, 0.02f, 99999.0f};
  int16_t status = -1;
  WRITE_ROWS(file, values, 2, 2, status);
  EXPECT_EQ(status, 0);
  close(file);
  EXPECT_EQ(host_bytes("ROWS.TXT"),
            "  0.0000    \t  12.345    \r\n"
            " 2.00000E-02\t  99999.    \r\n");
}

TEST_F(RowFile, AFullDiscIsAFailureAndStopsTheRows) {
  const int16_t file = create("C:\\ROWS.TXT");
  ASSERT_TRUE(dos_.set_disc_free('C', 30));
  const std::array<float, 6> values{1, 2, 3, 4, 5, 6};
  int16_t status = 0;
  WRITE_ROWS(file, values, 2, 3, status);
  EXPECT_EQ(status, 1);
  close(file);
  EXPECT_EQ(host_bytes("ROWS.TXT").size(), 30u);  // the first row and what fitted of the second
}

class Export : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    SETTINGS.NC = 6;
    for (int16_t ch : {1, 2, 3, 6}) SETTINGS.CHAN_IN_USE(ch) = true;
    SETTINGS.CHAN_NAME(1) = "340";
    SETTINGS.CHAN_NAME(2) = "380";
    SETTINGS.CHAN_NAME(3) = "Ca";
    SETTINGS.CHAN_UNIT(3) = "uM";
    SETTINGS.CHAN_NAME(6) = "Mark";
    SETTINGS.YS(3) = 0.001f;
    SETTINGS.ZERO(3) = 0;
  }
  // Two records: the marker off in the first, on in the second.
  std::array<int16_t, 12> counts_{2100, 2000, 500, 0, 0, 2048, 2148, 1948, 1500, 0, 0, 3072};
  PageView page_{counts_, 6, 2};
};

TEST_F(Export, TheHeadingHasThirteenAndSeventeenCharactersPerChannel) {
  const std::string heading = ascii_heading(SETTINGS);
  EXPECT_EQ(heading.size(), 13u + 4 * 17 + 2);
  EXPECT_EQ(heading,
            "'Time (s) ',\t'340      (  )',\t'380      (  )',\t'Ca       (uM)',\t'Mark     (  )',\t\r\n");
}

TEST_F(Export, ARowIsTheTimeAndThePhysicalValueOfEveryChannelInUse) {
  const std::vector<float> row = ascii_row(SETTINGS, page_, 2, 10.0f, 0.05f, 4.0f);
  ASSERT_EQ(row.size(), 5u);
  EXPECT_FLOAT_EQ(row[0], 6.05f);
  EXPECT_FLOAT_EQ(row[1], 100.0f);
  EXPECT_FLOAT_EQ(row[2], -100.0f);
  EXPECT_FLOAT_EQ(row[3], 1.5f);
  EXPECT_FLOAT_EQ(row[4], 1024.0f);  // the export writes the marker's count as it is
  EXPECT_EQ(row_line(row).size(), 5u * 13 + 1);
}

TEST_F(Export, TheMarkerColumnOfACursorRowIsOneWhenTheMarkerIsOn) {
  const std::vector<float> off = cursor_row(SETTINGS, page_, 1, 0.5f);
  const std::vector<float> on = cursor_row(SETTINGS, page_, 2, 0.55f);
  ASSERT_EQ(off.size(), 5u);
  EXPECT_FLOAT_EQ(off[0], 0.5f);
  EXPECT_FLOAT_EQ(off[1], 52.0f);
  EXPECT_FLOAT_EQ(off[3], 0.5f);
  EXPECT_EQ(off[4], 0.0f);
  EXPECT_EQ(on[4], 1.0f);
}

// The rows of a record that is not the program's: a dual excitation one,
// whose marker is channel 9, beside the dual emission settings of Export.
TEST_F(Export, TheRowsOfAnotherRecordFollowItsOwnChannels) {
  SettingsRecord excitation;
  excitation.NC = 10;
  excitation.DY(2) = false;
  excitation.AY(1) = excitation.AY(2) = false;
  excitation.MY = true;
  excitation.SHOW_FLUOR(1) = false;
  (void)layout_channels(excitation, 410, 1300);
  for (int16_t ch = 1; ch <= 10; ++ch) excitation.ZERO(ch) = 100;
  EXPECT_EQ(channels_in_use(excitation), (std::vector<int16_t>{3, 9}));
  EXPECT_EQ(ascii_heading(excitation).substr(13, 17), "'B  /A    (  )',\t");

  std::array<int16_t, 20> counts{};
  counts.fill(100);
  counts[10 + 8] = 900;  // the marker on in the second record
  const PageView page{counts, 10, 2};
  EXPECT_EQ(cursor_row(excitation, page, 1, 0.0f), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(cursor_row(excitation, page, 2, 0.2f), (std::vector<float>{0.2f, 0.0f, 1.0f}));
  // The program's own settings keep their four columns.
  EXPECT_EQ(channels_in_use(SETTINGS), (std::vector<int16_t>{1, 2, 3, 6}));
}

}  // namespace
