/*
 * Checks writing and reading of KEY=value lines, each ended by CR LF, in a text of fixed size. The
 * PUT calls append behind what the text already holds, so their order in a test is the order of
 * the lines, while FIND_KEY and the GET calls search by key in any order. A GET that finds no
 * usable value leaves its target as it was, which is why targets are preset to telltale values.
 * Other tests place raw characters with put to reach states such as a line cut short. The fixture
 * gives each test a blank text and checks afterwards that nothing was left written behind it.
 */
#include "base/key_value_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fixed_text.h"

namespace {

// A 512-character text inside a larger buffer whose tail must never be
// touched or read.
class KeyValueText : public ::testing::Test {
 protected:
  static constexpr std::size_t kGuard = 16;
  // The guard directly follows the text in the same string, so a write running over the end
  // changes '#' characters instead of going unnoticed.
  std::string buffer_ = std::string(512, ' ') + std::string(kGuard, '#');
  std::span<char> text() { return {buffer_.data(), 512}; }
  std::string_view view() const { return {buffer_.data(), 512}; }
  // Only blanks are trimmed, so the last CR LF stays in the result. For an all-blank text the
  // search gives npos, and adding 1 wraps to 0, which yields an empty string.
  std::string lines() const {
    std::string_view v = view();
    return std::string(v.substr(0, v.find_last_not_of(' ') + 1));
  }
  // Overwrites characters from 0-based position at, keeping the size.
  void put(std::size_t at, std::string_view s) { buffer_.replace(at, s.size(), s); }
  // A test that writes into the guard itself must put the '#' characters back before it ends.
  void TearDown() override { EXPECT_EQ(buffer_.substr(512), std::string(kGuard, '#')); }
};

TEST_F(KeyValueText, AppendsLinesOfEachKind) {
  PUT_INTEGER(5, "V=", text(), "(i2)");
  PUT_REAL(0.05f, "DT=", text(), "(f7.4)");
  PUT_LOGICAL(true, "DY1=", text());
  PUT_LOGICAL(false, "EQ1=", text());
  PUT_TEXT("C:\\DATA\\CELL1.TYV      ", "FIL=", text());
  // Five digits do not fit the four of i4, so the field becomes asterisks. The same happens to
  // 10000.0 in f6.1 below, which needs seven characters.
  PUT_INTEGER(12345, "IFC=", text(), "(i4)");
  PUT_REAL(10000.0f, "RT=", text(), "(f6.1)");
  EXPECT_EQ(lines(), "V=5\r\nDT=0.0500\r\nDY1=T\r\nEQ1=F\r\nFIL=C:\\DATA\\CELL1.TYV\r\nIFC=****\r\nRT=******\r\n");
  EXPECT_EQ(view().substr(lines().size()), std::string(512 - lines().size(), ' '));
}

TEST_F(KeyValueText, BlankTextValueGivesKeyThenCrLfAndReadsBackBlank) {
  PUT_TEXT("    ", "DI1=", text());
  PUT_TEXT("", "DI2=", text());
  EXPECT_EQ(lines(), "DI1=\r\nDI2=\r\n");
  // Starts nonblank, so the check shows that an empty value is stored as blanks, unlike a missing
  // key, which would leave "Ca".
  FixedText<2> di = "Ca";
  GET_TEXT("DI1=", view(), di.span());
  EXPECT_TRUE(di.is_blank());
}

TEST_F(KeyValueText, KeyWithTrailingBlanksIsWrittenAndFoundWithout) {
  PUT_INTEGER(2048, "Z1=  ", text(), "(i4)");
  EXPECT_EQ(lines(), "Z1=2048\r\n");
  int16_t first = 0, last = 0;
  FIND_KEY(view(), "Z1=  ", first, last);
  // Positions count from 1: "Z1=" takes 1 to 3 and "2048" takes 4 to 7.
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 7);
}

TEST_F(KeyValueText, LineThatDoesNotFitIsCutAtTheEndOfTheText) {
  // Leaves 7 characters free, while "DT=0.0500" with its CR LF needs 11, so only "DT=0.05" goes
  // in.
  std::fill(buffer_.begin(), buffer_.begin() + 505, 'x');
  PUT_REAL(0.05f, "DT=", text(), "(f7.4)");
  EXPECT_EQ(view().substr(505), "DT=0.05");
  // Nothing more fits; further lines change nothing.
  PUT_TEXT("ABC", "FX1=", text());
  PUT_LOGICAL(true, "MY=", text());
  EXPECT_EQ(view().substr(505), "DT=0.05");
}

TEST_F(KeyValueText, FindKeyLocatesValueOrReportsMissingOrCutLine) {
  PUT_TEXT("Ca", "DI1=", text());
  PUT_TEXT("", "DI2=", text());
  int16_t first = -1, last = -1;
  FIND_KEY(view(), "DI1=", first, last);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 6);
  FIND_KEY(view(), "DI2=", first, last);
  // The first line takes 8 characters and "DI2=" takes 9 to 12, so the value would begin at 13. An
  // empty value is reported with last one below first.
  EXPECT_EQ(first, 13);
  EXPECT_EQ(last, 12);  // empty value
  FIND_KEY(view(), "DI3=", first, last);
  // A first of 0 means that the key is missing, which no real position can be, since they count
  // from 1.
  EXPECT_EQ(first, 0);
  // A key whose line reaches the end of the text without a CR.
  std::fill(buffer_.begin(), buffer_.begin() + 503, 'x');
  // These nine characters end exactly at the end of the text, so no CR follows the value.
  put(503, "\r\nZ9=2048");
  FIND_KEY(view(), "Z9=", first, last);
  // For a cut line, last is 0 and first is the position of the key itself, not of its value: 'Z'
  // is at offset 505, which is position 506.
  EXPECT_EQ(first, 506);
  EXPECT_EQ(last, 0);
}

TEST_F(KeyValueText, KeysAreFoundInAnyOrderAndFirstOccurrenceCounts) {
  put(0, "junk\r\nMN1=0.200\r\nMX1=5.00\r\nMX1=9.00\r\n");
  float mx = 0, mn = 0;
  GET_REAL("MX1=", view(), mx);
  GET_REAL("MN1=", view(), mn);
  EXPECT_FLOAT_EQ(mx, 5.0f);
  EXPECT_FLOAT_EQ(mn, 0.2f);
}

// A key counts only where it begins an entry, not inside a longer word.
TEST_F(KeyValueText, KeyInsideALongerWordIsNotFound) {
  put(0, "DEV=9\r\nNIFC=3\r\nV=5\r\n");
  int16_t version = 0;
  // Starts at 1 so that a wrong match inside "NIFC=3" would show as 3.
  int16_t ifc = 1;
  GET_INTEGER("V=", view(), version);
  GET_INTEGER("IFC=", view(), ifc);
  EXPECT_EQ(version, 5);
  EXPECT_EQ(ifc, 1);
  // These offsets count from 0, unlike the positions of FIND_KEY. A blank or a backslash before
  // the key lets it begin an entry; a letter, as in "START=1", does not.
  EXPECT_EQ(find_entry_key("x V=1", "V="), 2u);
  EXPECT_EQ(find_entry_key("\\RT=1", "RT="), 1u);
  EXPECT_EQ(find_entry_key("START=1", "RT="), std::string_view::npos);
}

// A header's keys count only at the start of a line, where its writer puts
// them; the initialisation file's may follow other text.
TEST_F(KeyValueText, LineStartKeysAreOnlyThoseBeginningALine) {
  struct Case {
    const char* text;
    std::size_t at;
  };
  // Only the start of the text or a full CR LF begins a line; a CR or LF alone does not. In the
  // last case "Supply V=1" and its CR LF take 12 characters, so the later key at 12 is found and
  // the earlier one is passed over.
  for (const Case& c : {Case{"V=5\r\n", 0}, Case{"NC=6\r\nV=5\r\n", 6}, Case{"Supply V=5\r\n", std::string_view::npos},
                        Case{"LAMP_V=5\r\n", std::string_view::npos}, Case{"x\nV=5\r\n", std::string_view::npos},
                        Case{"x\rV=5\r\n", std::string_view::npos}, Case{"Supply V=1\r\nV=5\r\n", 12}})
    EXPECT_EQ(find_line_key(c.text, "V="), c.at) << c.text;
  put(0, "Supply V=7\r\nNC=6\r\n");
  int16_t version = 0;
  // The key follows a blank here, so the line rule leaves version at 0, while the default rule in
  // the next call accepts it and reads 7.
  GET_INTEGER("V=", view(), version, KeyStart::line);
  EXPECT_EQ(version, 0);
  GET_INTEGER("V=", view(), version);
  EXPECT_EQ(version, 7);
}

struct IntegerRead {
  const char* value;  // the text between "=" and CR
  int16_t expected;   // starting from 77
};

class GetInteger : public KeyValueText, public ::testing::WithParamInterface<IntegerRead> {};

TEST_P(GetInteger, ConvertsOrLeavesValueUnchanged) {
  std::string line = std::string("NC=") + GetParam().value + "\r\n";
  put(0, line);
  // No accepted case converts to 77, so finding it afterwards means that the value was refused.
  int16_t v = 77;
  GET_INTEGER("NC=", view(), v);
  EXPECT_EQ(v, GetParam().expected) << "value \"" << GetParam().value << "\"";
}

INSTANTIATE_TEST_SUITE_P(Values, GetInteger,
                         ::testing::Values(IntegerRead{"10", 10}, IntegerRead{"-32768", -32768},
                                           IntegerRead{"32767", 32767}, IntegerRead{"  1 2", 12},
                                           IntegerRead{"", 0},            // a blank field reads as 0
                                           IntegerRead{"0000000199", 1},  // only the first 8 characters count
                                           IntegerRead{"32768", 77},      // beyond 16 bits: unchanged
                                           IntegerRead{"****", 77}, IntegerRead{"abc", 77}, IntegerRead{"1.5", 77}));

TEST_F(KeyValueText, GetRealLogicalAndTextFollowTheirWorkFields) {
  put(0, "RT=1234567890.12345678\r\nDT=******\r\nAY1=TRUE\r\nAY2=x\r\nAN1=ABCDEFG\r\nMY=F\r\nK1=1E3\r\n");
  float rt = 1, dt = 0.05f, k = 0;
  GET_REAL("RT=", view(), rt);  // the first 16 characters: 1234567890.12345
  EXPECT_FLOAT_EQ(rt, 1234567890.12345f);
  GET_REAL("DT=", view(), dt);
  EXPECT_FLOAT_EQ(dt, 0.05f);
  GET_REAL("K1=", view(), k);
  EXPECT_FLOAT_EQ(k, 1000.0f);
  // Each start value is chosen to tell a stored result from an untouched one: ay1 and my must
  // flip, ay2 and missing must stay.
  bool ay1 = false, ay2 = true, my = true, missing = true;
  GET_LOGICAL("AY1=", view(), ay1);
  GET_LOGICAL("AY2=", view(), ay2);
  GET_LOGICAL("MY=", view(), my);
  GET_LOGICAL("EQ1=", view(), missing);
  EXPECT_TRUE(ay1);
  EXPECT_TRUE(ay2);  // "x" does not convert
  EXPECT_FALSE(my);
  EXPECT_TRUE(missing);
  // A value longer than its target is cut to the target's size; the wider target below is filled
  // up with a blank.
  FixedText<4> an = "C2";
  GET_TEXT("AN1=", view(), an.span());
  EXPECT_EQ(an.view(), "ABCD");
  FixedText<8> wide;
  GET_TEXT("AN1=", view(), wide.span());
  EXPECT_EQ(wide.view(), "ABCDEFG ");
}

TEST_F(KeyValueText, RealBeyondSinglePrecisionIsRefused) {
  put(0, "RT=1E39\r\n   ");
  // 1E39 is above the largest float, about 3.4E38, so the preset value must survive instead of
  // becoming infinity.
  float rt = 200.0f;
  GET_REAL("RT=", view(), rt);
  EXPECT_FLOAT_EQ(rt, 200.0f);
}

TEST_F(KeyValueText, ValueCutByTheEndOfTheTextIsNotTaken) {
  // The CR of the last line lies just beyond the text: it must not be seen.
  std::fill(buffer_.begin(), buffer_.begin() + 503, 'x');
  put(503, "\r\nZ9=2048");
  // Puts a CR LF into the guard, so a reader that looked past the text would find a complete line
  // and take 2048.
  put(512, "\r\n");
  int16_t zero = 100;
  GET_INTEGER("Z9=", view(), zero);
  EXPECT_EQ(zero, 100);
  FixedText<4> t = "keep";
  GET_TEXT("Z9=", view(), t.span());
  EXPECT_EQ(t.view(), "keep");
  // Restores the guard, which TearDown compares.
  put(512, "##");
}

struct RoundTrip {
  float value;
  const char* format;
  float read_back;
};

class RealRoundTrip : public KeyValueText, public ::testing::WithParamInterface<RoundTrip> {};

// What comes back is the value as rounded by the format: 0.013768 is written as 0.0138. The start
// value of -1 remains when the field was asterisks, as these do not convert.
TEST_P(RealRoundTrip, StoresTheFormattedValue) {
  PUT_REAL(GetParam().value, "X=", text(), GetParam().format);
  float v = -1.0f;
  GET_REAL("X=", view(), v);
  EXPECT_FLOAT_EQ(v, GetParam().read_back) << lines();
}

INSTANTIATE_TEST_SUITE_P(Values, RealRoundTrip,
                         ::testing::Values(RoundTrip{0.05f, "(f7.4)", 0.05f}, RoundTrip{0.013768f, "(f7.4)", 0.0138f},
                                           RoundTrip{200.0f, "(f6.1)", 200.0f}, RoundTrip{-1.5f, "(f6.3)", -1.5f},
                                           RoundTrip{0.1f, "(f6.3)", 0.1f}, RoundTrip{99999.0f, "(f8.2)", 99999.0f},
                                           // Too wide: asterisks, the value stays.
                                           RoundTrip{10000.0f, "(f6.1)", -1.0f}));

TEST_F(KeyValueText, IntegerRoundTripAtTheLimits) {
  for (int16_t value : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{32767}}) {
    // Without blanking, each new line would be appended behind the first, and GET_INTEGER would
    // keep returning the first value. The width of 6 is just enough for "-32768".
    std::fill(buffer_.begin(), buffer_.begin() + 512, ' ');
    PUT_INTEGER(value, "MAX=", text(), "(i6)");
    int16_t v = 1;
    GET_INTEGER("MAX=", view(), v);
    EXPECT_EQ(v, value);
  }
}

}  // namespace
