#pragma once
// KEY=value text: a fixed-length text (512 characters for the data file
// header and the initialisation file) of lines "KEY=value" ended by CR LF,
// packed from the first character, the rest blanks.
//
// Positions are 1-based. Nothing is ever written or read beyond the end of
// the text: characters of a line that do not fit are dropped.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Append one line. format is a format text: "(iW)" or "(fW.D)". The number
// is written without its leading blanks; a value too wide for the field is
// W asterisks.
void PUT_INTEGER(int16_t value, std::string_view key, std::span<char> text, std::string_view format);
void PUT_REAL(float value, std::string_view key, std::span<char> text, std::string_view format);
// "T" or "F".
void PUT_LOGICAL(bool value, std::string_view key, std::span<char> text);
// The value without its trailing blanks (nothing for an all-blank value).
void PUT_TEXT(std::string_view value, std::string_view key, std::span<char> text);

// 0-based position of the first occurrence of key that begins an entry:
// at the start of the text or behind a character that is neither a letter
// nor a digit, so that "V=" is not found inside "DEV=9". npos when none.
std::size_t find_entry_key(std::string_view text, std::string_view key);
// 0-based position of the first occurrence of key at the start of a line:
// at offset 0 or right after a CR LF, as the writers put every key. npos
// when none.
std::size_t find_line_key(std::string_view text, std::string_view key);

// Where a key may begin. A hand-edited initialisation file may have text
// before a key on its line; a data file header is only ever written by the
// program, and a key anywhere else in it (a notebook's "Supply V=5") would
// make a text file pass for a data file.
enum class KeyStart { entry, line };

// Locates the first occurrence of key (without its trailing blanks) that
// begins an entry (find_entry_key) or a line (find_line_key) in text. Not
// found: first = 0. Found with a CR after it: the value is text(first …
// last), possibly empty (last = first - 1). Found without a CR before the
// end of the text: last = 0 and first stays at the key.
void FIND_KEY(std::string_view text, std::string_view key, int16_t& first, int16_t& last,
              KeyStart start = KeyStart::entry);

// Fetch a value. A key that is not present leaves the value unchanged; so
// does a value that cannot be converted, and a key whose line is cut by the
// end of the text before its CR (that value may be cut too, so none of it
// is taken).
//
// Integers are read from the first 8 characters of the value, blanks
// ignored (an empty value reads as 0); a number outside -32768 … 32767 does
// not convert. Reals from the first 16, fixed point, and must be finite.
// Flags from the first character: "T" true, "F" false.
void GET_INTEGER(std::string_view key, std::string_view text, int16_t& value, KeyStart start = KeyStart::entry);
void GET_REAL(std::string_view key, std::string_view text, float& value, KeyStart start = KeyStart::entry);
void GET_LOGICAL(std::string_view key, std::string_view text, bool& value, KeyStart start = KeyStart::entry);
// The value, cut or blank-padded to the field.
void GET_TEXT(std::string_view key, std::string_view text, std::span<char> value, KeyStart start = KeyStart::entry);
