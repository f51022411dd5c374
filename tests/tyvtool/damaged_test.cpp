// A file whose header check finds unreadable (a channel count no recording
// has, a sampling interval the header cannot state) is refused by every
// command that reads records, with check's reason, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tyvtool/recording_fixture.h"

namespace {

// One header edit and the reason it must bring, from check and from the reading commands alike.
struct Damage {
  const char* name;
  const char* from;
  const char* to;
  const char* reason;
};

// The intervals fail at three bounds: not above 0 (-0.05 and 0), above 0 but under 0.0001 s
// (0.00001), and over 99.9999 s.
const Damage kDamages[] = {
    {"one_channel", "NC=6\r\n", "NC=1\r\n", "NC=1: records have 6 (dual emission) or 10 channels"},
    {"five_channels", "NC=6\r\n", "NC=5\r\n", "NC=5: records have 6 (dual emission) or 10 channels"},
    {"negative_interval", "DT=0.0500", "DT=-0.050", "DT=-0.05: the sampling interval must be above 0"},
    {"no_interval", "DT=0.0500", "DT=0.0000", "DT=0: the sampling interval must be above 0"},
    {"interval_below_resolution", "DT=0.0500", "DT=0.00001", "the sampling interval is below the header's 0.0001 s"},
    {"huge_interval", "DT=0.0500", "DT=922337203685477", "the sampling interval is above the header's 99.9999 s"},
};

class DamagedTest : public RecordingFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedTest, EveryReadingCommandRefusesItWithChecksReason) {
  SimulatedRecording spec;
  spec.duration_s = 30.0;
  const auto sound = make_recording("CELL", spec);
  std::string bytes = host_bytes("CELL.TYV");
  std::string header = bytes.substr(0, 512);
  const std::size_t at = header.find(GetParam().from);
  // Without a match, at is npos and the replace below would throw.
  ASSERT_NE(at, std::string::npos);
  header.replace(at, std::string(GetParam().from).size(), GetParam().to);
  // DT=0.00001 is one character longer than DT=0.0500, so the block is cut back to 512 bytes and
  // the samples stay where they were.
  header.resize(512, ' ');
  write_host("BAD.TYV", header + bytes.substr(512));
  const std::string bad = host("BAD.TYV").string();
  const std::string reason = GetParam().reason;

  std::string out, err;
  // check gives its reason in out; the commands below must give the same one in err.
  EXPECT_EQ(tyvtool("check " + bad, &out), 1);
  EXPECT_NE(out.find(bad + ": "), std::string::npos) << out;
  EXPECT_NE(out.find(reason), std::string::npos) << out;

  const std::filesystem::path result = root_ / "result";
  for (const std::string& command :
       {"export " + bad + " -o " + result.string() + ".csv", "export " + bad + " -o " + result.string() + ".h5",
        "transients " + bad + " -o " + result.string() + ".csv", "transients --stimulus times:5,15 " + bad,
        "calibrate " + bad + " --rmin 1:5 --rmax 10:15", "plot " + bad + " -o " + result.string() + ".png"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(tyvtool(command, &out, &err), 1);
    EXPECT_NE(err.find(bad + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    // Nothing of the records: no row, no export, no plot (a table of
    // transients keeps its heading only).
    EXPECT_EQ(out.find("BAD.TYV,"), std::string::npos) << out;
    EXPECT_EQ(host_files::read(result.string() + ".csv").find("BAD.TYV,"), std::string::npos);
    // transients -o may leave a CSV with its heading, so for it only rows are ruled out; an export
    // must leave no CSV at all.
    if (command.rfind("export", 0) == 0) {
      EXPECT_FALSE(std::filesystem::exists(result.string() + ".csv"));
    }
    for (const char* ext : {".h5", ".png"}) EXPECT_FALSE(std::filesystem::exists(result.string() + ext));
    // Clears a table transients may have left, so the next command is judged on its own output.
    // Removing a file that is not there is no error.
    std::filesystem::remove(result.string() + ".csv");
  }
  // The sound file beside it is read as before.
  EXPECT_EQ(tyvtool("export " + sound.string() + " " + bad + " -o " + root_.string(), &out, &err), 1);
  // The exit of 1 comes from the bad file: the sound one given before it is still exported, under
  // its own name in the folder.
  EXPECT_TRUE(std::filesystem::exists(root_ / "CELL.csv"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "BAD.csv"));
}

// Names each test after its row, so a failure shows which header edit was accepted or wrongly
// reported.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
