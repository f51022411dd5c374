// The help viewer: reading the DOS text file into lines, paging, its
// frame, and a missing file; and the help file the program ships.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/help_viewer.h"
#include "tests/support/program_pc.h"

namespace {

using namespace test_pc::key;

constexpr const char* kHostFile = "GEMAPPS/GEMSYS/TYRVEN.HLP";
constexpr std::string_view kDosFile = "\\gemapps\\gemsys\\tyrven.HLP";

std::string dos_lines(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

class HelpViewer : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    open_screen();
  }
  // Runs the viewer on a buffer of max_lines lines of 66 characters.
  void view(int16_t max_lines = 310) {
    buffer_.assign(static_cast<std::size_t>(max_lines) * 66, '\0');
    HELP_VIEWER(" TYRVEN: Help file ", kDosFile, buffer_, max_lines);
  }
  // The page as shown: the text of rows 3 … 24 from column 5, blanks cut.
  std::vector<std::string> page() const {
    std::vector<std::string> rows;
    for (int r = 3; r <= 24; ++r) {
      std::string s = grid_text(5, r, 75);
      s.erase(s.find_last_not_of(' ') + 1);
      rows.push_back(s);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  std::vector<std::string> numbered(int first, int last) const {
    std::vector<std::string> v;
    for (int i = first; i <= last; ++i) v.push_back("Line " + std::to_string(i));
    return v;
  }
  void expect_page(std::vector<std::string> rows) {
    feed_.check([this, rows] { EXPECT_EQ(page(), rows); });
  }
  std::vector<char> buffer_;
};

TEST_F(HelpViewer, FrameTitleAndFooter) {
  write_host(kHostFile, dos_lines(1, 3));
  feed_.check([&] {
    EXPECT_EQ(grid_text(2, 1, 19), " TYRVEN: Help file ");
    EXPECT_EQ(grid_text(2, 25, 49), " v Next Page ^ Previous page  ESC Exit help file ");
    EXPECT_EQ(page(), numbered(1, 3));
  });
  feed_.key(kEsc);
  view();
  // The text window stays on the page; the main program resets it.
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, 4 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.right, 78 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.top, 22 * 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.bottom, 1 * 1311);
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(HelpViewer, PagesForwardAndBackWithinTheText) {
  write_host(kHostFile, dos_lines(1, 50));
  expect_page(numbered(1, 22));
  feed_.key(kUp);  // before the first page: nothing
  expect_page(numbered(1, 22));
  feed_.key(kDown);
  expect_page(numbered(23, 44));
  feed_.key(kPgDn);
  expect_page(numbered(45, 50));
  feed_.key(kDown);  // line 67 would be past the end
  expect_page(numbered(45, 50));
  feed_.key(ch('x'));  // any other key shows the same page again
  expect_page(numbered(45, 50));
  feed_.key(kPgUp);
  expect_page(numbered(23, 44));
  feed_.key(kUp);
  expect_page(numbered(1, 22));
  feed_.key(kEsc);
  view();
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(HelpViewer, TwentyTwoLinesAreOnePageTwentyThreeAreTwo) {
  write_host(kHostFile, dos_lines(1, 22));
  feed_.key(kDown);
  expect_page(numbered(1, 22));
  feed_.key(kEsc);
  view();

  write_host(kHostFile, dos_lines(1, 23));
  feed_.key(kDown);
  expect_page({"Line 23"});
  feed_.key(kEsc);
  view();
}

TEST_F(HelpViewer, LinesAsTheFileGivesThem) {
  const std::string long78(78, 'w');
  write_host(kHostFile, "first\r\n\r\n" + long78 + "\r\nlf only\nlast\r\nno line feed");
  expect_page({"first", "", long78.substr(0, 66), "lf onl", "last"});
  feed_.key(kEsc);
  view();
}

TEST_F(HelpViewer, LineTooLongEndsTheText) {
  write_host(kHostFile, "before\r\n" + std::string(79, 'z') + "\r\nafter\r\n");
  expect_page({"before"});
  feed_.key(kEsc);
  view();
}

TEST_F(HelpViewer, OnlyAsManyLinesAsTheBufferHolds) {
  write_host(kHostFile, dos_lines(1, 40));
  expect_page(numbered(1, 5));
  feed_.key(kDown);
  expect_page(numbered(1, 5));
  feed_.key(kEsc);
  view(5);
}

TEST_F(HelpViewer, EmptyFileShowsAnEmptyPage) {
  write_host(kHostFile, "");
  feed_.key(kDown);
  expect_page({});
  feed_.key(kEsc);
  view();
}

TEST_F(HelpViewer, MissingFileIsSaidAndAnyKeyReturns) {
  feed_.check([&] {
    EXPECT_EQ(grid_text(5, 5, 29), " Sorry can't find help file  ");
    EXPECT_EQ(grid_text(5, 6, 23), "Press ESC to continue  ");
  });
  feed_.key(ch('k'));
  view();
  EXPECT_TRUE(feed_.used_up());
}

TEST_F(HelpViewer, ReadOnlyFileCannotBeOpenedForWriting) {
  write_host(kHostFile, dos_lines(1, 3));
  std::filesystem::permissions(host(kHostFile), std::filesystem::perms::owner_read);
  feed_.check([&] { EXPECT_EQ(grid_text(5, 5, 29), " Sorry can't find help file  "); });
  feed_.key(kEsc);
  view();
}

// --- the help file the program ships ------------------------------------------

TEST(ShippedHelpFile, IsDosTextInWholePages) {
  std::ifstream in(std::filesystem::path(TYRVEN_DATA_DIR) / "tyrven.HLP", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "line " << lines.size() + 1 << " has no CR LF";
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GT(lines.size(), 22u * 5);
  EXPECT_LT(lines.size(), 310u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 66u) << "line " << i + 1 << " is cut on the screen";
    for (char c : lines[i]) EXPECT_TRUE(c >= 32 && c <= 126) << "line " << i + 1;
  }
  // Each page of 22 lines starts with its heading in capitals.
  for (std::size_t p = 0; p * 22 < lines.size(); ++p) {
    const std::string& head = lines[p * 22];
    ASSERT_FALSE(head.empty()) << "page " << p + 1;
    EXPECT_TRUE(head[0] >= 'A' && head[0] <= 'Z') << "page " << p + 1 << ": " << head;
  }
  // The contents on page 1 ("  Page nn  Title") name every page, and each
  // page from the second on is headed by its title in capitals: a line
  // added or lost shifts a heading off its page and is caught here.
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < 22 && i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("  Page ", 0) != 0 || l.size() < 12) continue;
    EXPECT_EQ(std::stoul(l.substr(7, 2)), titles.size() + 1) << l;
    titles.push_back(l.substr(11));
  }
  const std::size_t pages = (lines.size() + 21) / 22;
  ASSERT_EQ(titles.size(), pages);
  for (std::size_t p = 1; p < pages; ++p) {
    std::string upper = titles[p];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(lines[p * 22], upper) << "page " << p + 1;
  }
}

}  // namespace
