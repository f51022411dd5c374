#pragma once
// The text grid on the graphics screen: 80 columns × 25 rows of cells,
// (column, row) from (1, 1) at the top left, drawn on the screen workstation
// through the VDI. The text cursor and the text window are those of the
// graphics state; positions outside the grid are passed on unchanged.
//
// Normal mode: hollow fill, text and lines in colour 1, replace mode.
// Inverse video: solid fill in the fill colour, text and lines in colour 0,
// transparent mode. Every operation leaves the mode it found.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"

// VDI colour indices used by the screens.
inline constexpr int16_t COLOUR_WHITE = 0;  // background
inline constexpr int16_t COLOUR_BLACK = 1;  // normal text
inline constexpr int16_t COLOUR_RED = 2;
inline constexpr int16_t COLOUR_GREEN = 3;
inline constexpr int16_t COLOUR_BLUE = 4;

void GOTO_CELL(int16_t column, int16_t row);
void WHERE_CELL(int16_t& column, int16_t& row);

// Clears the cells the text will cover (in the current fill style), draws
// all its characters (at most 80) and moves the cursor right by its length.
void PRINT_TEXT(std::string_view text);
// The same in inverse video; normal mode afterwards.
void PRINT_INVERSE(std::string_view text);
// Fills the current cell, draws the character, one cell right.
void PRINT_CHAR(char character);
// Redraws the current cell with the character (erasing the cursor mark);
// the cursor stays.
void ECHO_CHAR(char character);
// The cursor mark: a line in colour 0 along the bottom of the current cell.
void SHOW_CURSOR();
void INVERSE_ON();
void INVERSE_OFF();
bool INVERSE_ACTIVE();

// To the left limit of the text window, one row down (not below the
// window's bottom row).
void NEW_LINE();
// One cell left or right, only within the text window.
void CURSOR_LEFT();
void CURSOR_RIGHT();

void CLEAR_CELLS(int16_t column1, int16_t row1, int16_t column2, int16_t row2);
// A closed frame through the centres of the border cells.
void FRAME_CELLS(int16_t column1, int16_t row1, int16_t column2, int16_t row2);
void CLEAR_SCREEN();

// Clears and frames (column, row) … (column + width, row + n + 1) and prints
// lines 1 … n at (column + 1, row + i), each cut to width − 2 characters.
void SHOW_TEXT_BOX(int16_t column, int16_t row, int16_t width, std::span<const std::string_view> lines, int16_t n);
template <std::size_t N>
void SHOW_TEXT_BOX(int16_t column, int16_t row, int16_t width, std::span<const FixedText<N>> lines, int16_t n) {
  std::vector<std::string_view> views;
  views.reserve(lines.size());
  for (const FixedText<N>& line : lines) views.push_back(line.view());
  SHOW_TEXT_BOX(column, row, width, std::span<const std::string_view>(views), n);
}
