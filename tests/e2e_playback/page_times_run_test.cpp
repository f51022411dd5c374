// The real program, headless, on a recording whose counts name their own
// record (detector 1 the record modulo 3000, detector 2 100 + the record /
// 3000): on every page the times shown, exported, saved at the cursor and
// written in the plot's title are those of the records themselves,
// (record − first) × DT, as tyvtool export gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "tests/support/host_files.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

// 40 groups of 6 blocks: 10240 records, 512 s at 0.05 s. The overview of
// the whole file takes every 11th record (0.55 s), coarser than a record.
constexpr int kGroups = 40;
constexpr int kRecords = kGroups * 256;
constexpr double kDT = 0.05;

std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

std::string recording() {
  std::string file = padded("V=5\r\nNC=6\r\nMIN=12\r\nMAX=" + std::to_string(11 + kGroups * 6) +
                                "\r\nDT=0.0500\r\nZ1=0\r\nZ2=0\r\nZ3=0\r\n",
                            512);
  file += std::string(5120, ' ');
  for (int r = 0; r < kRecords; ++r) {
    const int16_t values[6] = {static_cast<int16_t>(r % 3000), static_cast<int16_t>(100 + r / 3000), 0, 2048, 2048, 2048};
    for (int16_t v : values) {
      file += static_cast<char>(v & 0xFF);
      file += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return file;
}

int record_of(double detector1, double detector2) {
  return static_cast<int>(std::lround(detector1)) + 3000 * static_cast<int>(std::lround(detector2 - 100.0));
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, separator);) fields.push_back(f);
  return fields;
}

// A time written with five significant digits stands for the exact one.
void expect_same_time(const std::string& written, double exact, const std::string& where) {
  const double t = std::stod(written);
  const double unit = exact == 0.0 ? 1e-9 : std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 4);
  EXPECT_LE(std::fabs(t - exact), unit / 2 + 1e-9) << where << ": " << written << " for " << exact;
}

class PageTimesRun : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    host_files::write(c_drive() / "DEFAULT.TYV", recording());
  }
  // time_s of every record, as tyvtool export writes it.
  std::vector<double> tool_times() {
    const std::string csv = (dir_ / "all.csv").string();
    const std::string command = std::string("'") + TYVTOOL_BINARY + "' export -o '" + csv + "' '" +
                                (c_drive() / "DEFAULT.TYV").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<double> times;
    std::istringstream in(read_all(csv));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#' && line.rfind("time_s", 0) != 0) times.push_back(std::stod(split(line, ',')[0]));
    return times;
  }
};

TEST_F(PageTimesRun, ReadoutLabelsExportCursorRowsAndTitleAreTheRecordsTimes) {
  std::string shrink;
  for (int i = 0; i < 30; ++i) shrink += "LEFT ";
  const int status = run(
      "F1 SNAP whole\n"
      "INS \"1\" " + shrink + "ENTER SNAP expanded\n"
      "PGDN SNAP page2\n"
      "CTRL-RIGHT SNAP moved\n"
      "F2 \"F\" \"PAGE.TXT\" ENTER\n"
      "F3 \"C:\\CUR.TXT\" ENTER\n"
      "F2 \"H\" \"PAGE.PLT\" ENTER\n"
      "PGDN PGDN SNAP page4\n"
      "F4 RIGHT SNAP zeroed\n"
      "ESC \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::vector<double> tool = tool_times();
  ASSERT_EQ(tool.size(), static_cast<std::size_t>(kRecords));

  // The readout: "T   " and the time, width 7 with 2 decimals; A and B in
  // width 10 from column 68. The end label: the end of the page's last
  // record, width 7 with 1 decimal (the start label shares its cells with
  // the names of the lowest panel; the plot's title shows it).
  const struct {
    const char* snap;
    double end;
  } pages[] = {{"whole", 512.0}, {"expanded", 128.0}, {"page2", 256.0}, {"moved", 256.0}, {"page4", 512.0}};
  for (const auto& p : pages) {
    const int record = record_of(std::stod(cells(p.snap, 68, 18, 10)), std::stod(cells(p.snap, 68, 19, 10)));
    ASSERT_GE(record, 0) << p.snap;
    ASSERT_LT(record, kRecords) << p.snap;
    EXPECT_EQ(cells(p.snap, 68, 17, 7), number_format::fixed(tool[static_cast<std::size_t>(record)], 7, 2))
        << p.snap << " at record " << record;
    EXPECT_EQ(cells(p.snap, 50, 21, 9), padded(number_format::fixed(p.end, 7, 1) + "s", 9)) << p.snap;
  }
  // The time zero at the cursor, then one record on: a record's step.
  EXPECT_EQ(cells("zeroed", 64, 17, 14), "T      0.15s  ");

  // The export of the second page: every row's time is its record's.
  const std::vector<std::string> rows = split(read_all(c_drive() / "PAGE.TXT"), '\n');
  ASSERT_GT(rows.size(), 800u);
  for (std::size_t i = 2; i < rows.size(); ++i) {
    const std::vector<std::string> f = split(rows[i], '\t');
    ASSERT_GE(f.size(), 3u) << rows[i];
    const int record = record_of(std::stod(f[1]), std::stod(f[2]));
    ASSERT_GE(record, 2560) << rows[i];
    ASSERT_LT(record, 5120) << rows[i];
    expect_same_time(f[0], tool[static_cast<std::size_t>(record)], "export row " + std::to_string(i));
  }
  const std::vector<std::string> cursor = split(split(read_all(c_drive() / "CUR.TXT"), '\n').at(0), '\t');
  ASSERT_GE(cursor.size(), 3u);
  expect_same_time(cursor[0], tool[static_cast<std::size_t>(record_of(std::stod(cursor[1]), std::stod(cursor[2])))],
                   "cursor row");
  // The plot's title: the file, the page's start and end times.
  EXPECT_NE(read_all(c_drive() / "PAGE.PLT").find(" 128.00- 256.00s"), std::string::npos);
}

}  // namespace
