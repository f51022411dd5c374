#pragma once
// The "Files" screen of the main menu: load a data file chosen from the
// list of DIR, create a new empty one, delete one, change DIR. Loading and
// creating go through the data file operations, so the current file's
// header and log are written first.
//
// The data file that is open cannot be deleted: the deletion is refused so
// that the recording survives and nothing is ever written into a deleted
// file. Failures of Load, New and Delete are told in the status panel.
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/data_file.h"

// Kept between visits of the menu: the pattern or name that the last Load,
// New or Delete built, and the starting text of the next New. Tests reset it
// with FILES_WORKING_PATH.clear().
extern FileName FILES_WORKING_PATH;

// Returns when the user chooses "Exit" (or presses Escape).
void FILES_MENU();

// True when the two DOS paths (up to their first blank) name the same file:
// case, "/" for "\", ".", ".." and repeated separators do not matter, and a
// path without a drive is on the current drive. Paths without a leading "\"
// count from the root, the only current directory the program knows.
bool same_file_path(std::string_view a, std::string_view b);

// The message shown in the status panel after a failed action, e.g.
// " Load failed: file not found - no file open ".
std::string files_failure_message(std::string_view action, int16_t status, bool file_closed);
