/*
 * Checks byte for byte how the settings and the log are stored in a data file and how they come
 * back. The layout is a 512-byte header of CR LF lines, then 5120 characters of log: 5632 bytes,
 * or 11 blocks, with samples from block 12 on. The tests work through the globals SETTINGS and
 * LOG: creating or opening a file makes it current by SETTINGS.FILE_HANDLE, and SETTINGS as it
 * then stands goes into the header when that file is closed or another is opened. Failure tests
 * pin down what stays untouched. The last test runs the header codec on plain records, without a
 * file.
 */
#include "settings/settings.h"
#include "datafiles/data_file.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "datafiles/experiment_log.h"
#include "base/file_primitives.h"
#include "tests/support/dos_drive.h"

namespace {

// Lines joined with CR LF, each line as written out by hand below.
std::string crlf_lines(std::initializer_list<const char*> lines) {
  // The last line gets its CR LF too, so pieces made here can be joined with nothing between them.
  std::string s;
  for (const char* line : lines) s += std::string(line) + "\r\n";
  return s;
}

// "DI" of the defaults is two characters of code 0.
const std::string kNoIon("\0\0", 2);

// Ten lines for table t, 83 characters with the one-digit nu and de used here. The digit is made
// by adding t to '0', so t has to stay below 10. kNoIon is a std::string with an explicit length,
// so its two NULs survive the joining.
std::string dye_table(int t, const char* nu, const char* de) {
  std::string d(1, static_cast<char>('0' + t));
  return "DY" + d + "=T\r\nEQ" + d + "=F\r\nLG" + d + "=F\r\nDI" + d + "=" + kNoIon + "\r\nMX" + d + "=4.00\r\nMN" + d +
         "=0.100\r\nK" + d + "=1.000\r\nCM" + d + "=2.0\r\nNU" + d + "=" + nu + "\r\nDE" + d + "=" + de + "\r\n";
}

// 126 characters that stand between the dye tables and the zero levels in both default headers.
const std::string kDefaultFilterAndAnalogueLines =
    crlf_lines({"FX1=A", "FX2=B", "FX3=C", "FX4=D", "FE1=A", "FE2=B", "AY1=T", "AN1=C2", "AU1=mV", "AG1=1.000", "AY2=T",
                "AN2=C3", "AU2=mV", "AG2=1.000", "MY=T", "YS1=1.00"});

// Besides filling with blanks, resize cuts: a text longer than 512 characters would lose its end
// here.
std::string padded(std::string s) {
  s.resize(512, ' ');
  return s;
}

// The checks in create and close sit in helper functions, where a failed ASSERT ends only the
// helper; the test that called it runs on.
class DataFile : public DosDrive {
 protected:
  void SetUp() override {
    DosDrive::SetUp();
    // The default-file tests expect default.tyv in this directory.
    SETTINGS.DIR = "C:\\";
  }
  void create(const char* name) {
    // Starts at -1 so that a call which leaves the status unset fails the check below.
    int16_t status = -1;
    NEW_DATA_FILE(name, status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(SETTINGS.FILE_HANDLE, 0);
  }
  void close() {
    int16_t status = -1;
    // The close writes SETTINGS as it is now, including what a test changed after create.
    CLOSE_DATA_FILE(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(SETTINGS.FILE_HANDLE, 0);
  }
  std::string header_of(const std::string& host_name) { return host_bytes(host_name).substr(0, 512); }
};

// The parts add up to 55 characters of general lines, 3 * 83 of dye tables, 126 of filter and
// analogue lines and 6 * 9 of zero levels: 55 + 249 + 126 + 54 = 484. The other 28 are blanks.
TEST_F(DataFile, DefaultDualEmissionHeaderIs484CharactersThenBlanks) {
  create("C:\\CELL.TYV");
  close();
  std::string expected = crlf_lines({"V=5", "IFC=1", "NC=6", "MIN=12", "MAX=11", "DT=0.0500", "RT=200.0"}) +
                         dye_table(1, "2", "1") + dye_table(2, "4", "3") + dye_table(3, "1", "2") +
                         kDefaultFilterAndAnalogueLines +
                         crlf_lines({"Z1=2048", "Z2=2048", "Z3=2048", "Z4=2048", "Z5=2048", "Z6=2048"});
  // Checks the hand-written text itself, so that a slip in it shows here and not as a fault of the
  // file.
  ASSERT_EQ(expected.size(), 484u);
  std::string bytes = host_bytes("CELL.TYV");
  ASSERT_EQ(bytes.size(), 5632u);
  EXPECT_EQ(bytes.substr(0, 512), padded(expected));
  EXPECT_EQ(bytes.substr(512), std::string(5120, ' '));
}

// Compared with the six-channel header, NC=10 takes one character more and Z7 to Z9 add 27: 484 +
// 1 + 27 = 512, which leaves no blank. Ten channels still give nine zero lines, as ZERO(10) has no
// line in the header.
TEST_F(DataFile, DefaultDualExcitationHeaderFillsExactly512) {
  SETTINGS.NC = 10;
  SETTINGS.DT = 0.2f;
  create("C:\\EXC.TYV");
  close();
  std::string expected =
      crlf_lines({"V=5", "IFC=1", "NC=10", "MIN=12", "MAX=11", "DT=0.2000", "RT=200.0"}) + dye_table(1, "2", "1") +
      dye_table(2, "4", "3") + dye_table(3, "1", "2") + kDefaultFilterAndAnalogueLines +
      crlf_lines({"Z1=2048", "Z2=2048", "Z3=2048", "Z4=2048", "Z5=2048", "Z6=2048", "Z7=2048", "Z8=2048", "Z9=2048"});
  ASSERT_EQ(expected.size(), 512u);
  EXPECT_EQ(header_of("EXC.TYV"), expected);
}

// Three-digit filter labels (+8), MAX of three digits, RT of four, and
// MX1, K1, CM1 with two digits before the point (+1 each): 525 characters,
// so Z9 is pushed out whole and Z8 keeps only "Z8=10".
TEST_F(DataFile, LongValuesPushTheLastZeroLevelsOutAndTheyKeepTheirValuesOnReading) {
  SETTINGS.NC = 10;
  SETTINGS.DT = 0.2f;
  SETTINGS.FX = {"340", "380", "440", "480"};
  SETTINGS.RT = 1000.0f;
  SETTINGS.MX(1) = 10.0f;
  SETTINGS.K(1) = 10.0f;
  SETTINGS.CM(1) = 20.0f;
  for (int n = 1; n <= 10; ++n) SETTINGS.ZERO(n) = static_cast<int16_t>(1000 + n);
  create("C:\\LONG.TYV");
  // Has to come after create, because a new file puts MAX back to 11.
  SETTINGS.MAX = 123;
  close();
  std::string table1 = "DY1=T\r\nEQ1=F\r\nLG1=F\r\nDI1=" + kNoIon +
                       "\r\nMX1=10.00\r\nMN1=0.100\r\nK1=10.000\r\nCM1=20.0\r\nNU1=2\r\nDE1=1\r\n";
  std::string all = crlf_lines({"V=5", "IFC=1", "NC=10", "MIN=12", "MAX=123", "DT=0.2000", "RT=1000.0"}) + table1 +
                    dye_table(2, "4", "3") + dye_table(3, "1", "2") +
                    crlf_lines({"FX1=340", "FX2=380",  "FX3=440",   "FX4=480", "FE1=A",   "FE2=B",   "AY1=T",
                                "AN1=C2",  "AU1=mV",   "AG1=1.000", "AY2=T",   "AN2=C3",  "AU2=mV",  "AG2=1.000",
                                "MY=T",    "YS1=1.00", "Z1=1001",   "Z2=1002", "Z3=1003", "Z4=1004", "Z5=1005",
                                "Z6=1006", "Z7=1007",  "Z8=1008",   "Z9=1009"});
  ASSERT_EQ(all.size(), 525u);
  std::string header = header_of("LONG.TYV");
  EXPECT_EQ(header, all.substr(0, 512));
  // The line of Z7 takes characters 498 to 506, which leaves five for Z8.
  EXPECT_EQ(header.substr(498), "Z7=1007\r\nZ8=10");
  // On reading, the zero levels whose lines were cut keep their values.
  SETTINGS.ZERO(7) = 1;
  SETTINGS.ZERO(8) = 777;
  SETTINGS.ZERO(9) = 778;
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\LONG.TYV", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SETTINGS.ZERO(7), 1007);
  EXPECT_EQ(SETTINGS.ZERO(8), 777);
  EXPECT_EQ(SETTINGS.ZERO(9), 778);
  EXPECT_EQ(SETTINGS.MAX, 123);
  // No header line carries EX; it follows from the ten channels.
  EXPECT_TRUE(SETTINGS.EX);
}

// RT has room for six characters: 1000.0 just fits, 10000.0 needs seven and turns into asterisks.
// DT is rounded to four decimals, 0.013768 to 0.0138, and the rounded value is what a later
// reading gives.
TEST_F(DataFile, FourDecimalsOfDtAndAsterisksOfRtOnReading) {
  SETTINGS.DT = 0.013768f;
  SETTINGS.RT = 10000.0f;
  create("C:\\DT.TYV");
  close();
  std::string header = header_of("DT.TYV");
  EXPECT_NE(header.find("\r\nDT=0.0138\r\nRT=******\r\n"), std::string::npos);
  // Both fields are changed in memory, so the reading shows which was replaced and which was kept.
  SETTINGS.DT = 1.0f;
  SETTINGS.RT = 55.0f;
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\DT.TYV", status);
  ASSERT_EQ(status, 0);
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.0138f);
  EXPECT_FLOAT_EQ(SETTINGS.RT, 55.0f);  // "******" does not convert
}

TEST_F(DataFile, RoundTripRestoresEveryHeaderField) {
  SettingsRecord& s = SETTINGS;
  s.IFC = 3;
  s.NC = 10;
  s.DT = 0.25f;
  s.RT = 321.5f;
  // The three flags differ from table to table: T F F, then F T F, then T T T. NU and DE differ
  // within each table (1 and 4, 2 and 3, 3 and 2), so lines mixed up between fields or tables
  // would show.
  for (int t = 1; t <= 3; ++t) {
    s.DY(t) = t != 2;
    s.EQ(t) = t != 1;
    s.LG(t) = t == 3;
    s.DI(t) = t == 1 ? "Ca" : "H";
    s.MX(t) = 5.25f + static_cast<float>(t);
    s.MN(t) = 0.125f * static_cast<float>(t);
    s.K(t) = 0.224f * static_cast<float>(t);
    s.CM(t) = 1.5f + static_cast<float>(t);
    s.NU(t) = static_cast<int16_t>(t);
    s.DE(t) = static_cast<int16_t>(5 - t);
  }
  s.FX = {"340", "360", "380", "400"};
  s.FE = {"510", "580"};
  s.AY = {false, true};
  s.AN = {"Vm", "I"};
  s.AU = {"mV", "pA"};
  s.AG = {0.125f, 2.5f};
  s.MY = false;
  s.YS(1) = 8.0f;
  // Two-digit zero levels save 18 characters against the default 2048s, more than the 12 that the
  // three-digit FX and FE labels add. The header stays within 512 and no line is cut.
  for (int n = 1; n <= 9; ++n) s.ZERO(n) = static_cast<int16_t>(n * 11);
  create("C:\\ROUND.TYV");
  s.MAX = 41;
  // A copy, since SETTINGS is wiped below and then filled from the file.
  const SettingsRecord written = s;
  close();
  // Back to defaults, so that the values compared below can only have come from the header.
  SETTINGS = SettingsRecord{};
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\ROUND.TYV", status);
  ASSERT_EQ(status, 0);
  const SettingsRecord& r = SETTINGS;
  EXPECT_EQ(r.FIL.trimmed(), "C:\\ROUND.TYV");
  EXPECT_EQ(r.IFC, written.IFC);
  EXPECT_EQ(r.NC, written.NC);
  EXPECT_TRUE(r.EX);
  EXPECT_EQ(r.MIN, 12);
  EXPECT_EQ(r.MAX, 41);
  EXPECT_FLOAT_EQ(r.DT, written.DT);
  EXPECT_FLOAT_EQ(r.RT, written.RT);
  for (int t = 1; t <= 3; ++t) {
    EXPECT_EQ(r.DY(t), written.DY(t)) << t;
    EXPECT_EQ(r.EQ(t), written.EQ(t)) << t;
    EXPECT_EQ(r.LG(t), written.LG(t)) << t;
    // view() takes in the padding, so "H" has to come back with its trailing blank.
    EXPECT_EQ(r.DI(t).view(), written.DI(t).view()) << t;
    EXPECT_FLOAT_EQ(r.MX(t), written.MX(t)) << t;
    EXPECT_FLOAT_EQ(r.MN(t), written.MN(t)) << t;
    EXPECT_NEAR(r.K(t), written.K(t), 0.0005f) << t;  // 3 decimals are stored
    EXPECT_FLOAT_EQ(r.CM(t), written.CM(t)) << t;
    EXPECT_EQ(r.NU(t), written.NU(t)) << t;
    EXPECT_EQ(r.DE(t), written.DE(t)) << t;
  }
  EXPECT_EQ(r.FX, written.FX);
  EXPECT_EQ(r.FE, written.FE);
  EXPECT_EQ(r.AY, written.AY);
  EXPECT_EQ(r.AN, written.AN);
  EXPECT_EQ(r.AU, written.AU);
  EXPECT_FLOAT_EQ(r.AG(1), written.AG(1));
  EXPECT_FLOAT_EQ(r.AG(2), written.AG(2));
  EXPECT_EQ(r.MY, written.MY);
  EXPECT_FLOAT_EQ(r.YS(1), written.YS(1));
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(r.ZERO(n), written.ZERO(n)) << n;
  // Fields the header does not carry keep what they held.
  EXPECT_EQ(r.ZERO(10), 2048);
  EXPECT_FLOAT_EQ(r.CUT_OFF(2), 10.0f);
}

// Of the entries of 54 characters, 94 fit whole: 94 * 54 = 5076. The remaining 44 characters hold
// the start of entry 95, and later entries are not stored.
TEST_F(DataFile, LogKeepsItsFirst5120Characters) {
  create("C:\\LOG.TYV");
  for (int k = 1; k <= LOG_ENTRIES; ++k) {
    std::string text = "entry " + std::to_string(k) + " ";
    // Filled to the full length with letters, so that a lost or shifted end of an entry cannot
    // pass for padding.
    text.resize(LOG_ENTRY_LENGTH, static_cast<char>('a' + k % 26));
    LOG(k).assign(text);
  }
  const auto written = LOG;
  close();
  std::string bytes = host_bytes("LOG.TYV");
  ASSERT_EQ(bytes.size(), 5632u);
  std::string log_area = bytes.substr(512);
  for (int k = 1; k <= 94; ++k)
    EXPECT_EQ(log_area.substr(static_cast<std::size_t>(54 * (k - 1)), 54), written(k).view()) << k;
  EXPECT_EQ(log_area.substr(54 * 94), written(95).view().substr(0, 44));
  CLEAR_LOG();
  // Lies beyond the stored part, so opening has to blank it and not merely overwrite the entries
  // it reads.
  LOG(96) = "left over from another file";
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\LOG.TYV", status);
  ASSERT_EQ(status, 0);
  for (int k = 1; k <= 94; ++k) EXPECT_EQ(LOG(k), written(k)) << k;
  // The 10 characters that were not stored come back as blanks.
  EXPECT_EQ(LOG(95).view(), std::string(written(95).view().substr(0, 44)) + std::string(10, ' '));
  for (int k = 96; k <= 100; ++k) EXPECT_TRUE(LOG(k).is_blank()) << k;
}

// The old file is longer than a new one, so its 20000 bytes have to shrink to 5632. MAX and the
// log start afresh as well, or the new header would claim blocks that are not there.
TEST_F(DataFile, NewFileOnAnExistingNameTruncatesIt) {
  write_host("OLD.TYV", std::string(20000, 'x'));
  LOG(3) = "stale";
  SETTINGS.MAX = 90;
  create("C:\\OLD.TYV");
  EXPECT_EQ(SETTINGS.MIN, 12);
  EXPECT_EQ(SETTINGS.MAX, 11);
  EXPECT_TRUE(LOG(3).is_blank());
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\OLD.TYV");
  close();
  std::string bytes = host_bytes("OLD.TYV");
  EXPECT_EQ(bytes.size(), 5632u);
  EXPECT_NE(bytes.find("\r\nMIN=12\r\nMAX=11\r\n"), std::string::npos);
}

// RT and the note exist only in memory when the file is opened again. Opening has to write out the
// current file before it reads, or the 200.0 and the blank log written by create would come back.
TEST_F(DataFile, ReopeningTheCurrentFileLosesNothing) {
  create("C:\\SAME.TYV");
  SETTINGS.RT = 42.0f;
  LOG(1) = "first note";
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\SAME.TYV", status);
  ASSERT_EQ(status, 0);
  EXPECT_FLOAT_EQ(SETTINGS.RT, 42.0f);
  EXPECT_EQ(LOG(1).trimmed(), "first note");
  // FIL itself as the name.
  OPEN_DATA_FILE(SETTINGS.FIL.view(), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\SAME.TYV");
}

// The current file is written and closed before the new name is tried, so a failure leaves the
// handle at 0. FIL still names the old file; the handle, not FIL, tells whether a file is open.
TEST_F(DataFile, FailedOpenLeavesNoFileCurrentAndTheOldOneWritten) {
  create("C:\\FIRST.TYV");
  SETTINGS.RT = 77.0f;
  int16_t status = 0;
  OPEN_DATA_FILE("C:\\MISSING.TYV", status);
  EXPECT_EQ(status, dos::kFileNotFound);
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\FIRST.TYV");
  EXPECT_NE(header_of("FIRST.TYV").find("\r\nRT=77.0\r\n"), std::string::npos);
  NEW_DATA_FILE("C:\\NODIR\\X.TYV", status);
  EXPECT_EQ(status, dos::kPathNotFound);
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  // With no file open nothing is written.
  WRITE_HEADER();
  // Closing with no file open counts as success.
  CLOSE_DATA_FILE(status);
  EXPECT_EQ(status, 0);
}

// Header and log alone reach to block 11, so a smaller MAX would place the end of the file inside
// them.
TEST_F(DataFile, MaxBelowElevenIsRaised) {
  std::string header = crlf_lines({"V=5", "NC=6", "MAX=3"});
  write_host("LOW.TYV", padded(header) + std::string(5120, ' '));
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\LOW.TYV", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SETTINGS.MAX, 11);
}

TEST_F(DataFile, ChannelCountOutsideTheRecordIsRefused) {
  for (const char* nc : {"NC=0", "NC=-6", "NC=11"}) {
    SETTINGS.NC = 6;
    write_host("NC.TYV", padded(crlf_lines({"V=5", nc})) + std::string(5120, ' '));
    int16_t status = -1;
    OPEN_DATA_FILE("C:\\NC.TYV", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(SETTINGS.NC, 6) << nc;
  }
}

// What is no data file must come out of every open byte for byte as it went in.
class NotADataFile : public DataFile, public ::testing::WithParamInterface<int> {
 protected:
  static std::string contents(int which) {
    switch (which) {
      case 0: {  // random bytes, no "V=" and no key of the older format
        std::string s(7000, '\0');
        uint32_t x = 12345;
        // Unsigned arithmetic wraps at 32 bits, so the same 7000 bytes come out on each run; the
        // top byte of each step is used.
        for (char& c : s) {
          x = x * 1103515245u + 12345u;
          c = static_cast<char>(x >> 24);
          // Without an equals sign no key can turn up by chance.
          if (c == '=') c = '-';
        }
        return s;
      }
      case 1:  // a current header, but shorter than one block
        return crlf_lines({"V=5", "NC=6", "MAX=40"});
      case 2:  // an older key, but shorter than one block
        // The older keys end in a backslash, not in CR LF.
        return "MAX=23\\DT=0.05\\";
      case 3:  // a text file of a whole block without any data file key
        return padded("Dear diary, today the cells were happy.\r\n") + "more text";
      case 4:  // older keys only inside longer words, each with a backslash after it
        // START= ends in RT= and HEADT= ends in DT=, so a plain search for the keys would find
        // them here.
        return padded("[Setup]\r\nSTART=C:\\LAB\\RUN.BAT\r\nHEADT=C:\\TMP\\\r\n") + std::string(6000, 'x');
      case 5:  // a notebook whose "DEV=9" holds the version key inside a longer word
        return padded("Bench notes\r\nDEV=9\r\nNC=6\r\n") + std::string(6000, 'n');
      case 6:  // the version key behind a blank, and behind an underscore, not at a line's start
        return padded("Bench notes\r\nSupply V=5\r\nLAMP_V=12\r\nNC=6\r\n") + std::string(6000, 'n');
      default:  // older keys behind a blank, with a backslash later in the block
        // The backslash after C: could be taken for the end of an older value if the blank before
        // MAX and DT were not looked at.
        return padded("@ECHO OFF\r\nSET MAX=100\r\nSET DT=0.05\r\nCD C:\\DATA\r\n") + std::string(6000, 'n');
    }
  }
};

TEST_P(NotADataFile, IsRefusedAndLeftUntouched) {
  // The last check reads a row of the screen.
  open_screen();
  const std::string before = contents(GetParam());
  write_host("ODD.TYV", before);
  // With a file open beforehand, the refusal also has to show a cleared handle and an unchanged
  // FIL.
  create("C:\\CURRENT.TYV");
  SETTINGS.MAX = 11;
  int16_t status = 0;
  OPEN_DATA_FILE("C:\\ODD.TYV", status);
  EXPECT_EQ(status, NOT_A_DATA_FILE);
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\CURRENT.TYV");
  EXPECT_EQ(host_bytes("ODD.TYV"), before);
  // Nor does the fall-back to "default.tyv" write it.
  write_host("DEFAULT.TYV", before);
  // A missing default file is created, but one with unknown contents must be refused and not
  // replaced.
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  EXPECT_EQ(status, NOT_A_DATA_FILE);
  EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
  EXPECT_EQ(host_bytes("DEFAULT.TYV"), before);
  // No conversion was started.
  EXPECT_EQ(screen_row(2).find("Converting"), std::string::npos);
}

// Range leaves out its end, so contents gets 0 to 7 and 7 falls to the default branch. A new case
// needs a number of its own and a higher bound here.
INSTANTIATE_TEST_SUITE_P(Files, NotADataFile, ::testing::Range(0, 8));

TEST_F(DataFile, DefaultFileIsCreatedWhenMissing) {
  int16_t status = -1;
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\default.tyv");
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
  close();
  EXPECT_EQ(host_bytes("DEFAULT.TYV").size(), 5632u);
}

// MAX above 11 marks a default file that holds samples: it must be opened as it is, not created
// anew.
TEST_F(DataFile, DefaultFileWithRecordedBlocksIsOpenedUnchanged) {
  // A recording in default.tyv: 6 blocks of samples, MAX = 17.
  SETTINGS.RT = 99.0f;
  create("C:\\default.tyv");
  SETTINGS.MAX = 17;
  // 256 samples of two bytes make one block. Six blocks from block 12 on end at 12 + 6 - 1 = 17.
  std::vector<int16_t> samples(6 * 256, 1234);
  int16_t status = -1;
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, samples, 12, 6);
  ASSERT_EQ(status, 0);
  close();
  const std::string before = host_bytes("DEFAULT.TYV");
  ASSERT_EQ(before.size(), 17u * 512);
  SETTINGS = SettingsRecord{};
  // The wipe above cleared the directory too, and the default file is looked for there.
  SETTINGS.DIR = "C:\\";
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SETTINGS.MAX, 17);
  EXPECT_FLOAT_EQ(SETTINGS.RT, 99.0f);
  EXPECT_EQ(host_bytes("DEFAULT.TYV"), before);
  close();
  // The close writes the header once more, which must give the same bytes as before.
  EXPECT_EQ(host_bytes("DEFAULT.TYV"), before);
}

// With MAX at 11 the file holds no samples, so nothing is lost by replacing it: RT=12.0 from
// memory wins over the 200.0 in the file.
TEST_F(DataFile, EmptyDefaultFileIsCreatedAnewFromTheCurrentSettings) {
  create("C:\\default.tyv");
  close();
  SETTINGS.RT = 12.0f;
  int16_t status = -1;
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  ASSERT_EQ(status, 0);
  close();
  EXPECT_NE(header_of("DEFAULT.TYV").find("\r\nRT=12.0\r\n"), std::string::npos);
}

// A full disc: a new file whose header and log do not fit is no data file,
// and is not left under its name as the open file.
TEST_F(DataFile, NewFileOnAFullDiscFailsAndLeavesNothingNamed) {
  create("C:\\FIRST.TYV");
  // With no room not even the header fits; with 4096 bytes the header does, but not the 5120
  // characters of log after it.
  for (uint64_t room : {uint64_t{0}, uint64_t{4096}}) {
    ASSERT_TRUE(dos_.set_disc_free('C', room));
    int16_t status = 0;
    NEW_DATA_FILE("C:\\FULL.TYV", status);
    EXPECT_EQ(status, SHORT_TRANSFER) << room;
    EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
    EXPECT_EQ(SETTINGS.FIL.trimmed(), "C:\\FIRST.TYV");
    EXPECT_FALSE(host_exists("FULL.TYV")) << room;
    EXPECT_EQ(data_file_failure(), "disc full or write error");
    // The switch to the default file tells the same.
    OPEN_OR_CREATE_DEFAULT_FILE(status);
    EXPECT_EQ(status, SHORT_TRANSFER);
    EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
    EXPECT_FALSE(host_exists("DEFAULT.TYV"));
    // The next round expects FIL to name the first file again.
    SETTINGS.FIL = "C:\\FIRST.TYV";
  }
  ASSERT_TRUE(dos_.set_disc_free('C', std::nullopt));
  EXPECT_EQ(host_bytes("FIRST.TYV").size(), 5632u);
  create("C:\\FULL.TYV");
  // A creation that succeeds clears the failure text of the earlier ones.
  EXPECT_EQ(data_file_failure(), "");
}

// A header that cannot be written whole is told by the close.
TEST_F(DataFile, CloseTellsAHeaderThatCouldNotBeWritten) {
  // One block only: the file opens, but its log area does not exist yet, so writing header and log
  // has to make it grow.
  write_host("SHORT.TYV", padded(crlf_lines({"V=5", "NC=6", "MAX=11"})));
  int16_t status = -1;
  OPEN_DATA_FILE("C:\\SHORT.TYV", status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(dos_.set_disc_free('C', 0));
  WRITE_HEADER(status);
  EXPECT_EQ(status, SHORT_TRANSFER) << "the log needs room";
  EXPECT_EQ(data_file_failure(), "disc full or write error");
  CLOSE_DATA_FILE(status);
  EXPECT_EQ(status, SHORT_TRANSFER);
}

// An empty file holds nothing to protect, so it is filled like a new one, unlike the odd contents
// refused above.
TEST_F(DataFile, DefaultFileOfNoBytesIsMadeTheDefaultFile) {
  write_host("DEFAULT.TYV", "");
  int16_t status = -1;
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(SETTINGS.FILE_HANDLE, 0);
  close();
  EXPECT_EQ(host_bytes("DEFAULT.TYV").size(), 5632u);
}

}  // namespace

// The header codec works on values: a record in, its header out, and back
// onto a base record, SETTINGS not used or changed on the way.
TEST(HeaderCodec, WorksOnRecordsAndLeavesTheRunsSettingsAlone) {
  SETTINGS = SettingsRecord{};
  SETTINGS.DT = 0.5f;
  // Copied into a string at once, because the view points into a temporary that is gone after this
  // statement.
  const std::string run_header(header_from_settings(SETTINGS).view());

  SettingsRecord recorded;
  recorded.NC = 10;
  recorded.DT = 0.2f;
  recorded.MAX = 31;
  recorded.MX(2) = 3.5f;
  recorded.ZERO(9) = 100;
  SettingsRecord base;
  base.FIL = "C:\\BASE.TYV";  // no header line carries these
  base.DWL = true;
  // Set against the expected result, so that true can only come from the channel count.
  base.EX = false;
  const SettingsRecord back = settings_from_header(header_from_settings(recorded).view(), base);

  EXPECT_EQ(back.NC, 10);
  EXPECT_TRUE(back.EX) << "a header of 10 channels is a dual excitation recording";
  EXPECT_FLOAT_EQ(back.DT, 0.2f);
  EXPECT_EQ(back.MIN, 12);
  EXPECT_EQ(back.MAX, 31);
  EXPECT_FLOAT_EQ(back.MX(2), 3.5f);
  EXPECT_EQ(back.ZERO(9), 100);
  EXPECT_TRUE(back.FIL == FixedText<30>("C:\\BASE.TYV"));
  EXPECT_TRUE(back.DWL);
  EXPECT_EQ(std::string(header_from_settings(SETTINGS).view()), run_header);
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.5f);
}
