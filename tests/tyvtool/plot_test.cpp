// tyvtool plot: PDF, PNG and SVG of the stacked panels, a subset of the
// channels, a time window, and the errors. Set TYVTOOL_PLOT_COPY to a path
// to keep the PNG (the README's figure is made so).
#include <gtest/gtest.h>

#include <cstdlib>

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
  RecordingSpec spec;
  spec.duration_s = 90.0;
  const auto file = make_recording("PLOT", spec);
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

  EXPECT_EQ(tyvtool("plot -o " + host("x.gif").string() + " " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --channels 10 -o " + host("x.png").string() + " " + file.string(), &out, &err), 2);
  EXPECT_EQ(tyvtool("plot --from 500 -o " + host("x.png").string() + " " + file.string(), &out, &err), 1);
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
}

}  // namespace
