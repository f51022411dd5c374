/*
 * Compares number formatting character by character, and the reading of such fields back into
 * numbers. The functions fixed, integer and general lay a value out in a field of given width, and
 * fill it with asterisks when the value cannot be shown. A format text such as "(f7.3)" goes
 * through parse, whose result with then applies to a value. Both parse and the read functions
 * return an empty result for malformed text, so a caller must test it before use.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The width covers the whole field, including sign and decimal point, and expected holds its
// leading blanks too.
struct FixedCase {
  double value;
  int width, decimals;
  const char* expected;
};

class FixedFormat : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedFormat, WritesFortranStyleFields) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(number_format::fixed(c.value, c.width, c.decimals), c.expected);
}

// A zero before the point is dropped when the field is one character short: 0.05 with 4 decimals
// is " 0.0500" in 7, ".0500" in 5 and asterisks in 4. A negative value that rounds to zero loses
// its sign. The fit is judged after rounding: 99.996 with 2 decimals becomes 100.00, which needs 6
// characters and overflows 5. The float 1234567.891f is really 1234567.875, and that is what is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormat,
    ::testing::Values(
        FixedCase{0.05, 7, 4, " 0.0500"}, FixedCase{0.05f, 7, 4, " 0.0500"}, FixedCase{0.013768f, 7, 4, " 0.0138"},
        FixedCase{200.0, 7, 1, "  200.0"}, FixedCase{10000.0, 6, 1, "******"}, FixedCase{-0.05, 7, 4, "-0.0500"},
        FixedCase{0.05, 5, 4, ".0500"}, FixedCase{-0.05, 6, 4, "-.0500"}, FixedCase{0.05, 4, 4, "****"},
        FixedCase{12345.0, 8, 0, "  12345."}, FixedCase{0.0, 8, 0, "      0."}, FixedCase{-0.00001, 7, 3, "  0.000"},
        FixedCase{50.0, 6, 1, "  50.0"},
        // exact halves round away from zero, with the carry
        FixedCase{2.25, 6, 1, "   2.3"}, FixedCase{-2.25, 6, 1, "  -2.3"}, FixedCase{0.125, 5, 2, " 0.13"},
        FixedCase{9.5, 3, 0, "10."}, FixedCase{-0.5, 4, 0, " -1."}, FixedCase{99.996, 5, 2, "*****"},
        FixedCase{99.96875, 6, 1, " 100.0"}, FixedCase{1e70, 8, 1, "********"},
        // just short of a half stays below; digits far beyond the field do not count
        FixedCase{0.44999999999999996, 5, 1, "  0.4"}, FixedCase{2.4999999999999996, 4, 0, "  2."},
        FixedCase{1e-300, 6, 2, "  0.00"}, FixedCase{-1e-300, 6, 2, "  0.00"}, FixedCase{1e59, 8, 1, "********"},
        FixedCase{1234567.891f, 12, 3, " 1234567.875"},
        FixedCase{std::numeric_limits<double>::infinity(), 6, 1, "******"}, FixedCase{std::nan(""), 5, 2, "*****"}));

// The minus sign takes a place in the width, so -123 just fills 4 characters and -1234 overflows
// them.
TEST(IntegerFormat, RightAlignsAndOverflowsToAsterisks) {
  EXPECT_EQ(number_format::integer(5, 6), "     5");
  EXPECT_EQ(number_format::integer(-123, 4), "-123");
  EXPECT_EQ(number_format::integer(-1234, 4), "****");
  EXPECT_EQ(number_format::integer(12345, 4), "****");
  EXPECT_EQ(number_format::integer(0, 1), "0");
}

// A width may be at most 64, and the decimals must be fewer than the width to leave room for the
// point, so "(f3.3)" is refused. In 32 bits 4294967300 would wrap to 4 and pass as "(i4)".
TEST(FormatText, ParsesIntegerAndFixedFormats) {
  auto i4 = number_format::parse("(i4)");
  // Stops the test here on failure, because the result is dereferenced below.
  ASSERT_TRUE(i4);
  EXPECT_EQ(i4->kind, 'i');
  EXPECT_EQ(i4->width, 4);
  auto f73 = number_format::parse("(f7.3)");
  ASSERT_TRUE(f73);
  EXPECT_EQ(f73->kind, 'f');
  EXPECT_EQ(f73->width, 7);
  EXPECT_EQ(f73->decimals, 3);
  // Widths of ten digits and more once overflowed into a valid-looking one.
  for (const char* bad : {"", "()", "(x4)", "(f7)", "(i)", "(f3.3)", "(i4", "(i4)x", "(i65)", "(i4294967300)",
                          "(i99999999999999999999)", "(f4294967304.2)", "(f8.4294967297)", "(f64.99999999999)"})
    EXPECT_FALSE(number_format::parse(bad)) << bad;
  // An integer format cuts the fraction off: 12.9 gives 12, not 13.
  EXPECT_EQ(number_format::with(*i4, 12.9), "  12");
  EXPECT_EQ(number_format::with(*f73, 1.5), "  1.500");
  ASSERT_TRUE(number_format::parse("(f64.63)"));
  // The limit applies to the number, not to its count of digits, so leading zeros are accepted.
  EXPECT_EQ(number_format::parse("(i0064)")->width, 64);
}

// Blanks are skipped even between digits, so "  1 2   " reads as 12. A sign without digits or a
// number too large gives no value. For reals, "inf", "nan" and hexadecimal are refused although
// the C library's own conversion accepts them.
TEST(ReadField, IgnoresBlanksAndRejectsMalformedText) {
  EXPECT_EQ(number_format::read_integer("  1 2   "), 12);
  EXPECT_EQ(number_format::read_integer("-7      "), -7);
  // A blank field is a valid zero. The comparison also proves that a value is present, since an
  // empty optional never equals 0.
  EXPECT_EQ(number_format::read_integer("        "), 0);
  EXPECT_EQ(number_format::read_real("    "), 0.0f);
  EXPECT_FALSE(number_format::read_integer("12a"));
  EXPECT_FALSE(number_format::read_integer("-"));
  EXPECT_FALSE(number_format::read_integer("99999999999"));
  EXPECT_FLOAT_EQ(*number_format::read_real("0.0500"), 0.05f);
  EXPECT_FLOAT_EQ(*number_format::read_real("  -2.5  "), -2.5f);
  EXPECT_FLOAT_EQ(*number_format::read_real("1.5E3"), 1500.0f);
  for (const char* bad : {"inf", "nan", "0x10", "1.2.3", "abc"})
    EXPECT_FALSE(number_format::read_real(bad)) << bad;
}

// The general layout in the three uses it serves: setup form values (12
// characters, 4 digits), the limits of form error titles (11, 3) and rows of
// numbers (12, 5).
struct LayoutCase {
  double value;
  // In fixed point this is the count of digits shown, not counting the zero before the point of
  // 0.10000. In exponent form it is the count of decimals after the leading digit.
  int width, significant;
  const char* expected;
};

class GeneralLayout : public ::testing::TestWithParam<LayoutCase> {};

// The number is right-aligned in the width less four, and an exponent such as E+05 takes the four
// places that fixed point leaves blank. So 12.345 in 12 ends at the eighth character.
TEST_P(GeneralLayout, FixedPointKeepsFourBlanksAfterItExponentsFillTheField) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(number_format::general(c.value, c.width, c.significant), c.expected)
      << c.value << " in " << c.width << " with " << c.significant;
}

INSTANTIATE_TEST_SUITE_P(
    SetupFormsTitlesAndRows, GeneralLayout,
    ::testing::Values(
        // setup form values
        LayoutCase{4.0, 12, 4, "   4.000    "}, LayoutCase{0.05f, 12, 4, "  5.0000E-02"},
        LayoutCase{1.0e30f, 12, 4, "  1.0000E+30"}, LayoutCase{225.0, 12, 4, "   225.0    "},
        LayoutCase{0.0, 12, 4, "   0.000    "}, LayoutCase{9999.6, 12, 4, "  1.0000E+04"},
        // error title limits
        LayoutCase{10.0, 11, 3, "   10.0    "}, LayoutCase{0.0, 11, 3, "   0.00    "},
        LayoutCase{1.0e30f, 11, 3, "  1.000E+30"},
        // rows of numbers
        LayoutCase{12.345, 12, 5, "  12.345    "}, LayoutCase{99999.0, 12, 5, "  99999.    "},
        LayoutCase{0.0, 12, 5, "  0.0000    "}, LayoutCase{-0.0, 12, 5, "  0.0000    "},
        LayoutCase{0.05, 12, 5, " 5.00000E-02"}, LayoutCase{-12.345, 12, 5, " -12.345    "},
        LayoutCase{-0.05, 12, 5, "-5.00000E-02"}, LayoutCase{-99999.0, 12, 5, " -99999.    "},
        LayoutCase{0.1, 12, 5, " 0.10000    "}, LayoutCase{-0.1, 12, 5, "-0.10000    "},
        LayoutCase{123456.0, 12, 5, " 1.23460E+05"}, LayoutCase{1.5e-7, 12, 5, " 1.50000E-07"},
        // rounding across 100000 and 0.1 moves a value into the other form
        LayoutCase{99999.4, 12, 5, "  99999.    "}, LayoutCase{99999.5, 12, 5, " 1.00000E+05"},
        LayoutCase{-99999.7, 12, 5, "-1.00000E+05"}, LayoutCase{0.099999, 12, 5, " 9.99990E-02"},
        LayoutCase{0.0999996, 12, 5, " 0.10000    "}, LayoutCase{-0.0999996, 12, 5, "-0.10000    "},
        LayoutCase{9.99996, 12, 5, "  10.000    "},
        // nothing to show
        LayoutCase{std::numeric_limits<double>::infinity(), 12, 5, "************"},
        LayoutCase{std::nan(""), 12, 4, "************"}));

}  // namespace
