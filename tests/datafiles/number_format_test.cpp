#include "datafiles/primitives/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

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

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormat,
    ::testing::Values(FixedCase{0.05, 7, 4, " 0.0500"}, FixedCase{0.05f, 7, 4, " 0.0500"},
                      FixedCase{0.013768f, 7, 4, " 0.0138"}, FixedCase{200.0, 7, 1, "  200.0"},
                      FixedCase{10000.0, 6, 1, "******"}, FixedCase{-0.05, 7, 4, "-0.0500"},
                      FixedCase{0.05, 5, 4, ".0500"}, FixedCase{-0.05, 6, 4, "-.0500"},
                      FixedCase{0.05, 4, 4, "****"}, FixedCase{12345.0, 8, 0, "  12345."},
                      FixedCase{0.0, 8, 0, "      0."}, FixedCase{-0.00001, 7, 3, "  0.000"},
                      FixedCase{50.0, 6, 1, "  50.0"},
                      // exact halves round away from zero, with the carry
                      FixedCase{2.25, 6, 1, "   2.3"}, FixedCase{-2.25, 6, 1, "  -2.3"},
                      FixedCase{0.125, 5, 2, " 0.13"}, FixedCase{9.5, 3, 0, "10."},
                      FixedCase{-0.5, 4, 0, " -1."}, FixedCase{99.996, 5, 2, "*****"},
                      FixedCase{99.96875, 6, 1, " 100.0"}, FixedCase{1e70, 8, 1, "********"},
                      FixedCase{std::numeric_limits<double>::infinity(), 6, 1, "******"},
                      FixedCase{std::nan(""), 5, 2, "*****"}));

TEST(IntegerFormat, RightAlignsAndOverflowsToAsterisks) {
  EXPECT_EQ(number_format::integer(5, 6), "     5");
  EXPECT_EQ(number_format::integer(-123, 4), "-123");
  EXPECT_EQ(number_format::integer(-1234, 4), "****");
  EXPECT_EQ(number_format::integer(12345, 4), "****");
  EXPECT_EQ(number_format::integer(0, 1), "0");
}

TEST(FormatText, ParsesIntegerAndFixedFormats) {
  auto i4 = number_format::parse("(i4)");
  ASSERT_TRUE(i4);
  EXPECT_EQ(i4->kind, 'i');
  EXPECT_EQ(i4->width, 4);
  auto f73 = number_format::parse("(f7.3)");
  ASSERT_TRUE(f73);
  EXPECT_EQ(f73->kind, 'f');
  EXPECT_EQ(f73->width, 7);
  EXPECT_EQ(f73->decimals, 3);
  for (const char* bad : {"", "()", "(x4)", "(f7)", "(i)", "(f3.3)", "(i4", "(i4)x"})
    EXPECT_FALSE(number_format::parse(bad)) << bad;
  EXPECT_EQ(number_format::with(*i4, 12.9), "  12");
  EXPECT_EQ(number_format::with(*f73, 1.5), "  1.500");
}

TEST(ReadField, IgnoresBlanksAndRejectsMalformedText) {
  EXPECT_EQ(number_format::read_integer("  1 2   "), 12);
  EXPECT_EQ(number_format::read_integer("-7      "), -7);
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

}  // namespace
