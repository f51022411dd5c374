// A day's cells at once: export of many files into a folder with one
// progress bar and a summary (exit 1 if any was skipped), and transients
// summarised per file and for all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "tests/tyvtool/recording_fixture.h"

namespace {

class BatchTest : public RecordingFixture {
 protected:
  static SimulatedRecording cell(double seconds) {
    SimulatedRecording s;
    s.duration_s = seconds;
    return s;
  }
};

TEST_F(BatchTest, ExportsAFolderOfFilesWithASummary) {
  make_recording("CELL1", cell(20));
  make_recording("CELL2", cell(30));
  write_host("BROKEN.TYV", std::string(600, 'x'));
  const std::string all = host("").string() + "/*.TYV";
  for (const char* format : {"xlsx", "nwb"}) {
    SCOPED_TRACE(format);
    const std::string folder = host(std::string("out_") + format).string() + "/";  // made by the export
    std::string out, err;
    EXPECT_EQ(tyvtool(std::string("export --format ") + format + " " + all + " -o " + folder, &out, &err), 1)
        << "one file skipped: exit 1";
    for (const char* name : {"CELL1", "CELL2"})
      EXPECT_TRUE(std::filesystem::exists(folder + name + "." + format)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder + "BROKEN." + format));
    // The summary closes the run: the count written, then each file skipped
    // with why.
    const std::size_t summary = err.find("tyvtool: 2 of 3 files exported to " + folder + " (" + format + "), 1 skipped:\n");
    ASSERT_NE(summary, std::string::npos) << err;
    const std::size_t skipped = err.find("tyvtool:   skipped ", summary);
    ASSERT_NE(skipped, std::string::npos) << err;
    EXPECT_NE(err.find("BROKEN.TYV: no data file", skipped), std::string::npos) << err;
  }
  // All good: exit 0; one file into a folder named with "/" goes in it.
  std::filesystem::remove(host("BROKEN.TYV"));
  std::string out, err;
  EXPECT_EQ(tyvtool("export --format xlsx " + all + " -o " + host("good").string() + "/", &out, &err), 0) << err;
  EXPECT_NE(err.find("2 of 2 files exported"), std::string::npos) << err;
  EXPECT_EQ(err.find("skipped"), std::string::npos) << err;
  EXPECT_EQ(tyvtool("export " + host("CELL1.TYV").string() + " -o " + host("one").string() + "/", &out, &err), 0) << err;
  EXPECT_TRUE(std::filesystem::exists(host("one/CELL1.csv")));
  // One bar on the terminal, counting the files.
  std::string terminal;
  ASSERT_EQ(tyvtool_on_terminal("export --format nwb " + all + " -o " + host("bar").string() + "/", terminal), 0);
  EXPECT_TRUE(std::regex_search(terminal, std::regex("\r\\[1/2\\] CELL1.TYV.*\r\\[2/2\\] CELL2.TYV")))
      << testing::PrintToString(terminal);
  const std::size_t summary = terminal.find("tyvtool: 2 of 2 files exported");
  ASSERT_NE(summary, std::string::npos) << testing::PrintToString(terminal);
  EXPECT_GT(terminal.find('\n'), summary) << "the bar stays on one line until the summary";
}

TEST_F(BatchTest, TransientsSummaryPerFileAndForAll) {
  const auto a = make_recording("CELLA", cell(60)), b = make_recording("CELLB", cell(40));
  std::string rows, summary, err;
  ASSERT_EQ(tyvtool("transients --json " + a.string() + " " + b.string(), &rows, &err), 0) << err;
  ASSERT_EQ(tyvtool("transients --summary --json " + a.string() + " " + b.string(), &summary, &err), 0) << err;
  const auto r = nlohmann::json::parse(rows), s = nlohmann::json::parse(summary);
  ASSERT_EQ(s.size(), 3u) << "a row per file, then all";
  EXPECT_EQ(s[2]["file"], "all");
  // The summary's numbers are those of the rows it summarises.
  for (const auto& row : s) {
    std::vector<double> amplitudes;
    for (const auto& t : r)
      if (row["file"] == "all" || t["file"] == row["file"]) amplitudes.push_back(t["amplitude"].get<double>());
    ASSERT_EQ(row["transients"], amplitudes.size()) << row.dump();
    double mean = 0, ss = 0;
    for (double v : amplitudes) mean += v / static_cast<double>(amplitudes.size());
    for (double v : amplitudes) ss += (v - mean) * (v - mean);
    EXPECT_NEAR(row["amplitude_mean"].get<double>(), mean, 1e-9) << row.dump();
    EXPECT_NEAR(row["amplitude_sd"].get<double>(), std::sqrt(ss / static_cast<double>(amplitudes.size() - 1)), 1e-9);
  }
  ASSERT_EQ(tyvtool("transients --summary " + a.string(), &summary, &err), 0) << err;
  std::istringstream in(summary);
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header.substr(0, 41), "file,transients,fits_converged,flagged,ba") << header;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  EXPECT_EQ(lines, 1) << "one file: its row, no row for all";
}

}  // namespace
