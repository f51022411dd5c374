// tyvtool convert: an older file made current by the program's own
// conversion, whatever its host name, with a backup of the original.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

}  // namespace
