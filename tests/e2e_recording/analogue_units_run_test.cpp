// The real program on a drive of its own records the simulated cell, whose
// analogue channel 2 steps to 2 V for a second at each stimulus: with the
// settings of a first start the channel's unit, mV, is true in what the
// file gives every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

class AnalogueUnitsRun : public program_run::ProgramRun {};

TEST_F(AnalogueUnitsRun, AFirstStartRecordsTheAnalogueChannelsInMillivolts) {
  // Dual emission at 20 ms, one half of 5.12 s from 4 s: the 2 V step of
  // channel 2 comes at 5 s.
  const int status = run("F2 F7 F1 \"5.12\" ENTER ESC WAIT 4 F1 WAIT 7 ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::string header = program_run::read_all(c_drive() / "DEFAULT.TYV").substr(0, 512);
  EXPECT_NE(header.find("AU1=mV\r\nAG1=0.001\r\n"), std::string::npos) << header;

  const fs::path csv = dir_ / "cell.csv";
  const std::string command = std::string("'") + TYVTOOL_BINARY + "' export -o '" + csv.string() + "' '" +
                              (c_drive() / "DEFAULT.TYV").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::istringstream in(program_run::read_all(csv));
  std::vector<std::string> names;
  std::size_t c2 = 0;
  double highest = -1e9;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
    if (names.empty()) {
      names = fields;
      c2 = static_cast<std::size_t>(std::find(names.begin(), names.end(), "C2_mV") - names.begin());
      ASSERT_LT(c2, names.size()) << line;
      continue;
    }
    highest = std::max(highest, std::stod(fields.at(c2)));
  }
  EXPECT_GT(highest, 1900.0);
  EXPECT_LT(highest, 2100.0);
}

}  // namespace
