// tyvtool convert: an older file made current by the program's own
// conversion on the host file, whatever its name, with a backup of the
// original.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/program_state.h"
#include "datafiles/data_file.h"
#include "tests/tyvtool/recording_fixture.h"

namespace {

class ConvertTest : public RecordingFixture {};

TEST_F(ConvertTest, ConvertsWithABackupAndOnlyOnce) {
  std::string bytes = "MAX=17\\DT=0.05\\RT=100\\RMX=5.5\\RMN=0.2\\KEF=0.3\\";
  bytes.resize(512, ' ');
  bytes += std::string(5120, ' ');
  for (int r = 0; r < 256; ++r)
    for (int ch = 1; ch <= 6; ++ch) {
      const auto v = static_cast<uint16_t>(1000 * (ch - 1) + r);
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
    }
  write_host("old recording.tyv", bytes);
  const std::string file = "'" + host("old recording.tyv").string() + "'";
  std::string out, err;
  EXPECT_EQ(tyvtool("export " + file, &out, &err), 1);
  EXPECT_NE(err.find("older format"), std::string::npos) << err;
  ASSERT_EQ(tyvtool("convert " + file, &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("old recording.tyv.bak"), bytes);
  ASSERT_EQ(tyvtool("info --json " + file, &out, &err), 0) << err;
  const auto j = nlohmann::json::parse(out)[0];
  EXPECT_EQ(j["header"]["V"], "5");
  EXPECT_EQ(j["header"]["MAX"], "17");
  EXPECT_EQ(j["dyes"][0]["r_max"], 5.5);
  const std::string converted = host_bytes("old recording.tyv");
  EXPECT_EQ(converted.size(), bytes.size());
  EXPECT_EQ(tyvtool("check " + file, &out, &err), 0) << out;
  // Nothing left beside it, and a second run changes nothing.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_)) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(tyvtool("convert " + file, &out, &err), 0);
  EXPECT_NE(err.find("already"), std::string::npos);
  EXPECT_EQ(host_bytes("old recording.tyv"), converted);
  EXPECT_FALSE(host_exists("old recording.tyv.bak1"));
}

// Older files of every shape the conversion meets.
std::string older_file(const std::string& header, const std::string& log, std::size_t sample_bytes) {
  std::string bytes = header;
  bytes.resize(512, ' ');
  bytes += log;
  for (std::size_t i = 0; i < sample_bytes; ++i) bytes += static_cast<char>((i * 7 + i / 512) & 0xFF);
  return bytes;
}

// The tool's conversion is the program's: the file it leaves is the one the
// program leaves when it opens the older file and closes it again.
TEST_F(ConvertTest, LeavesTheBytesTheProgramsOwnConversionLeaves) {
  const std::string full =
      "MAX=23\\DT=0.05\\RT=100\\RMX=5.5\\RMN=0.2\\KEF=0.3\\CUT=20\\IFI=2\\IFD=1\\YN1=340\\YN2=380\\"
      "YN3=Volt\\YN4=Curr\\YN5=Ca\\YU3=mV\\YU4=pA\\IY1=100\\IY2=200\\IY3=300\\IY4=400\\YS3=0.5\\";
  std::string log = "Old log: KCl 50 mM at 120 s";
  log.resize(5120, ' ');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"every key, two groups", older_file(full, log, 512 * 12)},
      // The last record cut by the end of the file.
      {"a record cut short", older_file(full, log, 300 * 12 + 7)},
      {"blocks beyond MAX", older_file("MAX=17\\DT=0.1\\", log, 512 * 29 + 17)},
      {"no MAX", older_file("DT=0.02\\RT=50\\", log, 700 * 12)},
      {"shorter than its log", older_file("MAX=40\\DT=0.05\\YN1=abc", "partial log", 0)},
      {"a NUL log and values too wide for the header",
       older_file("MAX=29\\DT=1e-3\\RMX=1234567.891\\IY4=99999\\", std::string(5120, '\0'), 256 * 3 * 12 + 100)},
      {"values that run into the next line", older_file("MAX=17\\DT=0.05\r\nRT=12\\\r\nYN5=Mg\\YS4=0\\", log, 3072)},
  };
  for (const auto& c : cases) {
    write_host("PROGRAM.TYV", c.bytes);
    write_host("tool.tyv", c.bytes);
    reset_program_state();
    int16_t status = -1;
    OPEN_DATA_FILE("C:\\PROGRAM.TYV", status);
    ASSERT_EQ(status, 0) << c.what;
    CLOSE_DATA_FILE(status);
    ASSERT_EQ(status, 0) << c.what;
    std::string out, err;
    ASSERT_EQ(tyvtool("convert " + host("tool.tyv").string(), &out, &err), 0) << c.what << ": " << err;
    const std::string program = host_bytes("PROGRAM.TYV");
    ASSERT_NE(program, c.bytes) << c.what;
    EXPECT_EQ(host_bytes("tool.tyv"), program) << c.what;
    EXPECT_EQ(host_bytes("tool.tyv.bak"), c.bytes) << c.what;
    std::filesystem::remove(host("tool.tyv.bak"));
  }
}

// A conversion cut off by the file size limit: with the limit's signal
// ignored the write fails (as on a full disc), else the signal kills the
// tool inside the conversion. Either way the older file stays as it was;
// a failed conversion leaves nothing beside it, and the copy a killed one
// leaves goes at the next conversion, which converts the file whole.
TEST_F(ConvertTest, ACutConversionLeavesTheOlderFile) {
  const std::string older = older_file("MAX=2400\\DT=0.05\\RT=100\\IY3=300\\", std::string(5120, ' '), 2389 * 512);
  write_host("WHOLE.TYV", older);
  std::string out, err;
  ASSERT_EQ(tyvtool("convert " + host("WHOLE.TYV").string(), &out, &err), 0) << err;
  const std::string converted = host_bytes("WHOLE.TYV");
  const auto leftovers = [this] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_))
      n += e.path().filename().string().rfind(".tyvtool-convert-", 0) == 0;
    return n;
  };
  for (const bool killed : {false, true}) {
    write_host("OLD.TYV", older);
    // dash counts the limit in 512-byte blocks, bash in KiB: both cut the
    // copy before its first group is written whole.
    const std::string command = std::string(killed ? "" : "trap '' XFSZ; ") + "ulimit -f 12; " + TYVTOOL_BINARY +
                                " convert " + host("OLD.TYV").string() + " 2>" + host("cut.err").string();
    const int status = std::system(command.c_str());
    EXPECT_NE(status, 0) << killed;
    EXPECT_EQ(host_bytes("OLD.TYV"), older) << killed;
    EXPECT_FALSE(host_exists("OLD.TYV.bak")) << killed;
    if (!killed) {
      EXPECT_NE(host_bytes("cut.err").find("OLD.TYV: the conversion failed: disc full or write error"), std::string::npos)
          << host_bytes("cut.err");
      EXPECT_EQ(leftovers(), 0);
    } else {
      EXPECT_EQ(leftovers(), 1);
    }
    ASSERT_EQ(tyvtool("convert " + host("OLD.TYV").string(), &out, &err), 0) << err;
    EXPECT_EQ(host_bytes("OLD.TYV"), converted) << killed;
    EXPECT_EQ(leftovers(), 0) << killed;
    std::filesystem::remove(host("OLD.TYV.bak"));
  }
}

// What a killed conversion left beside the file (a copy, or the folder
// earlier versions made) goes at the next conversion there; that of a run
// still going stays.
TEST_F(ConvertTest, AKilledConversionsCopyGoesAtTheNextConversion) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".tyvtool-convert-" + std::to_string(child) + "-";
  const std::string alive = ".tyvtool-convert-" + std::to_string(getpid()) + "-";
  for (const std::string& owner : {dead, alive}) {
    write_host(owner + "Ab12Cd/CONVERT.TYV", "a copy in a folder");
    write_host(owner + "Ef34Gh", "a copy");
  }
  std::string bytes = "MAX=11\\DT=0.05\\";
  bytes.resize(5632, ' ');
  write_host("OLD.TYV", bytes);
  std::string out, err;
  ASSERT_EQ(tyvtool("convert " + host("OLD.TYV").string(), &out, &err), 0) << err;
  EXPECT_FALSE(host_exists(dead + "Ab12Cd"));
  EXPECT_FALSE(host_exists(dead + "Ef34Gh"));
  EXPECT_TRUE(host_exists(alive + "Ab12Cd/CONVERT.TYV"));
  EXPECT_TRUE(host_exists(alive + "Ef34Gh"));
}

}  // namespace
