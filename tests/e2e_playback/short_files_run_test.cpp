// The real program, headless: files loaded in playback (F8) whose samples
// end before a whole group, or that were wiped, keep blocks beyond MAX on
// disc from an earlier recording. Paging, Expand and the ASCII export show
// the records of MIN … MAX and nothing else: neither those old blocks nor
// the log before MIN.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

// Four groups of records on disc, MAX as given: the records up to MAX have
// detector 1 at 1000 + the record, those after it at 4000 (left from an
// earlier recording).
std::string file_with_max(int max) {
  std::string file = padded("V=5\r\nNC=6\r\nMIN=12\r\nMAX=" + std::to_string(max) + "\r\nDT=0.0500\r\nZ1=0\r\nZ2=0\r\nZ3=0\r\n", 512);
  file += std::string(5120, ' ');
  const int kept = (max - 11) * 256 / 6;
  for (int r = 0; r < 4 * 256; ++r) {
    const int16_t values[6] = {static_cast<int16_t>(r < kept ? 1000 + r : 4000), 500, 0, 2048, 2048, 2048};
    for (int16_t v : values) {
      file += static_cast<char>(v & 0xFF);
      file += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return file;
}

std::vector<std::string> rows_of(const fs::path& export_file) {
  std::vector<std::string> rows;
  std::istringstream in(read_all(export_file));
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

class ShortFilesRun : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    host_files::write(c_drive() / "DEFAULT.TYV", file_with_max(11 + 24));
    host_files::write(c_drive() / "SHORT.TYV", file_with_max(14));  // 3 blocks: 128 records
    host_files::write(c_drive() / "WIPED.TYV", file_with_max(11));
  }
  // Every data row of an export holds a record of MIN … MAX at its time.
  void expect_only_kept_records(const std::string& name) {
    const std::vector<std::string> rows = rows_of(c_drive() / name);
    ASSERT_GT(rows.size(), 2u) << name;
    for (std::size_t i = 2; i < rows.size(); ++i) {
      std::istringstream fields(rows[i]);
      double time = 0, detector1 = 0;
      fields >> time >> detector1;
      ASSERT_GE(detector1, 1000.0) << name << " row " << i << ": " << rows[i];
      ASSERT_LT(detector1, 1128.0) << name << " row " << i << ": " << rows[i];
      EXPECT_NEAR(time, (detector1 - 1000.0) * 0.05, 1e-3) << name << " row " << i;
    }
  }
};

TEST_F(ShortFilesRun, PagingExpandAndExportKeepToTheRecordsOfTheFile) {
  const int status = run(
      // The export prompt offers the last name: names of one length.
      "F1 F8 DOWN ENTER SNAP short\n"
      "F2 \"F\" \"E1.TXT\" ENTER\n"
      "INS \"1\" LEFT ENTER SNAP shrunk\n"
      "F2 \"F\" \"E2.TXT\" ENTER\n"
      "INS \"1\" \" \" RIGHT RIGHT ENTER SNAP moved\n"
      "F2 \"F\" \"E3.TXT\" ENTER\n"
      "PGDN F2 \"F\" \"E4.TXT\" ENTER\n"
      "PGUP F2 \"F\" \"E5.TXT\" ENTER\n"
      "F8 DOWN DOWN ENTER SNAP wiped\n"
      "F2 SNAP wiped_plot\n"
      "PGDN INS \"1\" \" \" RIGHT ENTER SNAP wiped_moved\n"
      "ESC \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("short", 3, 23, 32), "File: C:\\SHORT.TYV (     7Kb)   ");
  for (const char* name : {"E1.TXT", "E2.TXT", "E3.TXT", "E4.TXT", "E5.TXT"}) {
    SCOPED_TRACE(name);
    expect_only_kept_records(name);
    EXPECT_EQ(rows_of(c_drive() / name).size(), 2u + 128u);
  }
  // The page ends with the file's last record, 128 x 0.05 s.
  for (const char* snap : {"short", "shrunk", "moved"}) EXPECT_EQ(cells(snap, 50, 21, 9), "    6.4s ") << snap;

  // A wiped file has no records to show or export, and says so.
  EXPECT_EQ(cells("wiped", 3, 23, 32), "File: C:\\WIPED.TYV (     5Kb)   ");
  EXPECT_EQ(cells("wiped", 64, 17, 14), std::string(14, ' '));
  EXPECT_NE(cells("wiped_plot", 1, 24, 62).find("The file holds no records"), std::string::npos)
      << cells("wiped_plot", 1, 24, 62);
  EXPECT_EQ(cells("wiped_moved", 64, 17, 14), std::string(14, ' '));
}

}  // namespace
