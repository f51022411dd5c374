// tyvtool export --format nwb: the file passes the archive's checks (the
// schema validator, then the best-practice inspector), reads back with
// pynwb alone sample for sample equal to the CSV export, and says what the
// data file says of its light paths, dye, log and session.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/tyvtool/recording_fixture.h"

namespace {

// The NWB reference tools are not part of the product: a copy lives beside
// the source tree (../shared/python), as on the developers' machines and in
// CI; a user's clone may have none.
std::filesystem::path nwb_tools() {
  return std::filesystem::path(TYRVEN_SOURCE_DIR).parent_path() / "shared" / "python";
}

class NwbTest : public RecordingFixture {
 protected:
  void SetUp() override {
    RecordingFixture::SetUp();
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no Debian python3: NWB files are not checked";
    if (!std::filesystem::exists(nwb_tools() / "nwb_check.py"))
      GTEST_SKIP() << "no NWB checking tools at " << nwb_tools().string()
                   << " (the copy kept beside the source tree): NWB files are not checked";
  }

  static SimulatedRecording cell() {
    SimulatedRecording s;
    s.duration_s = 20.0;
    s.excitation_filters = {"380", "B", "C", "D"};
    s.emission_filters = {"510", "440"};
    s.log = {"Calibration run", "12.5 s KCl", "KCl at T:    3s", "washout"};
    return s;
  }

  // nwb_check on the files: its exit status, its report in report.
  int nwb_check(const std::vector<std::string>& files, std::string& report) {
    std::string command = "/usr/bin/python3 " + (nwb_tools() / "nwb_check.py").string();
    for (const std::string& f : files) command += " " + f;
    command += " >" + host("check.out").string() + " 2>&1";
    const int status = std::system(command.c_str());
    report = host_bytes("check.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Exports the file as NWB (with options) and as CSV (with the range
  // options only), reads the NWB back against the CSV; its summary.
  nlohmann::json export_and_read(const std::filesystem::path& file, const std::string& name,
                                 const std::string& range = "", const std::string& options = "") {
    const std::string nwb = host(name + ".nwb").string(), csv = host(name + ".csv").string();
    std::string out, err;
    EXPECT_EQ(tyvtool("export " + range + " " + options + " -o " + nwb + " " + file.string(), &out, &err), 0) << err;
    EXPECT_EQ(tyvtool("export " + range + " -o " + csv + " " + file.string(), &out, &err), 0) << err;
    const std::string command = "PYTHONPATH=" + nwb_tools().string() + " /usr/bin/python3 " + TYRVEN_SOURCE_DIR +
                                "/tests/tyvtool/read_nwb.py " + nwb + " " + csv + " >" + host("read.out").string() +
                                " 2>" + host("read.err").string();
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << host_bytes("read.err");
    if (status != 0) return {};
    return nlohmann::json::parse(host_bytes("read.out"));
  }
};

// A recording of each kind, whole and in part, with and without the
// session's metadata: each passes the checks and reads back equal.
TEST_F(NwbTest, PassesTheChecksAndReadsBackEqualToTheCsv) {
  SimulatedRecording excitation = cell();
  excitation.dual_excitation = true;
  excitation.dt_s = 0.2f;
  excitation.excitation_filters = {"340", "380", "C", "D"};
  SimulatedRecording ratio = cell();
  ratio.equation = false;
  const struct {
    std::string name;
    SimulatedRecording simulated;
    std::string range, options;
  } cases[] = {
      {"EMISSION", cell(), "",
       "--experimenter 'Doe, Jane' --experimenter 'Roe, Rick' --institution 'Institute of Physiology' --lab "
       "'Cell Lab' --subject-id rat17 --species 'Rattus norvegicus'"},
      {"EXCITE", excitation, "", ""},
      {"PART", ratio, "--from 2.5 --to 11 --every 3", "--subject-id culture-3 --species 'Homo sapiens'"},
      {"BINNED", cell(), "--bin 4 --background 510=140,440=90", ""},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = make_recording(c.name, c.simulated);
    const nlohmann::json j = export_and_read(file, c.name, c.range, c.options);
    ASSERT_FALSE(j.is_null());
    files.push_back(host(c.name + ".nwb").string());
    EXPECT_EQ(j["namespaces"], nlohmann::json({"core", "hdmf-common", "hdmf-experimental", "ndx-fiber-photometry"}))
        << "the schemas are in the file";
    const auto& series = j["series"];
    // Counts in the response series (named as the CSV's columns), each
    // naming its row of the light paths.
    std::vector<int> rows;
    for (const auto& [name, s] : series.items()) {
      if (s["type"] != "FiberPhotometryResponseSeries") continue;
      EXPECT_EQ(s["unit"], "counts") << name;
      EXPECT_EQ(s["where"], "acquisition") << name;
      rows.push_back(s["row"].get<int>());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, std::vector<int>({0, 1}));
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["indicator"], "Ca dye, table " + std::string(c.simulated.dual_excitation ? "1" : "3"));
    EXPECT_EQ(j["rows"][0]["mirror"], "DichroicMirror");
    // Analogue inputs in volts; the dye's result in processing, with its
    // table's constants.
    EXPECT_EQ(series["C2_mV"]["unit"], "volts");
    std::vector<std::string> results;
    for (const auto& [name, s] : series.items())
      if (s["where"] == "processing/ophys" && name != "flags") results.push_back(name);
    EXPECT_EQ(series["flags"]["unit"], "bit flags") << "each row's flags, as the CSV's";
    ASSERT_EQ(results.size(), 1u) << series.dump();
    const auto& result = series[results[0]];
    EXPECT_EQ(result["unit"], c.simulated.equation ? "M" : "ratio");
    EXPECT_EQ(result["conversion"], c.simulated.equation ? 1e-6 : 1.0);
    EXPECT_FLOAT_EQ(result["r_max"].get<float>(),
                    static_cast<float>(c.simulated.bench.dyes[c.simulated.dual_excitation ? 0 : 2].r_max));
    EXPECT_TRUE(result.contains("k_eff_uM"));
  }
  std::string report;
  EXPECT_EQ(nwb_check(files, report), 0) << report;
  EXPECT_EQ(report.find("CRITICAL"), std::string::npos) << report;
  EXPECT_EQ(report.find("BEST_PRACTICE_VIOLATION"), std::string::npos) << report;
}

// The light paths come from the header's filter labels: dual emission has
// photomultiplier 1 and 2 behind emission filters FE1, FE2; dual excitation
// one detector and the dye table's numerator and denominator filters. A
// label that is no wavelength gives none (NaN), never a made-up one.
TEST_F(NwbTest, LightPathsAndLogFromTheHeader) {
  const nlohmann::json emission = export_and_read(make_recording("EMISSION", cell()), "emission");
  ASSERT_FALSE(emission.is_null());
  EXPECT_EQ(emission["rows"][0]["excitation_nm"], 380.0);
  EXPECT_EQ(emission["rows"][0]["emission_nm"], 510.0);
  EXPECT_EQ(emission["rows"][0]["detected_nm"], 510.0);
  EXPECT_EQ(emission["rows"][1]["emission_nm"], 440.0);
  EXPECT_EQ(emission["rows"][1]["notes"], "channel 2 (440_counts)") << "the channel as the playback names it";

  SimulatedRecording ex = cell();
  ex.dual_excitation = true;
  ex.dt_s = 0.2f;
  ex.excitation_filters = {"340", "380", "C", "D"};
  const nlohmann::json excitation = export_and_read(make_recording("EXCITE", ex), "excite");
  ASSERT_FALSE(excitation.is_null());
  const auto& dye = ex.bench.dyes[0];
  const double numerator_nm = dye.numerator == 0 ? 340.0 : 380.0, denominator_nm = dye.denominator == 0 ? 340.0 : 380.0;
  EXPECT_EQ(excitation["rows"][0]["excitation_nm"], numerator_nm);
  EXPECT_EQ(excitation["rows"][1]["excitation_nm"], denominator_nm);
  SimulatedRecording unlabelled = cell();
  unlabelled.excitation_filters = {"A", "B", "C", "D"};
  const nlohmann::json none = export_and_read(make_recording("PLAIN", unlabelled), "plain");
  ASSERT_FALSE(none.is_null());
  EXPECT_TRUE(none["rows"][0]["excitation_nm"].is_null()) << "NaN: " << none["rows"][0].dump();

  // The log at the times its entries name, ascending; untimed ones at the
  // start, in their order, noted so.
  const nlohmann::json expected_log = {
      {0.0, "Calibration run (entry 1: no time in the entry, placed at the start)"},
      {0.0, "washout (entry 4: no time in the entry, placed at the start)"},
      {3.0, "KCl at T:    3s"},
      {12.5, "12.5 s KCl"}};
  EXPECT_EQ(emission["log"], expected_log);
}

// session_start_time: a log entry that begins with a date, else
// --session-start, else the file's modification time; the description says
// which. The identifier follows from the file's bytes and the part taken.
TEST_F(NwbTest, SessionStartAndIdentifier) {
  const auto file = make_recording("CELL", cell());
  const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{
      std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours{8} + std::chrono::minutes{30}});
  std::filesystem::last_write_time(file, when);
  setenv("TZ", "UTC", 1);
  const nlohmann::json by_time = export_and_read(file, "a");
  ASSERT_FALSE(by_time.is_null());
  EXPECT_EQ(by_time["session_start_time"], "2025-03-14T08:30:00+00:00");
  EXPECT_NE(by_time["session_description"].get<std::string>().find("modification time"), std::string::npos);

  const nlohmann::json given = export_and_read(file, "b", "", "--session-start 2024-11-02T09:15:30+01:00");
  ASSERT_FALSE(given.is_null());
  EXPECT_EQ(given["session_start_time"], "2024-11-02T09:15:30+01:00");
  EXPECT_NE(given["session_description"].get<std::string>().find("--session-start"), std::string::npos);

  SimulatedRecording dated = cell();
  dated.log = {"2024-06-01 14:05 HEK cells, 2 uM dye", "12.5 s KCl"};
  const nlohmann::json logged =
      export_and_read(make_recording("DATED", dated), "c", "", "--session-start 2024-11-02T09:15:30+01:00");
  ASSERT_FALSE(logged.is_null());
  EXPECT_EQ(logged["session_start_time"], "2024-06-01T14:05:00+00:00");
  EXPECT_NE(logged["session_description"].get<std::string>().find("experiment log, entry 1"), std::string::npos);

  // The same bytes the same identifier, whenever exported; another file or
  // another part of it another.
  EXPECT_EQ(by_time["identifier"], given["identifier"]);
  EXPECT_NE(by_time["identifier"], logged["identifier"]);
  const nlohmann::json part = export_and_read(file, "d", "--from 5");
  ASSERT_FALSE(part.is_null());
  EXPECT_NE(by_time["identifier"], part["identifier"]);
  unsetenv("TZ");
}

// Options that would make a file the archive refuses are refused first;
// nothing is written.
TEST_F(NwbTest, RefusesWhatTheArchiveWouldRefuse) {
  const auto file = make_recording("CELL", cell());
  const std::string out_file = host("x.nwb").string();
  for (const std::string options : {"--subject-id rat17", "--species mouse", "--species 'rattus norvegicus'", "--session-start yesterday",
                                     "--session-start 2024-02-30T10:00:00", "--session-start 2024-01-01T25:00"}) {
    std::string out, err;
    EXPECT_EQ(tyvtool("export " + options + " -o " + out_file + " " + file.string(), &out, &err), 2) << options;
    EXPECT_NE(err.find(options.substr(0, options.find(' '))), std::string::npos) << options << ": " << err;
    EXPECT_FALSE(std::filesystem::exists(out_file)) << options;
  }
  std::string out, err;
  ASSERT_EQ(tyvtool("export --species 'Mus musculus' --session-start 2024-01-01 -o " + out_file + " " + file.string(),
                    &out, &err),
            0)
      << err;
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".x.nwb."), std::string::npos) << "no temporary left";
}


// A recording the program makes on the simulated bench (headless: dual
// emission, Record, 20 s, Stop, Exit) goes to NWB, passes the checks and
// reads back equal to its CSV.
class NwbOfTheProgram : public program_run::ProgramRun {};

TEST_F(NwbOfTheProgram, ARecordingOfTheBenchPassesAndReadsBackEqual) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no Debian python3: NWB files are not checked";
  if (!std::filesystem::exists(nwb_tools() / "nwb_check.py"))
    GTEST_SKIP() << "no NWB checking tools at " << nwb_tools().string()
                 << " (the copy kept beside the source tree): NWB files are not checked";
  ASSERT_EQ(run("F3 F1 DOWN ENTER ESC  F2 F1 WAIT 20 F1 ESC  \"q\" \"y\"\n"), 0) << stderr_;
  const std::string file = (c_drive() / "DEFAULT.TYV").string(), nwb = (dir_ / "bench.nwb").string(),
                    csv = (dir_ / "bench.csv").string();
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string tool = std::string(TYVTOOL_BINARY);
  ASSERT_EQ(std::system((tool + " export --experimenter 'Doe, Jane' --institution 'Bench' -o " + nwb + " " + file).c_str()),
            0);
  ASSERT_EQ(std::system((tool + " export -o " + csv + " " + file).c_str()), 0);
  const std::string report = (dir_ / "check.out").string();
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (nwb_tools() / "nwb_check.py").string() + " " + nwb + " >" + report +
                         " 2>&1")
                            .c_str()),
            0)
      << program_run::read_all(report);
  const std::string read = (dir_ / "read.out").string();
  const int status = std::system(("PYTHONPATH=" + nwb_tools().string() + " /usr/bin/python3 " + TYRVEN_SOURCE_DIR +
                                  "/tests/tyvtool/read_nwb.py " + nwb + " " + csv + " >" + read + " 2>&1")
                                     .c_str());
  ASSERT_EQ(status, 0) << program_run::read_all(read);
  const auto j = nlohmann::json::parse(program_run::read_all(read));
  int counts = 0;
  for (const auto& [name, series] : j["series"].items()) counts += series["type"] == "FiberPhotometryResponseSeries";
  EXPECT_EQ(counts, 2) << j.dump();
}

}  // namespace
