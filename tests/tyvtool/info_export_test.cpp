// tyvtool info and export on recordings written through the data file
// library: the header and what it means, every record in its unit, the
// exports read back by numpy, pandas and h5py with equal values, and the
// conventions every command keeps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include <charconv>
#include <limits>
#include <optional>
#include <fstream>
#include <sstream>

#include "tests/tyvtool/recording_fixture.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/recording.h"

namespace {

// Gives the tests here their usual input on top of RecordingFixture: one short recording whose
// record count and times they state as plain numbers, so a change to it has to be carried into
// those expectations.
class ToolTest : public RecordingFixture {
 protected:
  // At the 0.05 s interval that the info test reads back, 30 s make 600 records, 0 to 599, the
  // last one starting at 29.95 s.
  SimulatedRecording short_recording() {
    SimulatedRecording simulated;
    simulated.duration_s = 30.0;
    return simulated;
  }
};

// Both forms of the output are searched for chosen facts rather than compared whole, so new lines
// or keys can be added without touching this test.
TEST_F(ToolTest, InfoGivesTheHeaderAndWhatItMeans) {
  const auto file = make_recording("CELL1", short_recording());
  std::string out;
  ASSERT_EQ(tyvtool("info " + file.string(), &out), 0);
  // The declared count is larger than the count taken because records come in groups of 256: 600
  // records need three groups, and 3 × 256 = 768.
  for (const char* line : {"V=5\n", "NC=6\n", "MIN=12\n", "DT=0.0500\n", "recording=dual emission\n",
                           "records=600\n", "records_declared=768\n", "interval_s=0.05\n", "duration_s=30\n", "log1=Calibration run\n",
                           "channel3=Ca;uM;concentration"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  ASSERT_EQ(tyvtool("info --json " + file.string(), &out), 0);
  const auto j = nlohmann::json::parse(out);
  // The JSON is an array with one object per file, even for a single file. Header values stay
  // strings, as in "6", while derived ones such as records are numbers.
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["header"]["NC"], "6");
  EXPECT_EQ(j[0]["records"], 600);
  // JSON arrays count from 0 and channels from 1, so index 2 is the channel3 of the text form.
  EXPECT_EQ(j[0]["channels"][2]["unit"], "uM");
  EXPECT_EQ(j[0]["dyes"][0]["table"], 3);
  EXPECT_EQ(j[0]["log"][1]["text"], "Stimulus every transient");
}

// Every command: --help, exit 2 on bad usage, the file named in errors.
TEST_F(ToolTest, ConventionsOfEveryCommand) {
  std::string out, err;
  // The list is written out by hand; a new command is covered only once its name is added here.
  for (const char* command : {"info", "export", "check", "calibrate", "transients", "convert", "plot"}) {
    EXPECT_EQ(tyvtool(std::string(command) + " --help", &out), 0) << command;
    EXPECT_NE(out.find("Usage"), std::string::npos) << command;
    // CLI11's own spelling of a flag's value is no help to the reader.
    EXPECT_EQ(out.find("{false}"), std::string::npos) << command << ":\n" << out;
    EXPECT_EQ(out.find("{true}"), std::string::npos) << command << ":\n" << out;
    EXPECT_EQ(tyvtool(std::string(command) + " --no-such-option x", &out, &err), 2) << command;
  }
  EXPECT_EQ(tyvtool("", &out, &err), 2);
  EXPECT_EQ(tyvtool("frobnicate", &out, &err), 2);
  const auto file = make_recording("CELL1", short_recording());
  // From here the file is good and the arguments are not: an unknown format, a binary format
  // without an output file, windows that end before they begin, a step of 0. These give exit 2,
  // which keeps bad usage apart from the exit 1 of work that failed.
  EXPECT_EQ(tyvtool("export --format xls " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("export --format hdf5 " + file.string(), &out, &err), 2) << "HDF5 needs a file";
  EXPECT_EQ(tyvtool("export --format nwb " + file.string(), &out, &err), 2) << "NWB needs a file";
  EXPECT_EQ(tyvtool("calibrate " + file.string() + " --rmin 5:1 --rmax 1:2", &out, &err), 2);
  EXPECT_EQ(tyvtool("export --from 10 --to 5 " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --from 10 --to 5 -o " + host("x.png").string() + " " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("export --every 0 " + file.string(), &out, &err), 2);
  // The option is well formed and only this recording is too short for it, so the result is 1 and
  // not 2.
  EXPECT_EQ(tyvtool("export --from 100 " + file.string(), &out, &err), 1) << "the recording lasts 30 s";
  EXPECT_NE(err.find(file.string() + ": no record in the time asked for (the recording lasts 30 s)"), std::string::npos)
      << err;
  // A missing file fails that file; a batch goes on with the others.
  const std::string missing = host("NONE.TYV").string();
  EXPECT_EQ(tyvtool("info " + missing + " " + file.string(), &out, &err), 1);
  EXPECT_NE(err.find(missing + ": No such file"), std::string::npos) << err;
  EXPECT_NE(out.find("records=600"), std::string::npos) << "the file after the missing one is shown";
  // The other arguments are complete and valid, so that exit 1 can come only from the missing file
  // and not from a usage error.
  for (const std::string& command : {"export " + missing, "transients " + missing, "plot -o x.png " + missing,
                                     "calibrate --rmin 1:2 --rmax 3:4 " + missing, "convert " + missing}) {
    EXPECT_EQ(tyvtool(command, &out, &err), 1) << command;
    EXPECT_NE(err.find(missing), std::string::npos) << command << ": " << err;
  }
  // This file exists and can be read but holds no recording, which takes a different path to
  // failure than a missing one.
  write_host("JUNK.TYV", std::string(600, 'x'));
  EXPECT_EQ(tyvtool("info " + host("JUNK.TYV").string(), &out, &err), 1);
  EXPECT_NE(err.find(host("JUNK.TYV").string()), std::string::npos) << err;
}

TEST_F(ToolTest, ExportValuesAreThoseOfTheLibrary) {
  const auto file = make_recording("CELL1", short_recording());
  std::string out;
  // Both ends of the window count: 1 s / 0.05 s is record 20 and 2 s / 0.05 s is record 40, and
  // every second record from 20 to 40 makes 11 rows.
  ASSERT_EQ(tyvtool("export --from 1 --to 2 --every 2 " + file.string(), &out), 0);
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  ASSERT_EQ(rows.size(), 1u + 11u) << "a header row, then records 20, 22, … 40";
  EXPECT_EQ(rows[0], "time_s,A_counts,B_counts,Ca_uM,C2_mV,C3_mV,Mark,flags");
  EXPECT_EQ(rows[1].substr(0, 7), "1.0000,");
  EXPECT_EQ(rows[11].substr(0, 7), "2.0000,");
  // The values of record 20, as the readout computes them.
  tyvtool::Recording r;
  std::string error;
  ASSERT_TRUE(r.open(file, error)) << error;
  std::vector<int16_t> values;
  // One record is read, starting at index 20, so values holds a single row and a channel's value
  // sits at its number less 1.
  ASSERT_TRUE(tyvtool::read_physical_chunk(r, 20, 1, values, error));
  std::ostringstream expected;
  expected << "1.0000";
  for (const tyvtool::Channel& c : r.channels()) {
    // The zero is subtracted before scaling, and the result is kept as a float. A double would
    // print with other digits, and the row is compared as text.
    const float v = static_cast<float>(values[static_cast<size_t>(c.number - 1)] - c.zero) * c.scale;
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float. It
    // adds no terminating zero, hence the string built from buf up to res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    expected << "," << (c.kind == tyvtool::ChannelKind::marker ? (v != 0 ? "1" : "0") : std::string(buf, res.ptr));
  }
  expected << ",0";  // no flag
  EXPECT_EQ(rows[1], expected.str());
}

// Without --format the output's extension chooses the format; a --format
// that contradicts it is refused, and nothing is written.
// A window's times become record indices clipped to the file, however far
// past it they reach: 30 s of 0.05 s records are records 0 … 599.
TEST_F(ToolTest, TimesFarOutsideTheFileClipToItsRecords) {
  const auto file = make_recording("CELL1", short_recording());
  tyvtool::Recording r;
  std::string error;
  ASSERT_TRUE(r.open(file, error)) << error;
  ASSERT_EQ(r.records(), 600);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bounds include both end records, so 1 to 2 s is 21 records and -inf to 1 s is records 0 to 20,
  // also 21. An absent bound leaves that side open, whereas NaN selects nothing. The huge values
  // matter because converting a double outside the range of int64_t is undefined in C++, so
  // clipping has to come before the conversion.
  const struct {
    std::optional<double> from, to;
    int64_t count;
  } cases[] = {
      {1, 2, 21},          {std::nullopt, 1e30, 600}, {0, inf, 600},           {-inf, 1, 21},
      {-1e30, 1e30, 600},  {1e30, 1e31, 0},           {-1e31, -1e30, 0},       {nan, 1, 0},
      {0, nan, 0},         {29.95, 1e300, 1},
  };
  for (const auto& c : cases) {
    // An absent bound is printed as -0, which tells it from a real 0 in the failure message.
    SCOPED_TRACE(testing::Message() << (c.from ? *c.from : -0.0) << " … " << (c.to ? *c.to : -0.0));
    tyvtool::RecordRange range;
    // An empty window still returns true with a count of 0; it is the export command that turns it
    // into exit 1.
    ASSERT_TRUE(tyvtool::record_range(r, c.from, c.to, 1, range));
    EXPECT_EQ(range.count(), c.count);
    // The indices of an empty range are left unchecked. Otherwise last is itself part of the
    // range, so for the whole file it is 599 and not 600.
    if (c.count > 0) {
      EXPECT_GE(range.first, 0);
      EXPECT_LT(range.last, 600);
    }
  }
  // The same limits once more through the command line, where a window's end may also be spelled
  // inf.
  std::string out, err;
  EXPECT_EQ(tyvtool("export --to 1e30 " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(tyvtool("export --dff --f0 0:inf " + file.string(), &out, &err), 0) << err;
}

TEST_F(ToolTest, ExportFormatFollowsTheOutputsExtension) {
  const auto file = make_recording("CELL1", short_recording());
  struct Case {
    std::string output, options;
    int exit;
    std::string kind;  // csv, tsv, hdf5; empty: no file written
  };
  // The extension is matched without regard to case, and one that names no format, such as .txt,
  // gives CSV unless --format says otherwise. A known extension and a different --format are a
  // usage error, whichever of the two is the binary one.
  const std::vector<Case> cases = {
      {"a.tsv", "", 0, "tsv"},
      {"b.csv", "", 0, "csv"},
      {"c.h5", "", 0, "hdf5"},
      {"d.hdf5", "", 0, "hdf5"},
      {"e.TSV", "", 0, "tsv"},
      {"f.txt", "", 0, "csv"},
      {"g.txt", "--format tsv", 0, "tsv"},
      {"h.tsv", "--format tsv", 0, "tsv"},
      {"i.tsv", "--format csv", 2, ""},
      {"j.csv", "--format hdf5", 2, ""},
      {"k.h5", "--format tsv", 2, ""},
      {"l.nwb", "", 0, "nwb"},
      {"m.NWB", "--format nwb", 0, "nwb"},
      {"n.nwb", "--format hdf5", 2, ""},
      {"o.xlsx", "", 0, "xlsx"},
      {"p.xlsx", "--format csv", 2, ""},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(tyvtool("export " + c.options + " -o " + host(c.output).string() + " " + file.string(), &out, &err),
              c.exit)
        << c.output << " " << c.options << ": " << err;
    if (c.kind.empty()) {
      // The refusal has to come before the output is opened, or an empty file would be left
      // behind.
      EXPECT_FALSE(host_exists(c.output)) << c.output;
      EXPECT_NE(err.find("does not match " + host(c.output).string()), std::string::npos) << err;
      continue;
    }
    const std::string bytes = host_bytes(c.output);
    // NWB is stored as HDF5, so both begin with the same signature; this check tells them from
    // text but not from each other.
    if (c.kind == "hdf5" || c.kind == "nwb") {
      EXPECT_EQ(bytes.substr(0, 4), "\x89HDF") << c.output;
    } else if (c.kind == "xlsx") {
      EXPECT_EQ(bytes.substr(0, 2), "PK") << c.output << ": a zip container";
    } else {
      // The separator between the first two column names is what tells CSV from TSV. The newline
      // searched for in front of them holds because metadata lines precede the header row.
      const std::string names = c.kind == "csv" ? "time_s,A_counts," : "time_s\tA_counts\t";
      EXPECT_NE(bytes.find("\n" + names), std::string::npos) << c.output;
    }
  }
}

// The three formats read back in Python by the calls the README shows,
// equal to the values the tool's library gives (written here as raw
// floats).
TEST_F(ToolTest, ExportsReadBackInPython) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no Debian python3";
  const auto file = make_recording("CELL1", short_recording());
  // The CSV export leaves its format to the extension, while the next two name theirs.
  ASSERT_EQ(tyvtool("export " + file.string() + " -o " + host("cell.csv").string()), 0);
  ASSERT_EQ(tyvtool("export --format tsv " + file.string() + " -o " + host("cell.tsv").string()), 0);
  ASSERT_EQ(tyvtool("export --format hdf5 " + file.string() + " -o " + host("cell.h5").string()), 0);
  tyvtool::Recording r;
  std::string error;
  ASSERT_TRUE(r.open(file, error)) << error;
  std::vector<int16_t> values;
  // The whole recording is read in one call and lies record by record: channel n of record i is at
  // i * nc + n - 1.
  ASSERT_TRUE(tyvtool::read_physical_chunk(r, 0, r.records(), values, error));
  {
    // A row is the time, the channels in order, then the flags, as raw doubles in the machine's
    // byte order. The enclosing block closes the stream, so the data are on disk before Python
    // reads them.
    std::ofstream expected(host("expected.f64"), std::ios::binary);
    for (int64_t i = 0; i < r.records(); ++i) {
      // The time is the index times the interval, not a running sum, which would gather rounding
      // errors over the records.
      const double t = static_cast<double>(i) * r.interval_s();
      expected.write(reinterpret_cast<const char*>(&t), sizeof t);
      for (const tyvtool::Channel& c : r.channels()) {
        const double v = tyvtool::physical_value(c, values[static_cast<size_t>(i * r.nc() + c.number - 1)]);
        expected.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
      const double no_flag = 0;
      expected.write(reinterpret_cast<const char*>(&no_flag), sizeof no_flag);
    }
  }
  const std::string script = std::string(TYRVEN_SOURCE_DIR) + "/tests/tyvtool/read_exports.py";
  // The script is told the number of columns, the channels plus time and flags, because the raw
  // file carries no shape of its own. Its two output streams go to py.out, which is shown if it
  // fails.
  const std::string command = "/usr/bin/python3 " + script + " " + root_.string() + " " +
                              std::to_string(r.channels().size() + 2) + " " + TYRVEN_SOURCE_DIR + "/README.md >" + host("py.out").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << host_bytes("py.out");
}

TEST_F(ToolTest, NoCommandChangesAFileUnasked) {
  const auto file = make_recording("CELL1", short_recording());
  const std::string before = host_bytes("CELL1.TYV");
  // A command that rewrote the same bytes would pass the comparison of contents; the modification
  // time shows it.
  const auto stamp = std::filesystem::last_write_time(file);
  std::string out;
  for (const std::string& command :
       {"info " + file.string(), "info --json " + file.string(), "export " + file.string(),
        "export --format hdf5 -o " + host("x.h5").string() + " " + file.string(), "check " + file.string(),
        "calibrate " + file.string() + " --rmin 1:2 --rmax 3:4", "transients --stimulus ch2 " + file.string(),
        "plot -o " + host("x.png").string() + " " + file.string()}) {
    // The exit status is left alone here, since only the effect on the data file is in question.
    tyvtool(command, &out);
    EXPECT_EQ(host_bytes("CELL1.TYV"), before) << command;
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp) << command;
  }
  // Nor when an output is named as the data file itself.
  for (const std::string& command :
       {"info -o " + file.string() + " " + file.string(), "export -o " + file.string() + " " + file.string(),
        "export --format hdf5 -o " + file.string() + " " + file.string(),
        "transients -o " + file.string() + " " + file.string(),
        "transients --points " + host("./CELL1.TYV").string() + " " + file.string()}) {
    std::string err;
    EXPECT_EQ(tyvtool(command, &out, &err), 2) << command;
    EXPECT_NE(err.find("is a data file this command reads"), std::string::npos) << command << ": " << err;
    EXPECT_EQ(host_bytes("CELL1.TYV"), before) << command;
  }
}

}  // namespace

// Long work shows its progress on standard error when that is a terminal:
// several files, or one of many records; never on a file or a pipe, nor on
// the terminal the command's own output goes to; cleared at the end.
TEST_F(ToolTest, ProgressOfLongWorkOnATerminal) {
  SimulatedRecording big_recording;
  big_recording.dt_s = 0.01f;
  big_recording.duration_s = 1100.0;  // 110000 records
  const std::string big = make_recording("BIG", big_recording).string();
  SimulatedRecording small_recording;
  small_recording.duration_s = 30.0;
  const std::string a = make_recording("SMALLA", small_recording).string(), b = make_recording("SMALLB", small_recording).string();
  const std::string out_file = host("out.csv").string();
  // One file of 110000 records gets a bar and one of 600 does not, while two small files get one
  // for being a batch. A lone file under check shows none even when it is big. The texts are
  // regular expressions, so the brackets of [1/2] are escaped.
  const struct {
    std::string arguments;
    std::vector<std::string> shown;  // patterns of the bar's texts, in order; none: no bar
  } cases[] = {
      {"export -o " + out_file + " " + big, {"BIG.TYV   0 %", "BIG.TYV  [5-9][0-9] %"}},
      {"export -o " + host("").string() + " " + a + " " + b, {"\\[1/2\\] SMALLA.TYV", "\\[2/2\\] SMALLB.TYV"}},
      {"plot -o " + host("big.png").string() + " " + big, {"BIG.TYV   0 %", "BIG.TYV  [5-9][0-9] %"}},
      {"transients --stimulus times:100 -o " + out_file + " " + big, {"BIG.TYV   0 %", "BIG.TYV  [5-9][0-9] %"}},
      {"transients --stimulus times:5 -o " + out_file + " " + a + " " + b, {"\\[1/2\\] SMALLA.TYV   0 %", "\\[2/2\\] SMALLB.TYV"}},
      {"calibrate --rmin 0:500 --rmax 600:1100 " + big, {"BIG.TYV   0 %", "BIG.TYV  [5-9][0-9] %"}},
      {"check " + a + " " + b + " " + big, {"\\[1/3\\] SMALLA.TYV", "\\[2/3\\] SMALLB.TYV", "\\[3/3\\] BIG.TYV"}},
      {"check " + big, {}},
      {"export -o " + out_file + " " + a, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string terminal, out;
    tyvtool_on_terminal(c.arguments, terminal, false, &out);
    // The search resumes after the previous match, so the texts must appear in the listed order
    // and not merely somewhere.
    auto from = terminal.cbegin();
    for (const std::string& text : c.shown) {
      std::smatch m;
      // The bar is redrawn over itself, with a carriage return before the text; requiring it ties
      // the match to the start of a redraw.
      ASSERT_TRUE(std::regex_search(from, terminal.cend(), m, std::regex("\r" + text)))
          << "no \"" << text << "\" in " << testing::PrintToString(terminal);
      from = m[0].second;
    }
    if (c.shown.empty()) {
      EXPECT_EQ(terminal.find('%'), std::string::npos) << testing::PrintToString(terminal);
      EXPECT_EQ(terminal.find("\r["), std::string::npos) << testing::PrintToString(terminal);
    } else {
      // Cleared: the line ends blank, the cursor at its start (a batch's
      // summary follows the bar).
      const std::size_t summary = terminal.find("tyvtool: 2 of 2 files exported to ");
      const std::string bar = terminal.substr(0, summary);
      ASSERT_FALSE(bar.empty());
      EXPECT_EQ(bar.back(), '\r') << testing::PrintToString(terminal);
    }
  }
  // Not when standard error is a file, nor when the output itself goes to
  // the terminal.
  std::string err, terminal;
  // The big file is used because it does show a bar on a terminal; an empty error stream therefore
  // proves that the bar was held back.
  ASSERT_EQ(tyvtool("export -o " + out_file + " " + big, nullptr, &err), 0);
  EXPECT_EQ(err, "");
  // With true, the command's own output goes to the terminal as well. Every hundredth of 110000
  // records ends at record 109900, which is 1099 s at 0.01 s.
  ASSERT_EQ(tyvtool_on_terminal("export --every 100 " + big, terminal, true), 0);
  EXPECT_NE(terminal.find("1099.0000,"), std::string::npos) << "the export itself is on the terminal";
  EXPECT_EQ(terminal.find(" %"), std::string::npos);
}
