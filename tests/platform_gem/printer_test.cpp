// The PDF printer behind device 21: its geometry and text cells, pages as
// poppler and ghostscript read them, and its numbered print files.
#include <cmath>

#include "tests/platform_gem/paper_fixture.h"

namespace {

using paper_test::PaperFixture;
using paper_test::run_tool;
using paper_test::tool_exists;
namespace fs = std::filesystem;
namespace op = gem::op;

class Printer : public PaperFixture {
 protected:
  // The value of a "Name: value" line of pdfinfo.
  static std::string field(const std::string& report, const std::string& name) {
    size_t at = report.find("\n" + name + ":");
    if (at == std::string::npos) at = report.rfind(name + ":", 0) == 0 ? 0 : std::string::npos;
    if (at == std::string::npos) return {};
    size_t start = report.find_first_not_of(' ', report.find(':', at) + 1);
    return report.substr(start, report.find('\n', start) - start);
  }

  // A plot as the program prints it: font 2 at 14 points, a panel, a
  // trace of 1024 points, a dotted zero line, a name and a title.
  void draw_plot() {
    call(op::vst_load_fonts, {0});
    call(op::vst_font, {2});
    call(op::vst_point, {14});
    call(op::vst_alignment, {0, 3});
    const auto [cw, ch, l0, w, base] = panel_with_trace(128, 0.1);
    call(op::vsl_type, {3});
    call(op::vswr_mode, {2});
    call(op::v_pline, {}, {l0, 6000, static_cast<int16_t>(l0 + w), 6000});
    call(op::vsl_type, {1});
    call(op::vswr_mode, {1});
    call(op::vsl_color, {1});
    text(0, base, "Fura-2 F");
    text(l0, static_cast<int16_t>(32767 - 3 * ch), "TEST.TYV  0.00- 10.00s");
    call(op::vsm_color, {3});
    call(op::v_pmarker, {}, {3000, 30000, 3500, 30000});
  }
  void end_page() {
    call(op::v_updwk);
    call(op::v_clrwk);
  }
};

TEST_F(Printer, OpensAsAnA4LandscapePrinterWithPointSizedCells) {
  ASSERT_EQ(open(21), 1);
  EXPECT_EQ(intout[0], 3188);  // 270 mm at 300 dpi
  EXPECT_EQ(intout[1], 2243);  // 190 mm
  EXPECT_EQ(intout[3], 85);    // micrometres per dot
  EXPECT_EQ(intout[44], 0);    // output only
  struct Case {
    int16_t opcode;
    int16_t size;
    std::array<int16_t, 4> reply;
  };
  // Plots at 14 points, the log at 10: 10 points between baselines.
  for (Case c : {Case{op::vst_point, 14, {268, 655, 268, 851}}, Case{op::vst_point, 10, {191, 468, 191, 608}},
                 Case{op::vst_height, 530, {217, 530, 217, 689}}}) {
    SCOPED_TRACE(c.size);
    if (c.opcode == op::vst_point) {
      call(op::vst_point, {c.size});
      EXPECT_EQ(intout[0], c.size);
    } else {
      call(op::vst_height, {}, {0, c.size});
    }
    EXPECT_EQ((std::array<int16_t, 4>{ptsout[0], ptsout[1], ptsout[2], ptsout[3]}), c.reply);
    call(op::vqt_attributes);
    EXPECT_EQ(ptsout[3], c.reply[3]);
  }
}

TEST_F(Printer, AJobIsOnePdfOfItsPagesPutInPlaceAtTheClose) {
  open(21);
  EXPECT_EQ(output_name(), "");
  draw_plot();
  end_page();
  EXPECT_EQ(output_name(), "C:\\PRINTS\\PRN0001.PDF");
  text(1000, 20000, "page two");
  end_page();
  end_page();  // nothing drawn since: no empty page
  // Until the close only a file aside, which DOS does not list.
  std::vector<std::string> during = names_in("PRINTS");
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0][0], '.');
  call(op::v_clswk);
  EXPECT_EQ(names_in("PRINTS"), (std::vector<std::string>{"PRN0001.PDF"}));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].dos, "C:\\PRINTS\\PRN0001.PDF");
  EXPECT_EQ(finished_[0].host, root_ / "PRINTS" / "PRN0001.PDF");
  EXPECT_EQ(read("PRINTS/PRN0001.PDF").rfind("%PDF-", 0), 0u);

  open(21);
  text(1000, 20000, "job two");
  call(op::v_clswk);  // the close ends the page left
  EXPECT_EQ(names_in("PRINTS"), (std::vector<std::string>{"PRN0001.PDF", "PRN0002.PDF"}));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(Printer, PopplerAndGhostscriptReadThePages) {
  open(21);
  draw_plot();
  end_page();
  text(1000, 20000, "page two");
  end_page();
  call(op::v_clswk);
  fs::path pdf = root_ / "PRINTS" / "PRN0001.PDF";
  if (!tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed (setup.sh installs it)";
  paper_test::ToolRun info = run_tool("pdfinfo " + pdf.string());
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(field(info.output, "Pages"), "2") << info.output;
  EXPECT_EQ(field(info.output, "Page size"), "841.89 x 595.276 pts (A4)") << info.output;
  EXPECT_EQ(field(info.output, "Creator"), "Tyrven") << info.output;
  EXPECT_EQ(field(info.output, "Title"), "C:\\PRINTS\\PRN0001.PDF") << info.output;
  paper_test::ToolRun text = run_tool("pdftotext -l 1 " + pdf.string() + " -");
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("Fura-2 F"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("0.00- 10.00s"), std::string::npos) << text.output;
  paper_test::ToolRun render = run_tool("pdftoppm -f 1 -l 1 -r 50 -png " + pdf.string() + " " + (root_ / "page").string());
  ASSERT_EQ(render.status, 0) << render.output;
  std::optional<paper_test::Picture> picture = paper_test::read_png(root_ / "page-1.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 585u);  // 297 mm at 50 dpi
  EXPECT_EQ(picture->height, 414u);
  EXPECT_GT(picture->inked, 300u);
  if (!tool_exists("gs")) GTEST_SKIP() << "gs (ghostscript) is not installed";
  paper_test::ToolRun gs = run_tool("gs -q -dSAFER -dBATCH -dNOPAUSE -dPDFSTOPONERROR -sDEVICE=nullpage " + pdf.string());
  EXPECT_EQ(gs.status, 0) << gs.output;
  EXPECT_EQ(gs.output, "");
}

TEST_F(Printer, NumbersFollowTheHighestAndAnEmptyJobTakesNone) {
  host_files::write(root_ / "PRINTS" / "prn0004.pdf", "old");
  open(21);
  call(op::vst_point, {10});
  end_page();
  call(op::v_clswk);
  EXPECT_EQ(names_in("PRINTS"), (std::vector<std::string>{"prn0004.pdf"}));
  open(21);
  text(0, 0, "x");
  call(op::v_clswk);
  EXPECT_EQ(names_in("PRINTS"), (std::vector<std::string>{"PRN0005.PDF", "prn0004.pdf"}));
}

TEST_F(Printer, ANamedFileIsReplacedWhole) {
  host_files::write(root_ / "LOG.PDF", "old");
  open(21, "C:\\LOG.PDF");
  ASSERT_GT(handle, 0);
  text(0, 0, "x");
  end_page();
  EXPECT_EQ(output_name(), "C:\\LOG.PDF");
  EXPECT_EQ(read("LOG.PDF"), "old");
  call(op::v_clswk);
  EXPECT_EQ(read("LOG.PDF").rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(finished_.empty());
  EXPECT_EQ(names_in(), (std::vector<std::string>{"LOG.PDF"}));
}

TEST_F(Printer, AFullDiscLeavesNoFileAndSaysSo) {
  room_left_ = 500;  // less than a PDF with its font
  open(21);
  draw_plot();
  end_page();
  call(op::v_clswk);
  EXPECT_TRUE(names_in("PRINTS").empty());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].rfind("printer: cannot write C:\\PRINTS: ", 0), 0u) << reports_[0];
  EXPECT_EQ(room_left_, 500u);
  EXPECT_TRUE(finished_.empty());
}

// Each page goes into the job's file as it ends: a page that does not fit
// is known before the close, and the job's named file stays as it was.
TEST_F(Printer, APageThatDoesNotFitFailsTheJobBeforeTheClose) {
  host_files::write(root_ / "LOG.PDF", "old");
  room_left_ = 500;
  open(21, "C:\\LOG.PDF");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(output_status(), gem::kOutputWritten);
  draw_plot();
  end_page();
  EXPECT_EQ(output_status(), gem::kOutputDiscFull);
  EXPECT_EQ(output_name(), "");
  call(op::v_clswk);
  EXPECT_EQ(read("LOG.PDF"), "old");
  EXPECT_EQ(names_in(), (std::vector<std::string>{"LOG.PDF"}));

  room_left_ = UINT64_MAX;
  open(21);
  draw_plot();
  end_page();
  EXPECT_EQ(output_status(), gem::kOutputWritten);
  call(op::v_clswk);
  EXPECT_EQ(names_in("PRINTS"), (std::vector<std::string>{"PRN0001.PDF"}));
}

TEST_F(Printer, AWorkstationNeverClosedLeavesNothing) {
  open(21);
  draw_plot();
  end_page();
  vdi_ = gem::Vdi();  // the run ends without v_clswk
  EXPECT_TRUE(names_in("PRINTS").empty());
  EXPECT_TRUE(finished_.empty());
}

}  // namespace
