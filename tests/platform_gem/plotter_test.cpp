// The HP-GL plotter behind device 11: its geometry and text cells, the
// HP-GL of a page, what hp2xx makes of it, and where its files go.
#include <cmath>
#include <cstdlib>

#include "tests/platform_gem/paper_fixture.h"

namespace {

using paper_test::PaperFixture;
namespace fs = std::filesystem;
namespace op = gem::op;

class Plotter : public PaperFixture {
 protected:
  // A page as the plot of a recording draws it: a panel box, a trace, a
  // dotted zero line, the channel's name, a calibration bar with its
  // label, a time bar, a title and a few markers.
  void draw_page() {
    call(op::vst_load_fonts, {0});
    call(op::vst_font, {1});
    call(op::vst_height, {}, {0, 530});
    call(op::vst_alignment, {0, 3});
    const auto [cw, ch, l0, w, base] = panel_with_trace(16, 0.6);
    call(op::vsl_color, {1});
    call(op::vsl_type, {3});
    call(op::vsl_color, {4});
    call(op::vswr_mode, {2});
    call(op::v_pline, {}, {l0, 6000, static_cast<int16_t>(l0 + w), 6000});
    call(op::vsl_type, {1});
    call(op::vswr_mode, {1});
    call(op::vsl_color, {1});
    text(0, base, "Fura-2 F");
    int16_t bx = static_cast<int16_t>(l0 - 5 * cw), by = static_cast<int16_t>(base + 2 * ch);
    call(op::v_pline, {}, {static_cast<int16_t>(bx + cw / 2), by, static_cast<int16_t>(bx - cw / 2), by});
    call(op::v_pline, {}, {bx, by, bx, static_cast<int16_t>(by + 3000)});
    text(static_cast<int16_t>(bx + cw), static_cast<int16_t>(by + 3000), "20.nA");
    call(op::v_pline, {}, {l0, static_cast<int16_t>(base - 2 * ch), static_cast<int16_t>(l0 + 2400),
                           static_cast<int16_t>(base - 2 * ch)});
    text(static_cast<int16_t>(l0 + 2400 + cw), static_cast<int16_t>(base - 3 * ch), "1.s ");
    text(l0, static_cast<int16_t>(32767 - 3 * ch), "TEST.TYV  0.00- 10.00s");
    call(op::vsm_color, {3});
    call(op::v_pmarker, {}, {3000, 30000, 3500, 30000});
    call(op::v_updwk);
    call(op::v_clrwk);
    call(op::vst_unload_fonts, {0});
  }

  std::string golden_path() const { return std::string(TYRVEN_SOURCE_DIR) + "/tests/platform_gem/golden/fixture_page.plt"; }
};

TEST_F(Plotter, OpensAsAnA4LandscapePlotterWithCellsToMatch) {
  ASSERT_EQ(open(11), 1);
  EXPECT_EQ(intout[0], 10800);  // 270 mm in units of 0.025 mm
  EXPECT_EQ(intout[1], 7600);   // 190 mm
  EXPECT_EQ(intout[3], 25);     // pixel width in micrometres
  EXPECT_EQ(intout[44], 0);     // output only
  struct Case {
    int16_t opcode;
    int16_t size;
    std::array<int16_t, 4> reply;  // character width and height, cell width and height
  };
  // The plot's SET_TEXT_HEIGHT(530); a point size is the cell height, one
  // point 60.8 units in y (190 mm are 538.6 points).
  for (Case c : {Case{op::vst_height, 530, {217, 530, 217, 689}}, Case{op::vst_point, 10, {191, 468, 191, 608}},
                 Case{op::vst_point, 14, {268, 655, 268, 851}}}) {
    SCOPED_TRACE(c.size);
    if (c.opcode == op::vst_height) {
      call(op::vst_height, {}, {0, c.size});
    } else {
      call(op::vst_point, {c.size});
      EXPECT_EQ(intout[0], c.size);
    }
    EXPECT_EQ((std::array<int16_t, 4>{ptsout[0], ptsout[1], ptsout[2], ptsout[3]}), c.reply);
    call(op::vqt_attributes);
    EXPECT_EQ(ptsout[2], c.reply[2]);
    EXPECT_EQ(ptsout[3], c.reply[3]);
  }
  call(op::vst_font, {2});
  EXPECT_EQ(intout[0], 2);  // fonts 1 and 2: the one stroke font
  EXPECT_EQ(call(op::vst_load_fonts, {0}), 1);
  EXPECT_EQ(contrl[4], 1);
  EXPECT_EQ(intout[0], 0);
}

// Regenerate after a deliberate change of the HP-GL, and look at the
// picture before committing it:
//   TYRVEN_REGENERATE_GOLDEN=1 build/tests/test_platform_gem --gtest_filter='Plotter.PageMatchesTheGoldenHpgl'
//   hp2xx -m png -f /tmp/page.png tests/platform_gem/golden/fixture_page.plt
// Must match to the byte: the coordinates are integers and SI is written
// with four decimals.
TEST_F(Plotter, PageMatchesTheGoldenHpgl) {
  open(11);
  draw_page();
  call(op::v_clswk);
  std::string page = read("PLOTS/PLOT0001.PLT");
  ASSERT_FALSE(page.empty());
  if (std::getenv("TYRVEN_REGENERATE_GOLDEN")) host_files::write(golden_path(), page);
  EXPECT_EQ(page, host_files::read(golden_path()));
  // What the program relies on besides the picture itself.
  EXPECT_EQ(page.rfind("IN;\nIP0,0,10800,7600;\nDI1,0;\n", 0), 0u);
  EXPECT_NE(page.find("LT1,0.30;"), std::string::npos);  // the dotted zero line: a dot every mm
  EXPECT_NE(page.find("LBFura-2 F\x03"), std::string::npos);
  EXPECT_NE(page.find("SI0.1192,0.2151;"), std::string::npos);  // 530 units: 1.79 mm cells, 3.07 mm character height
  EXPECT_EQ(page.substr(page.size() - 9), "PU;\nSP0;\n");
}

TEST_F(Plotter, Hp2xxDrawsThePageAndIgnoresNothing) {
  if (!paper_test::tool_exists("hp2xx")) GTEST_SKIP() << "hp2xx is not installed (setup.sh installs it)";
  open(11);
  draw_page();
  call(op::v_clswk);
  fs::path png = root_ / "page.png";
  paper_test::ToolRun run = paper_test::run_tool("hp2xx -m png -d 100 -f " + png.string() + " " +
                                                 (root_ / "PLOTS" / "PLOT0001.PLT").string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("HPGL command(s) ignored: 0"), std::string::npos) << run.output;
  // Every line that speaks of ignored commands counts none.
  size_t at = 0;
  while ((at = run.output.find("gnored", at)) != std::string::npos) {
    size_t end = run.output.find('\n', at);
    std::string line = run.output.substr(at, end - at);
    EXPECT_EQ(line.substr(line.size() - 2), " 0") << line;
    at = end;
  }
  std::optional<paper_test::Picture> picture = paper_test::read_png(png);
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->width, 100u);
  EXPECT_GT(picture->inked, 500u);
}

TEST_F(Plotter, LineTypesColoursAndThePaper) {
  open(11);
  struct Case {
    int16_t type, colour;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 6}, Case{4, 7}, Case{5, 9}, Case{6, 1}, Case{7, 1}, Case{1, 0}}) {
    call(op::vsl_type, {c.type});
    call(op::vsl_color, {c.colour});
    call(op::v_pline, {}, {0, 0, 32767, 32767});
  }
  // Pens: black, red, yellow (pen 7), magenta (pen 6), a light colour on the
  // pen of its hue; LT only when the type changes, with its pattern length
  // in percent of the page's diagonal (330 mm); colour 0 is the paper.
  call(op::v_updwk);
  std::string page = read("PLOTS/PLOT0001.PLT");
  EXPECT_EQ(page,
            "IN;\nIP0,0,10800,7600;\nDI1,0;\nSP1;\nPU0,0;\nPD10800,7600;\nSP2;\nLT3,1.82;\nPU0,0;\nPD10800,7600;\n"
            "SP7;\nLT1,0.30;\nPU0,0;\nPD10800,7600;\nSP6;\nLT4,1.51;\nPU0,0;\nPD10800,7600;\nSP1;\nLT2,1.21;\nPU0,0;\n"
            "PD10800,7600;\nLT6,1.82;\nPU0,0;\nPD10800,7600;\n"
            "LT;\nPU0,0;\nPD10800,7600;\nPU;\nSP0;\n");
}

TEST_F(Plotter, TextIsPlacedByItsCellAndKeptPrintable) {
  open(11);
  call(op::vst_height, {}, {0, 1000});  // cell 410 × 1300: 1300 − 1000 below the baseline
  call(op::vst_alignment, {0, 3});
  // Code 3 is an arrow here, never the ETX that would end the label.
  call(op::v_gtext, {'A', 3, 200, 'z'}, {3276, 3276});
  call(op::vst_alignment, {2, 0});
  text(32767, 16384, "ab");
  call(op::v_updwk);
  std::string page = read("PLOTS/PLOT0001.PLT");
  // Bottom of the cell at y 3276: the baseline 300 units higher, at 3576
  // (829 plotter units); right-aligned text starts two cells (820) to the
  // left of its point.
  EXPECT_NE(page.find("PU1080,829;\nLBA>?z\x03"), std::string::npos) << page;
  EXPECT_NE(page.find("PU10530,3800;\nLBab\x03"), std::string::npos) << page;
}

TEST_F(Plotter, EveryVerticalAlignmentPutsItsLineAtThePoint) {
  // The stroke font at height 1000: capitals 700 high, descenders 250 below
  // the baseline, the cell 300 below it and 1000 above.
  struct Case {
    int16_t alignment;
    int32_t baseline_above_point;
  };
  const Case cases[] = {{0, 0}, {1, -350}, {2, -700}, {3, 300}, {4, 250}, {5, -1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    std::filesystem::remove_all(root_ / "PLOTS");
    open(11);
    call(op::vst_height, {}, {0, 1000});
    call(op::vst_alignment, {0, c.alignment});
    text(0, 16384, "g");
    call(op::v_updwk);
    const std::string page = read("PLOTS/PLOT0001.PLT");
    const int32_t y = ((16384 + c.baseline_above_point) * 7600 + 16383) / 32767;
    EXPECT_NE(page.find("PU0," + std::to_string(y) + ";\nLBg"), std::string::npos) << page;
    call(op::v_clswk);
  }
}

TEST_F(Plotter, EachPageIsTheNextNumberedFile) {
  host_files::write(root_ / "PLOTS" / "notes.txt", "x");
  open(11);
  EXPECT_EQ(output_name(), "");  // no page yet
  call(op::v_pline, {}, {0, 0, 100, 100});
  call(op::v_updwk);
  EXPECT_EQ(output_name(), "C:\\PLOTS\\PLOT0001.PLT");
  call(op::v_clrwk);  // the page is already out: nothing more
  call(op::v_updwk);
  call(op::v_pline, {}, {0, 0, 200, 200});
  call(op::v_clrwk);
  EXPECT_EQ(output_name(), "C:\\PLOTS\\PLOT0002.PLT");
  call(op::v_clswk);
  handle = open(11);
  call(op::v_pline, {}, {0, 0, 300, 300});
  call(op::v_clswk);  // the close outputs the page left
  EXPECT_EQ(names_in("PLOTS"), (std::vector<std::string>{"PLOT0001.PLT", "PLOT0002.PLT", "PLOT0003.PLT", "notes.txt"}));
  ASSERT_EQ(finished_.size(), 3u);
  EXPECT_EQ(finished_[2].dos, "C:\\PLOTS\\PLOT0003.PLT");
  EXPECT_EQ(finished_[2].host, root_ / "PLOTS" / "PLOT0003.PLT");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(Plotter, TheNextNumberFollowsTheHighestInAnyCase) {
  struct Case {
    std::vector<std::string> present;
    std::string next;
  };
  for (const Case& c : {Case{{}, "PLOT0001.PLT"}, Case{{"plot0007.plt"}, "PLOT0008.PLT"},
                        Case{{"PLOT0001.PLT", "PLOT0003.PLT"}, "PLOT0004.PLT"},
                        Case{{"PLOT12.PLT", "PLOT0002.PRN", "XPLOT0005.PLT"}, "PLOT0001.PLT"},
                        Case{{"PLOT0001.PLT", "PLOT9999.PLT"}, "PLOT0002.PLT"}}) {
    SCOPED_TRACE(c.next);
    fs::remove_all(root_ / "PLOTS");
    for (const std::string& name : c.present) host_files::write(root_ / "PLOTS" / name, "old");
    open(11);
    call(op::v_pline, {}, {0, 0, 100, 100});
    call(op::v_clswk);
    EXPECT_EQ(finished_.back().dos, "C:\\PLOTS\\" + c.next);
    EXPECT_NE(read("PLOTS/" + c.next), "old");
    for (const std::string& name : c.present) EXPECT_EQ(read("PLOTS/" + name), "old") << name;
  }
}

TEST_F(Plotter, ANamedFileTakesEveryPageAndIsReplacedWholeAtTheClose) {
  host_files::write(root_ / "MYPLOT", "the old plot");
  open(11, "C:\\MYPLOT");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(output_name(), "C:\\MYPLOT");
  call(op::v_pline, {}, {0, 0, 100, 100});
  call(op::v_updwk);
  call(op::v_clrwk);
  call(op::v_pline, {}, {0, 0, 200, 200});
  call(op::v_updwk);
  EXPECT_EQ(read("MYPLOT"), "the old plot");  // until the job is closed
  call(op::v_clswk);
  EXPECT_EQ(read("MYPLOT"),
            "IN;\nIP0,0,10800,7600;\nDI1,0;\nSP1;\nPU0,0;\nPD33,23;\nPU;\nSP0;\nPG;\nIN;\nIP0,0,10800,7600;\nDI1,0;\nSP1;\n"
            "PU0,0;\nPD66,46;\nPU;\nSP0;\n");
  EXPECT_EQ(names_in(), (std::vector<std::string>{"MYPLOT"}));  // no temporary file left
  EXPECT_TRUE(finished_.empty());  // the user's own file is not handed on
}

TEST_F(Plotter, RefusedNamesFailTheOpenAndSaySo) {
  host_files::write(root_ / "LOCKED", "keep");
  ::chmod((root_ / "LOCKED").c_str(), 0444);
  for (std::string name : {"D:\\ELSEWHERE", "C:\\NOFOLDER\\X", "C:\\LOCKED"}) {
    SCOPED_TRACE(name);
    reports_.clear();
    EXPECT_EQ(open(11, name), 0);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].rfind("plotter: cannot write ", 0), 0u) << reports_[0];
  }
  EXPECT_EQ(read("LOCKED"), "keep");
  // A name of blanks or control characters is no name.
  std::vector<int16_t> in(103, 0);
  in[0] = 11;
  in[11] = 0x1E00;
  in[12] = 'A';
  in[13] = 7;
  handle = 0;
  EXPECT_EQ(call(op::v_opnwk, in), 0);
}

TEST_F(Plotter, AFullDiscLeavesNoFileAndNoName) {
  room_left_ = 20;  // less than a page
  open(11);
  call(op::v_pline, {}, {0, 0, 100, 100});
  call(op::v_updwk);
  EXPECT_EQ(output_name(), "");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("No space left"), std::string::npos) << reports_[0];
  EXPECT_TRUE(names_in("PLOTS").empty());
  EXPECT_EQ(room_left_, 20u);  // the part written aside is given back
  EXPECT_TRUE(finished_.empty());

  // A named file: the old one stays.
  host_files::write(root_ / "MYPLOT", "the old plot");
  reports_.clear();
  call(op::v_clswk);
  open(11, "C:\\MYPLOT");
  call(op::v_pline, {}, {0, 0, 100, 100});
  call(op::v_clswk);
  EXPECT_EQ(read("MYPLOT"), "the old plot");
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(names_in(), (std::vector<std::string>{"MYPLOT", "PLOTS"}));
}

// The program asks, before the close, whether the job's pages are
// written: each page goes into the job's file as it ends, so a full disc
// is known then, and a failed job leaves a file the user had as it was.
TEST_F(Plotter, AFullDiscFailsTheJobAtTheEndOfItsPage) {
  struct Case {
    const char* name;  // the file named, or "" for the numbered pages
    uint64_t room;
    int16_t state;
  };
  for (const Case& c : {Case{"C:\\MYPLOT", UINT64_MAX, gem::kOutputWritten},
                        Case{"C:\\MYPLOT", 20, gem::kOutputDiscFull},
                        Case{"", 20, gem::kOutputDiscFull}}) {
    SCOPED_TRACE(std::string(c.name) + " room " + std::to_string(c.room));
    host_files::write(root_ / "MYPLOT", "the old plot\r\n");
    room_left_ = c.room;
    open(11, c.name);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(output_status(), gem::kOutputWritten);  // no page yet
    call(op::v_pline, {}, {0, 0, 100, 100});
    EXPECT_EQ(output_status(), gem::kOutputWritten);  // the page is not ended
    call(op::v_updwk);
    EXPECT_EQ(output_status(), c.state);
    // A failed job has no output file to name; a later page does not mend it.
    EXPECT_EQ(output_name().empty(), c.state != gem::kOutputWritten);
    room_left_ = UINT64_MAX;
    call(op::v_pline, {}, {0, 0, 100, 100});
    call(op::v_clrwk);
    EXPECT_EQ(output_status(), c.state);
    call(op::v_clswk);
    if (c.state == gem::kOutputWritten) {
      EXPECT_EQ(read("MYPLOT").rfind("IN;", 0), 0u);
    } else {
      EXPECT_EQ(read("MYPLOT"), "the old plot\r\n");
    }
    for (const std::string& name : names_in()) EXPECT_NE(name[0], '.') << name;  // no temporary file left
    std::error_code ec;
    fs::remove_all(root_ / "PLOTS", ec);
  }
}

TEST_F(Plotter, AJobThatDrawsNothingWritesNothing) {
  open(11);
  call(op::vst_height, {}, {0, 530});
  call(op::v_updwk);
  call(op::v_clrwk);
  call(op::v_clswk);
  EXPECT_TRUE(names_in("PLOTS").empty());
  EXPECT_TRUE(finished_.empty());
}

}  // namespace
