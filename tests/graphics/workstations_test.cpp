// Opening and closing workstations, the text cell fit, the text window and
// the chunking of polylines and polymarkers, seen from stub workstations
// that record what the VDI hands them.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "platform/gem/vdi.h"
#include "tests/support/program_pc.h"

namespace {

using test_pc::CallLog;
using test_pc::VdiCall;

class Workstations : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    ProgramPc::SetUp();
    // Set before a test opens a workstation, so that the screen is also a stub with its own log
    // and its replies can be chosen through stub_.
    use_screen_device_ = false;
  }
  // The heights requested by vst_height (opcode 12), in call order. The height is the y of the
  // single point passed, hence index 1.
  std::vector<int16_t> heights_asked(const CallLog& log) const {
    std::vector<int16_t> h;
    for (const VdiCall& c : log.with_opcode(12)) h.push_back(c.ptsin.at(1));
    return h;
  }
};

TEST_F(Workstations, OpeningTheScreenSetsTheGraphicsState) {
  stub_.max_x = 639;
  stub_.max_y = 399;
  stub_.cell_height = [](int16_t) { return int16_t{1200}; };  // not the grid's 1311
  int16_t handle = OPEN_WORKSTATION(SCREEN_DEVICE);

  ASSERT_GT(handle, 0);
  EXPECT_EQ(GRAPHICS_STATE.SCREEN_WK, handle);
  EXPECT_EQ(GET_SCREEN_HANDLE(), handle);
  EXPECT_EQ(DEVICE_OF_HANDLE(handle), 1);
  // The VDI's normalised coordinates run to 32767, and max_x is the highest pixel number. The
  // integer quotients are 51 units per pixel across and 82 down.
  EXPECT_EQ(GRAPHICS_STATE.PIXEL_X, 32767 / 639);
  EXPECT_EQ(GRAPHICS_STATE.PIXEL_Y, 32767 / 399);
  EXPECT_EQ(GRAPHICS_STATE.CELL_WIDTH, 410);
  // The grid height is a 25th of 32767, rounded up to 1311, and does not follow the 1200 that the
  // stub reports.
  EXPECT_EQ(GRAPHICS_STATE.CELL_HEIGHT, 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_CURSOR.x, 0);
  // y grows upwards and text is placed by the bottom of its cell. The top one of 25 rows therefore
  // starts at 24 * 1311, and the bottom row at 0.
  EXPECT_EQ(GRAPHICS_STATE.TEXT_CURSOR.y, 24 * 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, 0);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.right, 79 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.top, 24 * 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.bottom, 0);

  // Text placed by its left edge and the bottom of its cell.
  std::vector<VdiCall> align = screen_log_->with_opcode(39);
  ASSERT_EQ(align.size(), 1u);
  EXPECT_EQ(align[0].intin, (std::vector<int16_t>{0, 3}));
  // The VDI's own cell height is still what it reports.
  EXPECT_EQ(QUERY_TEXT_ATTRIBUTES(handle).cell_height, 1300);
}

struct DeviceClass {
  int16_t device;
  int16_t word11;
  // With nullopt the test expects the 777 it placed in intin beforehand, which proves that opening
  // the screen does not write this word.
  std::optional<int16_t> word12;  // nullopt: left as it was
};

class OpenWords : public Workstations, public ::testing::WithParamInterface<DeviceClass> {};

TEST_P(OpenWords, IntinByDeviceClass) {
  intin[12] = 777;  // what an earlier call left
  const DeviceClass& d = GetParam();
  OPEN_WORKSTATION(d.device);
  // Device numbers come in ranges: 21 and up are printers, 11 to 20 plotters, and lower ones
  // screens. Each range has its own log here.
  const CallLog& log = d.device >= 21 ? *printer_log_ : d.device >= 11 ? *plotter_log_ : *screen_log_;
  ASSERT_EQ(log.opens.size(), 1u);
  const std::vector<int16_t>& w = log.opens[0];
  EXPECT_EQ(w[0], d.device);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(w[static_cast<std::size_t>(i)], 1) << i;
  EXPECT_EQ(w[7], 0);
  EXPECT_EQ(w[8], 0);
  EXPECT_EQ(w[9], 1);
  EXPECT_EQ(w[10], 0);
  EXPECT_EQ(w[11], d.word11);
  EXPECT_EQ(w[12], d.word12.value_or(777));
  // contrl[3] is the number of intin words passed, so words 0 to 102 go to the driver even when no
  // file name is given.
  EXPECT_EQ(VDI_CONTRL.v_opnwk[3], 103);
}

INSTANTIATE_TEST_SUITE_P(Devices, OpenWords,
                         ::testing::Values(DeviceClass{1, 0x1EFF, std::nullopt}, DeviceClass{11, 0x1E01, 1},
                                           DeviceClass{21, 0x1E02, 0}));

TEST_F(Workstations, PrinterAndPlotterLeaveTheScreenStateAlone) {
  int16_t screen = OPEN_WORKSTATION(SCREEN_DEVICE);
  // Gives the window and, below, the cursor values that differ from those set on opening. If the
  // plotter or printer reset them, the comparisons would notice.
  SET_TEXT_WINDOW(5, 3, 79, 24);
  GRAPHICS_STATE.TEXT_CURSOR = {820, 2622};
  const GraphicsState before = GRAPHICS_STATE;
  // Changed after the screen was opened, so the cell is too wide just for the two devices that
  // follow.
  stub_.cell_width = [](int16_t h) { return static_cast<int16_t>(h); };  // 1000 wide: would refit on the screen

  int16_t plotter = OPEN_WORKSTATION(PLOTTER_DEVICE);
  int16_t printer = OPEN_WORKSTATION(PRINTER_DEVICE);

  EXPECT_NE(plotter, screen);
  EXPECT_NE(printer, screen);
  EXPECT_EQ(GRAPHICS_STATE.SCREEN_WK, screen);
  EXPECT_EQ(GRAPHICS_STATE.CELL_WIDTH, before.CELL_WIDTH);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_CURSOR.x, 820);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, before.TEXT_WINDOW.left);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.bottom, before.TEXT_WINDOW.bottom);
  EXPECT_EQ(DEVICE_OF_HANDLE(plotter), 11);
  EXPECT_EQ(DEVICE_OF_HANDLE(printer), 21);
  // Off the screen one vst_height at 1000, nothing fitted.
  EXPECT_EQ(heights_asked(*printer_log_), (std::vector<int16_t>{1000}));
}

TEST_F(Workstations, FileOutputPassesTheNameOneCharacterPerWord) {
  int16_t handle = OPEN_WORKSTATION_TO_FILE(PLOTTER_DEVICE, "C:\\PLOT.HPG        ");
  ASSERT_GT(handle, 0);
  ASSERT_EQ(plotter_log_->opens.size(), 1u);
  const std::vector<int16_t>& w = plotter_log_->opens[0];
  EXPECT_EQ(w[0], 11);
  EXPECT_EQ(w[11], 0x1E00);
  std::string name;
  // The file name begins at word 12, behind the ordinary opening words, with one character in each
  // word.
  std::size_t i = 12;
  while (w[i] != 0) name += static_cast<char>(w[i++]);
  EXPECT_EQ(name, "C:\\PLOT.HPG");  // trailing blanks gone, a 0 word after it
  EXPECT_EQ(VDI_CONTRL.v_opnwk[3], 103);
  EXPECT_EQ(DEVICE_OF_HANDLE(handle), 11);
}

TEST_F(Workstations, FileNameIsCutSoItsEndStaysInsideIntin) {
  // Words 12 to 101 take 90 characters, and word 102, the last of the 103 passed, is kept for the
  // closing 0.
  OPEN_WORKSTATION_TO_FILE(PLOTTER_DEVICE, std::string(200, 'A'));
  const std::vector<int16_t>& w = plotter_log_->opens.at(0);
  EXPECT_EQ(w[101], 'A');
  EXPECT_EQ(w[102], 0);
}

TEST_F(Workstations, UnassignedDeviceGivesHandleZeroAndRecordsNothing) {
  int16_t handle = OPEN_WORKSTATION(5);  // a screen number with no driver
  EXPECT_EQ(handle, 0);
  // Looks through the whole table, because a failed open must not record the device under handle 0
  // or any other.
  for (int h = 0; h < kDeviceTableSize; ++h) EXPECT_EQ(DEVICE_OF_HANDLE(static_cast<int16_t>(h)), 0);
  // No size came back: one unit per pixel, no division by zero.
  EXPECT_EQ(GRAPHICS_STATE.PIXEL_X, 1);
  EXPECT_EQ(GRAPHICS_STATE.PIXEL_Y, 1);
}

struct FitCase {
  const char* name;
  std::function<int16_t(int16_t)> cell_width;
  // Lists every request, including the last, successful one, so both the step and the stopping
  // point are checked.
  std::vector<int16_t> heights;  // asked of vst_height, in order
  int16_t cell;
};

class TextFit : public Workstations, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextFit, ScreenHeightIsLoweredUntilTheCellFits) {
  stub_.cell_width = GetParam().cell_width;
  OPEN_WORKSTATION(SCREEN_DEVICE);
  EXPECT_EQ(heights_asked(*screen_log_), GetParam().heights);
  EXPECT_EQ(GRAPHICS_STATE.CELL_WIDTH, GetParam().cell);
  EXPECT_EQ(GRAPHICS_STATE.CELL_HEIGHT, 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.right, 79 * GetParam().cell);
}

// The limit for the cell width is 410, an 80th of 32767 rounded up. With a cell half as wide as
// high, the height falls in steps of 10 until 820 / 2 = 410 fits, while 830 would still give 415.
// A cell of 300 is accepted at once and not widened.
INSTANTIATE_TEST_SUITE_P(
    Fonts, TextFit,
    ::testing::Values(FitCase{"fits_at_1000", [](int16_t h) { return static_cast<int16_t>(h * 41 / 100); }, {1000}, 410},
                      FitCase{"half_width", [](int16_t h) { return static_cast<int16_t>(h / 2); },
                              {1000, 990, 980, 970, 960, 950, 940, 930, 920, 910, 900, 890, 880, 870, 860, 850, 840,
                               830, 820},
                              410},
                      FitCase{"narrow", [](int16_t) { return int16_t{300}; }, {1000}, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workstations, TextFitEndsWhenTheVdiNeverNarrowsTheCell) {
  // The width stays at 500 whatever the height, so the cell can never fit and the loop needs a
  // lower bound to end.
  stub_.cell_width = [](int16_t) { return int16_t{500}; };
  OPEN_WORKSTATION(SCREEN_DEVICE);
  std::vector<int16_t> h = heights_asked(*screen_log_);
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.front(), 1000);
  EXPECT_EQ(h.back(), 10);  // stopped, not run below 1 or past the 16-bit range
}

TEST_F(Workstations, TextWindowFromCells) {
  OPEN_WORKSTATION(SCREEN_DEVICE);
  // The arguments are left column, top row, right column and bottom row, counted from 1 at the
  // upper left. Columns become (column - 1) * 410. Rows are turned over: row 3 becomes (25 - 3) *
  // 1311 and row 24 becomes 1 * 1311.
  SET_TEXT_WINDOW(5, 3, 79, 24);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.left, 4 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.right, 78 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.top, 22 * 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.bottom, 1 * 1311);
  SET_TEXT_WINDOW(1, 1, 80, 25);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.right, 79 * 410);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.top, 24 * 1311);
  EXPECT_EQ(GRAPHICS_STATE.TEXT_WINDOW.bottom, 0);
}

TEST_F(Workstations, QueryTextAttributesInItsOrder) {
  // The values are all different, so two fields taken in the wrong order cannot pass. The cell
  // size comes from the third and fourth words of ptsout and not from the character size in the
  // first two.
  stub_.attributes_intout = {7, 3, 9, 2, 5, 1};  // font, colour, rotation, h. and v. alignment, mode
  stub_.attributes_ptsout = {11, 12, 13, 14};
  int16_t handle = OPEN_WORKSTATION(PRINTER_DEVICE);
  TextAttributes a = QUERY_TEXT_ATTRIBUTES(handle);
  EXPECT_EQ(a.font, 7);
  EXPECT_EQ(a.colour, 3);
  EXPECT_EQ(a.vertical_alignment, 5);
  EXPECT_EQ(a.rotation, 9);
  EXPECT_EQ(a.horizontal_alignment, 2);
  EXPECT_EQ(a.cell_width, 13);
  EXPECT_EQ(a.cell_height, 14);
}

TEST_F(Workstations, ClosingForgetsTheDevice) {
  int16_t printer = OPEN_WORKSTATION(PRINTER_DEVICE);
  CLOSE_WORKSTATION(printer);
  EXPECT_EQ(printer_log_->closes, 1);
  EXPECT_EQ(DEVICE_OF_HANDLE(printer), 0);
  // The VDI hands the freed handle out again.
  EXPECT_EQ(OPEN_WORKSTATION(PLOTTER_DEVICE), printer);
  EXPECT_EQ(DEVICE_OF_HANDLE(printer), 11);
}

TEST_F(Workstations, ClosingAPrinterUsesNoDosHandleForGood) {
  // lpt1 is opened and closed again at once: with one DOS handle left, it is
  // still free afterwards (and a printer close with none left is silent).
  std::vector<uint16_t> held;
  // Takes DOS handles until none is left. The loop has no other end, so it relies on create_file
  // failing once the table is full.
  for (int i = 0;; ++i) {
    std::string name = "C:\\F" + std::to_string(i);
    uint16_t h = 0;
    if (dos::create_file(name.c_str(), 0, h) != 0) break;
    held.push_back(h);
  }
  ASSERT_FALSE(held.empty());
  // Frees exactly one handle, the one that closing the printer may borrow for lpt1.
  EXPECT_EQ(dos::close_file(held.back()), dos::kOk);
  held.pop_back();

  int16_t printer = OPEN_WORKSTATION(PRINTER_DEVICE);
  CLOSE_WORKSTATION(printer);
  uint16_t h = 0;
  // Succeeds just if the close gave the borrowed handle back. The new file then takes that last
  // handle, so the second printer close finds none.
  EXPECT_EQ(dos::create_file("C:\\LAST", 0, h), 0);
  held.push_back(h);

  printer = OPEN_WORKSTATION(PRINTER_DEVICE);
  CLOSE_WORKSTATION(printer);  // no handle for lpt1: skipped
  // Both closes have reached the driver, the second one too, although no handle was left for lpt1.
  EXPECT_EQ(printer_log_->closes, 2);
  for (uint16_t x : held) EXPECT_EQ(dos::close_file(x), dos::kOk);
}

// --- chunking --------------------------------------------------------------

struct Piece {
  int first;  // 1-based index of the piece's first point
  int count;
};

struct ChunkCase {
  int16_t points;
  std::vector<Piece> polyline;
  std::vector<Piece> polymarker;
};

class Chunking : public Workstations, public ::testing::WithParamInterface<ChunkCase> {
 protected:
  void SetUp() override {
    Workstations::SetUp();
    handle_ = OPEN_WORKSTATION(PLOTTER_DEVICE);
    // Removes the calls made while opening, so that pieces() sees just those of the drawing under
    // test.
    plotter_log_->clear();
    words_.resize(2 * 300);
    // Fills the array so that a word's value equals its index. A point read from the wrong place
    // is then recognisable by its value.
    std::iota(words_.begin(), words_.end(), int16_t{0});
  }
  std::vector<Piece> pieces(int16_t opcode) const {
    std::vector<Piece> out;
    for (const VdiCall& c : plotter_log_->with_opcode(opcode)) {
      // The address the driver received, taken relative to the caller's array, gives the position
      // of the piece. Two words make a point, and 1 is added because points are counted from 1.
      auto first = static_cast<int>((c.ptsin_address - words_.data()) / 2) + 1;
      out.push_back({first, static_cast<int>(c.ptsin.size() / 2)});
      // The caller's own points reach the VDI, not a copy.
      EXPECT_EQ(c.ptsin[0], words_[static_cast<std::size_t>(2 * (first - 1))]);
    }
    return out;
  }
  int16_t handle_ = 0;
  std::vector<int16_t> words_;
};

// Needed so that EXPECT_EQ can compare vectors of Piece. PrintTo below is found by GoogleTest and
// prints a piece as {first,count} when a comparison fails.
bool operator==(const Piece& a, const Piece& b) { return a.first == b.first && a.count == b.count; }
void PrintTo(const Piece& p, std::ostream* os) { *os << "{" << p.first << "," << p.count << "}"; }

TEST_P(Chunking, PolylinePiecesShareTheirEndPoints) {
  POLYLINE(handle_, words_, GetParam().points);
  EXPECT_EQ(pieces(6), GetParam().polyline);
}

TEST_P(Chunking, PolymarkerDrawsTheLastPieceDownToOnePoint) {
  POLYMARKER(handle_, words_, GetParam().points);
  EXPECT_EQ(pieces(7), GetParam().polymarker);
}

// Both functions send at most 128 points at a time and start the next piece on the last point
// sent. They differ in the rest: for 128 points the polyline is complete after {1,128}, since one
// point makes no line, while the polymarker still sends {128,1}. That marker is drawn twice at the
// same place.
INSTANTIATE_TEST_SUITE_P(
    Counts, Chunking,
    ::testing::Values(ChunkCase{0, {}, {}}, ChunkCase{1, {}, {{1, 1}}}, ChunkCase{2, {{1, 2}}, {{1, 2}}},
                      ChunkCase{127, {{1, 127}}, {{1, 127}}}, ChunkCase{128, {{1, 128}}, {{1, 128}, {128, 1}}},
                      ChunkCase{129, {{1, 128}, {128, 2}}, {{1, 128}, {128, 2}}},
                      ChunkCase{255, {{1, 128}, {128, 128}}, {{1, 128}, {128, 128}, {255, 1}}},
                      ChunkCase{256, {{1, 128}, {128, 128}, {255, 2}}, {{1, 128}, {128, 128}, {255, 2}}}),
    [](const auto& info) { return std::to_string(info.param.points); });

TEST_F(Workstations, PointCountIsCutToTheArray) {
  int16_t handle = OPEN_WORKSTATION(PLOTTER_DEVICE);
  plotter_log_->clear();
  std::array<int16_t, 6> three{1, 2, 3, 4, 5, 6};
  // Claims 200 points for an array of three. The count must be cut to the 6 words that exist, or
  // the driver would read beyond the array.
  POLYLINE(handle, three, 200);
  std::vector<VdiCall> calls = plotter_log_->with_opcode(6);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ptsin.size(), 6u);
}

// A driver that answers the output-name escape as the real drivers do,
// and keeps what it was asked.
class NamingDriver : public gem::Workstation {
 public:
  // Keeps pointers and no copies, so the test can change the name between calls and read what was
  // asked. Both objects must outlive the open workstation.
  NamingDriver(const std::string* name, std::vector<std::array<int16_t, 7>>* asked) : name_(name), asked_(asked) {}
  void open_reply(const gem::VdiParameterBlock& pb) override {
    pb.intout[0] = 10800;
    pb.intout[1] = 7600;
  }
  void close() override {}
  void dispatch(const gem::VdiParameterBlock& pb) override {
    std::array<int16_t, 7> c{};
    std::copy(pb.contrl, pb.contrl + 7, c.begin());
    asked_->push_back(c);
    // Every call is recorded above, but just the output-name escape gets an answer; the rest leave
    // the parameter block untouched.
    if (pb.contrl[0] != gem::kEscapeOpcode || pb.contrl[5] != gem::kEscapeOutputName) return;
    // The cast through unsigned char keeps characters above 127 positive in the 16-bit word.
    for (size_t i = 0; i < name_->size(); ++i) pb.intout[i] = static_cast<unsigned char>((*name_)[i]);
    // contrl[4] tells the caller how many intout words are valid, which is the length of the name
    // here.
    pb.contrl[4] = static_cast<int16_t>(name_->size());
  }

 private:
  const std::string* name_;
  std::vector<std::array<int16_t, 7>>* asked_;
};

TEST_F(Workstations, OutputFileNameAsksTheVdiWithItsEscape) {
  std::vector<std::array<int16_t, 7>> asked;
  std::string name = "C:\\PRINTS\\PRN0001.PDF";
  // Replaces the printer's stub and has to come before the open, because the driver object is made
  // when the workstation is opened.
  vdi_.assign(PRINTER_DEVICE, [&](const int16_t*) { return std::make_unique<NamingDriver>(&name, &asked); });
  int16_t handle = OPEN_WORKSTATION(PRINTER_DEVICE);
  ASSERT_GT(handle, 0);
  asked.clear();
  // Old contents that would read as letters. If the length in contrl[4] were ignored, they would
  // show up in the name returned.
  intout.fill(0x4141);  // what earlier calls left
  EXPECT_EQ(output_file_name(handle), name);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0][0], 5);
  // contrl[1] and contrl[3] are 0 because the escape passes neither points nor input words.
  // contrl[5] selects the function and contrl[6] the workstation.
  EXPECT_EQ(asked[0][1], 0);
  EXPECT_EQ(asked[0][3], 0);
  EXPECT_EQ(asked[0][5], 1000);
  EXPECT_EQ(asked[0][6], handle);
  // A workstation without files, one that is not open, a name too long.
  name.clear();
  EXPECT_EQ(output_file_name(handle), "");
  EXPECT_EQ(output_file_name(static_cast<int16_t>(handle + 1)), "");
  name = std::string(100, 'X');
  // A name of 100 characters is cut to the first 80 and not rejected.
  EXPECT_EQ(output_file_name(handle), std::string(80, 'X'));
}

}  // namespace
