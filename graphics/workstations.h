#pragma once
// Workstations and text cells: opening and closing the screen, printer and
// plotter workstations, the graphics state that the text grid rests on, and
// chunked polylines and polymarkers.
//
// Device numbers: below 11 screens, 11-20 plotters, 21-30 printers.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int16_t SCREEN_DEVICE = 1;
inline constexpr int16_t PLOTTER_DEVICE = 11;
inline constexpr int16_t PRINTER_DEVICE = 21;

// The text grid's cell on the screen: at most 410 wide, exactly 1311 high
// (80 × 410 and 25 × 1311 just cover 0 … 32767).
inline constexpr int16_t MAX_CELL_WIDTH = 410;
inline constexpr int16_t GRID_CELL_HEIGHT = 1311;
inline constexpr int16_t GRID_COLUMNS = 80;
inline constexpr int16_t GRID_ROWS = 25;

// Handles index DEVICE_OF; the VDI hands out the lowest free handle, so a
// few suffice. A handle beyond the table is not recorded.
inline constexpr int kDeviceTableSize = 64;

struct TextCursor {
  int16_t x = 0;  // lower left corner of the current cell
  int16_t y = 0;
};

struct TextWindow {
  int16_t left = 0;  // lower left corners of the corner cells
  int16_t right = 0;
  int16_t top = 0;
  int16_t bottom = 0;
};

struct GraphicsState {
  int16_t SCREEN_WK = 0;  // last workstation opened with a device below 11
  // Until the screen is opened the grid has its nominal cell, so that cell
  // arithmetic never divides by zero.
  int16_t CELL_WIDTH = MAX_CELL_WIDTH;
  int16_t CELL_HEIGHT = GRID_CELL_HEIGHT;
  TextCursor TEXT_CURSOR{0, 24 * GRID_CELL_HEIGHT};
  TextWindow TEXT_WINDOW{0, 79 * MAX_CELL_WIDTH, 24 * GRID_CELL_HEIGHT, 0};
  int16_t PIXEL_X = 1;  // normalised units per screen pixel
  int16_t PIXEL_Y = 1;
  std::array<int16_t, kDeviceTableSize> DEVICE_OF{};  // device of each open handle; 0 = not open
};

// The graphics state of the run. Tests reset it with
// GRAPHICS_STATE = GraphicsState{}.
extern GraphicsState GRAPHICS_STATE;

int16_t OPEN_WORKSTATION(int16_t device);
// The same, with the device's output sent to the named file (the name
// without its trailing blanks).
int16_t OPEN_WORKSTATION_TO_FILE(int16_t device, std::string_view name);
// Closing a printer also touches the DOS device "lpt1" (opened and closed
// at once), which lets DOS pass the printer's output on.
void CLOSE_WORKSTATION(int16_t handle);
int16_t GET_SCREEN_HANDLE();
// Where a plotter or printer job's output went, so that the user can be
// told: the DOS name of the file that holds it ("C:\PRINTS\PRN0001.PDF").
// Asked of the VDI with its escape for it: opcode 5, sub-function 1000
// (contrl[5]), no input; the reply is one character per intout word,
// contrl[4] of them. Ask after the last page (v_updwk) and before
// CLOSE_WORKSTATION. Empty while the job has output no page, when its file
// could not be written, and on the screen.
std::string output_file_name(int16_t handle);
// Whether the job's output is written so far, asked before the close with
// the escape's sub-function 1001: the drivers write each page into the
// job's file when it ends (v_updwk, v_clrwk), and a job whose page could
// not be written puts nothing in place at the close (a file of its name
// stays as it was). A VDI that does not answer (the screen, a handle not
// open) counts as written; the file is then looked for after the close.
enum class OutputState { written, disc_full, write_failed };
OutputState output_state(int16_t handle);
// The device a handle was opened with; 0 when it is not open (or beyond
// the table).
int16_t DEVICE_OF_HANDLE(int16_t handle);

// Any number of points (x, y words; n is cut to what the array holds).
// Consecutive pieces of a polyline share their end point; a polyline of one
// point draws nothing. A polymarker draws its last piece down to one point.
void POLYLINE(int16_t handle, std::span<int16_t> points, int16_t n);
void POLYMARKER(int16_t handle, std::span<int16_t> points, int16_t n);

// Character height in normalised units. On the screen the height is lowered
// until a cell is at most 410 wide, and the grid takes that cell width and a
// cell height of 1311.
void SET_TEXT_HEIGHT(int16_t handle, int16_t height);
// The text window from cells (column 1, row 1) … (column 2, row 2).
void SET_TEXT_WINDOW(int16_t column1, int16_t row1, int16_t column2, int16_t row2);

struct TextAttributes {
  int16_t font = 0;
  int16_t colour = 0;
  int16_t vertical_alignment = 0;
  int16_t rotation = 0;
  int16_t horizontal_alignment = 0;
  int16_t cell_width = 0;
  int16_t cell_height = 0;
};
// As the VDI reports them for the workstation (its own cell height, not the
// grid's 1311).
TextAttributes QUERY_TEXT_ATTRIBUTES(int16_t handle);
