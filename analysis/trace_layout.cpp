#include "analysis/trace_layout.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "analysis/ratio_concentration.h"
#include "graphics/workstations.h"
#include "settings/settings.h"

namespace {

const OneBased<int16_t, MAX_CHANNELS> kExcitationColours = {3, 4, 2, 3, 4, 2, 1, 1, 1, 1};
const OneBased<int16_t, MAX_CHANNELS> kEmissionColours = {3, 4, 2, 1, 1, 1, 1, 1, 1, 1};

// A 4-character label and four blanks.
FixedText<8> label_name(const FixedText<4>& label) { return FixedText<8>(label.view()); }

// Here we define the name of a filter number outside A … D as blanks, so
// that a damaged header cannot index past the filter labels.
FixedText<8> filter_name(int16_t filter) {
  if (filter < 1 || filter > 4) return FixedText<8>();
  return label_name(SETTINGS.FX(filter));
}

void name_result(int16_t t, int16_t result, int16_t numerator, int16_t denominator) {
  SettingsRecord& s = SETTINGS;
  if (s.EQ(t) && s.LG(t)) {
    s.CHAN_NAME(result) = FixedText<8>(std::string("p") + std::string(s.DI(t).view()));
    s.CHAN_UNIT(result).clear();
  } else if (s.EQ(t)) {
    s.CHAN_NAME(result) = FixedText<8>(s.DI(t).view());
    s.CHAN_UNIT(result) = "uM";
  } else {
    std::string name(s.CHAN_NAME(numerator).sub(1, 3));
    name += "/";
    name += s.CHAN_NAME(denominator).sub(1, 3);
    s.CHAN_NAME(result) = FixedText<8>(name);
    s.CHAN_UNIT(result).clear();
  }
  SET_RESULT_SCALE(t, result);
}

// A channel number 1 or 2 of the emission detectors; anything else reads
// as detector 1 (here we define it so, to keep a bad header in range).
int16_t detector(int16_t d) { return d == 2 ? 2 : 1; }

// The dye groups in use: table, first fluorescence channel, result.
struct Group {
  int16_t t, first, result;
};
struct Description {
  Group groups[2]{};
  int groups_in_use = 0;
  int32_t P = 0;  // panels
};

// The channel description in SETTINGS (steps of the layout before the
// geometry), with the dye groups and the panel count it gives.
Description describe() {
  SettingsRecord& s = SETTINGS;
  const bool excitation = dual_excitation_recording();
  for (int16_t c = 1; c <= MAX_CHANNELS; ++c) {
    s.CHAN_IN_USE(c) = false;
    s.CHAN_COLOUR(c) = excitation ? kExcitationColours(c) : kEmissionColours(c);
  }

  Description d;
  Group* groups = d.groups;
  int& groups_in_use = d.groups_in_use;
  int32_t& P = d.P;
  if (excitation) {
    for (int16_t t = 1; t <= 2; ++t) {
      if (!s.DY(t)) continue;
      const int16_t first = static_cast<int16_t>(3 * t - 2);
      const int16_t result = static_cast<int16_t>(3 * t);
      for (int16_t c = first; c <= result; ++c) {
        s.CHAN_IN_USE(c) = true;
        s.YS(c) = s.YS(1);
      }
      s.CHAN_NAME(first) = filter_name(s.NU(t));
      s.CHAN_NAME(first + 1) = filter_name(s.DE(t));
      s.CHAN_UNIT(first).clear();
      s.CHAN_UNIT(first + 1).clear();
      name_result(t, result, first, static_cast<int16_t>(first + 1));
      groups[groups_in_use++] = {t, first, result};
      P += 2;
    }
  } else if (s.DY(3)) {
    for (int16_t c = 1; c <= 3; ++c) s.CHAN_IN_USE(c) = true;
    s.CHAN_NAME(1) = label_name(s.FE(1));
    s.CHAN_NAME(2) = label_name(s.FE(2));
    s.CHAN_UNIT(1).clear();
    s.CHAN_UNIT(2).clear();
    s.YS(2) = s.YS(1);
    name_result(3, 3, detector(s.NU(3)), detector(s.DE(3)));
    groups[groups_in_use++] = {3, 1, 3};
    P += 2;
  }

  for (int16_t f = 1; f <= 2; ++f) {
    if (!s.AY(f)) continue;
    const int16_t c = analogue_channel(f);
    s.CHAN_IN_USE(c) = true;
    s.CHAN_NAME(c) = label_name(s.AN(f));
    s.CHAN_UNIT(c) = s.AU(f);
    s.YS(c) = 10.0f / (s.AG(f) * 4096.0f);
    ++P;
  }

  const int16_t marker = marker_channel();
  if (s.MY) {
    s.CHAN_NAME(marker) = "Mark";
    if (!excitation || P < 6) {
      s.CHAN_IN_USE(marker) = true;
      ++P;
    }
  }

  return d;
}

}  // namespace

void describe_channels() { describe(); }

bool dual_excitation_recording() { return SETTINGS.NC == DUAL_EXCITATION_CHANNELS; }
int16_t marker_channel() { return dual_excitation_recording() ? 9 : 6; }
int16_t analogue_channel(int16_t f) {
  return static_cast<int16_t>((dual_excitation_recording() ? 6 : 3) + f);
}

void LAYOUT_CHANNELS(PlotBox& box, int16_t& S, ChannelBases& bases) {
  SettingsRecord& s = SETTINGS;
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(GET_SCREEN_HANDLE());
  const int32_t cw = text.cell_width;
  const int32_t ch = text.cell_height;
  box.left = static_cast<int16_t>(cw);
  box.right = static_cast<int16_t>(cw + (60 * cw / 1024) * 1024);
  box.base = static_cast<int16_t>(8191 - ch);
  box.top = static_cast<int16_t>(32767 - ch);

  const Description d = describe();
  const Group* groups = d.groups;
  const int groups_in_use = d.groups_in_use;
  const int32_t P = d.P;
  const int16_t marker = marker_channel();

  const int32_t h = (static_cast<int32_t>(box.top) - box.base) / std::max<int32_t>(P, 1);
  S = static_cast<int16_t>(std::max<int32_t>(1, h / PANEL_COUNTS));

  for (int16_t c = 1; c <= MAX_CHANNELS; ++c) bases(c) = box.base;
  int32_t j = 0;
  auto panel = [&](int32_t at) { return static_cast<int16_t>(box.base + at * h); };
  for (int g = 0; g < groups_in_use; ++g) {
    const Group& group = groups[g];
    if (s.SHOW_FLUOR(group.t)) {
      bases(group.first) = panel(j);
      bases(group.first + 1) = panel(j);
      bases(group.result) = panel(j + 1);
      j += 2;
    } else {
      s.CHAN_IN_USE(group.first) = false;
      s.CHAN_IN_USE(group.first + 1) = false;
      bases(group.first) = bases(group.first + 1) = bases(group.result) = panel(j);
      j += 1;
    }
  }
  for (int16_t f = 1; f <= 2; ++f) {
    const int16_t c = analogue_channel(f);
    if (!s.CHAN_IN_USE(c)) continue;
    bases(c) = panel(j++);
  }
  if (s.CHAN_IN_USE(marker)) bases(marker) = panel(j++);
}

int16_t time_bar_base(const PlotBox& box, const ChannelBases& bases) {
  if (SETTINGS.CHAN_IN_USE(1)) return bases(1);
  bool found = false;
  int16_t lowest = box.base;
  const int16_t last = dual_excitation_recording() ? 9 : std::min<int16_t>(SETTINGS.NC, MAX_CHANNELS);
  for (int16_t c = 1; c <= last; ++c) {
    if (!SETTINGS.CHAN_IN_USE(c)) continue;
    if (!found || bases(c) < lowest) lowest = bases(c);
    found = true;
  }
  return lowest;
}
