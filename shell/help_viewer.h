#pragma once
// The help viewer: a DOS text file (CR LF lines of at most 78 characters)
// shown 22 lines a page in a full-screen frame. Down or PgDn turns to the
// next page, Up or PgUp to the previous one, Escape returns.
#include <cstdint>
#include <span>
#include <string_view>

// lines is the caller's buffer of max_lines lines of
// lines.size() / max_lines characters each. The text window is left at
// columns 5-79, rows 3-24.
void HELP_VIEWER(std::string_view title, std::string_view file_name, std::span<char> lines, int16_t max_lines);
