// Find first/next: 8.3 names only, upper case, sorted, DOS wildcards, the
// disc transfer area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform_dos/dos_fixture.h"

namespace {

using Names = std::vector<std::string>;

// The eight names missing from the first list each break a DOS rule: a base over eight characters,
// two dots, a leading dot, a space, the device name CON, a four-letter extension, a plus sign, a
// letter outside ASCII.
TEST_F(DosTest, SearchListsOnlyDosNamesInUpperCaseSortedByName) {
  for (const char* name : {"GOOD.TYV", "lower.tyv", "Mixed.Tyv", "toolongname.tyv", "two.dots.tyv", ".hidden.tyv",
                           "with space.tyv", "CON.TYV", "ext.tyvx", "b+c.tyv", "caf\xc3\xa9.tyv"}) {
    write_host(name, "x");
  }
  // The folder fits both the pattern and the 8.3 form, so only the attribute can keep it out of
  // the first list. Asking for the directory bit adds folders to the files and does not replace
  // them.
  std::filesystem::create_directories(host("FOLDER.TYV"));
  EXPECT_EQ(find_all("C:\\*.tyv"), (Names{"GOOD.TYV", "LOWER.TYV", "MIXED.TYV"}));
  // Folders only when asked for.
  EXPECT_EQ(find_all("C:\\*.TYV", dos::kAttrDirectory), (Names{"FOLDER.TYV", "GOOD.TYV", "LOWER.TYV", "MIXED.TYV"}));
}

// Two separate files exist only where the host file system tells case apart. The contents then
// show which of them was opened.
TEST_F(DosTest, NamesDifferingOnlyInCaseAreListedOnce) {
  write_host("a.txt", "lower");
  write_host("A.TXT", "upper");
  EXPECT_EQ(find_all("C:\\*.*"), (Names{"A.TXT"}));
  uint16_t handle = 0, done = 0;
  // The name is asked for in lower case, so an exact match on the host would read "lower" here.
  ASSERT_EQ(dos::open_file("C:\\a.txt", dos::kOpenRead, handle), dos::kOk);
  char buffer[8] = {};
  EXPECT_EQ(dos::read_file(handle, buffer, 8, done), dos::kOk);
  // Eight bytes are asked for and five arrive; the string takes its length from done.
  EXPECT_EQ(std::string(buffer, done), "upper");  // the one DOS lists is the one it opens
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
}

struct WildcardCase {
  const char* pattern;
  Names expected;
};

// DosTest is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class DosWildcards : public DosTest, public ::testing::WithParamInterface<WildcardCase> {
 protected:
  // This override hides the base SetUp from gtest, so it has to call it itself, before any file is
  // written.
  void SetUp() override {
    DosTest::SetUp();
    for (const char* name : {"A.TYV", "AB.TYV", "ABC.DAT", "README", "B1.TY", "DEFAULT.TYV", "X.T"}) write_host(name, "x");
  }
};

// The lists are compared as vectors, so the order of the names counts as well as the names.
TEST_P(DosWildcards, MatchAsDosDoes) { EXPECT_EQ(find_all(GetParam().pattern), GetParam().expected); }

// Names match as blank-padded fields: "TY?" takes B1.TY because '?' accepts the blank after TY,
// but not X.T, whose second extension character is a blank and not Y. Tests are named by index
// because gtest names cannot hold characters such as '*'.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DosWildcards,
    ::testing::Values(WildcardCase{"C:\\*.TYV", {"A.TYV", "AB.TYV", "DEFAULT.TYV"}},
                      WildcardCase{"*.tyv", {"A.TYV", "AB.TYV", "DEFAULT.TYV"}},
                      WildcardCase{"C:\\*.*", {"A.TYV", "AB.TYV", "ABC.DAT", "B1.TY", "DEFAULT.TYV", "README", "X.T"}},
                      // No extension in the pattern: only names without one.
                      WildcardCase{"C:\\*", {"README"}}, WildcardCase{"C:\\README.", {"README"}},
                      // '?' matches a character or the blank padding.
                      WildcardCase{"C:\\?.TYV", {"A.TYV"}}, WildcardCase{"C:\\A?.TYV", {"A.TYV", "AB.TYV"}},
                      WildcardCase{"C:\\*.TY?", {"A.TYV", "AB.TYV", "B1.TY", "DEFAULT.TYV"}},
                      WildcardCase{"C:\\*.T??", {"A.TYV", "AB.TYV", "B1.TY", "DEFAULT.TYV", "X.T"}},
                      // What follows a '*' in its field is ignored.
                      WildcardCase{"C:\\A*B.*", {"A.TYV", "AB.TYV", "ABC.DAT"}},
                      WildcardCase{"C:\\????????.???", {"A.TYV", "AB.TYV", "ABC.DAT", "B1.TY", "DEFAULT.TYV", "README", "X.T"}},
                      WildcardCase{"C:\\default.tyv", {"DEFAULT.TYV"}}, WildcardCase{"C:\\NONE.TYV", {}},
                      WildcardCase{"C:\\", {}}),
    [](const ::testing::TestParamInfo<WildcardCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(DosTest, TheTransferAreaHoldsSizeAttributeAndName) {
  write_host("DATA/CELL1.TYV", std::string(1234, 'x'));
  write_host("DATA/ro.tyv", "r");
  make_read_only("DATA/ro.tyv");
  // Four spare bytes follow the area, all set to 0xAA, so a write past its end shows up in the
  // check of dta[kDtaSize].
  uint8_t dta[dos::kDtaSize + 4];
  std::fill(std::begin(dta), std::end(dta), 0xAA);
  dos::set_dta(dta);
  ASSERT_EQ(dos::find_first("C:\\DATA\\*.TYV", 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(dta + dos::kDtaName), "CELL1.TYV");
  EXPECT_EQ(dta[dos::kDtaAttribute], dos::kAttrArchive);
  // The size is stored low byte first: 1234 is 0xD2 + (0x04 << 8). The top byte is widened before
  // its shift, since a shift by 24 could reach the sign bit of an int.
  uint32_t size = dta[dos::kDtaSize32] | dta[dos::kDtaSize32 + 1] << 8 | dta[dos::kDtaSize32 + 2] << 16 |
                  static_cast<uint32_t>(dta[dos::kDtaSize32 + 3]) << 24;
  EXPECT_EQ(size, 1234u);
  uint16_t date = static_cast<uint16_t>(dta[dos::kDtaDate] | dta[dos::kDtaDate + 1] << 8);
  EXPECT_GE(date >> 9, 2020 - 1980);  // written just now
  EXPECT_EQ(dta[dos::kDtaSize], 0xAA);  // nothing beyond the 43 bytes
  ASSERT_EQ(dos::find_next(), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(dta + dos::kDtaName), "RO.TYV");
  EXPECT_EQ(dta[dos::kDtaAttribute], dos::kAttrArchive | dos::kAttrReadOnly);
  // Asked twice, because a finished search must stay finished and not start again.
  EXPECT_EQ(dos::find_next(), dos::kNoMoreFiles);
  EXPECT_EQ(dos::find_next(), dos::kNoMoreFiles);
}

// The two searches are interleaved. If their position were kept in one place for both, the
// find_next on the first area would carry on with the *.DAT search.
TEST_F(DosTest, EachTransferAreaKeepsItsOwnSearch) {
  for (const char* name : {"A.TYV", "B.TYV", "C.DAT", "D.DAT"}) write_host(name, "x");
  uint8_t first[dos::kDtaSize] = {}, second[dos::kDtaSize] = {};
  auto name = [](const uint8_t* dta) { return std::string(reinterpret_cast<const char*>(dta + dos::kDtaName)); };
  dos::set_dta(first);
  ASSERT_EQ(dos::find_first("*.TYV", 0), dos::kOk);
  dos::set_dta(second);
  ASSERT_EQ(dos::find_first("*.DAT", 0), dos::kOk);
  dos::set_dta(first);
  ASSERT_EQ(dos::find_next(), dos::kOk);
  dos::set_dta(second);
  ASSERT_EQ(dos::find_next(), dos::kOk);
  EXPECT_EQ(name(first), "B.TYV");
  EXPECT_EQ(name(second), "D.DAT");
  // A new search on the same area starts over.
  dos::set_dta(first);
  ASSERT_EQ(dos::find_first("*.TYV", 0), dos::kOk);
  EXPECT_EQ(name(first), "A.TYV");
  // Both areas are local arrays, so the DOS is made to let go of them before they go out of scope.
  dos::set_dta(nullptr);
}

}  // namespace
