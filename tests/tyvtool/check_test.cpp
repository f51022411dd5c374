// tyvtool check finds each defect of a table of damaged files, and nothing
// in a sound one.
#include <gtest/gtest.h>

#include "tests/tyvtool/recording_fixture.h"

namespace {

// One row per defect: a function that spoils a copy of the sound file's bytes, and words check
// must then print. The functions are plain pointers, so the lambdas in the table may capture
// nothing.
struct Damage {
  // Ends the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  // From the sound file's bytes to the damaged ones.
  std::string (*damage)(std::string bytes);
  const char* finding;
};

// Replaces the first match within block 1 and brings the block back to 512 bytes, so the log and
// samples keep their offsets: RT=****** is two characters longer than RT=30.0, and two go from the
// block's end.
std::string with_header(std::string bytes, const std::string& from, const std::string& to) {
  std::string header = bytes.substr(0, 512);
  const auto at = header.find(from);
  // The message itself becomes the file. Being shorter than a block, it does not bring the finding
  // the row expects, and the test fails.
  if (at == std::string::npos) return "header line not found: " + from;
  header.replace(at, from.size(), to);
  header.resize(512, ' ');
  return header + bytes.substr(512);
}

// The sound file has 29 blocks: one of header, ten of log and 18 of samples, in groups of six (256
// records of 12 bytes). Cutting or adding 6 * 512 bytes thus keeps whole groups, while MAX=27
// leaves 16 sample blocks, which six does not divide.
const Damage kDamages[] = {
    {"shorter_than_a_block", [](std::string b) { return b.substr(0, 300); }, "shorter than one block"},
    {"not_whole_blocks", [](std::string b) { return b + std::string(100, '\0'); }, "not a whole number of 512-byte"},
    {"cut_before_the_log_ends", [](std::string b) { return b.substr(0, 2048); }, "shorter than its header and log"},
    {"cut_short", [](std::string b) { return b.substr(0, b.size() - 6 * 512); }, "the recording is cut short"},
    {"blocks_beyond_max", [](std::string b) { return b + std::string(6 * 512, '\0'); }, "6 blocks beyond MAX"},
    {"asterisks", [](std::string b) { return with_header(b, "RT=30.0\r\n", "RT=******\r\n"); },
     "RT=****** does not read back"},
    {"missing_key", [](std::string b) { return with_header(b, "DT=0.0500\r\n", ""); }, "DT= missing"},
    {"channel_count", [](std::string b) { return with_header(b, "NC=6\r\n", "NC=7\r\n"); }, "NC=7"},
    {"rmin_above_rmax", [](std::string b) { return with_header(b, "MN3=0.100", "MN3=5.000"); },
     "R.min 5 is not below R.max 4"},
    {"no_interval", [](std::string b) { return with_header(b, "DT=0.0500", "DT=0.0000"); },
     "DT=0: the sampling interval must be above 0"},
    {"same_detector_twice", [](std::string b) { return with_header(b, "DE3=2", "DE3=1"); },
     "dye table 3: numerator and denominator are the same"},
    {"prescale", [](std::string b) { return with_header(b, "YS1=1.00", "YS1=3.00"); }, "YS1=3"},
    {"first_block", [](std::string b) { return with_header(b, "MIN=12", "MIN=13"); }, "MIN=13"},
    {"not_whole_groups", [](std::string b) { return with_header(b, "MAX=29", "MAX=27"); },
     "not whole groups of NC=6"},
    {"no_data_file", [](std::string b) { return std::string(512, 'x') + b.substr(512); }, "no data file"},
    {"older_format", [](std::string b) { const std::string older = "MAX=29\\DT=0.05\\";
       return older + std::string(512 - older.size(), ' ') + b.substr(512); },
     "older format"},
};

class CheckTest : public RecordingFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckTest, FindsTheDefect) {
  SimulatedRecording simulated;
  simulated.duration_s = 30.0;  // 768 records: MAX = 29
  const auto file = make_recording("CELL", simulated);
  std::string out;
  // The undamaged file must pass silently first, or a finding below could come from the recording
  // itself.
  ASSERT_EQ(tyvtool("check " + file.string(), &out), 0) << out;
  EXPECT_EQ(out, "");
  write_host("BAD.TYV", GetParam().damage(host_bytes("CELL.TYV")));
  const std::string bad = host("BAD.TYV").string();
  // Both files go in one run: the damaged one alone makes the exit 1, and the path before a
  // finding tells whose it is.
  EXPECT_EQ(tyvtool("check " + file.string() + " " + bad, &out), 1);
  EXPECT_NE(out.find(bad + ": "), std::string::npos) << out;
  EXPECT_NE(out.find(GetParam().finding), std::string::npos) << out;
  EXPECT_EQ(out.find(file.string() + ":"), std::string::npos) << "the sound file has no finding:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Damages, CheckTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
