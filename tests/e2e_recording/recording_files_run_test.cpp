// The real program, headless in virtual time: which file a recording goes
// to when the dye mode, the interval or the hardware changes, what a start
// that cannot record says, and what the screen shows at a snapshot taken
// right after a key.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The header values a test looks at, and the sample words.
struct Recorded {
  std::string bytes;
  bool exists = false;
  std::string value(const std::string& key) const {
    const std::size_t at = bytes.find("\r\n" + key + "=");
    if (at == std::string::npos || at > 512) return "<none>";
    const std::size_t from = at + key.size() + 3;
    return bytes.substr(from, bytes.find("\r\n", from) - from);
  }
  int max() const { return std::stoi(value("MAX")); }
  int nc() const { return std::stoi(value("NC")); }
  int16_t word(std::size_t w) const {
    const std::size_t at = 11 * 512 + 2 * (w - 1);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                      (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  }
};

class RecordingFiles : public program_run::ProgramRun {
 protected:
  Recorded file(const std::string& name) const {
    Recorded r;
    r.exists = fs::exists(c_drive() / name);
    if (r.exists) r.bytes = program_run::read_all(c_drive() / name);
    return r;
  }
  // The first start's hardware and dye mode.
  void install(int ifc, bool ex, bool dwl) const {
    fs::create_directories(c_drive() / "GEMAPPS" / "GEMSYS");
    std::string ini = "PRK=0\r\nIFC=" + std::to_string(ifc) + "\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=" +
                      (ex ? "T" : "F") + "\r\nDWL=" + (dwl ? "T" : "F") + "\r\nREP=F\r\nTRG=F\r\n";
    ini.resize(512, ' ');
    std::ofstream(ini_file(), std::ios::binary) << ini;
  }
};

// A snapshot right after a key shows what the key did, while recording too
// (where keys are read between the ring's entries).
struct SettleCase {
  const char* name;
  bool excitation;
  const char* key;
  int column, row;
  const char* expected;
  const char* tail;  // keys that end the run
};

class SnapshotAfterKey : public RecordingFiles, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SnapshotAfterKey, ShowsTheKeysEffect) {
  const SettleCase& c = GetParam();
  if (c.excitation) install(1, true, false);
  const int status = run(std::string("F2 F1 WAIT 1 ") + c.key + " SNAP after " + c.tail + " ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::string expected = c.expected;
  EXPECT_EQ(cells("after", c.column, c.row, static_cast<int>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SnapshotAfterKey,
    ::testing::Values(
        SettleCase{"EmissionRefusal", false, "F2", 3, 23, " Not allowed while recording! ", "F1"},
        SettleCase{"EmissionStop", false, "F1", 2, 1, "*  IDLE   * ", ""},
        SettleCase{"EmissionStopItem", false, "F1", 64, 2, "Record      F1", ""},
        SettleCase{"EmissionLogEditor", false, "F3", 2, 22, " Edit Log ", "ESC F1"},
        SettleCase{"ExcitationRefusal", true, "F6", 3, 23, " Not allowed while recording! ", "F1"},
        SettleCase{"ExcitationStop", true, "F1", 2, 1, "*  IDLE   * ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The photon counter has no time base for an interval of the KX-31
// integrator's PC timer list: the start is refused with the interval named,
// and nothing is written (no half of zeros).
TEST_F(RecordingFiles, IntervalWithoutTimeBaseRefusesTheStart) {
  install(3, false, false);  // photon counter on the KX-31
  // Setup: the integrator, its 13.77 ms, the photon counter again; the
  // hardware code is the one the screen last ran with, so DT stays.
  const int status = run(
      "F2 ESC F3 F6 F4 F5 F3 F6 F3 ESC\n"
      "F2 F1 SNAP refused WAIT 2 SNAP later ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("refused", 3, 23, 54), padded(" No time base for 13.77 msec - see Rec. Setup F7 ", 54));
  EXPECT_EQ(cells("refused", 2, 1, 12), "*  IDLE   * ");
  EXPECT_EQ(cells("later", 64, 2, 14), "Record      F1");
  const Recorded f = file("DEFAULT.TYV");
  EXPECT_EQ(f.max(), 11);
  EXPECT_EQ(f.bytes.size(), 11u * 512u);
}

// A key script that ends while recording ends the program as Exit does: the
// half being filled is written, cleared behind its last record, then the
// header, the log and the initialisation file.
TEST_F(RecordingFiles, ScriptEndingDuringARecordingWritesItAndWhatExitWrites) {
  const int status = run("F2 F3 \"LAST\" ESC F1 WAIT 2\n");
  EXPECT_EQ(status, 3) << stderr_;
  EXPECT_NE(stderr_.find("key script ended: ended as Exit ends"), std::string::npos) << stderr_;
  EXPECT_TRUE(fs::exists(ini_file()));
  const Recorded f = file("DEFAULT.TYV");
  ASSERT_EQ(f.max(), 11 + 6);
  ASSERT_EQ(f.bytes.size(), 17u * 512u);
  EXPECT_EQ(f.bytes.substr(512, 4), "LAST");
  int lit = 0;
  while (lit < 256 && f.word(static_cast<std::size_t>(lit * 6 + 1)) > 300) ++lit;
  EXPECT_NEAR(lit, 100, 12);
  for (int k = lit; k < 256; ++k) ASSERT_EQ(f.word(static_cast<std::size_t>(k * 6 + 1)), 0) << k;
}

// A file that holds samples is never re-timed or re-shaped. In one run:
// dual emission into default.tyv, dual excitation chosen in the setup, a
// recording at the ZR wheel's interval, dual emission again, a recording:
// each file keeps the kind it was recorded in, whole groups of NC blocks.
TEST_F(RecordingFiles, ModeRoundTripKeepsEveryFileItsOwnKind) {
  const int status = run(
      "F2 F7 F1 \"5\" ENTER ESC F1 WAIT 6 ESC\n"
      "F3 F1 F1 SNAP to_excitation ESC\n"
      "F2 SNAP excitation F7 F1 \"10\" ENTER ESC F1 WAIT 44 SNAP recorded ESC\n"
      "F3 F1 F2 SNAP to_emission ESC\n"
      "F2 SNAP emission F1 WAIT 6 F1 ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("to_excitation", 3, 23, 54), padded(" Recording kept in C:\\default.tyv", 54));
  EXPECT_EQ(cells("to_excitation", 3, 24, 54), padded(" Next recording goes to C:\\default1.tyv", 54));
  EXPECT_EQ(cells("excitation", 3, 23, 21), "File: C:\\default1.tyv");
  EXPECT_EQ(cells("excitation", 3, 24, 25), "Dual excitation dye mode.");
  EXPECT_EQ(cells("recorded", 2, 1, 12), "*  IDLE   * ");
  // default.tyv holds the wrong interval for the next emission recording
  // (50 ms after the mode's choice), so a third file takes it.
  EXPECT_EQ(cells("to_emission", 3, 23, 54), padded(" Recording kept in C:\\default1.tyv", 54));
  EXPECT_EQ(cells("to_emission", 3, 24, 54), padded(" Next recording goes to C:\\default2.tyv", 54));
  EXPECT_EQ(cells("emission", 3, 24, 23), "Dual emission dye mode.");

  struct Expected {
    const char* name;
    int nc;
    const char* dt;
    int max;
  };
  for (const Expected& e : {Expected{"DEFAULT.TYV", 6, "0.0200", 17}, Expected{"DEFAULT1.TYV", 10, "0.1600", 21},
                            Expected{"DEFAULT2.TYV", 6, "0.0500", 17}}) {
    const Recorded f = file(e.name);
    ASSERT_TRUE(f.exists) << e.name;
    EXPECT_EQ(f.nc(), e.nc) << e.name;
    EXPECT_EQ(f.value("DT"), e.dt) << e.name;
    EXPECT_EQ(f.max(), e.max) << e.name;
    EXPECT_EQ(f.bytes.size(), static_cast<std::size_t>(e.max) * 512u) << e.name;
    // Light in the first record's detector channels: the records are of
    // this file's layout.
    EXPECT_GT(f.word(1), 300) << e.name;
    EXPECT_GT(f.word(2), 300) << e.name;
  }
  EXPECT_FALSE(file("DEFAULT3.TYV").exists);
}

// Every way of changing the interval of a file that holds samples: the file
// keeps its DT, the status panel names where the next recording goes, and
// that file has the new one.
struct RetimeCase {
  const char* name;
  bool dwl;  // dual excitation with the DWL wheel, else dual emission
  const char* record;  // a recording into default.tyv, back in the main menu
  const char* change;  // keys that change the interval, then SNAP moved
  const char* kept_dt;
  const char* next_dt;
};

class Retiming : public RecordingFiles, public ::testing::WithParamInterface<RetimeCase> {};

TEST_P(Retiming, StartsTheNextFileAndKeepsTheRecordedOne) {
  const RetimeCase& c = GetParam();
  if (c.dwl) install(1, true, true);
  const int status = run(std::string(c.record) + "\n" + c.change + " SNAP moved ESC ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("moved", 3, 23, 54), padded(" Recording kept in C:\\default.tyv", 54));
  EXPECT_EQ(cells("moved", 3, 24, 54), padded(" Next recording goes to C:\\default1.tyv", 54));
  const Recorded kept = file("DEFAULT.TYV");
  EXPECT_EQ(kept.value("DT"), c.kept_dt);
  EXPECT_GT(kept.max(), 11);
  const Recorded next = file("DEFAULT1.TYV");
  ASSERT_TRUE(next.exists);
  EXPECT_EQ(next.value("DT"), c.next_dt);
  EXPECT_EQ(next.max(), 11);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Retiming,
    ::testing::Values(
        RetimeCase{"RecSetupInterval", false, "F2 F7 F1 \"5\" ENTER ESC F1 WAIT 6", "F7 F2 F2 ESC", "0.0200",
                   "0.0050"},
        RetimeCase{"SetupSampling", false, "F2 F7 F1 \"5\" ENTER ESC F1 WAIT 6 ESC", "F3 F5 F5", "0.0200",
                   "0.0500"},
        RetimeCase{"SetupMode", false, "F2 F7 F1 \"5\" ENTER ESC F1 WAIT 6 ESC", "F3 F1 F2", "0.0200", "0.0500"},
        // The ZR wheel chosen after a DWL recording: its screen turns at 0.16 s.
        RetimeCase{"WheelScreenInterval", true, "F2 F7 F2 F3 F1 \"5\" ENTER ESC F1 WAIT 70 ESC",
                   "F3 F6 F1 ESC F2", "0.2560", "0.1600"},
        RetimeCase{"FilterRps", true, "F2 F7 F2 F3 F1 \"5\" ENTER ESC F1 WAIT 70 ESC", "F5 F6 F4", "0.2560",
                   "0.1024"}),
    [](const auto& info) { return std::string(info.param.name); });

// A default file of this recording's kind is continued, default1.tyv as
// default.tyv; when every one holds another kind, the screen says so and
// nothing is recorded.
TEST_F(RecordingFiles, DefaultFilesAreContinuedOrReportedTaken) {
  ASSERT_EQ(run("F2 F7 F2 F1 F1 \"0.5\" ENTER ESC F1 WAIT 1 ESC \"q\" \"y\"\n"), 0) << stderr_;
  ASSERT_EQ(file("DEFAULT.TYV").value("DT"), "0.0020");
  const std::string at_20ms = "F2 SNAP opened F1 WAIT 6 ESC \"q\" \"y\"\n";
  ASSERT_EQ(run(at_20ms), 0) << stderr_;
  ASSERT_EQ(run(at_20ms), 0) << stderr_;
  EXPECT_EQ(cells("opened", 3, 23, 21), "File: C:\\default1.tyv");
  EXPECT_EQ(file("DEFAULT1.TYV").max(), 11 + 2 * 6);
  EXPECT_FALSE(file("DEFAULT2.TYV").exists);

  for (int n = 1; n <= 9; ++n)
    fs::copy_file(c_drive() / "DEFAULT.TYV", c_drive() / ("DEFAULT" + std::to_string(n) + ".TYV"),
                  fs::copy_options::overwrite_existing);
  ASSERT_EQ(run("F2 SNAP none F1 WAIT 1 SNAP refused ESC \"q\" \"y\"\n"), 0) << stderr_;
  EXPECT_EQ(cells("none", 3, 23, 54), padded(" No default file free: default.tyv ... default9.tyv", 54));
  EXPECT_EQ(cells("none", 3, 24, 54), padded(" hold other recordings - choose New File ", 54));
  EXPECT_EQ(cells("refused", 3, 23, 37), " No data file open - choose New File ");
  const std::string original = file("DEFAULT.TYV").bytes;
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(file("DEFAULT" + std::to_string(n) + ".TYV").bytes, original) << n;
}

// New File with a name DOS cannot hold says so and leaves the open file
// open: the next recording goes on into it. The Files menu says the same.
TEST_F(RecordingFiles, NewFileWithNoDosNameSaysSoAndKeepsTheOpenFile) {
  const int status = run(
      "F2 F2 \"C:\\LONGERTHAN8\" ENTER SNAP refused F1 WAIT 2 F1 ESC\n"
      "F4 F2 \"C:\\CE*L\" ENTER SNAP files ESC \"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_EQ(cells("refused", 3, 23, 54), padded(" No valid DOS name: LONGERTHAN8.TYV ", 54));
  EXPECT_EQ(cells("files", 3, 23, 28), " No valid DOS name: CE*L.TYV");
  EXPECT_EQ(file("DEFAULT.TYV").max(), 11 + 6);
  EXPECT_EQ(stdout_.find("not saved"), std::string::npos) << stdout_;
}

}  // namespace
