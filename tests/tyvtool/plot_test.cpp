// tyvtool plot: PDF, PNG and SVG of the stacked panels, a subset of the
// channels, a time window, and the errors. Set TYVTOOL_PLOT_COPY to a path
// to keep the PNG (the README's figure is made so).
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "tests/tyvtool/recording_fixture.h"

namespace {

class PlotTest : public RecordingFixture {};

// A text as the SVG holds it.
std::string escaped_text(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
  return out;
}

uint32_t png_width(const std::string& bytes) {
  if (bytes.size() < 24) return 0;
  uint32_t w = 0;
  for (int i = 16; i < 20; ++i) w = w << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return w;
}

std::string tyvtool_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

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

  // Each entry is readable once: a timed one at its mark when its text
  // fits before the next mark, else (its number at the mark) in the list
  // under the plot with the untimed ones; one after the plotted time not.
  ASSERT_EQ(tyvtool("plot -o " + host("timed.svg").string() + " " + file.string(), &out, &err), 0) << err;
  const std::string svg = host_bytes("timed.svg");
  size_t listed = 0;
  for (size_t i = 0; i < std::size(entries); ++i) {
    SCOPED_TRACE(entries[i].text);
    const std::string text = escaped_text(entries[i].text);
    const std::string as_listed = ">" + std::to_string(i + 1) + ": " + text + "</text>";
    const bool at_mark = svg.find(">" + text + "</text>") != std::string::npos;
    const bool in_list = svg.find(as_listed) != std::string::npos;
    if (!entries[i].time_s) {
      EXPECT_TRUE(in_list) << "not marked: listed";
    } else if (*entries[i].time_s > 90) {
      EXPECT_FALSE(at_mark || in_list) << "after the plotted time";
    } else {
      EXPECT_NE(at_mark, in_list) << "at its mark or in the list, once";
    }
    listed += in_list ? 1 : 0;
  }
  EXPECT_GE(listed, untimed);
  ASSERT_EQ(tyvtool("plot -o " + host("bare.png").string() + " " + bare.string(), &out, &err), 0) << err;
  ASSERT_EQ(tyvtool("plot -o " + host("timed.png").string() + " " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(png_height(host_bytes("timed.png")), png_height(host_bytes("bare.png")) + 14 * (listed + 1))
      << "a row for the marks, 14 units for each entry listed";
}


// A figure for a journal: its size in mm (one or two columns), PNG at 300
// dpi, the font size asked for; text kept as text in SVG.
TEST_F(PlotTest, FiguresOfAJournalsSizes) {
  SimulatedRecording simulated;
  simulated.duration_s = 60.0;
  const auto file = make_recording("FIG", simulated);
  const struct {
    std::string options;
    double width_mm, height_mm, font_pt;
  } cases[] = {
      {"--size 85x60mm", 85, 60, 7},
      {"--size single", 85, 60, 7},
      {"--size double", 178, 100, 7},
      {"--size 120x80mm --font-size 8", 120, 80, 8},
      {"--size 85x60mm --channels 3 --font-size 9", 85, 60, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out, err;
    ASSERT_EQ(tyvtool("plot " + c.options + " -o " + host("f.svg").string() + " " + file.string(), &out, &err), 0)
        << err;
    const std::string svg = host_bytes("f.svg");
    char size[96];
    std::snprintf(size, sizeof size, "width=\"%gmm\" height=\"%gmm\"", c.width_mm, c.height_mm);
    EXPECT_NE(svg.find(size), std::string::npos) << svg.substr(0, 300);
    EXPECT_NE(svg.find("font-size=\"" + tyvtool_number(c.font_pt) + "\""), std::string::npos);
    EXPECT_NE(svg.find(">time (s)</text>"), std::string::npos) << "the labels are text";
    EXPECT_EQ(svg.find("glyph"), std::string::npos) << "no text drawn as outlines";
    ASSERT_EQ(tyvtool("plot " + c.options + " -o " + host("f.png").string() + " " + file.string(), &out, &err), 0)
        << err;
    const std::string png = host_bytes("f.png");
    EXPECT_EQ(png_width(png), static_cast<uint32_t>(std::lround(c.width_mm / 25.4 * 300)));
    EXPECT_EQ(png_height(png), static_cast<uint32_t>(std::lround(c.height_mm / 25.4 * 300)));
    ASSERT_EQ(tyvtool("plot " + c.options + " -o " + host("f.pdf").string() + " " + file.string(), &out, &err), 0)
        << err;
    std::smatch box;
    const std::string pdf = host_bytes("f.pdf");
    ASSERT_TRUE(std::regex_search(pdf, box, std::regex(R"(/MediaBox \[ 0 0 ([0-9.]+) ([0-9.]+) \])")));
    EXPECT_NEAR(std::stod(box[1]), c.width_mm / 25.4 * 72, 0.01);
    EXPECT_NEAR(std::stod(box[2]), c.height_mm / 25.4 * 72, 0.01);
  }
  for (const std::string bad : {"--size 85x60", "--size 10x10mm", "--size wide", "--font-size 2", "--size 40x20mm"}) {
    std::string out, err;
    EXPECT_EQ(tyvtool("plot " + bad + " -o " + host("bad.svg").string() + " " + file.string(), &out, &err), 2) << bad;
    EXPECT_FALSE(host_exists("bad.svg")) << bad;
  }
  std::string out, err;
  EXPECT_EQ(tyvtool("plot --size 40x20mm -o " + host("bad.svg").string() + " " + file.string(), &out, &err), 2);
  EXPECT_NE(err.find("holds no 5 panels"), std::string::npos) << err;
}

// Every label outside the data: no text of the SVG reaches into a panel's
// frame (where the traces are, cut at it), and every axis names its unit.
TEST_F(PlotTest, LabelsStayOutsideTheData) {
  SimulatedRecording simulated;
  simulated.duration_s = 60.0;
  simulated.log = {"5 s KCl 50 mM", "25 s ionomycin", "26 s wash", "no time here"};
  const auto file = make_recording("LABELS", simulated);
  for (const std::string options : {"--size single", "--size double --font-size 8", "", "--size 85x60mm --channels 1,2,3"}) {
    SCOPED_TRACE(options);
    std::string out, err;
    ASSERT_EQ(tyvtool("plot " + options + " -o " + host("l.svg").string() + " " + file.string(), &out, &err), 0)
        << err;
    const std::string svg = host_bytes("l.svg");
    const std::regex font(R"re(font-size="([0-9.]+)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, font));
    const double f = std::stod(m[1]);
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> frames;
    const std::regex frame(
        R"re(<rect fill="none"[^>]* x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), frame); it != std::sregex_iterator(); ++it) {
      const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      frames.push_back({x, y, x + std::stod((*it)[3]), y + std::stod((*it)[4])});
    }
    ASSERT_FALSE(frames.empty());
    const std::regex text(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"[^>]*text-anchor="(\w+)"[^>]*>([^<]*)</text>)re");
    int units = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
      const std::string s = (*it)[4];
      // DejaVu Sans is at most 0.7 of the size wide a character (here
      // checked generously), from the baseline up to 0.76 and down 0.24.
      const double w = 0.7 * f * static_cast<double>(s.size());
      const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      const std::string anchor = (*it)[3];
      const double x0 = anchor == "start" ? x : anchor == "end" ? x - w : x - w / 2;
      const Box b{x0, y - 0.76 * f, x0 + w, y + 0.24 * f};
      if (s.size() > 1 && s.front() == ' ' && s[1] == '(' && s.back() == ')') ++units;
      for (const Box& fr : frames) {
        const bool apart = b.x1 <= fr.x0 || b.x0 >= fr.x1 || b.y1 <= fr.y0 || b.y0 >= fr.y1;
        // Text only left of, right of, above or below the frame; the
        // estimated width may reach across a frame's left edge only for
        // texts that end before it (tick labels) or start at it (labels).
        const bool beside = (anchor == "end" && x <= fr.x0) || (anchor == "start" && b.y1 <= fr.y0 + 0.01);
        EXPECT_TRUE(apart || beside) << "\"" << s << "\" at " << x << "," << y << " in the frame at " << fr.x0 << ","
                                     << fr.y0;
      }
    }
    EXPECT_EQ(units, static_cast<int>(frames.size())) << "a unit on every panel's axis";
    EXPECT_NE(svg.find(">time (s)</text>"), std::string::npos);
  }
}

}  // namespace
