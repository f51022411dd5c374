// What needs no screen: the general format of the limits, taking reals,
// letters and texts out of form values, where the prompt puts the
// extension, and which paths the Files menu counts as the open file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/one_based.h"
#include "datafiles/screens/files_menu.h"
#include "base/fixed_text.h"
#include "base/number_format.h"
#include "tests/support/program_pc.h"
#include "ui/file_dialogs.h"
#include "ui/form_editor.h"

namespace {

// --- the limits of error titles: 11 characters, 3 significant digits -------

struct GeneralCase {
  // A double, so that 0.1f and 3.4e38f arrive as the exact widened float, while 0.09996 and
  // similar values keep double precision.
  double value;
  const char* expected;
};

// Takes its cases from the table below. One call per case is enough, as the result depends on
// nothing but value, width and digits.
class GeneralFormat : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralFormat, WritesThreeSignificantDigitsInElevenCharacters) {
  // Width 11 and 3 digits give two layouts. Fixed point is right-justified in seven characters and
  // followed by four blanks, so 4.0 becomes three blanks, "4.00" and four blanks. The exponent
  // form fills the field to its right edge. The value is streamed so that a failure names its
  // input.
  EXPECT_EQ(number_format::general(GetParam().value, 11, 3), GetParam().expected) << GetParam().value;
}

// The value is rounded to three digits before the form is chosen: 999.7 becomes 1000 and takes the
// exponent form, while 0.09996 becomes 0.100 and stays in fixed point. Zero is fixed point too,
// although it lies below 0.1. The exponent form prints three decimals, but the last is a filling
// 0: 12345 gives 1.230E+04. The halves 1.125 and 0.03125 are exact in binary, so they really test
// the tie. Infinities and NaN fill the field with asterisks.
INSTANTIATE_TEST_SUITE_P(
    Limits, GeneralFormat,
    ::testing::Values(
        // fixed point from 0.1 to below 1000
        GeneralCase{4.0, "   4.00    "}, GeneralCase{100.0, "   100.    "}, GeneralCase{0.5, "  0.500    "},
        GeneralCase{0.1f, "  0.100    "}, GeneralCase{10.0f, "   10.0    "}, GeneralCase{999.4, "   999.    "},
        GeneralCase{-2.5, "  -2.50    "}, GeneralCase{0.0, "   0.00    "},
        // the rounded value decides the form
        GeneralCase{999.7, "  1.000E+03"}, GeneralCase{0.09996, "  0.100    "}, GeneralCase{9.996, "   10.0    "},
        // an exponent with one digit before the point otherwise
        GeneralCase{1000.0, "  1.000E+03"}, GeneralCase{12345.0, "  1.230E+04"}, GeneralCase{0.05, "  5.000E-02"},
        GeneralCase{0.013768f, "  1.380E-02"}, GeneralCase{-1500.0, " -1.500E+03"},
        // an exact half goes away from zero in both forms
        GeneralCase{1005.0, "  1.010E+03"}, GeneralCase{0.03125, "  3.130E-02"}, GeneralCase{-1125.0, " -1.130E+03"},
        GeneralCase{1.125, "   1.13    "}, GeneralCase{99950.0, "  1.000E+05"}, GeneralCase{9.9951e-2, "  0.100    "},
        GeneralCase{3.4e38f, "  3.400E+38"}, GeneralCase{1e-30, "  1.000E-30"},
        GeneralCase{std::numeric_limits<double>::infinity(), "***********"},
        GeneralCase{-std::numeric_limits<double>::infinity(), "***********"},
        GeneralCase{std::nan(""), "***********"}));

// Finds the narrowest field for both forms by trying one width that fails and the next one that
// works.
TEST(GeneralFormatWidth, TooNarrowAFieldIsAsterisks) {
  EXPECT_EQ(number_format::general(12345.0, 8, 3), "********");
  // "1.230E+04" has nine characters, so width 9 is the least that holds it, with no leading blank.
  EXPECT_EQ(number_format::general(12345.0, 9, 3), "1.230E+04");
  // The fixed-point form must fit before its four blanks.
  EXPECT_EQ(number_format::general(-999.0, 8, 3), "********");
  // Five characters for "-999." and four blanks make nine. At width 8 the visible part alone would
  // have fitted, yet the result is asterisks.
  EXPECT_EQ(number_format::general(-999.0, 9, 3), "-999.    ");
}

// --- FORM_REAL ---------------------------------------------------------------

using Values = OneBased<FixedText<10>, 3>;
using Title = FixedText<40>;

// One conversion: the text in a row of the form, the limits, and what must come back in the result
// and in the title.
struct RealCase {
  const char* name;
  const char* value;
  float minimum, maximum;
  // Counts from 1 and must stay within 1 to 3, the size of Values. It also appears in the error
  // title, two characters wide.
  int16_t row;
  // Within the limits this is the number read. Above them it is the maximum, below them the
  // minimum, and for text that is no number the minimum as well.
  float result;
  const char* title;  // after the conversion, trailing blanks ignored
};

class FormReal : public ::testing::TestWithParam<RealCase> {};

TEST_P(FormReal, ConvertsAndChecksTheLimits) {
  const RealCase& c = GetParam();
  Values values;
  values(c.row) = c.value;
  // The title starts with text, so the cases that expect "" prove that a successful conversion
  // blanks it. With a blank start they would also pass if the title were left alone.
  Title title = " Recording ";
  // Exact comparison of floats works here, because the results are either small whole numbers or
  // the very limit that was passed in.
  EXPECT_EQ(FORM_REAL(values.all(), c.minimum, c.maximum, c.row, title.span()), c.result);
  // trimmed() drops trailing blanks but keeps the leading one, which is why the expected titles
  // begin with a blank.
  EXPECT_EQ(std::string(title.trimmed()), c.title);
}

// A blank field counts as 0 and is then checked like any number: with a minimum of 0.001 it is too
// small and returns 0.001. 1E50 is beyond the range of a float, yet it is reported as above the
// maximum and not as "Not a number". The limit in the title has the 11-character, 3-digit format
// tested above, so 20000 shows as 2.000E+04.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormReal,
    ::testing::Values(
        RealCase{"in_range", "4.000", 0, 10, 1, 4.0f, ""}, RealCase{"blank_reads_0", "", -1, 1, 2, 0.0f, ""},
        RealCase{"blanks_inside_ignored", " 1 2", 0, 100, 1, 12.0f, ""},
        RealCase{"exponent", "1.5E2", 0, 1000, 1, 150.0f, ""},
        RealCase{"at_the_maximum", "10", 0, 10, 1, 10.0f, ""},
        RealCase{"letters", "abc", 0.5f, 10, 3, 0.5f, " ERROR! Row  3 Not a number"},
        RealCase{"above", "20", 0, 10, 2, 10.0f, " ERROR! Row  2 > Max.   10.0"},
        RealCase{"below", "-1", 0, 10, 1, 0.0f, " ERROR! Row  1 < Min.   0.00"},
        RealCase{"blank_below_the_minimum", "", 0.001f, 10, 1, 0.001f, " ERROR! Row  1 < Min.  1.000E-03"},
        RealCase{"overflowing_number_is_above", "1E50", 0, 20000, 2, 20000.0f, " ERROR! Row  2 > Max.  2.000E+04"},
        RealCase{"two_points", "1.2.3", 0, 10, 2, 0.0f, " ERROR! Row  2 Not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// The field is 20 characters wide, longer than the part that is read, so the cut can be seen.
TEST(FormRealField, ReadsAtMostSixteenCharacters) {
  OneBased<FixedText<20>, 1> values;
  values(1) = "                 123";  // the digits lie beyond character 16
  Title title;
  // If the digits were read, 123 would exceed the maximum of 5, giving 5 and an error title. A
  // result of 0 with a blank title shows that the part read was blank.
  EXPECT_EQ(FORM_REAL(values.all(), -5, 5, 1, title.span()), 0.0f);
  EXPECT_TRUE(title.is_blank());
  values(1) = "               9 99";  // "9" is character 16
  // Blanks inside a number are skipped, so reading the whole field would give 999 and return the
  // maximum, 10. The 9 shows that reading stops after character 16.
  EXPECT_EQ(FORM_REAL(values.all(), 0, 10, 1, title.span()), 9.0f);
}

TEST(FormRealTitle, TheLimitKeepsTheFourBlanksOfItsLayout) {
  Values values;
  values(2) = "20";
  // The message fills these 32 characters exactly: 14 up to the row number, 7 for " > Max." and 11
  // for the limit. str() is compared, not trimmed(), so that the trailing blanks count.
  FixedText<32> title;
  FORM_REAL(values.all(), 0, 10, 2, title.span());
  EXPECT_EQ(title.str(), " ERROR! Row  2 > Max.   10.0    ");
}

TEST(FormRealTitle, AShortTitleTakesWhatFits) {
  Values values;
  values(1) = "x";
  // Twelve characters end just before the row number, so the message is cut there.
  FixedText<12> title;
  FORM_REAL(values.all(), 0, 1, 1, title.span());
  EXPECT_EQ(title.str(), " ERROR! Row ");
}

// --- FORM_CHOICE -------------------------------------------------------------

struct ChoiceCase {
  const char* value;
  const char* allowed;
  int16_t row;
  // The chosen letter in upper case, or a blank if no allowed letter occurs in the value.
  char result;
  // The field after the call. FORM_CHOICE changes it to upper case in place, even when nothing
  // matches: "x" becomes "X".
  const char* upper;
  const char* title;
};

class FormChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The allowed letters are tried in their own order, and each is looked for anywhere in the value.
// In "any" the N comes before the Y, but Y is first in "YN" and wins.
TEST_P(FormChoice, FindsTheFirstAllowedLetter) {
  const ChoiceCase& c = GetParam();
  Values values;
  values(c.row) = c.value;
  Title title = " Setup ";
  EXPECT_EQ(FORM_CHOICE(values.all(), c.allowed, c.row, title.span()), c.result);
  // Reads the row back through values, since the call works on the array itself. Leading blanks
  // survive, as in "  B".
  EXPECT_EQ(std::string(values(c.row).trimmed()), c.upper);
  EXPECT_EQ(std::string(title.trimmed()), c.title);
}

// An allowed list padded with blanks must not let a blank field match a pad. A blank result alone
// would not tell, because it also means that nothing was chosen, so the error title decides.
INSTANTIATE_TEST_SUITE_P(Cases, FormChoice,
                         ::testing::Values(ChoiceCase{"any", "YN", 2, 'Y', "ANY", ""},  // Y before N is tried
                                           ChoiceCase{"no", "YN", 2, 'N', "NO", ""},
                                           ChoiceCase{"x", "YN", 1, ' ', "X", "ERROR! Row  1 must be YN"},
                                           ChoiceCase{"", "YN", 3, ' ', "", "ERROR! Row  3 must be YN"},
                                           ChoiceCase{"  b", "ABCD", 1, 'B', "  B", ""},
                                           // blanks that pad the letters choose nothing
                                           ChoiceCase{"", "AB  ", 1, ' ', "", "ERROR! Row  1 must be AB"}));

// --- LEFT_ADJUST ---------------------------------------------------------------

TEST(LeftAdjust, TakesTheTextFromItsFirstNonBlankCut) {
  // Filled with z so that characters left over after a short text would show. The same target
  // serves the later calls for that reason too.
  FixedText<5> target = "zzzzz";
  LEFT_ADJUST("   abc", target.span());
  EXPECT_EQ(target.str(), "abc  ");
  LEFT_ADJUST("  abcdefgh", target.span());
  EXPECT_EQ(target.str(), "abcde");
  LEFT_ADJUST("      ", target.span());
  EXPECT_TRUE(target.is_blank());
  // Just the leading blanks are removed; the one between the letters stays.
  LEFT_ADJUST("a b", target.span());
  EXPECT_EQ(target.str(), "a b  ");
}

// --- the extension of the name prompt -----------------------------------------

struct ExtensionCase {
  const char* name;
  const char* extension;
  const char* expected;
};

class Extension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Extension, ReplacesOrAppendsInTheLastComponent) {
  FixedText<30> name = GetParam().name;
  // Changes the name in place, within its 30 characters.
  place_extension(name.span(), GetParam().extension);
  EXPECT_EQ(std::string(name.trimmed()), GetParam().expected);
}

// The dot is looked for after the last separator, so the one in the directory A.B is left alone.
// Within the last component the first dot counts: CELL.A.B becomes CELL.TYV. A blank extension
// keeps the name as it is, including its old extension. A path that ends in a separator gets the
// bare extension as its last component.
INSTANTIATE_TEST_SUITE_P(Cases, Extension,
                         ::testing::Values(ExtensionCase{"C:\\DATA\\CELL1", ".TYV", "C:\\DATA\\CELL1.TYV"},
                                           ExtensionCase{"C:\\DATA\\CELL1.OLD", ".TYV", "C:\\DATA\\CELL1.TYV"},
                                           ExtensionCase{"C:\\DATA\\CELL1.TYV", ".TYV", "C:\\DATA\\CELL1.TYV"},
                                           ExtensionCase{"C:\\A.B\\CELL", ".TYV", "C:\\A.B\\CELL.TYV"},
                                           ExtensionCase{"C:\\A.B\\CELL.X", ".TYV", "C:\\A.B\\CELL.TYV"},
                                           ExtensionCase{"C:/A.B/CELL", ".TYV", "C:/A.B/CELL.TYV"},
                                           ExtensionCase{"C:CELL.DAT", ".TYV", "C:CELL.TYV"},
                                           ExtensionCase{"CELL.A.B", ".TYV", "CELL.TYV"},
                                           ExtensionCase{"CELL", ".ASC", "CELL.ASC"},
                                           ExtensionCase{"C:\\DATA\\CELL1.OLD", "    ", "C:\\DATA\\CELL1.OLD"},
                                           ExtensionCase{"C:\\DATA\\", ".TYV", "C:\\DATA\\.TYV"}));

TEST(ExtensionRoom, WhatDoesNotFitIsCut) {
  // Eight letters leave room for two characters, so ".TYV" is cut to ".T".
  FixedText<10> name = "ABCDEFGH";
  place_extension(name.span(), ".TYV");
  EXPECT_EQ(name.str(), "ABCDEFGH.T");
  name = "ABCDEFGHIJ";
  place_extension(name.span(), ".TYV");
  // A full name has no room left, and its own letters are not given up for the extension.
  EXPECT_EQ(name.str(), "ABCDEFGHIJ");
}

// --- which path is the open file ------------------------------------------------

struct PathCase {
  const char* a;
  const char* b;
  bool same;
};

// Needs the program's PC because paths without a drive or directory are completed from the current
// ones. ProgramPc already brings the gtest base class, hence WithParamInterface in place of
// TestWithParam.
class SamePath : public test_pc::ProgramPc, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SamePath, IgnoresSpellingButNotTheFile) {
  EXPECT_EQ(same_file_path(GetParam().a, GetParam().b), GetParam().same) << GetParam().a << " / " << GetParam().b;
}

// The relative path DATA\CELL1.TYV matches only while the root of C: is the current directory.
// Case, slash direction, doubled slashes, "." and "..", a trailing dot and trailing blanks make no
// difference, and ".." at the root stays at the root. A different drive, directory or name does.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamePath,
    ::testing::Values(PathCase{"C:\\DATA\\CELL1.TYV", "c:\\data\\cell1.tyv", true},
                      PathCase{"\\DATA\\CELL1.TYV", "C:\\DATA\\CELL1.TYV", true},  // drive C: is current
                      PathCase{"DATA\\CELL1.TYV", "C:\\DATA\\CELL1.TYV", true},
                      PathCase{"C:\\DATA\\.\\X\\..\\CELL1.TYV      ", "C:/DATA//CELL1.TYV", true},
                      PathCase{"C:\\default.tyv", "C:\\DEFAULT.TYV", true}, PathCase{"C:\\CELL.", "C:\\CELL", true},
                      PathCase{"C:\\..\\CELL1.TYV", "C:\\CELL1.TYV", true},
                      PathCase{"C:\\DATA\\CELL1.TYV", "C:\\DATA\\CELL2.TYV", false},
                      PathCase{"C:\\DATA\\CELL1.TYV", "D:\\DATA\\CELL1.TYV", false},
                      PathCase{"C:\\DATA\\CELL1.TYV", "C:\\CELL1.TYV", false}));

// The second argument is a DOS error code, and the last one adds the "no file open" part. A code
// without wording of its own, here 15, is shown as a number.
TEST(FailureMessages, SayWhatFailedAndWhetherAFileIsOpen) {
  EXPECT_EQ(files_failure_message("Load", 2, true), " Load failed: file not found - no file open ");
  EXPECT_EQ(files_failure_message("New", 3, true), " New failed: path not found - no file open ");
  EXPECT_EQ(files_failure_message("Load", 13, true), " Load failed: not a data file - no file open ");
  EXPECT_EQ(files_failure_message("Delete", 5, false), " Delete failed: access denied ");
  EXPECT_EQ(files_failure_message("New", 4, true), " New failed: no free file handle - no file open ");
  EXPECT_EQ(files_failure_message("Delete", 15, false), " Delete failed: DOS error 15 ");
  // The longest fits the status panel's line of 54 characters.
  EXPECT_LE(files_failure_message("Load", 4, true).size(), 54u);
}

}  // namespace
