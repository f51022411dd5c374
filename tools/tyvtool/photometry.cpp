/*
 * Turns a recording's raw 16-bit counts into rows of scaled values, each row with a byte of flags.
 * dye_groups decides from the settings which channels hold a dye's two lights and its result, and
 * the other functions build on it. resolve_background chooses the level to subtract from each
 * fluorescence channel: the file's zeros, levels given by hand, or the mean of a stretch of the
 * recording. A Photometry is built from the recording and that Background, so the background must
 * be resolved first; read_rows then subtracts, takes ratios and converts them.
 */
#include "tools/tyvtool/photometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"

namespace tyvtool {

namespace {

// tolower is undefined for a negative char, hence the unsigned parameter.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The fluorescence channel a --background key names: its name as the
// export labels it (A, B, …), or its number.
int channel_named(const Recording& r, const std::string& key) {
  // Case does not matter, and "2" and "ch2" both name channel 2. A channel's name is tried before
  // its number, and the first channel that fits wins.
  for (int ch : fluorescence_channels(r)) {
    const Channel* c = r.channel(ch);
    if (c && lower(c->name) == lower(key)) return ch;
    if (key == std::to_string(ch) || lower(key) == "ch" + std::to_string(ch)) return ch;
  }
  // Channel numbers start at 1, so 0 can mean that nothing matched.
  return 0;
}

std::string names_of(const Recording& r) {
  std::string names;
  for (int ch : fluorescence_channels(r)) {
    const Channel* c = r.channel(ch);
    names += (names.empty() ? "" : ", ") + (c ? c->name : std::to_string(ch));
  }
  return names.empty() ? "none" : names;
}

}  // namespace

// The bits add up: 3 is a saturated row whose ratio is missing too. This text must stay in step
// with the kFlag values that record_flags and read_rows set.
std::string flag_bits_text() {
  return "1 a detector at its clip (saturated: 4096 counts or more, or an overflowed word), "
         "2 a dye's light at or below the cut-off (its ratio and concentration are missing), "
         "4 no record taken (zeros after a Stop, before the next recording in the file: values missing, marker off)";
}

// Gives a line such as "given: A=120 B=95", with only the channels that carry a dye's light.
std::string Background::text(const Recording& r) const {
  std::string out = how + ":";
  for (int ch : fluorescence_channels(r)) {
    const Channel* c = r.channel(ch);
    out += " " + (c ? c->name : std::to_string(ch)) + "=" + six_digits(level[static_cast<size_t>(ch)]);
  }
  return out;
}

// With dual excitation, table 1 uses channels 1 and 2 with its result in 3, and table 2 uses 4 and
// 5 with its result in 6. Otherwise only table 3 counts, with its result in channel 3.
std::vector<DyeGroup> dye_groups(const Recording& r) {
  const SettingsRecord& s = r.settings();
  std::vector<DyeGroup> groups;
  if (r.dual_excitation()) {
    for (int t = 1; t <= 2; ++t)
      if (s.DY(t)) groups.push_back({t, 3 * t - 2, 3 * t - 1, 3 * t});
  } else if (s.DY(3)) {
    // Only the value 2 picks channel 2; anything else falls back to channel 1.
    groups.push_back({3, s.NU(3) == 2 ? 2 : 1, s.DE(3) == 2 ? 2 : 1, 3});
  }
  return groups;
}

// Empty when no dye is in use. With single excitation both channels 1 and 2 are listed, whichever
// of them the ratio uses.
std::vector<int> fluorescence_channels(const Recording& r) {
  std::vector<int> channels;
  for (const DyeGroup& g : dye_groups(r)) {
    if (r.dual_excitation()) {
      channels.push_back(g.result - 2);
      channels.push_back(g.result - 1);
    } else {
      channels.push_back(1);
      channels.push_back(2);
    }
  }
  return channels;
}

// On failure, usage tells a mistake in the options (true) from a recording that cannot supply the
// background (false).
bool resolve_background(Recording& r, const BackgroundOptions& o, Background& bg, bool& usage, std::string& error) {
  usage = false;
  bg = Background();
  const SettingsRecord& s = r.settings();
  // The zero levels are the starting point for every choice, so a channel that --background does
  // not name keeps its own.
  for (int ch = 1; ch < kChannelSlots; ++ch) bg.level[static_cast<size_t>(ch)] = s.ZERO(ch);
  bg.how = "zero levels of the file";
  if (!o.levels.empty() && o.from) {
    usage = true;
    error = "--background and --background-from: give one of them";
    return false;
  }
  if (!o.levels.empty()) {
    bg.zero_levels = false;
    bg.how = "given";
    std::stringstream list(o.levels);
    std::string item;
    while (std::getline(list, item, ',')) {
      const auto eq = item.find('=');
      // An item without "=" gets channel 0 and is refused below, as is an unknown name.
      const int ch = eq == std::string::npos ? 0 : channel_named(r, item.substr(0, eq));
      double v = 0;
      std::size_t used = 0;
      bool number = false;
      try {
        if (eq != std::string::npos) v = std::stod(item.substr(eq + 1), &used);
        // stod stops at the first character it cannot use, so used must cover the whole text:
        // "12x" is refused. It throws on no number or one out of range, which leaves number false.
        number = eq != std::string::npos && used == item.size() - eq - 1 && std::isfinite(v);
      } catch (...) {
      }
      if (ch == 0 || !number) {
        usage = true;
        error = r.path().string() + ": --background takes NAME=counts per record for the channels " + names_of(r) +
                ", not \"" + item + "\"";
        return false;
      }
      bg.level[static_cast<size_t>(ch)] = v;
    }
    return true;
  }
  if (!o.from) return true;
  RecordRange range;
  record_range(r, o.from->from_s, o.from->to_s, 1, range);
  if (range.count() < 2) {
    error = r.path().string() + ": the background segment " + six_digits(o.from->from_s) + ":" +
            six_digits(o.from->to_s) + " s holds fewer than 2 records";
    return false;
  }
  std::array<double, kChannelSlots> sum{}, sum2{};
  std::vector<int16_t> values;
  int64_t taken = 0;
  const int nc = r.nc();
  // range.last is included, hence the + 1 below. Blocks of 4096 records bound the memory for a
  // long segment.
  for (int64_t at = range.first; at <= range.last; at += 4096) {
    const int64_t n = std::min<int64_t>(4096, range.last - at + 1);
    if (!r.read(at, n, values, error)) return false;
    for (int64_t i = 0; i < n; ++i) {
      const int16_t* rec = values.data() + i * nc;
      // The zeros after a Stop are no records (kFlagNoRecord).
      if (std::all_of(rec, rec + nc, [](int16_t v) { return v == 0; })) continue;
      ++taken;
      for (int ch : fluorescence_channels(r)) {
        const double v = values[static_cast<size_t>(i * r.nc() + ch - 1)];
        sum[static_cast<size_t>(ch)] += v;
        sum2[static_cast<size_t>(ch)] += v * v;
      }
    }
  }
  // Counted again because records left out above may leave fewer than two, and the variance
  // divides by n - 1.
  if (taken < 2) {
    error = r.path().string() + ": the background segment " + six_digits(o.from->from_s) + ":" +
            six_digits(o.from->to_s) + " s holds fewer than 2 records taken";
    return false;
  }
  bg.zero_levels = false;
  bg.how = "mean of " + six_digits(o.from->from_s) + ":" + six_digits(o.from->to_s) + " s";
  const auto n = static_cast<double>(taken);
  for (int ch : fluorescence_channels(r)) {
    const auto c = static_cast<size_t>(ch);
    bg.level[c] = sum[c] / n;
    // The standard error of the mean, from running sums. Counts 100, 102 and 104 give 31220 - 306
    // * 306 / 3 = 8, a variance of 8 / 2 = 4 and an error of sqrt(4 / 3), about 1.15. The max
    // stops rounding from putting a negative number under the root.
    bg.se[c] = std::sqrt(std::max(0.0, (sum2[c] - sum[c] * sum[c] / n) / (n - 1)) / n);
  }
  return true;
}

float result_of_ratio(const SettingsRecord& s, int t, float r) {
  if (!s.EQ(t)) return r;
  float c = (r - s.MN(t)) * s.K(t) / std::max(s.MX(t) - r, 0.0001f);
  if (s.LG(t)) c = -std::log10(std::max(c * 0.000001f, 1.0E-14f));
  return c;
}

Photometry::Photometry(const Recording& r, const Background& bg)
    : s_(r.settings()), bg_(bg), groups_(dye_groups(r)), fluorescence_(fluorescence_channels(r)), channels_(r.channels()) {
  // Truncated once here, so a cut-off of 20.7 acts as 20 in result().
  for (const DyeGroup& g : groups_) cut_[static_cast<size_t>(g.table)] = std::trunc(s_.CUT_OFF(g.table));
}

// An all-zero record gets its flag alone, and its channels are not looked at. Otherwise one
// fluorescence channel at kClipCount or negative is enough to mark the record.
unsigned Photometry::record_flags(const int16_t* record) const {
  if (std::all_of(record, record + s_.NC, [](int16_t v) { return v == 0; })) return kFlagNoRecord;
  unsigned flags = 0;
  for (int ch : fluorescence_) {
    const int16_t v = record[ch - 1];
    if (v >= kClipCount || v < 0) flags |= kFlagSaturated;
  }
  return flags;
}

float Photometry::result(const DyeGroup& g, double num_light, double den_light) const {
  const float cut = cut_[static_cast<size_t>(g.table)];
  // A light exactly at the cut-off counts as missing. Written as a negated "greater than" so that
  // a NaN light is missing as well.
  if (!(num_light > cut && den_light > cut)) return std::numeric_limits<float>::quiet_NaN();
  const float r = static_cast<float>(num_light) / static_cast<float>(den_light);
  return result_of_ratio(s_, g.table, r);
}

// Brings a value to whole steps of the channel's scale, cut toward zero, then subtracts the zero
// level. With a scale of 0.01 and a zero of 10, 2.347 becomes 234 steps and then 224 * 0.01 =
// 2.24.
float Photometry::displayed(const DyeGroup& g, float value) const {
  const float scale = s_.YS(g.result);
  const float counts = std::trunc(value / scale);
  return (counts - static_cast<float>(s_.ZERO(g.result))) * scale;
}

// Each row covers n records and fills nc values, channel number less one giving the place. Calls
// share the buffer raw_, so one object must not be read from two threads at once.
bool Photometry::read_rows(Recording& r, int64_t first, int64_t rows, int n, std::vector<float>& values,
                           std::vector<uint8_t>& flags, std::string& error) const {
  n = std::max(1, n);
  const int nc = r.nc();
  if (!r.read(first, rows * n, raw_, error)) return false;
  // Counted from what was read, whole rows only: 10 records at n = 4 give 2 rows, and the last 2
  // records are left out.
  rows = static_cast<int64_t>(raw_.size() / static_cast<size_t>(nc)) / n;
  values.assign(static_cast<size_t>(rows * nc), 0.0f);
  flags.assign(static_cast<size_t>(rows), 0);
  if (n == 1) {
    // One record a row (the usual export): straight from its counts, each
    // channel's needs packed for the walk.
    struct Slot {
      size_t at;  // channel - 1
      ChannelKind kind;
      double zero;
      float scale;
      const DyeGroup* group;
    };
    std::vector<Slot> slots;
    for (const Channel& c : channels_) {
      Slot slot{static_cast<size_t>(c.number - 1), c.kind, static_cast<double>(c.zero), c.scale, nullptr};
      // The resolved background replaces the file's zero for fluorescence; the other kinds keep
      // their own.
      if (c.kind == ChannelKind::fluorescence) slot.zero = bg_.level[static_cast<size_t>(c.number)];
      for (const DyeGroup& g : groups_)
        if (g.result == c.number) slot.group = &g;
      const bool result = c.kind != ChannelKind::marker && c.kind != ChannelKind::fluorescence &&
                          c.kind != ChannelKind::analogue;
      // This also means that the default case below can rely on a group being set.
      if (result && !slot.group) slot.kind = ChannelKind::analogue;  // no dye in use: as stored
      slots.push_back(slot);
    }
    constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
    for (int64_t row = 0; row < rows; ++row) {
      const int16_t* rec = raw_.data() + row * nc;
      unsigned f = record_flags(rec);
      float* out = values.data() + row * nc;
      for (const Slot& slot : slots) {
        if (f & kFlagNoRecord) {
          out[slot.at] = slot.kind == ChannelKind::marker ? 0.0f : kMissing;
          continue;
        }
        switch (slot.kind) {
          case ChannelKind::marker: out[slot.at] = rec[slot.at] != slot.zero ? 1.0f : 0.0f; break;
          case ChannelKind::fluorescence:
          case ChannelKind::analogue: out[slot.at] = static_cast<float>(rec[slot.at] - slot.zero) * slot.scale; break;
          default: {
            const DyeGroup& g = *slot.group;
            const float v = result(g, rec[g.num - 1] - bg_.level[static_cast<size_t>(g.num)],
                                   rec[g.den - 1] - bg_.level[static_cast<size_t>(g.den)]);
            if (std::isnan(v)) {
              // Added to the bits from record_flags, so f is stored only after all the slots are
              // done.
              f |= kFlagBelowCutOff;
              out[slot.at] = kMissing;
            } else {
              out[slot.at] = displayed(g, v);
            }
          }
        }
      }
      flags[static_cast<size_t>(row)] = static_cast<uint8_t>(f);
    }
    return true;
  }
  std::array<double, kChannelSlots> sum{};
  std::array<bool, kChannelSlots> on{};
  for (int64_t row = 0; row < rows; ++row) {
    const int16_t* first_record = raw_.data() + row * n * nc;
    unsigned f = 0;
    int taken = 0;
    sum.fill(0.0);
    on.fill(false);
    for (int k = 0; k < n; ++k) {
      const int16_t* rec = first_record + k * nc;
      const unsigned rf = record_flags(rec);
      // One flagged record marks the whole row, though the row still has values if any of its
      // records was taken.
      f |= rf;
      if (rf & kFlagNoRecord) continue;
      ++taken;
      for (const Channel& c : channels_) {
        const int16_t v = rec[c.number - 1];
        sum[static_cast<size_t>(c.number)] += v;
        // A marker is on for the row if it left its zero level in at least one record.
        on[static_cast<size_t>(c.number)] = on[static_cast<size_t>(c.number)] || v != c.zero;
      }
    }
    float* out = values.data() + row * nc;
    for (const Channel& c : channels_) {
      const auto ch = static_cast<size_t>(c.number);
      // No record taken means no mean to form; a marker falls through and reads 0, as on[] is
      // still false.
      if (taken == 0 && c.kind != ChannelKind::marker) {
        out[ch - 1] = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      switch (c.kind) {
        case ChannelKind::marker: out[ch - 1] = on[ch] ? 1.0f : 0.0f; break;
        case ChannelKind::fluorescence: out[ch - 1] = static_cast<float>(light(c.number, sum[ch], taken)) * c.scale; break;
        // For example a sum of 410 over 4 records with a zero of 100 gives 102.5 - 100 = 2.5
        // before scaling.
        case ChannelKind::analogue: out[ch - 1] = static_cast<float>(sum[ch] / taken - c.zero) * c.scale; break;
        default: {
          out[ch - 1] = std::numeric_limits<float>::quiet_NaN();
          for (const DyeGroup& g : groups_) {
            if (g.result != c.number) continue;
            // The ratio is taken from summed lights, not averaged over records, so the background
            // is subtracted once for each record taken. Sums of 300 and 150 over 4 records with
            // levels of 10 give 260 / 110, about 2.36. The cut-off is compared with these sums.
            const double num = sum[static_cast<size_t>(g.num)] - taken * bg_.level[static_cast<size_t>(g.num)];
            const double den = sum[static_cast<size_t>(g.den)] - taken * bg_.level[static_cast<size_t>(g.den)];
            const float v = result(g, num, den);
            if (std::isnan(v)) {
              f |= kFlagBelowCutOff;
            } else {
              out[ch - 1] = displayed(g, v);
            }
          }
        }
      }
    }
    flags[static_cast<size_t>(row)] = static_cast<uint8_t>(f);
  }
  return true;
}

}  // namespace tyvtool
