#include "settings/settings.h"
#include "datafiles/old_file_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "datafiles/experiment_log.h"
#include "datafiles/file_bytes.h"
#include "tests/support/dos_drive.h"
#include "ui/text_grid.h"

namespace {

// An older data file: block 1 of KEY=value\ entries, blocks 2 – 11 the log,
// then records of 6 channels with analogue channel 2 in channel 3 and
// analogue channel 3 in channel 4.
class OlderFile : public DosDrive {
 protected:
  static constexpr const char* kFullHeader =
      "MAX=23\\DT=0.05\\RT=100\\RMX=5.5\\RMN=0.2\\KEF=0.3\\CUT=20\\IFI=2\\IFD=1\\YN1=340\\YN2=380\\"
      "YN3=Volt\\YN4=Curr\\YN5=Ca\\YU3=mV\\YU4=pA\\IY1=100\\IY2=200\\IY3=300\\IY4=400\\YS3=0.5\\";

  void SetUp() override {
    DosDrive::SetUp();
    open_screen();
    // The program's way of showing the conversion: on the text screen.
    set_conversion_messages([](int16_t column, int16_t row, std::string_view text) {
      GOTO_CELL(column, row);
      PRINT_TEXT(text);
    });
  }

  static int16_t old_value(int record, int channel) { return static_cast<int16_t>(1000 * (channel - 1) + record); }

  // The older file with `records` records.
  void write_older(const std::string& header, int records) {
    std::string bytes = header;
    bytes.resize(512, ' ');
    std::string log = "Old log: KCl 50 mM at 120 s";
    log.resize(5120, ' ');
    bytes += log;
    for (int r = 0; r < records; ++r)
      for (int ch = 1; ch <= 6; ++ch) {
        auto v = static_cast<uint16_t>(old_value(r, ch));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
      }
    write_host("OLD.TYV", bytes);
  }

  int16_t record_value(const std::string& bytes, int record, int channel) {
    std::size_t at = 5632 + static_cast<std::size_t>(record) * 12 + static_cast<std::size_t>(channel - 1) * 2;
    auto lo = static_cast<unsigned char>(bytes[at]);
    auto hi = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }

  void open_older(int16_t expected_status = 0) {
    int16_t status = -1;
    OPEN_DATA_FILE("C:\\OLD.TYV", status);
    ASSERT_EQ(status, expected_status);
  }
};

TEST_F(OlderFile, HeaderValuesGoToTheirFieldsAndTheFileBecomesVersion5) {
  SETTINGS.NC = 10;
  SETTINGS.EX = true;
  write_older(kFullHeader, 512);
  open_older();
  const SettingsRecord& s = SETTINGS;
  EXPECT_EQ(s.NC, 6);
  EXPECT_FALSE(s.EX);
  EXPECT_EQ(s.MAX, 23);
  EXPECT_FLOAT_EQ(s.DT, 0.05f);
  EXPECT_FLOAT_EQ(s.RT, 100.0f);
  EXPECT_FLOAT_EQ(s.MX(3), 5.5f);
  EXPECT_FLOAT_EQ(s.MN(3), 0.2f);
  EXPECT_FLOAT_EQ(s.K(3), 0.3f);
  EXPECT_FLOAT_EQ(s.CUT_OFF(3), 20.0f);
  EXPECT_FLOAT_EQ(s.CUT_OFF(1), 20.0f);
  EXPECT_FLOAT_EQ(s.CUT_OFF(2), 10.0f);  // table 2 keeps its own
  EXPECT_EQ(s.NU(3), 2);
  EXPECT_EQ(s.DE(3), 1);
  EXPECT_EQ(s.FE(1).view(), "340 ");
  EXPECT_EQ(s.FE(2).view(), "380 ");
  EXPECT_EQ(s.AN(1).view(), "Volt");
  EXPECT_EQ(s.AN(2).view(), "Curr");
  EXPECT_EQ(s.DI(3).view(), "Ca");
  EXPECT_EQ(s.AU(1).view(), "mV");
  EXPECT_EQ(s.AU(2).view(), "pA");
  EXPECT_EQ(s.ZERO(1), 100);
  EXPECT_EQ(s.ZERO(2), 200);
  EXPECT_EQ(s.ZERO(3), 0);
  EXPECT_EQ(s.ZERO(4), 300);
  EXPECT_EQ(s.ZERO(5), 400);
  // 10 / (0.5 * 4096) = 0.00488…, stored with 3 decimals in the new header.
  EXPECT_FLOAT_EQ(s.AG(1), 0.005f);
  EXPECT_FLOAT_EQ(s.AG(2), 1.0f);  // no "YS4=" in this file
  // The file now carries a current header and its own log.
  std::string bytes = host_bytes("OLD.TYV");
  EXPECT_EQ(bytes.substr(0, 5), "V=5\r\n");
  EXPECT_NE(bytes.find("\r\nNC=6\r\nMIN=12\r\nMAX=23\r\n"), std::string::npos);
  EXPECT_EQ(LOG(1).trimmed(), "Old log: KCl 50 mM at 120 s");
  EXPECT_EQ(bytes.substr(512, 27), "Old log: KCl 50 mM at 120 s");
}

TEST_F(OlderFile, RecordsAreRearrangedAndProgressAndMissingKeysShown) {
  write_older(kFullHeader, 512);  // 2 groups of 6 blocks: blocks 12 – 23
  open_older();
  std::string bytes = host_bytes("OLD.TYV");
  ASSERT_EQ(bytes.size(), 5632u + 512 * 12);
  for (int r : {0, 1, 255, 256, 511}) {
    EXPECT_EQ(record_value(bytes, r, 1), old_value(r, 1)) << r;
    EXPECT_EQ(record_value(bytes, r, 2), old_value(r, 2)) << r;
    EXPECT_EQ(record_value(bytes, r, 3), old_value(r, 3)) << r;  // recomputed in playback
    EXPECT_EQ(record_value(bytes, r, 4), old_value(r, 3)) << r;  // analogue channel 2
    EXPECT_EQ(record_value(bytes, r, 5), old_value(r, 4)) << r;  // analogue channel 3
    EXPECT_EQ(record_value(bytes, r, 6), old_value(r, 6)) << r;
  }
  EXPECT_EQ(screen_row(2).substr(1, 30), " Converting to Tyrven V5 file ");
  // The second and last group: 18 of 23.
  EXPECT_EQ(screen_row(3).substr(1, 22), "WAIT ...     18/    23");
  EXPECT_EQ(screen_row(23).substr(1, 24), "YS4= not found in header");
}

TEST_F(OlderFile, SecondOpenConvertsNothing) {
  write_older(kFullHeader, 512);
  open_older();
  int16_t status = -1;
  CLOSE_DATA_FILE(status);
  const std::string once = host_bytes("OLD.TYV");
  CLEAR_SCREEN();
  open_older();
  CLOSE_DATA_FILE(status);
  EXPECT_EQ(host_bytes("OLD.TYV"), once);
  EXPECT_EQ(screen_row(2).find("Converting"), std::string::npos);
}

// The conversion goes to a copy beside the file: a disc without room for
// it leaves the older file as it was, no copy, no file open and the
// settings as before; with room the copy takes the file's place.
TEST_F(OlderFile, FullDiscLeavesTheOlderFileWhole) {
  write_older(kFullHeader, 512);
  const std::string before = host_bytes("OLD.TYV");
  SETTINGS.DT = 0.2f;
  SETTINGS.NC = 10;
  for (uint64_t room : {uint64_t{0}, uint64_t{4096}, uint64_t{8192}}) {
    ASSERT_TRUE(dos_.set_disc_free('C', room));
    open_older(SHORT_TRANSFER);
    EXPECT_EQ(SETTINGS.FILE_HANDLE, 0);
    EXPECT_EQ(host_bytes("OLD.TYV"), before) << room;
    EXPECT_FALSE(host_exists("TYRVEN.$$$")) << room;
    EXPECT_FLOAT_EQ(SETTINGS.DT, 0.2f);
    EXPECT_EQ(SETTINGS.NC, 10);
  }
  ASSERT_TRUE(dos_.set_disc_free('C', std::nullopt));
  open_older();
  EXPECT_FALSE(host_exists("TYRVEN.$$$"));
  EXPECT_EQ(host_bytes("OLD.TYV").substr(0, 4), "V=5\r");
}

// A copy that a kill left is removed at the next start, beside FIL and in DIR.
TEST_F(OlderFile, LeftoverCopiesAreRemoved) {
  std::filesystem::create_directories(host("DATA"));
  write_host("DATA/TYRVEN.$$$", "half a conversion");
  write_host("TYRVEN.$$$", "another");
  SETTINGS.FIL = "C:\\DATA\\OLD.TYV";
  SETTINGS.DIR = "C:\\";
  remove_leftover_copies();
  EXPECT_FALSE(host_exists("DATA/TYRVEN.$$$"));
  EXPECT_FALSE(host_exists("TYRVEN.$$$"));
}

TEST_F(OlderFile, NoSamplesNoGroups) {
  write_older("MAX=11\\YS3=0.0\\YS4=0.25\\", 0);
  SETTINGS.AG(1) = 3.0f;
  open_older();
  EXPECT_EQ(host_bytes("OLD.TYV").size(), 5632u);
  EXPECT_FLOAT_EQ(SETTINGS.AG(1), 3.0f);   // 0.0 is not above 0
  EXPECT_FLOAT_EQ(SETTINGS.AG(2), 0.01f);  // 10 / (0.25 * 4096) = 0.009765625 -> "0.010"
  EXPECT_EQ(screen_row(3).find("WAIT"), std::string::npos);
}

TEST_F(OlderFile, OneGroupShowsTwelveOfSeventeen) {
  write_older("MAX=17\\", 256);
  open_older();
  EXPECT_EQ(screen_row(3).substr(1, 22), "WAIT ...     12/    17");
}

TEST_F(OlderFile, ValueWithoutBackslashOrNumberKeepsTheField) {
  SETTINGS.DT = 0.5f;
  SETTINGS.RT = 33.0f;
  write_older("MAX=11\\DT=abc\\RT=60", 0);
  open_older();
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.5f);
  EXPECT_FLOAT_EQ(SETTINGS.RT, 33.0f);
}

TEST_F(OlderFile, MissingMaxNeverGrowsTheFile) {
  // MAX is left from the file opened before, far beyond this file's end.
  SETTINGS.MAX = 400;
  write_older("DT=0.05\\", 300);  // one full group and a part of the next
  const std::size_t size = host_bytes("OLD.TYV").size();
  open_older();
  std::string bytes = host_bytes("OLD.TYV");
  EXPECT_EQ(bytes.size(), size);
  // Every record the file holds is converted, the part group too.
  for (int r : {0, 255, 256, 299}) EXPECT_EQ(record_value(bytes, r, 5), old_value(r, 4)) << r;
}

// The conversion on bytes in memory, where a read of the older file or a
// write of the copy fails at a chosen byte: every such failure fails the
// conversion, so that no copy with a part missing (a blank log) takes the
// older file's place.
class MemoryBytes final : public FileBytes {
 public:
  explicit MemoryBytes(std::string bytes = {}) : bytes(std::move(bytes)) {}
  std::string bytes;
  std::optional<uint64_t> fail_at;  // a transfer that covers this byte fails

  bool fails(uint64_t offset, std::size_t size) const { return fail_at && offset <= *fail_at && *fail_at < offset + size; }
  int64_t read(uint64_t offset, std::span<char> out) override {
    if (fails(offset, out.size())) return -1;
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
    bytes.copy(out.data(), n, offset);
    return static_cast<int64_t>(n);
  }
  bool write(uint64_t offset, std::span<const char> in) override {
    if (fails(offset, in.size())) return false;
    if (bytes.size() < offset + in.size()) bytes.resize(offset + in.size(), '\0');
    bytes.replace(offset, in.size(), in.data(), in.size());
    return true;
  }
};

TEST(ConvertOlderInto, AFailingReadOrWriteFailsTheConversion) {
  std::string older = "MAX=17\\DT=0.05\\";
  older.resize(512, ' ');
  std::string log = "Old log: KCl 50 mM at 120 s";
  log.resize(5120, ' ');
  older += log + std::string(256 * 12, '\1');
  const std::string header = older.substr(0, 512);
  const struct {
    const char* what;
    std::optional<uint64_t> older_fails, copy_fails;
  } cases[] = {
      {"the older file's log", 600, std::nullopt},
      {"the older file's records", 6000, std::nullopt},
      {"the copy's records", std::nullopt, 6000},
      {"the copy's header", std::nullopt, 100},
      {"the copy's log", std::nullopt, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBytes from(older), to;
    from.fail_at = c.older_fails;
    to.fail_at = c.copy_fails;
    SettingsRecord record;
    LogEntries entries;
    EXPECT_NE(convert_older_into(header, from, to, record, entries), 0);
    EXPECT_EQ(from.bytes, older) << "the older file is only read";
  }
  // Nothing failing: the copy holds the older file's log.
  MemoryBytes from(older), to;
  SettingsRecord record;
  LogEntries entries;
  ASSERT_EQ(convert_older_into(header, from, to, record, entries), 0);
  EXPECT_EQ(to.bytes.substr(512, 27), "Old log: KCl 50 mM at 120 s");
  EXPECT_EQ(to.bytes.size(), older.size());
}

TEST(FindOldKey, LocatesTheValueBeforeTheBackslash) {
  std::string header = "MAX=23\\YN1=\\DT=0.05";
  int16_t first = 0, last = 0;
  bool found = false;
  FIND_OLD_KEY("MAX=", first, last, header, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 6);
  FIND_OLD_KEY("YN1=", first, last, header, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(last, first - 1);  // empty value
  FIND_OLD_KEY("DT=", first, last, header, found);
  EXPECT_FALSE(found);  // no closing backslash
  EXPECT_TRUE(IS_OLDER_HEADER(header));
  EXPECT_FALSE(IS_OLDER_HEADER("V=5\r\nNC=6\r\n"));
  EXPECT_FALSE(IS_OLDER_HEADER("DT=0.05 without its backslash"));
  // An entry begins the block, a line, or follows the backslash of an
  // entry: a key inside a longer word or behind a blank begins none, and
  // a value ends at a backslash on its own line.
  EXPECT_FALSE(IS_OLDER_HEADER("START=C:\\RUN\\"));
  EXPECT_FALSE(IS_OLDER_HEADER("START=C:\\RUN\\ RT=100\\"));
  EXPECT_FALSE(IS_OLDER_HEADER("SET MAX=100\r\nCD C:\\DATA\r\n"));
  EXPECT_FALSE(IS_OLDER_HEADER("MAX=100\r\nCD C:\\DATA\r\n"));
  EXPECT_TRUE(IS_OLDER_HEADER("START=C:\\RT=100\\"));
  EXPECT_TRUE(IS_OLDER_HEADER("Old notes\r\nRT=100\\\r\nDT=0.05\\\r\n"));
  // The value of a key is taken where the key begins an entry.
  FIND_OLD_KEY("MAX=", first, last, "XMAX=99\\MAX=23\\", found);
  EXPECT_TRUE(found);
  EXPECT_EQ(first, 13);
  EXPECT_EQ(last, 14);
}

}  // namespace
