#pragma once
// Small text utilities on fixed-length texts (positions count from 1).
#include <cstdint>
#include <span>
#include <string_view>

// "a" … "z" to "A" … "Z" in place.
void UPPER_CASE(std::span<char> text);
void UPPER_CASE(char& character);
// Position of the first character that is not a blank; the text's length
// when all are blanks.
int16_t FIRST_NONBLANK(std::string_view text);
// Position of the last character that is not a blank; 1 when all are
// blanks.
int16_t LAST_NONBLANK(std::string_view text);
// n right-aligned in 6 characters at the text cursor.
void PRINT_INTEGER(int16_t n);
