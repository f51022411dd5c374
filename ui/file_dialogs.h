#pragma once
// The two dialogs that name a file: the file selector, a framed list of the
// directory entries that match a pattern, and the file name prompt, a framed
// one-line editor for the path of a file to be created. Both keep control
// until the user decides.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/fixed_text.h"

// A DOS name of up to 8 characters, a point and up to 3 more.
using DirectoryName = FixedText<12>;

// The DOS directory search. The pattern goes to DOS up to its first blank;
// attribute is the search attribute going in and the entry's attribute
// byte coming out. status is 0 and name the entry's name (blank-padded), or
// the DOS error code (18 when no more entries match) and name unchanged.
void FIND_FIRST(int16_t& status, std::string_view pattern, int16_t& attribute, std::span<char> name);
void FIND_NEXT(int16_t& status, int16_t& attribute, std::span<char> name);

// Lists the entries that match pattern (at most m − 1 of them, in directory
// order, followed by "Exit") in a box at (column, row) showing s entries,
// list being the caller's room for m entries. Cursor up and down move one
// entry, PgUp and PgDn ten. Return gives the entry chosen in result; Escape
// or "Exit" give a blank result.
void FILE_SELECTOR(std::string_view pattern, int16_t attribute, DirectoryName& result, int16_t column, int16_t row,
                   int16_t s, std::span<DirectoryName> list, int16_t m);

// Lets the user edit name (a path) in a box at (column, row) titled title.
// A non-blank extension (4 characters, its "." included) replaces the
// extension of the path's last component, or is appended when that has
// none. A name that exists is accepted only after "Y" to the overwrite
// question; so is one that will not open for any reason but its absence.
// Escape cancels (and clears the box); on acceptance the box stays and the
// text cursor is at (column + 1, row + 2). mode is "NEW": the name is for a
// file to be created.
void FILE_NAME_PROMPT(int16_t column, int16_t row, std::span<char> name, std::string_view extension,
                      std::string_view mode, std::string_view title, bool& cancelled);

// The extension placement of the prompt: the "." is looked for in the last
// component of the path only, so C:\A.B\CELL becomes C:\A.B\CELL.TYV.
// Nothing is done for a blank extension. What does not fit the name's
// length is cut off.
void place_extension(std::span<char> name, std::string_view extension);
