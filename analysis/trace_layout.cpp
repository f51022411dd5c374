/*
 * Turns a recording's settings into what a display needs: channel names, units, colours, scales
 * and in-use flags written back into the same record, and a box cut into panels of equal height.
 * describe fills in the record and counts the panels; layout_channels calls it, divides the box by
 * that count and hands out bases from the bottom up, dyes first, then the analogue channels, then
 * the marker. time_bar_base reads the flags and bases this leaves, so it has to come after a
 * layout of the same record.
 */
#include "analysis/trace_layout.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "analysis/ratio_concentration.h"
#include "graphics/workstations.h"
#include "settings/settings.h"

namespace {

using recording_kind::Dye;

// A 4-character label and four blanks.
FixedText<8> label_name(const FixedText<4>& label) { return FixedText<8>(label.view()); }

// A filter number outside A … D is named with blanks, so that a damaged
// header cannot index past the filter labels.
FixedText<8> filter_name(const SettingsRecord& s, int16_t filter) {
  if (filter < 1 || filter > 4) return FixedText<8>();
  return label_name(s.FX(filter));
}

// The ion name as text: the defaults' two characters of code 0 (no ion
// named) are blanks, so that no heading, label or readout carries a NUL.
std::string ion_name(const SettingsRecord& s, int16_t t) {
  std::string name(s.DI(t).view());
  for (char& c : name)
    if (c == '\0') c = ' ';
  return name;
}

// Both channel names must be set before this runs, since a plain ratio is put together from the
// first three characters of each: "340" and "380" give "340/380", seven of the eight places. With
// EQ set the ion names the result instead, in uM, or with a "p" in front and no unit when LG is
// set too.
void name_result(SettingsRecord& s, int16_t t, int16_t result, int16_t numerator, int16_t denominator) {
  if (s.EQ(t) && s.LG(t)) {
    s.CHAN_NAME(result) = FixedText<8>("p" + ion_name(s, t));
    s.CHAN_UNIT(result).clear();
  } else if (s.EQ(t)) {
    s.CHAN_NAME(result) = FixedText<8>(ion_name(s, t));
    s.CHAN_UNIT(result) = "uM";
  } else {
    std::string name(s.CHAN_NAME(numerator).sub(1, 3));
    name += "/";
    name += s.CHAN_NAME(denominator).sub(1, 3);
    s.CHAN_NAME(result) = FixedText<8>(name);
    s.CHAN_UNIT(result).clear();
  }
  set_result_scale(s, t, result);
}

// The dyes in use, and the panel count they and the other channels give.
struct Description {
  const Dye* dyes[2]{};
  int dyes_in_use = 0;
  int32_t P = 0;  // panels
};

// The channel description in s (steps of the layout before the geometry),
// with the dye groups and the panel count it gives.
Description describe(SettingsRecord& s) {
  const recording_kind::Kind& kind = recording_kind::of_channels(s.NC);
  for (int16_t c = 1; c <= MAX_CHANNELS; ++c) {
    // The steps below only set flags, so a channel switched off since the last layout would stay
    // in use without this.
    s.CHAN_IN_USE(c) = false;
    s.CHAN_COLOUR(c) = recording_kind::channel(kind, c).colour;
  }

  Description d;
  for (const Dye* dye = recording_kind::begin_dyes(kind); dye != recording_kind::end_dyes(kind); ++dye) {
    const int16_t t = dye->table;
    if (!s.DY(t)) continue;
    for (int16_t c : {dye->numerator, dye->denominator, dye->result}) s.CHAN_IN_USE(c) = true;
    s.CHAN_UNIT(dye->numerator).clear();
    s.CHAN_UNIT(dye->denominator).clear();
    if (kind.sources == recording_kind::Sources::filters) {
      // The counts of a filter's light: named after the filter.
      for (int16_t c : {dye->numerator, dye->denominator, dye->result}) s.YS(c) = s.YS(1);
      s.CHAN_NAME(dye->numerator) = filter_name(s, s.NU(t));
      s.CHAN_NAME(dye->denominator) = filter_name(s, s.DE(t));
      name_result(s, t, dye->result, dye->numerator, dye->denominator);
    } else {
      // The photomultipliers: named after their emission filters.
      s.CHAN_NAME(dye->numerator) = label_name(s.FE(1));
      s.CHAN_NAME(dye->denominator) = label_name(s.FE(2));
      s.YS(dye->denominator) = s.YS(dye->numerator);
      // The ratio is named after the pair returned for NU and DE, which is why both channel names
      // are filled in first.
      const recording_kind::RatioChannels pair = recording_kind::ratio_channels(kind, *dye, s.NU(t), s.DE(t));
      name_result(s, t, dye->result, pair.numerator, pair.denominator);
    }
    d.dyes[d.dyes_in_use++] = dye;
    // Two panels are counted even when SHOW_FLUOR is off, so hiding the fluorescence does not
    // change the panel height.
    d.P += 2;
  }

  for (int16_t f = 1; f <= 2; ++f) {
    if (!s.AY(f)) continue;
    const int16_t c = f == 2 ? kind.analogue[1] : kind.analogue[0];
    s.CHAN_IN_USE(c) = true;
    s.CHAN_NAME(c) = label_name(s.AN(f));
    s.CHAN_UNIT(c) = s.AU(f);
    // 4096 counts span 10 units at a gain of 1, about 0.00244 per count; a gain of 2 halves that.
    s.YS(c) = 10.0f / (s.AG(f) * 4096.0f);
    ++d.P;
  }

  const int16_t marker = kind.marker;
  if (s.MY) {
    s.CHAN_NAME(marker) = recording_kind::kMarkerName;
    // A limit of 0 means no limit. With a limit of 6 the marker still gets a panel at P = 5 but
    // not at P = 6; its name is set either way.
    if (kind.marker_panel_limit == 0 || d.P < kind.marker_panel_limit) {
      s.CHAN_IN_USE(marker) = true;
      ++d.P;
    }
  }

  return d;
}

}  // namespace

void describe_channels(SettingsRecord& s) { describe(s); }

ChannelLayout layout_channels(SettingsRecord& s, int32_t cell_width, int32_t cell_height) {
  ChannelLayout layout;
  PlotBox& box = layout.box;
  ChannelBases& bases = layout.bases;
  box.left = static_cast<int16_t>(cell_width);
  // The width is cut to a multiple of 1024: a cell 409 wide gives 24540, cut to 23552, so right is
  // 23961.
  box.right = static_cast<int16_t>(cell_width + (60 * cell_width / 1024) * 1024);
  box.base = static_cast<int16_t>(8191 - cell_height);
  box.top = static_cast<int16_t>(32767 - cell_height);

  const Description d = describe(s);
  const int32_t P = d.P;
  const recording_kind::Kind& kind = recording_kind::of_channels(s.NC);

  // The cell height cancels out, leaving 24576 to share: P = 6 gives h = 4096 and S = 1, P = 3
  // gives 8192 and S = 2. At P = 7, h is 3510 and the division gives 0, hence the lower bound on
  // S. With no panels the divisor is raised to 1.
  const int32_t h = (static_cast<int32_t>(box.top) - box.base) / std::max<int32_t>(P, 1);
  layout.S = static_cast<int16_t>(std::max<int32_t>(1, h / PANEL_COUNTS));

  for (int16_t c = 1; c <= MAX_CHANNELS; ++c) bases(c) = box.base;
  int32_t j = 0;
  auto panel = [&](int32_t at) { return static_cast<int16_t>(box.base + at * h); };
  for (int g = 0; g < d.dyes_in_use; ++g) {
    const recording_kind::Dye& dye = *d.dyes[g];
    if (s.SHOW_FLUOR(dye.table)) {
      bases(dye.numerator) = panel(j);
      bases(dye.denominator) = panel(j);
      bases(dye.result) = panel(j + 1);
      j += 2;
    } else {
      // Cleared only after describe has run, which sets these flags again at the next layout.
      s.CHAN_IN_USE(dye.numerator) = false;
      s.CHAN_IN_USE(dye.denominator) = false;
      bases(dye.numerator) = bases(dye.denominator) = bases(dye.result) = panel(j);
      j += 1;
    }
  }
  for (const int16_t c : kind.analogue) {
    if (!s.CHAN_IN_USE(c)) continue;
    bases(c) = panel(j++);
  }
  if (s.CHAN_IN_USE(kind.marker)) bases(kind.marker) = panel(j++);
  return layout;
}

void LAYOUT_CHANNELS(SettingsRecord& s, PlotBox& box, int16_t& S, ChannelBases& bases) {
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(GET_SCREEN_HANDLE());
  const ChannelLayout layout = layout_channels(s, text.cell_width, text.cell_height);
  box = layout.box;
  S = layout.S;
  bases = layout.bases;
}

int16_t time_bar_base(const SettingsRecord& s, const PlotBox& box, const ChannelBases& bases) {
  if (s.CHAN_IN_USE(1)) return bases(1);
  bool found = false;
  int16_t lowest = box.base;
  const int16_t last = recording_kind::last_shown_channel(s.NC);
  for (int16_t c = 1; c <= last; ++c) {
    if (!s.CHAN_IN_USE(c)) continue;
    // The first channel in use is taken whatever its base: lowest starts at the bottom of the box,
    // so the comparison alone would never move it up.
    if (!found || bases(c) < lowest) lowest = bases(c);
    found = true;
  }
  return lowest;
}
