#include "analysis/screens/display_adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/trace_layout.h"
#include "base/fixed_text.h"
#include "base/number_format.h"
#include "graphics/plot_axes.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "settings/settings.h"
#include "ui/form_editor.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

namespace {

constexpr int kChannelLabel = 46;
constexpr int16_t kHollow = 0;
constexpr int32_t kVerticalStep = PANEL_COUNTS / 32;

// A label of the channel form: the text, then "(Y/N)" at the end of the
// 46 characters.
std::string yes_no_label(std::string_view text) {
  std::string label(text);
  label.resize(kChannelLabel - 5, ' ');
  return label + "(Y/N)";
}

struct ChannelRow {
  std::string_view text;
  bool* setting;
  int16_t equation_of = 0;  // a "Use binding equation" row: its dye table
};

// The result channel of a dye table in the open recording's kind; a table
// it does not have gives its first dye's.
int16_t result_channel(int16_t t) {
  const recording_kind::Kind& kind = recorded_kind();
  const recording_kind::Dye* dye = recording_kind::dye_of_table(kind, t);
  return dye ? dye->result : kind.dyes[0].result;
}

// A zero level that would lie beyond 16 bits (a scale factor of 0, or a
// huge value entered) becomes the nearest 16-bit count.
int16_t to_count(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

}  // namespace

void CHANNELS_FORM(int16_t column, int16_t row) {
  SettingsRecord& s = SETTINGS;
  // Three rows per dye of the open recording's kind (numbered when it has
  // more than one), then the analogue channels and the marker.
  static constexpr std::array<std::string_view, 2> kDyeTitles = {" Display dye #1", " Display dye #2"};
  const recording_kind::Kind& kind = recorded_kind();
  std::vector<ChannelRow> rows;
  for (int16_t i = 0; i < kind.dye_count; ++i) {
    const int16_t t = kind.dyes[static_cast<std::size_t>(i)].table;
    rows.push_back({kind.dye_count > 1 ? kDyeTitles[static_cast<std::size_t>(i)] : " Display dye", &s.DY(t)});
    rows.push_back({" Use binding equation", &s.EQ(t), t});
    rows.push_back({" Display fluorescence channels", &s.SHOW_FLUOR(t)});
  }
  rows.push_back({" Display analogue Ch.2", &s.AY(1)});
  rows.push_back({" Display analogue Ch.3", &s.AY(2)});
  rows.push_back({" Display marker channel", &s.MY});
  std::string labels;
  std::vector<FixedText<2>> values;
  for (const ChannelRow& r : rows) {
    labels += yes_no_label(r.text);
    values.emplace_back(*r.setting ? "Y" : "N");
  }
  const int16_t n = static_cast<int16_t>(rows.size());
  FORM_EDIT(labels, std::span<FixedText<2>>(values), n, column, row, " Channels in use");
  // A wrong answer is a No; the form is not shown again.
  FixedText<60> title;
  for (int16_t i = 1; i <= n; ++i) {
    const ChannelRow& r = rows[static_cast<std::size_t>(i - 1)];
    const bool yes = FORM_CHOICE(std::span<FixedText<2>>(values), "YN", i, title.span()) == 'Y';
    *r.setting = yes;
    if (r.equation_of != 0) {
      const int16_t t = r.equation_of;
      s.YS(result_channel(t)) = (yes ? s.CM(t) : s.MX(t)) / 4096.0f;
    }
  }
}

bool EXPAND_DISPLAY(ExpandTarget& w) {
  SettingsRecord& s = SETTINGS;
  const int16_t handle = GET_SCREEN_HANDLE();
  // One menu item per channel shown, at least one and as many as the
  // menu has keys.
  const int16_t channels = std::clamp<int16_t>(recording_kind::last_shown_channel(s.NC), 1, 9);

  std::string items;
  for (int16_t c = 1; c <= channels; ++c) {
    std::string item = s.CHAN_IN_USE(c) ? " " + s.CHAN_NAME(c).str() : std::string();
    item.resize(14, ' ');
    items += item;
  }
  bool redraw = true;
  char key = ' ';
  int16_t choice = std::clamp<int16_t>(w.channel, 1, channels);
  const int16_t ch = CHOOSE_FROM_MENU(items, "123456789", channels, 3, 5, redraw, choice, " Select Channel ", key);
  w.channel = ch;
  if (ch < 1 || ch > channels || !s.CHAN_IN_USE(ch)) return false;

  const int16_t base = w.bases(ch);
  const int32_t H = static_cast<int32_t>(w.S) * PANEL_COUNTS;
  const PlotBox panel{w.box.left, base, w.box.right, static_cast<int16_t>(std::min<int32_t>(base + H, INT16_MAX))};
  vsf_interior(handle, kHollow);
  std::array<int16_t, 4> rect{panel.left, panel.base, panel.right, panel.top};
  vr_recfl(handle, rect);
  // Over the whole 9 cells of the page's start time, so that no digits of
  // it are left beside the 0.
  GOTO_CELL(2, 21);
  PRINT_TEXT(" 0.s     ");
  GOTO_CELL(50, 21);
  PRINT_TEXT(number_format::fixed(recording_end_time(w.recording), 7, 1) + "s");
  DRAW_TRACE(handle, panel, w.overview, ch, s.NC, 1, w.overview_n, w.S, 0, s.CHAN_COLOUR(ch));

  int16_t& V = w.V(ch);
  int16_t& O = w.O(ch);
  V = std::max<int16_t>(V, 1);
  const RecordingBlocks& r = w.recording;
  const int32_t blocks = std::max<int32_t>(static_cast<int32_t>(r.MAX) - r.MIN + 1, 1);
  const int32_t xu = (static_cast<int32_t>(w.box.right) - w.box.left) / blocks;
  int32_t top = H / V + O;

  auto draw_window = [&] {
    const auto x1 = static_cast<int16_t>(std::clamp<int32_t>((w.page_first - r.MIN) * xu + w.box.left, 0, 32767));
    const auto x2 = static_cast<int16_t>(std::clamp<int32_t>((w.page_last - r.MIN) * xu + w.box.left, 0, 32767));
    const auto y1 = static_cast<int16_t>(std::clamp<int32_t>(O * w.S + base, 0, 32767));
    const auto y2 = static_cast<int16_t>(std::clamp<int32_t>(top * w.S + base, 0, 32767));
    std::array<int16_t, 10> p{x1, y1, x2, y1, x2, y2, x1, y2, x1, y1};
    vsl_type(handle, LINE_DOTTED);
    vsl_color(handle, 2);
    vswr_mode(handle, MODE_XOR);
    POLYLINE(handle, p, 5);
  };
  auto show_help = [&](bool scale) {
    vsl_type(handle, LINE_SOLID);
    vsl_color(handle, 1);
    vswr_mode(handle, MODE_REPLACE);
    const std::string glyphs = "\x04\x01\x02\x03";
    const std::string line1 = (scale ? " SCALE WINDOW: Using " : " MOVE WINDOW: Using ") + glyphs;
    const std::string_view line2 = scale ? " Press SPACEBAR to move window, RETURN to exit."
                                         : " Press SPACEBAR to change size, RETURN to exit.";
    const std::array<std::string_view, 2> lines{line1, line2};
    SHOW_TEXT_BOX(1, 22, 56, std::span<const std::string_view>(lines), 2);
  };

  bool scale = true;
  show_help(scale);
  for (;;) {
    draw_window();
    bool escape = false;
    WAIT_KEY(key, escape);
    draw_window();  // XOR: erased
    if (key == keys::kReturn) break;
    if (key == ' ') {
      scale = !scale;
      show_help(scale);
      continue;
    }
    if (!escape) continue;
    PageRange page{w.page_first, w.page_last};
    if (scale) {
      switch (key) {
        case keys::kLeft: page = shorter_page(r, page); break;
        case keys::kRight: page = longer_page(r, page); break;
        case keys::kDown:
          V = std::min<int16_t>(static_cast<int16_t>(V + 1), w.V_MAX);
          top = H / V + O;
          break;
        case keys::kUp: {
          V = std::max<int16_t>(static_cast<int16_t>(V - 1), w.S);
          const int32_t u = H / V;
          top = std::min<int32_t>(O + u, PANEL_COUNTS);
          O = static_cast<int16_t>(std::max<int32_t>(top - u, 0));
          break;
        }
        default: break;
      }
    } else {
      switch (key) {
        case keys::kLeft: page = earlier_page(r, page); break;
        case keys::kRight: page = later_page(r, page); break;
        case keys::kDown:
          O = static_cast<int16_t>(std::max<int32_t>(O - kVerticalStep, 0));
          top = H / V + O;
          break;
        case keys::kUp:
          top = std::min<int32_t>(top + kVerticalStep, PANEL_COUNTS);
          O = static_cast<int16_t>(top - H / V);
          break;
        default: break;
      }
    }
    w.page_first = page.first;
    w.page_last = page.last;
  }
  vsl_color(handle, 1);
  vsl_type(handle, LINE_SOLID);
  vswr_mode(handle, MODE_REPLACE);
  CLEAR_CELLS(1, 22, 58, 25);

  // Channels that share a panel keep equal V and O.
  auto share = [&](int16_t a, int16_t b) {
    if (ch == a) {
      w.V(b) = w.V(a);
      w.O(b) = w.O(a);
    }
  };
  const recording_kind::Kind& kind = recorded_kind();
  for (const recording_kind::Dye* dye = recording_kind::begin_dyes(kind); dye != recording_kind::end_dyes(kind);
       ++dye) {
    share(dye->numerator, dye->denominator);
    share(dye->denominator, dye->numerator);
  }
  return true;
}

void SMOOTHING_FORM(int16_t& s) {
  std::array<FixedText<4>, 1> value{FixedText<4>(number_format::integer(s, 3))};
  FixedText<60> title;
  float width = 1.0f;
  do {
    if (title.is_blank()) title = " Smoothing (Running average)";
    FORM_EDIT(" No. of adjacent points averaged      ", std::span(value), 1, 3, 5, title.view());
    width = FORM_REAL(std::span(value), 1.0f, 100.0f, 1, title.span());
  } while (!title.is_blank());
  s = static_cast<int16_t>(std::trunc(width));
}

void ABSOLUTE_LEVELS(std::span<const int16_t> record) {
  SettingsRecord& s = SETTINGS;
  // The marker and the channels after it have no level to set.
  const recording_kind::Kind& kind = recorded_kind();
  const int32_t without_level = kind.nc - kind.marker + 1;
  const int16_t rows = static_cast<int16_t>(std::min<int32_t>(s.NC - without_level, static_cast<int32_t>(record.size())));
  if (rows < 1) return;
  std::string labels;
  std::vector<FixedText<14>> values;
  for (int16_t c = 1; c <= rows; ++c) {
    std::string label = s.CHAN_NAME(c).str() + " absolute level (" + s.CHAN_UNIT(c).str() + ")";
    label.resize(38, ' ');
    labels += label;
    const float v = static_cast<float>(static_cast<int32_t>(record[static_cast<std::size_t>(c - 1)]) - s.ZERO(c)) * s.YS(c);
    values.emplace_back(number_format::general(v, 12, 4));
  }
  // Rows are applied in order up to the first that does not convert; the
  // form then comes again and every row is applied anew (a zero level set
  // from the value entered does not depend on the old one).
  FixedText<60> title;
  do {
    if (title.is_blank()) title = " Set channel absolute levels";
    FORM_EDIT(labels, std::span<FixedText<14>>(values), rows, 3, 2, title.view());
    for (int16_t c = 1; c <= rows; ++c) {
      const float v = FORM_REAL(std::span<FixedText<14>>(values), -1.0e30f, 1.0e30f, c, title.span());
      if (!title.is_blank()) break;
      const float counts = std::trunc(v / s.YS(c));
      s.ZERO(c) = to_count(static_cast<double>(record[static_cast<std::size_t>(c - 1)]) - static_cast<double>(counts));
    }
  } while (!title.is_blank());
}
