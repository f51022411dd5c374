// The experiment log from playback: the printed pages, the editor in the
// status panel and the menu that leads to both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/screens/log_menu.h"
#include "analysis/screens/output_report.h"
#include "datafiles/experiment_log.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;
using test_pc::VdiCall;

// The printer tests find these VDI opcodes in the recorded calls; kGtext marks a printed line and
// kUpdwk the end of a page.
constexpr int16_t kGtext = 8, kUpdwk = 4, kClrwk = 3, kFont = 21, kPoint = 107, kLoadFonts = 119,
                  kUnloadFonts = 120;
// The printer stub's text cell: 62 lines and the top margin fit a page.
constexpr int16_t kCellWidth = 210, kCellHeight = 480;

class Log : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    // The last two values are the text cell, and every expected line position is worked out from
    // them.
    stub_.attributes_ptsout = {200, 400, kCellWidth, kCellHeight};
    ProgramPc::SetUp();
    open_screen();
    // The file name is the first line of the printout, so it takes one line of the first page.
    SETTINGS.FIL = "C:\\CELL3.TYV";
  }
  // The opcodes the printer received, texts aside.
  std::vector<int16_t> printer_opcodes() const {
    std::vector<int16_t> out;
    for (const VdiCall& c : printer_log_->calls) out.push_back(c.opcode);
    return out;
  }
  // The printed pages: the lines of each page, ended by v_updwk.
  std::vector<std::vector<VdiCall>> pages() const {
    // Collection starts with one open page and each v_updwk opens another, so two printed pages
    // leave three lists. The last must be empty and is dropped; text in it would be a page never
    // output.
    std::vector<std::vector<VdiCall>> out(1);
    for (const VdiCall& c : printer_log_->calls) {
      if (c.opcode == kGtext) out.back().push_back(c);
      if (c.opcode == kUpdwk) out.emplace_back();
    }
    EXPECT_TRUE(out.back().empty()) << "lines after the last page was output";
    out.pop_back();
    return out;
  }
};

// The first count in lines_per_page includes the file name: entries up to 7 make 8 lines. Blank
// entries before the last filled one are printed too.
struct PrintCase {
  const char* name;
  std::vector<int> filled;  // entries given a text
  std::vector<int> lines_per_page;
  int last_entry;
};

class PrintLog : public Log, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintLog, PrintsTheFileNameAndTheEntriesUpToTheLastNonEmptyOne) {
  const PrintCase& c = GetParam();
  for (int entry : c.filled) LOG(entry).assign("entry " + std::to_string(entry));
  // A character 0 first makes an entry empty whatever follows it.
  if (c.last_entry < LOG_ENTRIES) {
    // The assignment puts two blanks in front and the NUL then replaces the first, so visible text
    // remains behind it. The entry must still not count as filled. With last_entry at 100 there is
    // no next entry to write.
    LOG(c.last_entry + 1) = "  text after a NUL";
    LOG(c.last_entry + 1)(1) = '\0';
  }
  EXPECT_EQ(log_entries_to_print(), c.last_entry);
  JobOutput where;
  ASSERT_TRUE(PRINT_LOG(where));

  const auto printed = pages();
  std::vector<int> counts;
  for (const auto& page : printed) counts.push_back(static_cast<int>(page.size()));
  EXPECT_EQ(counts, c.lines_per_page);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0][0].text(), SETTINGS.FIL.str());
  // The entry number runs on across pages while the line index starts again at the top of each.
  // With this cell the first line lies at 32767 - 2400 = 30367 and the next at 29887.
  int entry = 1;
  for (std::size_t p = 0; p < printed.size(); ++p) {
    for (std::size_t i = 0; i < printed[p].size(); ++i) {
      const VdiCall& line = printed[p][i];
      EXPECT_EQ(line.ptsin[0], 5 * kCellWidth);
      EXPECT_EQ(line.ptsin[1], 32767 - 5 * kCellHeight - static_cast<int>(i) * kCellHeight) << p << " " << i;
      if (p == 0 && i == 0) continue;
      EXPECT_EQ(line.text(), LOG(entry).str());
      // An entry is printed at its full width of 54 characters, trailing blanks included, however
      // short its text.
      EXPECT_EQ(line.text().size(), 54u);
      ++entry;
    }
  }
  EXPECT_EQ(entry - 1, c.last_entry);
  EXPECT_EQ(printer_log_->with_opcode(kClrwk).size(), c.lines_per_page.size());
}

// A page takes 62 lines here: the name and 61 entries fill one exactly, with no empty page after
// it, and entry 62 goes alone onto a second. An empty log still prints entry 1. A full log has 101
// lines, 62 and 39.
INSTANTIATE_TEST_SUITE_P(
    Logs, PrintLog,
    ::testing::Values(PrintCase{"only_entry_7", {7}, {8}, 7}, PrintCase{"empty_log_prints_entry_1", {}, {2}, 1},
                      PrintCase{"sixty_one_entries_fill_one_page",
                                [] {
                                  std::vector<int> v;
                                  for (int i = 1; i <= 61; ++i) v.push_back(i);
                                  return v;
                                }(),
                                {62}, 61},
                      PrintCase{"sixty_two_entries_begin_a_second_page", {62}, {62, 1}, 62},
                      PrintCase{"a_full_log_prints_two_pages", {1, 50, 100}, {62, 39}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// With a cell 1300 high the paper runs out long before 62 lines, so the height of the cell has to
// end the page.
class TallPrinterCells : public Log {
 protected:
  void SetUp() override {
    Log::SetUp();
    stub_.attributes_ptsout = {400, 1000, 410, 1300};
    // The drivers are made at the open: give the printer the new cell.
    vdi_.assign(PRINTER_DEVICE, [this](const int16_t* intin) -> std::unique_ptr<gem::Workstation> {
      printer_log_->opens.emplace_back(intin, intin + 103);
      return std::make_unique<test_pc::RecordingWorkstation>(printer_log_, nullptr, stub_);
    });
  }
};

TEST_F(TallPrinterCells, APageEndsBeforeALineWouldFallOffThePaper) {
  // Thirty entries and the file name make 31 lines. The 20th lies at 26267 - 19 x 1300 = 1567; a
  // 21st would lie at 267, less than a cell above the lower edge.
  for (int entry = 1; entry <= 30; ++entry) LOG(entry).assign("entry " + std::to_string(entry));
  JobOutput where;
  ASSERT_TRUE(PRINT_LOG(where));
  int lines = 0;
  for (const VdiCall& c : printer_log_->texts()) {
    EXPECT_GE(c.ptsin[1], 1300) << c.text();
    ++lines;
  }
  EXPECT_EQ(lines, 31);
  // 32767 - 5 x 1300 leaves room for 20 lines above the last cell.
  EXPECT_EQ(printer_log_->with_opcode(kUpdwk).size(), 2u);
}

TEST_F(Log, PrintsInFontOneAtTenPointsAndClosesThePrinter) {
  JobOutput where;
  ASSERT_TRUE(PRINT_LOG(where));
  ASSERT_EQ(printer_log_->opens.size(), 1u);
  const std::vector<int16_t> ops = printer_opcodes();
  // Gives the position of the first call with an opcode, or ops.size() if there is none, which
  // fails the order checks. The positions also index the printer log's calls, since ops has one
  // element for each call.
  auto at = [&](int16_t opcode) {
    return static_cast<std::size_t>(std::find(ops.begin(), ops.end(), opcode) - ops.begin());
  };
  const std::size_t first_text = at(kGtext);
  ASSERT_LT(first_text, ops.size());
  EXPECT_LT(at(kLoadFonts), at(kFont));
  EXPECT_LT(at(kFont), at(kPoint));
  EXPECT_LT(at(kPoint), first_text);
  EXPECT_EQ(printer_log_->calls[at(kFont)].intin[0], 1);
  EXPECT_EQ(printer_log_->calls[at(kPoint)].intin[0], 10);
  EXPECT_EQ(ops.back(), kUnloadFonts);
  EXPECT_EQ(printer_log_->closes, 1);
}

// Keys and checks are queued before EDIT_LOG runs, and each check sees the screen as the keys
// before it left it. Row 23 holds the entry being edited and row 24 the one after it.
TEST_F(Log, AnEditedEntryGoesIntoTheLogAndTheCursorKeysMoveBetweenEntries) {
  LOG_ENTRY = 6;
  LOG(7) = "KCl 50 mM";
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 22, 10), " Edit Log ");
    EXPECT_EQ(grid_text(2, 25, 23), " ESC to return to menu ");
    EXPECT_EQ(grid_text(2, 23, 4), "  6 ");
    EXPECT_EQ(grid_text(2, 24, 13), "  7 KCl 50 mM");
  });
  feed_.text("ATP");
  feed_.key(kReturn);  // on to entry 7
  feed_.check([&] { EXPECT_EQ(grid_text(2, 23, 13), "  7 KCl 50 mM"); });
  feed_.key(kUp);
  feed_.key(kUp);  // entry 5
  feed_.text("x");
  // ESC keeps the text just typed in entry 5, and LOG_ENTRY stays there after the editor ends.
  feed_.key(kEsc);
  EDIT_LOG();
  EXPECT_EQ(LOG(6).trimmed(), "ATP");
  EXPECT_EQ(LOG(5).trimmed(), "x");
  EXPECT_EQ(LOG_ENTRY, 5);
  EXPECT_TRUE(feed_.used_up());
}

// A start outside 1 … 100 is brought to the nearer end on entry, before a key moves it: 0 becomes
// 1 and 250 becomes 100.
struct BoundCase {
  int16_t start;
  pc::KeyStroke key;
  int16_t after;
};

class LogBounds : public Log, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LogBounds, TheEntryStaysWithinOneToAHundred) {
  LOG_ENTRY = GetParam().start;
  feed_.key(GetParam().key);
  feed_.key(kEsc);
  EDIT_LOG();
  EXPECT_EQ(LOG_ENTRY, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Ends, LogBounds,
                         ::testing::Values(BoundCase{100, kDown, 100}, BoundCase{100, kReturn, 100},
                                           BoundCase{1, kUp, 1}, BoundCase{0, kEsc, 1}, BoundCase{250, kEsc, 100},
                                           BoundCase{99, kDown, 100}));

TEST_F(Log, AtTheLastEntryTheRowOfTheNextOneIsBlank) {
  LOG_ENTRY = 99;
  LOG(100) = "last words";
  feed_.key(kDown);
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 23, 14), "100 last words");
    // The row is 58 characters wide, 4 for the number and 54 for the text; both must be blank, as
    // there is no entry 101.
    EXPECT_EQ(grid_text(2, 24, 58), std::string(58, ' '));
  });
  feed_.key(kEsc);
  EDIT_LOG();
}

TEST_F(Log, TheMenuPrintsWithAWaitBoxAndTellsWhereThePrintWent) {
  stub_.output_name = "C:\\PRN0003.PDF";
  write_host("PRN0003.PDF", "%PDF-");  // as the printer would leave it
  feed_.key(F(2));
  feed_.check([&] {
    EXPECT_EQ(printer_log_->opens.size(), 1u);
    EXPECT_EQ(grid_text(4, 7, 19), std::string(19, ' '));
    EXPECT_EQ(grid_text(3, 24, 25), "Printed to C:\\PRN0003.PDF") << grid_row(24);
  });
  // F1 opens the editor from the same menu; the first ESC leaves the editor and the second the
  // menu.
  feed_.key(F(1));
  feed_.text("note");
  feed_.key(kEsc);
  feed_.key(kEsc);
  LOG_MENU();
  EXPECT_EQ(LOG(1).trimmed(), "note");
  // Taking the report also clears it, so the first call returns the text and the second a blank.
  EXPECT_NE(TAKE_OUTPUT_REPORT().trimmed(), "");
  EXPECT_TRUE(TAKE_OUTPUT_REPORT().is_blank());
  // The wait box was shown while printing.
  bool waited = false;
  // The box is already gone from the screen when the check runs, so its text is looked for among
  // all the texts drawn.
  for (const VdiCall& t : screen_log_->texts()) waited = waited || t.text() == " WAIT ... Printing ";
  EXPECT_TRUE(waited);
}

TEST_F(Log, APrinterThatWillNotOpenIsReported) {
  // A driver that yields no workstation makes the open fail. PRINT_LOG then returns false, and the
  // menu shows the failure in row 24, where it otherwise names the output.
  vdi_.assign(PRINTER_DEVICE, [](const int16_t*) -> std::unique_ptr<gem::Workstation> { return nullptr; });
  JobOutput where;
  EXPECT_FALSE(PRINT_LOG(where));
  feed_.key(F(2));
  feed_.check([&] { EXPECT_NE(grid_row(24).find("not printed"), std::string::npos) << grid_row(24); });
  feed_.key(kEsc);
  LOG_MENU();
}

}  // namespace
