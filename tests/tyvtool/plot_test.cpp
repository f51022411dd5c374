// tyvtool plot: PDF, PNG and SVG of the stacked panels, a subset of the
// channels, a time window, and the errors. Set TYVTOOL_PLOT_COPY to a path
// to keep the PNG (the README's figure is made so).
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "tests/tyvtool/recording_fixture.h"

namespace {

class PlotTest : public RecordingFixture {};

uint32_t png_height(const std::string& bytes) {
  if (bytes.size() < 24) return 0;
  uint32_t h = 0;
  for (int i = 20; i < 24; ++i) h = h << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return h;
}

TEST_F(PlotTest, DrawsEveryFormat) {
  SimulatedRecording simulated;
  simulated.duration_s = 90.0;
  const auto file = make_recording("PLOT", simulated);
  std::string out, err;
  ASSERT_EQ(tyvtool("plot -o " + host("all.png").string() + " " + file.string(), &out, &err), 0) << err;
  const std::string png = host_bytes("all.png");
  EXPECT_EQ(png.substr(1, 3), "PNG");
  ASSERT_EQ(tyvtool("plot --channels 3 --from 20 --to 40 -o " + host("one.png").string() + " " + file.string(), &out,
                    &err),
            0)
      << err;
  EXPECT_LT(png_height(host_bytes("one.png")), png_height(png)) << "one panel instead of five";
  ASSERT_EQ(tyvtool("plot -o " + host("all.pdf").string() + " " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(host_bytes("all.pdf").substr(0, 5), "%PDF-");
  ASSERT_EQ(tyvtool("plot -o " + host("all.svg").string() + " " + file.string(), &out, &err), 0) << err;
  EXPECT_NE(host_bytes("all.svg").find("<svg"), std::string::npos);
  if (const char* keep = std::getenv("TYVTOOL_PLOT_COPY")) std::filesystem::copy_file(host("all.png"), keep, std::filesystem::copy_options::overwrite_existing);

  // "-" is standard output, in the format asked for.
  ASSERT_EQ(tyvtool("plot -o - --format png " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(out, png) << "the same drawing as into a file";
  ASSERT_EQ(tyvtool("plot -o - --format pdf " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(out.substr(0, 5), "%PDF-");
  ASSERT_EQ(tyvtool("plot -o - --format svg " + file.string(), &out, &err), 0) << err;
  EXPECT_NE(out.find("<svg"), std::string::npos);
  EXPECT_EQ(tyvtool("plot -o - " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --format pdf -o " + host("x.png").string() + " " + file.string(), &out, &err), 2);
  EXPECT_FALSE(std::filesystem::exists(host("x.png")));
  EXPECT_EQ(tyvtool("plot -o " + host("x.gif").string() + " " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --channels 10 -o " + host("x.png").string() + " " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --from 500 -o " + host("x.png").string() + " " + file.string(), &out, &err), 1);
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
}

// The log keeps no times: an entry is marked where its text says, in the
// forms the screens show a time (the recording clock "T:    120s", the
// cursor readout "T     12.35s", the page times "  120.0s") or a user
// types one; the others go under the plot, 14 units each.
TEST_F(PlotTest, MarksEveryEntryThatCarriesATime) {
  const struct {
    const char* text;
    std::optional<double> time_s;
  } entries[] = {
      {"120 s KCl", 120},
      {"12s wash", 12},
      {"T:     30s ionomycin", 30},      // copied from the recording screen
      {"T     12.35s puff", 12.35},      // from the playback cursor readout
      {"   45.0s bath change", 45},      // a page's start time
      {"KCl 50 mM at T: 60s", 60},
      {"t=75 sec Ca-free", 75},
      {"80 seconds: EGTA", 80},
      {"KCl 10 s puff", std::nullopt},   // a bare number inside is a duration
      {"120 spikes counted", std::nullopt},
      {"Test run 5 s", std::nullopt},
      {"cell 3, good loading", std::nullopt},
  };
  SimulatedRecording simulated;
  simulated.duration_s = 90.0;
  simulated.log.clear();
  const auto bare = make_recording("BARE", simulated);
  size_t untimed = 0;
  for (const auto& e : entries) {
    simulated.log.emplace_back(e.text);
    untimed += e.time_s ? 0 : 1;
  }
  const auto file = make_recording("TIMED", simulated);

  std::string out, err;
  ASSERT_EQ(tyvtool("info --json " + file.string(), &out, &err), 0) << err;
  const auto log = nlohmann::json::parse(out)[0]["log"];
  ASSERT_EQ(log.size(), std::size(entries));
  for (size_t i = 0; i < std::size(entries); ++i) {
    SCOPED_TRACE(entries[i].text);
    ASSERT_EQ(log[i].contains("time_s"), entries[i].time_s.has_value());
    if (entries[i].time_s) {
      EXPECT_DOUBLE_EQ(log[i]["time_s"].get<double>(), *entries[i].time_s);
    }
  }
  ASSERT_EQ(tyvtool("info " + file.string(), &out, &err), 0) << err;
  EXPECT_NE(out.find("\nlog3=T:     30s ionomycin\nlog3_time_s=30\n"), std::string::npos) << out;

  ASSERT_EQ(tyvtool("plot -o " + host("bare.png").string() + " " + bare.string(), &out, &err), 0) << err;
  ASSERT_EQ(tyvtool("plot -o " + host("timed.png").string() + " " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(png_height(host_bytes("timed.png")), png_height(host_bytes("bare.png")) + 14 * untimed)
      << "only the entries without a time are listed under the plot";
}

}  // namespace
