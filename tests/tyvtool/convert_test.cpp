// tyvtool convert: an older file made current by the program's own
// conversion, whatever its host name, with a backup of the original.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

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

// A conversion killed half-way leaves its folder beside the file; the next
// conversion there removes it, and leaves that of a run still going.
TEST_F(ConvertTest, AKilledConversionsFolderGoesAtTheNextConversion) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".tyvtool-convert-" + std::to_string(child) + "-Ab12Cd";
  const std::string alive = ".tyvtool-convert-" + std::to_string(getpid()) + "-Ab12Cd";
  for (const std::string& folder : {dead, alive}) write_host(folder + "/CONVERT.TYV", "a copy");
  std::string bytes = "MAX=11\\DT=0.05\\";
  bytes.resize(5632, ' ');
  write_host("OLD.TYV", bytes);
  std::string out, err;
  ASSERT_EQ(tyvtool("convert " + host("OLD.TYV").string(), &out, &err), 0) << err;
  EXPECT_FALSE(host_exists(dead));
  EXPECT_TRUE(host_exists(alive + "/CONVERT.TYV"));
}

}  // namespace
