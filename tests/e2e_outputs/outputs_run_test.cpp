// The real tyrven program, headless with a key script, on a dual emission
// recording the test writes as C:\DEFAULT.TYV: Plot Display into an ASCII
// file, an HP-GL file and onto the printer, the experiment log printed,
// and Save Cursor twice; then the files are checked as their readers see
// them: the ASCII rows by their layout, the HP-GL file rendered by hp2xx,
// the printed pages by pdftoppm and Ghostscript.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using program_run::read_all;

// 4 groups of 6 blocks: 1024 records of 6 channels, 0.05 s apart.
constexpr int kGroups = 4;
constexpr int kRecords = kGroups * 256;
constexpr int kLastBlock = 11 + kGroups * 6;

std::string padded(std::string text, std::size_t size, char fill = ' ') {
  text.resize(size, fill);
  return text;
}

// A cell that answers a stimulus at 20 s: detector 1 up, detector 2 down,
// analogue channel 2 a step, channel 3 a slow wave, the marker on from 20 s.
std::string recording() {
  std::string file = padded("V=5\r\nNC=6\r\nMIN=12\r\nMAX=" + std::to_string(kLastBlock) +
                                 "\r\nDT=0.0500\r\nZ1=0\r\nZ2=0\r\nZ3=0\r\n",
                             512);
  file += padded(padded("KCl 50 mM at 20 s", 54) + "Wash at 40 s", 5120);
  for (int r = 0; r < kRecords; ++r) {
    const double t = r * 0.05;
    const double rise = t < 20 ? 0 : std::exp(-(t - 20) / 8) * (1 - std::exp(-(t - 20) / 0.5));
    const int16_t values[6] = {static_cast<int16_t>(1800 + 900 * rise + (r * 37) % 23),
                               static_cast<int16_t>(2400 - 500 * rise + (r * 53) % 19),
                               0,
                               static_cast<int16_t>(t >= 20 && t < 21 ? 2048 + 800 : 2048),
                               static_cast<int16_t>(2048 + 400 * std::sin(t / 5)),
                               static_cast<int16_t>(t >= 20 ? 3072 : 2048)};
    for (int16_t v : values) {
      file += static_cast<char>(v & 0xFF);
      file += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return file;
}

struct Command {
  int status = -1;
  std::string output;
};

// A host tool, its output and error text together, stdin closed.
Command run_tool(const std::string& command) {
  Command c;
  const std::string full = command + " </dev/null 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return c;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) c.output.append(buffer, n);
  const int raw = pclose(pipe);
  c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return c;
}

// The number hp2xx reports after a heading of its summary ("HPGL
// command(s) ignored: 0"); -1 when the heading is missing.
int hp2xx_count(const std::string& report, const std::string& heading) {
  const std::size_t at = report.find(heading);
  if (at == std::string::npos) return -1;
  return std::atoi(report.c_str() + at + heading.size());
}

// A PBM picture (P4: rows of bits, 1 for black) as rows of booleans.
std::vector<std::vector<bool>> pbm_rows(const std::string& pbm) {
  std::istringstream in(pbm);
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  in.get();
  std::vector<std::vector<bool>> rows;
  if (magic != "P4" || width <= 0 || height <= 0) return rows;
  const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
  std::string bits(stride * static_cast<std::size_t>(height), '\0');
  in.read(bits.data(), static_cast<std::streamsize>(bits.size()));
  for (int y = 0; y < height; ++y) {
    std::vector<bool> row(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
      row[static_cast<std::size_t>(x)] =
          (static_cast<unsigned char>(bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)]) >>
           (7 - x % 8)) & 1;
    rows.push_back(row);
  }
  return rows;
}

// The rows that read as a dotted line: at least `dots` separate black runs,
// none longer than 4 pixels, with white between them for most of the row.
int dotted_rows(const std::vector<std::vector<bool>>& picture, int dots) {
  int found = 0;
  for (const std::vector<bool>& row : picture) {
    int runs = 0, longest = 0, run = 0, black = 0;
    for (bool b : row) {
      if (b) {
        ++black;
        if (++run == 1) ++runs;
        longest = std::max(longest, run);
      } else {
        run = 0;
      }
    }
    if (runs >= dots && longest <= 4 && black * 2 < static_cast<int>(row.size())) ++found;
  }
  return found;
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

class OutputsRun : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    host_files::write(c_drive() / "DEFAULT.TYV", recording());
  }
  // Where the renderings go: the run's folder, or TYRVEN_RENDER_DIR when
  // set (the pictures of the README are made so).
  // The status panel's rows of a snapshot, one after the other.
  std::string status_panel(const std::string& snap) const {
    std::string text;
    for (int row = 22; row <= 25; ++row) text += cells(snap, 1, row, 62) + "\n";
    return text;
  }
  fs::path render_dir() const {
    const char* dir = std::getenv("TYRVEN_RENDER_DIR");
    return dir ? fs::path(dir) : dir_;
  }
};

TEST_F(OutputsRun, AsciiExportAndCursorRows) {
  const int status = run(
      "F1 SNAP playback\n"
      "F2 SNAP destinations \"F\" \"PAGE.TXT\" ENTER SNAP exported\n"
      "F3 \"C:\\CURSOR.TXT\" ENTER RIGHT F3 SNAP saved\n"
      "ESC F1 F3 SNAP asked_again ESC ESC\n"
      "\"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;

  // ASCII: the name, the heading, a row per record, nothing after.
  const std::string ascii = read_all(c_drive() / "PAGE.TXT");
  const std::vector<std::string> lines = crlf_lines(ascii);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "PAGE.TXT");
  const std::size_t channels = (lines[1].size() - 13) / 17;
  EXPECT_EQ(lines[1].size(), 13 + 17 * channels);
  EXPECT_EQ(lines[1].substr(0, 13), "'Time (s) ',\t");
  EXPECT_EQ(lines.size(), 2u + kRecords / 2);  // 1024 records make a page of every second one
  for (std::size_t i = 2; i < lines.size(); ++i) ASSERT_EQ(lines[i].size(), (1 + channels) * 13 - 1) << i;
  EXPECT_EQ(lines[2].substr(0, 12), "  0.0000    ");
  EXPECT_EQ(lines[3].substr(0, 12), " 0.10000    ");
  EXPECT_EQ(ascii.find('\0'), std::string::npos);
  EXPECT_NE(status_panel("exported").find("Written to C:\\PAGE.TXT"), std::string::npos) << status_panel("exported");

  // Two cursor rows in one file: the time, then each channel in use, the
  // marker (last) on at the middle of the page.
  const std::vector<std::string> rows = crlf_lines(read_all(c_drive() / "CURSOR.TXT"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), (1 + channels) * 13 - 1);
  EXPECT_EQ(rows[0].substr(0, 12), "  25.500    ");
  EXPECT_EQ(rows[1].substr(0, 12), "  25.600    ");
  EXPECT_EQ(rows[0].substr(rows[0].size() - 12), "  1.0000    ");
  EXPECT_EQ(cells("saved", 3, 24, 19), "Points saved:     2");
  // Leaving playback closed the file: the next Save Cursor asks for a name.
  EXPECT_EQ(cells("asked_again", 4, 5, 14), " Save to file ");
}

// The files the program holds open are never written over by an output:
// the recording (which would be cut to its header) and the cursor file
// (whose later rows would go into a file no longer there).
TEST_F(OutputsRun, OutputsIntoAnOpenFileAreRefusedAndTheFileKept) {
  const std::string recorded = read_all(c_drive() / "DEFAULT.TYV");
  const int status = run(
      "F1 F3 \"C:\\DEFAULT.TYV\" ENTER \"Y\" SNAP cursor_refused\n"
      "F2 \"F\" \"DEFAULT.TYV\" ENTER \"Y\" SNAP ascii_refused\n"
      "F2 \"H\" \"DEFAULT.TYV\" ENTER \"Y\" SNAP hpgl_refused\n"
      "F3 \"C:\\A.TXT      \" ENTER RIGHT\n"
      "F2 \"F\" \"A.TXT      \" ENTER \"Y\" SNAP export_refused\n"
      "F2 \"H\" \"A.TXT      \" ENTER \"Y\" SNAP plot_refused\n"
      "F3 SNAP second_row\n"
      "ESC \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  const std::string after = read_all(c_drive() / "DEFAULT.TYV");
  ASSERT_EQ(after.size(), recorded.size());
  EXPECT_TRUE(after.substr(5632) == recorded.substr(5632)) << "the samples changed";
  EXPECT_NE(status_panel("cursor_refused").find("C:\\DEFAULT.TYV is the open data file"), std::string::npos)
      << status_panel("cursor_refused");
  for (const char* snap : {"ascii_refused", "hpgl_refused"})
    EXPECT_NE(status_panel(snap).find("C:\\DEFAULT.TYV is the open data file - not written"), std::string::npos)
        << status_panel(snap);
  for (const char* snap : {"export_refused", "plot_refused"})
    EXPECT_NE(status_panel(snap).find("C:\\A.TXT is the open cursor file - not written"), std::string::npos)
        << status_panel(snap);
  // Both cursor rows are in the cursor file, and counted.
  EXPECT_EQ(crlf_lines(read_all(c_drive() / "A.TXT")).size(), 2u);
  EXPECT_EQ(cells("second_row", 3, 24, 19), "Points saved:     2");
}

TEST_F(OutputsRun, NoRoomOnTheDriveIsToldAndLeavesTheUsersFileAsItWas) {
  host_files::write(c_drive() / "PAGE.TXT", "my own notes\r\n");
  host_files::write(c_drive() / "MINE.PLT", "my old plot\r\n");
  const int status = run(
      "F1 F2 \"F\" \"PAGE.TXT\" ENTER \"Y\" SNAP full\n"
      "F3 \"C:\\CURSOR.TXT\" ENTER SNAP cursor_full\n"
      "F2 \"H\" \"FULL.PLT\" ENTER SNAP plot_full\n"
      "F2 \"H\" \"MINE.PLT\" ENTER \"Y\" SNAP plot_over\n"
      "F2 \"R\" SNAP print_full\n"
      "ESC \"Q\" \"Y\"\n",
      "--disc-free 8");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_NE(status_panel("full").find("PAGE.TXT not written: disc full"), std::string::npos) << status_panel("full");
  EXPECT_EQ(read_all(c_drive() / "PAGE.TXT"), "my own notes\r\n");
  EXPECT_FALSE(fs::exists(c_drive() / "TYRVEXP.$$$"));
  // A cursor row fits the room left: it is saved.
  EXPECT_EQ(cells("cursor_full", 3, 24, 19), "Points saved:     1");
  // A plot or print that does not fit is no file, and the user is told.
  EXPECT_NE(status_panel("plot_full").find("Plotting failed: disc full - no output written"), std::string::npos)
      << status_panel("plot_full");
  EXPECT_FALSE(fs::exists(c_drive() / "FULL.PLT"));
  // Over a file the user had: that file stays, and no success is claimed.
  EXPECT_NE(status_panel("plot_over").find("Plotting failed: disc full - no output written"), std::string::npos)
      << status_panel("plot_over");
  EXPECT_EQ(read_all(c_drive() / "MINE.PLT"), "my old plot\r\n");
  EXPECT_NE(status_panel("print_full").find("Printing failed: disc full - no output written"), std::string::npos)
      << status_panel("print_full");
  for (const fs::path& folder : {c_drive(), c_drive() / "PLOTS", c_drive() / "PRINTS"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// A run killed while it wrote a plot, a print or an export leaves its file
// aside; the next start removes what the program itself names so, and
// nothing else, nor a file a live run still holds.
TEST_F(OutputsRun, TheNextStartRemovesWhatAKilledRunLeftAside) {
  const std::vector<fs::path> leftovers = {
      c_drive() / "PLOTS" / ".tyrven-0123456789abcdef", c_drive() / "PRINTS" / ".tyrven-fedcba9876543210",
      c_drive() / "MYPLOTS" / ".tyrven-00000000000000aa", c_drive() / "TYRVEXP.$$$"};
  const std::vector<fs::path> kept = {
      c_drive() / "PLOTS" / "PLOT0001.PLT",       c_drive() / "PLOTS" / ".tyrven-notmine",
      c_drive() / "PLOTS" / ".tyrven-0123456789ABCDEF", c_drive() / "MYPLOTS" / "TYRVEXP.TXT",
      c_drive() / "MYPLOTS" / ".tyrven-0123456789abcdef0"};
  for (const fs::path& file : leftovers) host_files::write(file, "part of a page");
  for (const fs::path& file : kept) host_files::write(file, "mine");
  // One that a run still writing holds.
  const fs::path held = c_drive() / "PLOTS" / ".tyrven-1111111111111111";
  host_files::write(held, "being written");
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const int status = run("\"Q\" \"Y\"\n");
  ::close(fd);
  ASSERT_EQ(status, 0) << stderr_;
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_EQ(read_all(file), "mine") << file;
  EXPECT_TRUE(fs::exists(held));
}

TEST_F(OutputsRun, AnHpglFileThatHp2xxDrawsWithoutComplaint) {
  const int status = run(
      "F1 F2 \"H\" \"PAGE.PLT\" ENTER SNAP plotted\n"
      "F2 \"P\" SNAP plotter\n"
      "ESC \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_NE(status_panel("plotted").find("Plotted to C:\\PAGE.PLT"), std::string::npos) << status_panel("plotted");
  EXPECT_NE(status_panel("plotter").find("Plotted to C:\\PLOTS\\PLOT0001.PLT"), std::string::npos)
      << status_panel("plotter");

  for (const fs::path& plt : {c_drive() / "PAGE.PLT", c_drive() / "PLOTS" / "PLOT0001.PLT"}) {
    ASSERT_TRUE(fs::exists(plt)) << plt;
    const std::string hpgl = read_all(plt);
    EXPECT_EQ(hpgl.substr(0, 3), "IN;");
    const fs::path png = render_dir() / (plt.stem().string() + "_hpgl.png");
    const Command hp2xx = run_tool("timeout 30 hp2xx -m png -c 12345671 -d 100 -f '" + png.string() + "' '" +
                                   plt.string() + "'");
    EXPECT_EQ(hp2xx.status, 0) << hp2xx.output;
    EXPECT_EQ(hp2xx_count(hp2xx.output, "HPGL command(s) ignored:"), 0) << hp2xx.output;
    EXPECT_EQ(hp2xx_count(hp2xx.output, "Unexpected event(s):"), 0) << hp2xx.output;
    ASSERT_TRUE(fs::exists(png));
    EXPECT_GT(fs::file_size(png), 1000u);

    // The zero lines are dotted, as on the screen: at 100 dpi a zero line
    // across the 245 mm of the plot shows a dot about every millimetre.
    // Those of detectors 1 and 2 (their panel base) and of the ratio lie
    // clear of their traces.
    const fs::path pbm = dir_ / (plt.stem().string() + ".pbm");
    const Command mono = run_tool("timeout 30 hp2xx -m pbm -d 100 -f '" + pbm.string() + "' '" + plt.string() + "'");
    ASSERT_EQ(mono.status, 0) << mono.output;
    EXPECT_GE(dotted_rows(pbm_rows(read_all(pbm)), 150), 2) << plt;
  }
}

TEST_F(OutputsRun, APrintedPageAndAPrintedLogThatRender) {
  const int status = run(
      "F1 F2 \"R\" SNAP printed\n"
      "F5 F2 SNAP log_printed ESC\n"
      "ESC \"Q\" \"Y\"\n");
  ASSERT_EQ(status, 0) << stderr_;
  EXPECT_NE(status_panel("printed").find("Printed to C:\\PRINTS\\PRN0001.PDF"), std::string::npos)
      << status_panel("printed");
  EXPECT_NE(status_panel("log_printed").find("Printed to C:\\PRINTS\\PRN0002.PDF"), std::string::npos)
      << status_panel("log_printed");

  const fs::path page = c_drive() / "PRINTS" / "PRN0001.PDF";
  const fs::path log = c_drive() / "PRINTS" / "PRN0002.PDF";
  for (const fs::path& pdf : {page, log}) {
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    EXPECT_EQ(read_all(pdf).substr(0, 5), "%PDF-");
    const Command gs = run_tool("timeout 60 gs -q -dPDFSTOPONERROR -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage '" +
                                pdf.string() + "'");
    EXPECT_EQ(gs.status, 0) << pdf << gs.output;
    const fs::path png = render_dir() / (pdf.stem().string() + "_page1");
    const Command ppm = run_tool("timeout 60 pdftoppm -png -r 100 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                                 png.string() + "'");
    EXPECT_EQ(ppm.status, 0) << pdf << ppm.output;
    ASSERT_TRUE(fs::exists(png.string() + ".png")) << png;
    EXPECT_GT(fs::file_size(png.string() + ".png"), 1000u);
  }
  // The log's page holds the file name and both entries.
  const Command text = run_tool("timeout 60 pdftotext -layout '" + log.string() + "' -");
  EXPECT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("C:\\default.tyv"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("KCl 50 mM at 20 s"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Wash at 40 s"), std::string::npos) << text.output;
}

TEST_F(OutputsRun, AFullLogPrintsEveryStoredEntryOnTheA4Pages) {
  // Every entry the file keeps (1 to 94 and the start of 95) holds its number.
  std::string file = recording();
  std::string log;
  for (int entry = 1; entry <= 95; ++entry) log += padded("entry " + std::to_string(entry) + " of the log", 54);
  file.replace(512, 5120, log.substr(0, 5120));
  host_files::write(c_drive() / "DEFAULT.TYV", file);
  ASSERT_EQ(run("F1 F5 F2 SNAP printed ESC ESC \"Q\" \"Y\"\n"), 0) << stderr_;
  const fs::path pdf = c_drive() / "PRINTS" / "PRN0001.PDF";
  ASSERT_TRUE(fs::exists(pdf));
  const Command info = run_tool("timeout 60 pdfinfo '" + pdf.string() + "'");
  EXPECT_EQ(info.status, 0) << info.output;
  // The name and 95 entries: more lines than one A4 landscape page holds.
  const std::size_t pages = info.output.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.output;
  EXPECT_EQ(std::atoi(info.output.c_str() + pages + 6), 2) << info.output;
  const Command text = run_tool("timeout 60 pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_EQ(text.status, 0) << text.output;
  for (int entry = 1; entry <= 94; ++entry)
    EXPECT_NE(text.output.find("entry " + std::to_string(entry) + " of the log"), std::string::npos) << entry;
  EXPECT_NE(text.output.find("entry 95 of the"), std::string::npos);
}

}  // namespace
