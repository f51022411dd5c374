// Plot Display and Save Cursor: the drawing sent to the printer and plotter
// stubs, the HP-GL file's name, the ASCII export on disc (and what a failed
// one leaves), and the rows of the cursor file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/output_rows.h"
#include "analysis/screens/output_destinations.h"
#include "analysis/screens/output_report.h"
#include "analysis/trace_layout.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;
using test_pc::VdiCall;

constexpr int16_t kGtext = 8, kPline = 6, kUpdwk = 4, kClrwk = 3, kHeight = 12, kFont = 21, kPoint = 107;
// The stubs' text cell (vqt_attributes).
constexpr int16_t kCw = 410, kCh = 1300;
constexpr int16_t kL0 = 7 * kCw;

class Output : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
    SETTINGS.FIL = "C:\\CELL3.TYV";
    SETTINGS.NC = 6;
    PlotBox box;
    LAYOUT_CHANNELS(SETTINGS, box, S_, bases_);
    for (int16_t ch = 1; ch <= 10; ++ch) V_(ch) = S_;
    set_page(1000);
  }
  void set_page(int16_t n) {
    n_ = n;
    page_.assign(static_cast<std::size_t>(n) * 6, 2048);
    for (int16_t i = 0; i < n; ++i) {
      page_[static_cast<std::size_t>(i) * 6] = static_cast<int16_t>(2048 + i % 100);
      page_[static_cast<std::size_t>(i) * 6 + 5] = i >= n / 2 ? 3072 : 2048;
    }
  }
  void plot(float step = 0.01f, float time_zero = 0.0f) {
    PLOT_DISPLAY(page_, n_, V_, S_, O_, 0.0f, static_cast<float>(n_) * step, step, time_zero, bases_);
  }
  // Types a name into the prompt that opens next and accepts it.
  void type_name(const std::string& name) {
    feed_.text(name);
    feed_.key(kReturn);
  }
  static bool has_text(const test_pc::CallLog& log, const std::string& text) {
    for (const VdiCall& t : log.texts())
      if (t.text() == text) return true;
    return false;
  }
  std::string report() { return std::string(TAKE_OUTPUT_REPORT().trimmed()); }

  std::vector<int16_t> page_;
  int16_t n_ = 0;
  int16_t S_ = 1;
  ChannelBases bases_;
  ChannelScales V_ = ChannelScales::filled(1);
  ChannelScales O_ = ChannelScales::filled(0);
};

TEST(TimeBar, AThousandRecordsOfTenMillisecondsGiveABarOfOneSecond) {
  EXPECT_EQ(BAR_MAGNITUDE(1000 * 0.01f / 10), 1.0f);
  EXPECT_EQ(time_bar_length(1000, 0.01f, 1.0f), 2400);  // 24567 / 1000 = 24 units a record
  EXPECT_EQ(time_bar_length(1024, 0.05f, 5.0f), 2300);
}

TEST_F(Output, ThePrinterGetsTracesNamesBarsTitleAndOnePage) {
  // The stub writes nothing: the file its answer names stands for the print.
  stub_.output_name = "C:\\PRN0001.PDF";
  write_host("PRN0001.PDF", "%PDF-");
  feed_.key(ch('r'));
  plot();
  ASSERT_EQ(printer_log_->opens.size(), 1u);
  const auto fonts = printer_log_->with_opcode(kFont);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts[0].intin[0], 2);
  const auto points = printer_log_->with_opcode(kPoint);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points[0].intin[0], 14);
  EXPECT_EQ(printer_log_->with_opcode(kUpdwk).size(), 1u);
  EXPECT_EQ(printer_log_->with_opcode(kClrwk).size(), 1u);
  EXPECT_EQ(printer_log_->closes, 1);

  // The time bar: 1.s, 2400 units, two cell heights under channel 1's panel.
  const int16_t y = static_cast<int16_t>(bases_(1) - 2 * kCh);
  bool bar = false;
  for (const VdiCall& c : printer_log_->with_opcode(kPline))
    bar = bar || c.ptsin == std::vector<int16_t>{kL0, y, static_cast<int16_t>(kL0 + 2400), y};
  EXPECT_TRUE(bar);
  bool label = false;
  for (const VdiCall& t : printer_log_->texts())
    label = label || (t.text() == "1.s" && t.ptsin[0] == kL0 + 2400 + kCw && t.ptsin[1] == y - kCh);
  EXPECT_TRUE(label);

  // Title: the file name, the page's times, at the top.
  const std::string title = "C:\\CELL3.TYV                     0.00-  10.00s";
  bool titled = false;
  for (const VdiCall& t : printer_log_->texts())
    titled = titled || (t.text() == title && t.ptsin[0] == kL0 && t.ptsin[1] == 32767 - 3 * kCh);
  EXPECT_TRUE(titled);
  for (int16_t c : channels_in_use(SETTINGS))
    EXPECT_TRUE(has_text(*printer_log_, std::string(SETTINGS.CHAN_NAME(c).trimmed()))) << c;
  EXPECT_EQ(report(), "Printed to C:\\PRN0001.PDF");
}

TEST_F(Output, NamesZeroLinesAndCalibrationBarsOfEachChannel) {
  // Detectors 1 and 2 share the lowest panel: the second name moves right.
  SETTINGS.YS(1) = 0.5f;
  SETTINGS.ZERO(1) = 100;
  O_(1) = 50;
  V_(1) = 2;
  feed_.key(ch('P'));
  plot();
  const auto texts = plotter_log_->texts();
  auto text_at = [&](const std::string& text) -> const VdiCall* {
    for (const VdiCall& t : texts)
      if (t.text() == text) return &t;
    return nullptr;
  };
  const VdiCall* first = text_at(std::string(SETTINGS.CHAN_NAME(1).trimmed()));
  const VdiCall* second = text_at(std::string(SETTINGS.CHAN_NAME(2).trimmed()));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(bases_(1), bases_(2));
  EXPECT_EQ(first->ptsin, (std::vector<int16_t>{0, bases_(1)}));
  EXPECT_EQ(second->ptsin, (std::vector<int16_t>{4 * kCw, bases_(1)}));
  // Every name ends left of the traces: on the screen its cells would
  // cover the start of the trace.
  for (int16_t c : channels_in_use(SETTINGS)) {
    const VdiCall* name = text_at(std::string(SETTINGS.CHAN_NAME(c).trimmed()));
    ASSERT_TRUE(name != nullptr) << c;
    EXPECT_LE(name->ptsin[0] + static_cast<int>(name->text().size()) * kCw, kL0) << c;
  }

  // Channel 1's zero line: (100 - 50) x 2 above its base, dotted, transparent.
  const int16_t zero_y = static_cast<int16_t>(bases_(1) + 100);
  bool zero = false;
  const auto& calls = plotter_log_->calls;
  for (std::size_t i = 2; i + 2 < calls.size(); ++i) {
    if (calls[i].opcode != kPline || calls[i].ptsin != std::vector<int16_t>{kL0, zero_y, kL0 + 24567, zero_y})
      continue;
    zero = calls[i].mode == 2 && calls[i - 1].opcode == 32 && calls[i - 3].opcode == 15 && calls[i - 3].intin[0] == 3;
  }
  EXPECT_TRUE(zero);

  // Its bar: a tenth of the panel, (1 x 4096 / 2) x 0.5 x 0.1 = 102.4, shown
  // as 100 units of 0.5 x 2.
  const VdiCall* bar = text_at("100.");  // the detector has no unit
  ASSERT_TRUE(bar != nullptr);
  EXPECT_EQ(bar->ptsin[0], kL0 - 5 * kCw + kCw);
  EXPECT_EQ(bar->ptsin[1], bases_(1) + 2 * kCh + 400);
}

// Every trace but the marker has a calibration bar: in a dual emission
// recording the marker is channel 6, in a dual excitation one channel 9,
// and channel 6 is dye 2's result there.
TEST_F(Output, EveryChannelButTheMarkerHasABar) {
  struct Case {
    int16_t NC;
    std::vector<int16_t> with_bar;
    int16_t marker;
  };
  for (const Case& c : {Case{6, {1, 3}, 6}, Case{10, {4, 6}, 9}}) {
    SETTINGS.NC = c.NC;
    SETTINGS.DY(1) = c.NC == 6;
    SETTINGS.DY(2) = c.NC == 10;
    SETTINGS.DY(3) = c.NC == 6;
    SETTINGS.SHOW_FLUOR(2) = SETTINGS.SHOW_FLUOR(3) = true;
    SETTINGS.AY(1) = SETTINGS.AY(2) = false;
    SETTINGS.MY = true;
    PlotBox box;
    LAYOUT_CHANNELS(SETTINGS, box, S_, bases_);
    ASSERT_TRUE(SETTINGS.CHAN_IN_USE(c.marker)) << c.NC;
    page_.assign(static_cast<std::size_t>(100) * static_cast<std::size_t>(c.NC), 2048);
    n_ = 100;
    plotter_log_->calls.clear();
    feed_.key(ch('P'));
    plot();
    // Bar labels stand one cell right of the bars, within their panel.
    auto bars_in_panel = [&](int16_t channel) {
      int count = 0;
      for (const VdiCall& t : plotter_log_->texts())
        count += t.ptsin[0] == kL0 - 4 * kCw && t.ptsin[1] > bases_(channel) &&
                 t.ptsin[1] < bases_(channel) + S_ * 4096;
      return count;
    };
    for (int16_t channel : c.with_bar) EXPECT_GE(bars_in_panel(channel), 1) << c.NC << " channel " << channel;
    EXPECT_EQ(bars_in_panel(c.marker), 0) << c.NC;
  }
}

TEST_F(Output, ThePlotterWritesInFontOneAtHeight530) {
  feed_.key(ch('P'));
  plot();
  ASSERT_EQ(plotter_log_->opens.size(), 1u);
  bool height = false;
  for (const VdiCall& c : plotter_log_->with_opcode(kHeight)) height = height || c.ptsin[1] == 530;
  EXPECT_TRUE(height);
  EXPECT_EQ(plotter_log_->with_opcode(kFont)[0].intin[0], 1);
  EXPECT_EQ(plotter_log_->closes, 1);
}

// The title lies in the top panel and names or labels can reach past L0:
// on the screen, text in replace mode would clear the traces under its
// cells, so every text of the plot goes out transparent (the drawing is the
// same on every destination).
TEST_F(Output, TextsGoOverTheTracesWithoutWipingThem) {
  for (const char key : {'P', 'R'}) {
    feed_.key(ch(key));
    plot();
    const test_pc::CallLog& log = key == 'P' ? *plotter_log_ : *printer_log_;
    const auto texts = log.texts();
    EXPECT_GE(texts.size(), 6u) << key;  // names, bar labels, the time bar and the title
    for (const VdiCall& t : texts) EXPECT_EQ(t.mode, 2) << key << " '" << t.text() << "'";
  }
}

TEST_F(Output, TheHpglFileOpensThePlotterWithTheName) {
  stub_.output_name = "C:\\TRACE.PLT";
  write_host("TRACE.PLT", "IN;");
  feed_.key(ch('H'));
  type_name("TRACE.PLT");
  feed_.key(ch('y'));  // over the file that stands for the plot
  plot();
  ASSERT_EQ(plotter_log_->opens.size(), 1u);
  const std::vector<int16_t>& intin = plotter_log_->opens[0];
  std::string name;
  for (std::size_t i = 12; i < intin.size() && intin[i] != 0; ++i) name += static_cast<char>(intin[i]);
  EXPECT_EQ(name, "TRACE.PLT");
  EXPECT_EQ(report(), "Plotted to C:\\TRACE.PLT");
}

TEST_F(Output, APlotWhoseOutputWasNotWrittenIsReportedSo) {
  feed_.key(ch('P'));  // the stub tells of no output file
  plot();
  EXPECT_EQ(report(), "Plotting failed: no output written");
  // A name told before the close whose file is not there after it is no
  // output either, and the reason is told: the close writes the file's
  // last bytes, so a drive without a free cluster was full.
  stub_.output_name = "C:\\PLOT0001.PLT";
  feed_.key(ch('P'));
  plot();
  EXPECT_EQ(report(), "Plotting failed: write error - no output written");
  ASSERT_TRUE(dos_.set_disc_free('C', 1000));
  feed_.key(ch('P'));
  plot();
  EXPECT_EQ(report(), "Plotting failed: disc full - no output written");
}

// The driver tells before the close whether the job's pages are written; a
// job that failed is reported so even when a file of its name is there
// (the user's old one, which the driver left as it was).
TEST_F(Output, AJobTheDriverCouldNotWriteIsNeverReportedAsWritten) {
  struct Case {
    char key;
    int16_t status;
    const char* report;
  };
  write_host("TRACE.PLT", "my old plot");
  write_host("PRN0001.PDF", "%PDF-");
  for (const Case& c : {Case{'H', 0, "Plotted to C:\\TRACE.PLT"},
                        Case{'H', 1, "Plotting failed: disc full - no output written"},
                        Case{'H', 2, "Plotting failed: write error - no output written"},
                        Case{'R', 1, "Printing failed: disc full - no output written"},
                        Case{'R', -1, "Printed to C:\\PRN0001.PDF"}}) {
    SCOPED_TRACE(std::string(1, c.key) + " " + std::to_string(c.status));
    stub_.output_name = c.key == 'H' ? "C:\\TRACE.PLT" : "C:\\PRN0001.PDF";
    stub_.output_status = c.status;
    feed_.key(ch(c.key));
    if (c.key == 'H') {
      type_name("TRACE.PLT");
      feed_.key(ch('y'));
    }
    plot();
    EXPECT_EQ(report(), c.report);
  }
  EXPECT_EQ(host_bytes("TRACE.PLT"), "my old plot");
}

TEST_F(Output, CancellingTheMenuOrAPromptGivesNoOutput) {
  feed_.key(kEsc);
  plot();
  feed_.key(ch('H'));
  feed_.key(kEsc);
  plot();
  feed_.key(ch('F'));
  feed_.key(kEsc);
  plot();
  EXPECT_TRUE(plotter_log_->opens.empty());
  EXPECT_TRUE(printer_log_->opens.empty());
  EXPECT_TRUE(report().empty());
}

TEST_F(Output, TheScreenPlotWaitsForAKey) {
  feed_.key(ch('S'));
  feed_.check([&] { EXPECT_EQ(grid_text(2, 25, 33), "<<< Press any key to continue >>>"); });
  feed_.key(ch(' '));
  plot();
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(Output, TheAsciiExportHoldsTheNameTheHeadingAndOneRowPerRecordAndNothingAfter) {
  set_page(3);
  feed_.key(ch('F'));
  type_name("CELL3.TXT");
  plot(0.05f, 0.05f);
  const std::string bytes = host_bytes("CELL3.TXT");
  const std::size_t columns = 1 + channels_in_use(SETTINGS).size();
  const std::string heading = ascii_heading(SETTINGS);
  EXPECT_EQ(bytes.size(), 11 + heading.size() + 3 * (columns * 13 + 1));
  EXPECT_EQ(bytes.substr(0, 11), "CELL3.TXT\r\n");
  EXPECT_EQ(bytes.substr(11, heading.size()), heading);
  EXPECT_EQ(bytes.substr(11 + heading.size(), 13), "-5.00000E-02\t");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(bytes.find('\0'), std::string::npos);
  EXPECT_EQ(report(), "Written to C:\\CELL3.TXT");
  EXPECT_FALSE(std::filesystem::exists(host("TYRVEXP.$$$")));
}

// An export into a folder is written aside in the root, the one place the
// next start looks for what a killed export left.
TEST_F(Output, AnExportIntoAFolderIsWrittenAsideInTheRootWhereTheStartCleans) {
  std::filesystem::create_directories(host("SUB"));
  std::vector<std::string> opened;
  dos_.set_before_open([&](const std::string& path) { opened.push_back(path); });
  set_page(3);
  feed_.key(ch('F'));
  type_name("SUB\\EXP.TXT");
  plot(0.05f, 0.05f);
  dos_.set_before_open(nullptr);
  EXPECT_EQ(report(), "Written to C:\\SUB\\EXP.TXT");
  EXPECT_EQ(host_bytes("SUB/EXP.TXT").substr(0, 13), "SUB\\EXP.TXT\r\n");
  EXPECT_NE(std::find(opened.begin(), opened.end(), "TYRVEXP.$$$"), opened.end());
  EXPECT_EQ(std::find(opened.begin(), opened.end(), "SUB/TYRVEXP.$$$"), opened.end());
  // A killed export's temporary goes at the next start, whatever the
  // current folder, DIR and FIL are then.
  write_host("TYRVEXP.$$$", "cut short");
  SETTINGS.DIR = "C:\\SUB\\";
  remove_leftover_export();
  EXPECT_FALSE(std::filesystem::exists(host("TYRVEXP.$$$")));
}

TEST_F(Output, AnExistingFileIsOverwrittenOnlyAfterTheQuestion) {
  write_host("CELL3.TXT", "my own notes\r\n");
  feed_.key(ch('F'));
  type_name("CELL3.TXT");
  feed_.key(ch('n'));   // not over my notes
  feed_.key(kEsc);      // and no other name
  plot();
  EXPECT_EQ(host_bytes("CELL3.TXT"), "my own notes\r\n");
  feed_.key(ch('F'));
  feed_.key(kReturn);   // the name is offered again
  feed_.key(ch('y'));
  plot();
  EXPECT_EQ(host_bytes("CELL3.TXT").substr(0, 11), "CELL3.TXT\r\n");
}

TEST_F(Output, AFullDiscLeavesTheUsersFileAsItWasAndSaysSo) {
  write_host("CELL3.TXT", "my own notes\r\n");
  ASSERT_TRUE(dos_.set_disc_free('C', 2000));
  feed_.key(ch('F'));
  type_name("CELL3.TXT");
  feed_.key(ch('y'));
  plot();
  EXPECT_EQ(host_bytes("CELL3.TXT"), "my own notes\r\n");
  EXPECT_EQ(report(), "CELL3.TXT not written: disc full");
  EXPECT_FALSE(std::filesystem::exists(host("TYRVEXP.$$$")));
}

TEST_F(Output, ADiscWithNoRoomAtAllIsReportedToo) {
  ASSERT_TRUE(dos_.set_disc_free('C', 0));
  feed_.key(ch('F'));
  type_name("NEW.TXT");
  feed_.check([&] { EXPECT_NE(grid_row(24).find("NEW.TXT not written: disc full"), std::string::npos); });
  plot();
  EXPECT_FALSE(std::filesystem::exists(host("NEW.TXT")));
}

TEST_F(Output, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  feed_.key(ch('F'));
  type_name("\\NODIR\\A.TXT");
  plot();
  EXPECT_EQ(report(), "Cannot create \\NODIR\\A.TXT: path not found");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), std::filesystem::directory_iterator()), 1);
}

class Cursor : public Output {
 protected:
  void save(const std::vector<float>& row) { SAVE_CURSOR_ROW(file_, row, lines_, prompted_); }
  CursorFile file_;
  StatusLines lines_;
  bool prompted_ = false;
};

TEST_F(Cursor, TwoRowsGoToOneFileAndLeavingAsksForANewName) {
  SETTINGS.DIR = "C:\\";
  feed_.key(ch('\b'));  // the offered name is the data directory: take it off
  feed_.key(ch('\b'));
  feed_.key(ch('\b'));
  type_name("C:\\CURS.TXT");
  save({1.5f, 12.345f, 0.0f});
  EXPECT_TRUE(prompted_);
  save({2.0f, 0.05f, 1.0f});
  EXPECT_FALSE(prompted_);
  EXPECT_EQ(lines_(1).trimmed(), " Save file ... C:\\CURS.TXT");
  EXPECT_EQ(lines_(2).trimmed(), "Points saved:     2");
  CLOSE_CURSOR_FILE(file_);
  EXPECT_EQ(host_bytes("CURS.TXT"),
            "  1.5000    \t  12.345    \t  0.0000    \r\n"
            "  2.0000    \t 5.00000E-02\t  1.0000    \r\n");
  // The next visit asks again, offering the name of the last file.
  feed_.check([&] { EXPECT_NE(grid_row(6).find("C:\\CURS.TXT"), std::string::npos) << grid_row(6); });
  feed_.key(kEsc);
  save({3.0f});
  EXPECT_TRUE(prompted_);
  EXPECT_EQ(file_.handle, 0);
}

TEST_F(Cursor, AFileThatCannotBeCreatedIsReportedAndTheNextRowAsksAgain) {
  CURSOR_FILE_NAME = "C:\\NODIR\\C.TXT";
  feed_.key(kReturn);
  save({1.0f});
  EXPECT_EQ(file_.handle, 0);
  EXPECT_EQ(lines_(1).trimmed(), " Cannot create C:\\NODIR\\C.TXT");
  EXPECT_EQ(lines_(2).trimmed(), " path not found - no cursor file open");
  feed_.key(kEsc);
  save({1.0f});
  EXPECT_TRUE(prompted_);
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(Cursor, ARowThatCannotBeWrittenClosesTheFile) {
  CURSOR_FILE_NAME = "C:\\FULL.TXT";
  ASSERT_TRUE(dos_.set_disc_free('C', 0));
  feed_.key(kReturn);
  save({1.0f, 2.0f});
  EXPECT_EQ(file_.handle, 0);
  EXPECT_EQ(lines_(2).trimmed(), " Row not saved: disc full - file closed");
  EXPECT_FALSE(std::filesystem::exists(host("FULL.TXT")));
}

}  // namespace
