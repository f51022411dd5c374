// The export against the playback readout of the real program: a bench
// recording written as C:\DEFAULT.TYV, played back headless, and the values
// the readout shows at the cursor equal the export's at the same record.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/number_format.h"
#include "tests/support/program_run.h"
#include "tests/tyvtool/recording_fixture.h"

namespace {

class ReadoutRun : public program_run::ProgramRun {
 protected:
  void write_default(const SimulatedRecording& simulated) {
    program_run::OwnDos dos(c_drive());
    ASSERT_TRUE(dos.ready());
    write_bench_recording("C:\\DEFAULT.TYV", simulated);
  }
};

TEST_F(ReadoutRun, ExportEqualsTheReadoutAtTheCursor) {
  SimulatedRecording simulated;
  simulated.duration_s = 60.0;
  write_default(simulated);
  ASSERT_EQ(run("F1 SNAP start CTRL-RIGHT CTRL-RIGHT SNAP moved ESC \"Q\" \"Y\"\n"), 0) << stderr_;
  for (const char* snap : {"start", "moved"}) {
    // "T   " and the cursor time, width 7 with 2 decimals: the record.
    const double t = std::stod(cells(snap, 68, 17, 7));
    const long record = std::lround(t / 0.05);
    std::string out, err;
    const std::string file = (c_drive() / "DEFAULT.TYV").string();
    const std::string command = std::string(TYVTOOL_BINARY) + " export --from " + std::to_string(t - 0.01) +
                                " --to " + std::to_string(t + 0.01) + " " + file;
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    std::istringstream rows(out);
    std::string line, row;
    while (std::getline(rows, line))
      if (!line.empty() && line[0] != '#' && line.rfind("time_s", 0) != 0) row = line;
    ASSERT_FALSE(row.empty()) << out;
    std::vector<double> values;
    std::istringstream fields(row);
    for (std::string f; std::getline(fields, f, ',');) values.push_back(std::stod(f));
    ASSERT_EQ(values.size(), 8u) << row << " (the flags last)";
    EXPECT_NEAR(values[0], static_cast<double>(record) * 0.05, 1e-9);
    // Channels 1, 2, 4, 5: 4 characters of the name, width 10; channel 3:
    // 8 characters, width 6; the marker "Marker On" or blanks.
    const struct {
      int row, column, width, value;
    } shown[] = {{18, 68, 10, 1}, {19, 68, 10, 2}, {20, 72, 6, 3}, {21, 68, 10, 4}, {22, 68, 10, 5}};
    for (const auto& s : shown) {
      EXPECT_EQ(cells(snap, s.column, s.row, s.width), number_format::fixed(values[static_cast<size_t>(s.value)], s.width, 2))
          << snap << " channel " << s.value << " at record " << record;
    }
    EXPECT_EQ(cells(snap, 64, 23, 9) == "Marker On", values[6] == 1.0) << snap;
  }
}

}  // namespace
