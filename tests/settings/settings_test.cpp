/*
 * Checks the defaults of SettingsRecord and the trip of the global SETTINGS through the ini file.
 * READ_INI takes KEY=value lines from the file's first 512 bytes into SETTINGS, and WRITE_INI puts
 * them back. The tests plant and inspect that file from the host side of a DOS drive, so both
 * directions are checked against exact bytes. Errors that end the program arrive as ProgramExit,
 * which stops() turns into a status, while console_ keeps what was printed. SETTINGS outlives each
 * call, so a test that reads back its own output must reset it in between.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/dos_drive.h"

namespace {

const std::string kIniHost = "GEMAPPS/GEMSYS/TYRVEN.INI";

// Brings s to exactly 512 bytes, the least READ_INI accepts. Longer text would be cut without a
// word, so keep the planted lines short.
std::string padded(std::string s) {
  s.resize(512, ' ');
  return s;
}

class IniFile : public DosDrive {
 protected:
  void SetUp() override {
    DosDrive::SetUp();
    // The sink appends to this fixture's console_, so a test can look for a message after the
    // program has stopped.
    dos_.set_console_sink([this](dos::ConsoleStream, std::string_view bytes) { console_ += bytes; });
  }
  // Runs f, which must stop the program; returns its exit status.
  template <typename F>
  int stops(F f) {
    try {
      f();
    } catch (const platform::ProgramExit& e) {
      return e.status;
    }
    // ADD_FAILURE does not leave the function, so the -1 also fails the caller's comparison with
    // an exit status of 1.
    ADD_FAILURE() << "the program did not stop";
    return -1;
  }
  std::string console_;
};

TEST(SettingsDefaults, AreThoseOfTheTable) {
  const SettingsRecord s;
  // view() gives the whole field, padding included: an unset FIL is 30 NULs, while DIR is a
  // backslash and 29 blanks.
  EXPECT_EQ(s.FIL.view(), std::string(30, '\0'));
  EXPECT_EQ(s.DIR.view(), "\\" + std::string(29, ' '));
  EXPECT_EQ(s.NC, 6);
  EXPECT_FLOAT_EQ(s.DT, 0.05f);
  EXPECT_FLOAT_EQ(s.RT, 200.0f);
  // The outer parentheses are needed: braces do not shield commas from the preprocessor, which
  // would split the list into several macro arguments.
  EXPECT_EQ(s.CHAN_COLOUR, (OneBased<int16_t, 10>{4, 3, 2, 4, 3, 2, 4, 7, 1, 1}));
  EXPECT_EQ(s.ZERO(10), 2048);
  EXPECT_EQ(s.NU, (OneBased<int16_t, 3>{2, 4, 1}));
  EXPECT_EQ(s.DE, (OneBased<int16_t, 3>{1, 3, 2}));
  EXPECT_EQ(s.DI(3).view(), std::string(2, '\0'));
  EXPECT_EQ(s.FX(4).view(), "D   ");
  EXPECT_EQ(s.AN(2).view(), "C3  ");
  EXPECT_FLOAT_EQ(s.ADC_VOLTS, 5.0f);
  EXPECT_EQ(s.IFC, 1);
  // The arrays count from 1, so for ten elements both 0 and 11 lie outside.
  EXPECT_THROW(s.YS(0), std::out_of_range);
  EXPECT_THROW(s.YS(11), std::out_of_range);
}

// The file is written whole at exit: a run killed before leaves none, not
// an empty one.
TEST_F(IniFile, FirstRunLeavesNoFileUntilExitWritesTheEightLines) {
  READ_INI(INI_PATH);
  EXPECT_FALSE(host_exists(kIniHost));
  EXPECT_FALSE(host_exists("GEMAPPS/GEMSYS/TYRVEN.$$$"));
  EXPECT_EQ(SETTINGS.IFC, 1);  // defaults stay
  SETTINGS.DIR = "C:\\";
  SETTINGS.FIL = "C:\\default.tyv";
  WRITE_INI(INI_PATH);
  EXPECT_EQ(host_bytes(kIniHost),
            padded("PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=F\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n"));
}

TEST_F(IniFile, LongerFileKeepsItsBytesBeyond512) {
  // Only the first 512 bytes are rewritten. The x's must give way to the settings and the four
  // bytes after them must survive.
  write_host(kIniHost, std::string(512, 'x') + "tail");
  WRITE_INI(INI_PATH);
  std::string bytes = host_bytes(kIniHost);
  EXPECT_EQ(bytes.substr(512), "tail");
  EXPECT_EQ(bytes.substr(0, 7), "PRK=0\r\n");
}

TEST_F(IniFile, ThirtyCharacterNameIsWrittenWholeAndReadBack) {
  // Exactly 30 characters, the full width of FIL, so no padding blank marks the end of the name.
  // The blanks after DIR must not reach the file.
  SETTINGS.FIL = "C:\\ABCDEFGH\\ABCDEFGH\\ABCDE.TYV";
  SETTINGS.DIR = "C:\\DATA\\    ";
  SETTINGS.PRK = -3;
  SETTINGS.EX = SETTINGS.DWL = SETTINGS.REP = SETTINGS.TRG = true;
  SETTINGS.IFC = 4;
  WRITE_INI(INI_PATH);
  EXPECT_EQ(host_bytes(kIniHost),
            padded("PRK=-3\r\nIFC=4\r\nDIR=C:\\DATA\\\r\nFIL=C:\\ABCDEFGH\\ABCDEFGH\\ABCDE.TYV\r\nEX=T\r\nDWL=T\r\n"
                   "REP=T\r\nTRG=T\r\n"));
  const SettingsRecord written = SETTINGS;
  // Without this reset the checks below would pass even if READ_INI did nothing.
  SETTINGS = SettingsRecord{};
  READ_INI(INI_PATH);
  EXPECT_EQ(SETTINGS.FIL.view(), written.FIL.view());
  EXPECT_EQ(SETTINGS.DIR.view(), written.DIR.view());
  // Ranges are applied on reading, not on writing: -3 goes into the file as it stands and comes
  // back as 0.
  EXPECT_EQ(SETTINGS.PRK, 0) << "any position but 1-4 is the blank one";
  EXPECT_EQ(SETTINGS.IFC, 4);
  EXPECT_TRUE(SETTINGS.EX && SETTINGS.DWL && SETTINGS.REP && SETTINGS.TRG);
}

TEST_F(IniFile, HandEditedFileInAnotherOrderWithExtraText) {
  // A key counts wherever it stands in a line, as in "xx FIL=" and "notes REP=T", and the order of
  // the lines is free.
  write_host(kIniHost, padded("; edited by hand\r\nTRG=T\r\nxx FIL=C:\\DATA\\X.TYV\r\nIFC=3\r\n\r\nEX=T\r\nPRK=2\r\n"
                              "notes REP=T\r\nDWL=T\r\nDIR=C:\\DATA\\\r\n"));
  READ_INI(INI_PATH);
  EXPECT_EQ(SETTINGS.TRG, true);
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\DATA\\X.TYV");
  EXPECT_EQ(SETTINGS.IFC, 3);
  EXPECT_EQ(SETTINGS.EX, true);
  EXPECT_EQ(SETTINGS.PRK, 2);
  EXPECT_EQ(SETTINGS.REP, true);
  EXPECT_EQ(SETTINGS.DWL, true);
  EXPECT_EQ(SETTINGS.DIR.trimmed(), "C:\\DATA\\");
}

TEST_F(IniFile, BadMissingAndOverlongValues) {
  SETTINGS.PRK = 4;
  write_host(kIniHost,
             padded("IFC=abc\r\nPRK=000000031234\r\nEX=maybe\r\nDIR=C:\\A_VERY_LONG_DIRECTORY_NAME_INDEED\\\r\n"));
  READ_INI(INI_PATH);
  EXPECT_EQ(SETTINGS.IFC, 1);  // letters: unchanged
  EXPECT_EQ(SETTINGS.PRK, 3);  // the first 8 characters: 00000003
  EXPECT_FALSE(SETTINGS.EX);
  // Too long for the names built in it: refused, and the start says so.
  EXPECT_EQ(SETTINGS.DIR.trimmed(), "\\");
  // The message quotes the value cut to the 30 characters of the DIR field, which is why it ends
  // at "NAME_".
  EXPECT_EQ(ini_refusal(), "DIR=C:\\A_VERY_LONG_DIRECTORY_NAME_ too long (18 characters at most) - \\ used");
  EXPECT_EQ(SETTINGS.FIL.view(), std::string(30, '\0'));              // missing: unchanged
}

TEST_F(IniFile, ShortFileChangesNothing) {
  // Both lines are valid, but the file is under 512 bytes, so neither is taken and the file is
  // left alone.
  const std::string short_ini = "PRK=2\r\nIFC=3\r\n";
  write_host(kIniHost, short_ini);
  READ_INI(INI_PATH);
  EXPECT_EQ(SETTINGS.PRK, 0);
  EXPECT_EQ(SETTINGS.IFC, 1);
  EXPECT_EQ(host_bytes(kIniHost), short_ini);
}

TEST_F(IniFile, MissingFolderStopsTheProgramAtStartAndAtExit) {
  // A missing file is an ordinary first run; a missing folder is fatal, for reading as well as
  // writing.
  std::filesystem::remove_all(host("GEMAPPS"));
  EXPECT_EQ(stops([] { READ_INI(INI_PATH); }), 1);
  EXPECT_EQ(stops([] { WRITE_INI(INI_PATH); }), 1);
  EXPECT_NE(console_.find("\\gemapps\\gemsys\\tyrven.ini"), std::string::npos) << console_;
}

TEST_F(IniFile, ReadOnlyFileStopsTheProgramAtExit) {
  write_host(kIniHost, padded("PRK=1\r\n"));
  std::filesystem::permissions(host(kIniHost), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(stops([] { WRITE_INI(INI_PATH); }), 1);
  EXPECT_FALSE(console_.empty());
  std::filesystem::permissions(host(kIniHost), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(host_bytes(kIniHost), padded("PRK=1\r\n"));
}

// A hand-edited file: values out of range are brought into range on
// reading, and a directory without its final backslash is the one it names.
TEST_F(IniFile, OutOfRangeValuesAndADirectoryWithoutBackslashAreMadeGood) {
  struct Case {
    const char* text;
    int16_t prk, ifc;
    const char* dir;
  };
  // IFC goes to the nearer end of 1 to 4 (7 gives 4, -3 gives 1), but a PRK out of range becomes
  // 0. The limit of 18 for DIR includes the added backslash: "C:\ABCDEFGHIJKLMN" has 17 characters
  // and just fits, while the 24 of "C:\EXPERIMS\Y2024\CELLS\" fall back to "\".
  for (const Case& c :
       {Case{"PRK=99999\r\nIFC=7\r\nDIR=C:\\DATA\r\n", 0, 4, "C:\\DATA\\"},
        Case{"PRK=-20000\r\nIFC=-3\r\nDIR=\r\n", 0, 1, "\\"}, Case{"PRK=4\r\nIFC=0\r\nDIR=C:\\\r\n", 4, 1, "C:\\"},
        Case{"PRK=1\r\nIFC=2\r\nDIR=C:\\ABCDEFGHIJKLMN\r\n", 1, 2, "C:\\ABCDEFGHIJKLMN\\"},
        Case{"PRK=1\r\nIFC=2\r\nDIR=C:\\EXPERIMS\\Y2024\\CELLS\\\r\n", 1, 2, "\\"},
        Case{"PRK=1\r\nIFC=2\r\nDIR=C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0\r\n", 1, 2, "\\"}}) {
    SETTINGS = SettingsRecord{};
    write_host(kIniHost, padded(c.text));
    READ_INI(INI_PATH);
    EXPECT_EQ(SETTINGS.PRK, c.prk) << c.text;
    EXPECT_EQ(SETTINGS.IFC, c.ifc) << c.text;
    EXPECT_EQ(SETTINGS.DIR.trimmed(), c.dir) << c.text;
    WRITE_INI(INI_PATH);
    EXPECT_EQ(host_bytes(kIniHost).find('*'), std::string::npos) << c.text;
  }
}

// The rewrite goes through the temporary file: a full disc leaves the old
// file whole and no temporary behind; a temporary left by a kill is
// removed at the next start.
TEST_F(IniFile, RewriteKeepsTheOldFileWhenTheDiscIsFull) {
  const std::string old = padded("PRK=1\r\nIFC=2\r\n") + "tail";
  write_host(kIniHost, old);
  // The rewrite needs 516 bytes, the 512 of settings and the tail of 4, so 100 free bytes cannot
  // hold it.
  ASSERT_TRUE(dos_.set_disc_free('C', 100));
  EXPECT_EQ(stops([] { WRITE_INI(INI_PATH); }), 1);
  EXPECT_EQ(host_bytes(kIniHost), old);
  EXPECT_FALSE(host_exists("GEMAPPS/GEMSYS/TYRVEN.$$$"));
  ASSERT_TRUE(dos_.set_disc_free('C', std::nullopt));
  write_host("GEMAPPS/GEMSYS/TYRVEN.$$$", "half");
  READ_INI(INI_PATH);
  EXPECT_EQ(SETTINGS.IFC, 2);
  EXPECT_FALSE(host_exists("GEMAPPS/GEMSYS/TYRVEN.$$$"));
}

}  // namespace
