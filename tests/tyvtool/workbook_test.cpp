// tyvtool export for spreadsheets: the workbook read back by openpyxl with
// the CSV's values, its metadata and log sheets; the plain CSV without the
// "#" lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/tyvtool/recording_fixture.h"

namespace {

// Each test simulates a recording, exports it by running tyvtool, and compares the result with a
// second export of the same recording. The CSV serves as the reference for the workbook, and the
// commented table for the plain one, so a change of values that reaches both sides alike passes
// here.
class WorkbookTest : public RecordingFixture {
 protected:
  static SimulatedRecording cell() {
    SimulatedRecording s;
    s.duration_s = 20.0;
    // The two entries cover both kinds of log line: the second begins with a time, which the log
    // sheet must show as 12.5, while the first has none and must read back as null.
    s.log = {"Calibration run", "12.5 s KCl"};
    return s;
  }
};

TEST_F(WorkbookTest, ReadsBackWithTheCsvsValues) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "no python3-openpyxl: the workbook is not read back";
  SimulatedRecording excitation = cell();
  excitation.dual_excitation = true;
  excitation.dt_s = 0.2f;
  const struct {
    std::string name;
    SimulatedRecording simulated;
    std::string range;
  } cases[] = {
      {"EMISSION", cell(), ""},
      {"EXCITE", excitation, ""},
      {"PART", cell(), "--from 2.5 --to 11 --every 3"},
      {"BINNED", cell(), "--bin 4 --background A=140,B=90"},
      {"DFF", cell(), "--dff --bin 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = make_recording(c.name, c.simulated);
    const std::string xlsx = host(c.name + ".xlsx").string(), csv = host(c.name + ".csv").string();
    std::string out, err;
    ASSERT_EQ(tyvtool("export " + c.range + " -o " + xlsx + " " + file.string(), &out, &err), 0) << err;
    ASSERT_EQ(tyvtool("export " + c.range + " -o " + csv + " " + file.string(), &out, &err), 0) << err;
    // The script gets both files, so the values are compared there. Its errors go to the same file
    // as its JSON, which makes a failure readable in the assertion message but means a successful
    // run must print nothing besides the JSON.
    const std::string command = "/usr/bin/python3 " + std::string(TYRVEN_SOURCE_DIR) + "/tests/tyvtool/read_xlsx.py " +
                                xlsx + " " + csv + " >" + host("read.out").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << host_bytes("read.out");
    const auto j = nlohmann::json::parse(host_bytes("read.out"));
    EXPECT_EQ(j["sheets"], nlohmann::json({"numbers", "metadata", "log"}));
    const auto& m = j["metadata"];
    EXPECT_EQ(m["NC"], c.simulated.dual_excitation ? 10 : 6) << "header keys, numbers as numbers";
    // The metadata counts dyes from 1 and the bench array from 0: dye 1 is dyes[0] for dual
    // excitation, and dye 3 is dyes[2] otherwise.
    const std::string t = c.simulated.dual_excitation ? "1" : "3";
    EXPECT_EQ(m["dye" + t + " ion"], "Ca");
    EXPECT_FLOAT_EQ(m["dye" + t + " R.max"].get<float>(),
                    static_cast<float>(c.simulated.bench.dyes[c.simulated.dual_excitation ? 0 : 2].r_max));
    EXPECT_TRUE(m.contains("background A")) << m.dump();
    EXPECT_TRUE(m.contains("column time_s"));
    // The left side is true only when both keys are present, which is required of the DFF case
    // alone.
    EXPECT_EQ(m.contains("f0") && m.contains("column Ca_dR_R0"), c.range.find("--dff") != std::string::npos);
    // The log with the time each entry gives, none for the others.
    EXPECT_EQ(j["log"], nlohmann::json::parse(R"([["entry","time_s","text"],[1,null,"Calibration run"],
                                                   [2,12.5,"12.5 s KCl"]])"));
  }
}

TEST_F(WorkbookTest, NoCommentsGivesThePlainTable) {
  const auto file = make_recording("CELL", cell());
  for (const char* format : {"csv", "tsv"}) {
    std::string with, without, err;
    ASSERT_EQ(tyvtool(std::string("export --format ") + format + " " + file.string(), &with), 0);
    ASSERT_EQ(tyvtool(std::string("export --no-comments --format ") + format + " " + file.string(), &without), 0);
    // The expected table is the commented output less its "#" lines. Each kept line gets its
    // newline back, so the plain export must end with one too.
    std::istringstream in(with);
    std::string line, plain;
    while (std::getline(in, line))
      if (line.empty() || line[0] != '#') plain += line + "\n";
    EXPECT_EQ(without, plain) << format;
    // Seven characters are the six of "time_s" and the separator.
    EXPECT_EQ(without.substr(0, 7), "time_s" + std::string(1, format[0] == 'c' ? ',' : '\t')) << format;
  }
  std::string out, err;
  EXPECT_EQ(tyvtool("export --no-comments --format hdf5 -o " + host("x.h5").string() + " " + file.string(), &out, &err),
            2);
  EXPECT_NE(err.find("--no-comments is for CSV and TSV"), std::string::npos) << err;
  EXPECT_EQ(tyvtool("export --format xlsx " + file.string(), &out, &err), 2) << "a workbook needs a file";
}

}  // namespace
