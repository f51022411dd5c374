#pragma once
// The number formats of the program's texts and files: "(iW)" writes an
// integer right-aligned in W characters, "(fW.D)" a real in fixed point with
// D decimals right-aligned in W characters. A value too wide for its field
// is written as W asterisks. Reading back takes a field of fixed width in
// which blanks are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace number_format {

// A parsed format text.
struct Format {
  char kind = 'i';  // 'i' or 'f'
  int width = 0;
  int decimals = 0;
};
// Parses "(i4)", "(f7.3)", "i4", "F7.3"; nullopt for anything else.
std::optional<Format> parse(std::string_view format_text);

// "(iW)". Exactly width characters.
std::string integer(int32_t value, int width);
// "(fW.D)". Exactly width characters. The leading zero of a value below 1
// is written when the field has room for it ("0.0500" but ".0500" in five
// characters); with no decimals the point still ends the number ("12.").
// Infinities and NaN are asterisks.
std::string fixed(double value, int width, int decimals);
// By a format text; an integer format rounds nothing: the value is cut
// toward zero first.
std::string with(const Format& format, double value);
// The general layout of reals shown to the user and written in rows of
// numbers: `significant` digits in `width` characters. When the value
// rounded to `significant` digits lies from 0.1 up to below
// 10^significant (and for zero), fixed point with the decimals that leave
// `significant` digits, right-aligned in the first width - 4 characters and
// followed by four blanks ("   4.000    " in 12 with 4 digits, "  0.0000    "
// for zero in 12 with 5, "   10.0    " in 11 with 3); otherwise an exponent
// form right-aligned in all width characters: one digit, the point,
// `significant` decimals (the value rounded to `significant` digits, so the
// last is a zero) and E with the exponent's sign and two digits
// (" 5.00000E-02" in 12 with 5). The rounded value decides the form, so
// 99999.7 in 5 digits is 1.00000E+05 and 0.099999 is 0.10000. An exact half
// rounds away from zero in both forms. Asterisks for a value too wide,
// infinite or NaN.
std::string general(double value, int width, int significant);

// Reading a field: an integer field in which blanks are ignored
// ("  1 2" is 12, an all-blank field is 0, as a formatted read gives);
// fails on anything but an optional sign and digits, or on a value beyond
// 32 bits.
std::optional<int32_t> read_integer(std::string_view field);
// A real field in fixed point without implied decimals, blanks ignored (an
// all-blank field is 0); an exponent ("1.5E3") is accepted as a formatted
// read does. Fails on a malformed field.
std::optional<float> read_real(std::string_view field);

}  // namespace number_format
