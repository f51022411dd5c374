/*
 * Forms the ratio of two fluorescence counts, turns it into the quantity shown and stores that as
 * a scaled count in a result channel. It does so in two ways: over a page already in memory, and
 * for one record while it is being recorded. Both take their channels from group_of and pass the
 * ratio through ratio_to_concentration and ENCODE_RESULT with the YS of the result channel, so
 * set_result_scale must have set that scale for the table's current EQ and LG. The upper-case
 * forms that have a lower-case twin pass SETTINGS to it.
 */
#include "analysis/ratio_concentration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "settings/settings.h"

namespace {

constexpr float kFullScaleCounts = 4096.0f;
constexpr int16_t kMaxCount = 4096;

using recording_kind::Sources;

// The channels of dye table t: where NU and DE choose photomultipliers, the
// ones they choose, else the dye's own fluorescence channels. A table no
// kind has gives no channels.
struct Group {
  // Channel numbers count from 1, so the 0 of an empty group fails channel_in and its callers
  // store nothing.
  int numerator = 0;
  int denominator = 0;
  int result = 0;
  // Null only in the empty group; live_ratio_sample returns on that group's missing result channel
  // before it reads the dye.
  const recording_kind::Dye* dye = nullptr;
  Sources sources = Sources::filters;
};

Group group_of(const SettingsRecord& s, int16_t t) {
  const recording_kind::Kind* kind = recording_kind::kind_of_table(t);
  if (kind == nullptr) return {};
  const recording_kind::Dye* dye = recording_kind::dye_of_table(*kind, t);
  if (kind->sources == Sources::photomultipliers) return {s.NU(t), s.DE(t), dye->result, dye, kind->sources};
  return {dye->numerator, dye->denominator, dye->result, dye, kind->sources};
}

int16_t limited(int16_t count, int16_t low, int16_t high) { return std::clamp(count, low, high); }

// A count minus its zero level as a 16-bit count, wrapping round as the
// counter's own values do: a detector value of 40000 is held as -25536, and
// 40000 - 35000 is still 5000.
int16_t difference(int16_t count, int16_t zero) { return static_cast<int16_t>(count - zero); }

// A count of a 1-based channel that may be any value of the settings.
bool channel_in(int channel, int channels) { return channel >= 1 && channel <= channels; }

}  // namespace

void SET_RESULT_SCALE(int16_t t, int16_t result_channel) { set_result_scale(SETTINGS, t, result_channel); }

void set_result_scale(SettingsRecord& s, int16_t t, int16_t result_channel) {
  float& ys = s.YS(result_channel);
  // LG counts only together with EQ; on its own it leaves the ratio scale. On the log scale a
  // result of 7 is stored as 7 / (14 / 4096) = 2048.
  if (s.EQ(t) && s.LG(t))
    ys = 14.0f / kFullScaleCounts;
  else if (s.EQ(t))
    ys = s.CM(t) / kFullScaleCounts;
  else
    ys = 1.1f * s.MX(t) / kFullScaleCounts;
}

float RATIO_TO_CONCENTRATION(float r, int16_t t) { return ratio_to_concentration(SETTINGS, r, t); }

float ratio_to_concentration(const SettingsRecord& s, float r, int16_t t) {
  if (!s.EQ(t)) return r;
  // The floor on the divisor keeps it positive when r reaches or passes MX, where the equation
  // would divide by zero or change sign; the large value that follows is cut to CM. With MN = 0.5,
  // MX = 3, K = 2 and r = 1, c is 0.5 * 2 / 2 = 0.5.
  float c = (r - s.MN(t)) * s.K(t) / std::max(s.MX(t) - r, 0.0001f);
  c = std::min(c, s.CM(t));
  // The factor turns uM into mol/l, so 1 uM gives 6. The floor keeps zero or negative
  // concentrations, from r at or below MN, out of the logarithm and yields 14 for them.
  if (s.LG(t)) c = -std::log10(std::max(c * 0.000001f, 1.0E-14f));
  return c;
}

int16_t ENCODE_RESULT(float value, float scale) {
  float counts = std::trunc(value / scale);
  // An out-of-range result is stored as the nearest 16-bit limit, so that a
  // trace shows a clipped value instead of a wrapped one; a result that is
  // no number (0 / 0 under a negative cut-off) is stored as 0.
  if (std::isnan(counts)) return 0;
  // The limits are tested before the cast because converting a float outside the 16-bit range is
  // undefined. They also catch the infinity that a scale of 0 gives.
  if (counts >= 32767.0f) return 32767;
  if (counts <= -32768.0f) return -32768;
  return static_cast<int16_t>(counts);
}

void RECALCULATE_RATIO_CHANNELS(std::span<int16_t> page, int16_t n) { recalculate_ratio_channels(SETTINGS, page, n); }

// Works from the counts stored in the page and changes only result channels. Unlike the live path
// it does not limit the ratio to MN and MX, and a pair at or below the cut-off gives 0 instead of
// the result for MN.
void recalculate_ratio_channels(const SettingsRecord& s, std::span<int16_t> page, int16_t n) {
  const int nc = s.NC;
  if (nc < 1 || n < 1) return;
  const std::size_t records =
      std::min<std::size_t>(static_cast<std::size_t>(n), page.size() / static_cast<std::size_t>(nc));
  const recording_kind::Kind& kind = recording_kind::of_channels(nc);
  for (int16_t t : {int16_t{1}, int16_t{2}, int16_t{3}}) {
    if (recording_kind::dye_of_table(kind, t) == nullptr || !s.DY(t)) continue;
    const Group g = group_of(s, t);
    if (!channel_in(g.result, nc)) continue;
    // Checked before the zero levels are read, since NU and DE are settings that may name a
    // channel the record does not have.
    const bool pair_in_record = channel_in(g.numerator, nc) && channel_in(g.denominator, nc);
    // Compared with counts directly, without the scale factor.
    const float cut_off = std::trunc(s.CUT_OFF(t));
    const float scale = s.YS(g.result);
    const int16_t zero_num = pair_in_record ? s.ZERO(g.numerator) : int16_t{0};
    const int16_t zero_den = pair_in_record ? s.ZERO(g.denominator) : int16_t{0};
    for (std::size_t i = 0; i < records; ++i) {
      std::span<int16_t> record = page.subspan(i * static_cast<std::size_t>(nc), static_cast<std::size_t>(nc));
      int16_t& result = record[static_cast<std::size_t>(g.result - 1)];
      result = 0;
      if (!pair_in_record) continue;
      const int16_t num = difference(record[static_cast<std::size_t>(g.numerator - 1)], zero_num);
      const int16_t den = difference(record[static_cast<std::size_t>(g.denominator - 1)], zero_den);
      // Both tests are strict, so a cut-off of 0 or more also rules out a zero divisor. Counts
      // 1200 and 700 with zero levels of 200 give 1000 / 500 = 2.
      if (static_cast<float>(num) > cut_off && static_cast<float>(den) > cut_off) {
        const float r = static_cast<float>(num) / static_cast<float>(den);
        result = ENCODE_RESULT(ratio_to_concentration(s, r, t), scale);
      }
    }
  }
}

// A cut-off of 25 at prescale 10 becomes 2, so live counts pass from 3 upwards.
float LIVE_CUT_OFF(float cut_off, float prescale) { return std::trunc(cut_off / prescale); }

int16_t LIVE_RATIO_SAMPLE(std::span<int16_t> record, std::span<const int16_t> counts, int16_t t, float cut_off) {
  return live_ratio_sample(SETTINGS, record, counts, t, cut_off);
}

// Stores the source counts first and the result last. The counts come from the hardware order in
// counts, while the channels written belong to record; the two are indexed separately and each
// access is checked against its own size.
int16_t live_ratio_sample(const SettingsRecord& s, std::span<int16_t> record, std::span<const int16_t> counts,
                          int16_t t, float cut_off) {
  const Group g = group_of(s, t);
  auto channel = [&record](int ch) -> int16_t* {
    return channel_in(ch, static_cast<int>(record.size())) ? &record[static_cast<std::size_t>(ch - 1)] : nullptr;
  };
  auto count_of = [&counts](int source, int16_t& value) {
    if (!channel_in(source, static_cast<int>(counts.size()))) return false;
    value = counts[static_cast<std::size_t>(source - 1)];
    return true;
  };
  int16_t* result = channel(g.result);
  if (result == nullptr) return 0;

  int16_t num = 0;
  int16_t den = 0;
  bool have_pair = false;
  if (g.sources == Sources::photomultipliers) {
    if (!s.DY(t)) return 0;
    // The photomultipliers' counts go to their channels.
    for (int pm = 1; pm <= 2; ++pm) {
      int16_t value = 0;
      // Photomultiplier 1 goes to the dye's numerator channel and 2 to its denominator channel,
      // whichever of them NU and DE choose for the ratio.
      int16_t* stored = channel(pm == 1 ? g.dye->numerator : g.dye->denominator);
      if (stored != nullptr && count_of(pm, value)) *stored = limited(value, 0, kMaxCount);
    }
    int16_t n_count = 0;
    int16_t d_count = 0;
    // Read again from counts, because the stored copies have been limited and would change the
    // ratio.
    if (count_of(g.numerator, n_count) && count_of(g.denominator, d_count)) {
      num = difference(n_count, s.ZERO(g.numerator));
      den = difference(d_count, s.ZERO(g.denominator));
      have_pair = true;
    }
  } else {
    int16_t* stored_num = channel(g.numerator);
    int16_t* stored_den = channel(g.denominator);
    // Cleared before DY is looked at, so that a dye switched off, or a filter number outside
    // counts, leaves zeros and not old values.
    if (stored_num) *stored_num = 0;
    if (stored_den) *stored_den = 0;
    *result = 0;
    if (!s.DY(t)) return 0;
    int16_t n_count = 0;
    int16_t d_count = 0;
    // Here NU and DE number the filters in counts, not channels of the record. The ratio uses the
    // limited counts, with no zero level taken off.
    if (count_of(s.NU(t), n_count) && count_of(s.DE(t), d_count)) {
      n_count = std::min(n_count, kMaxCount);
      d_count = std::min(d_count, kMaxCount);
      if (stored_num) *stored_num = n_count;
      if (stored_den) *stored_den = d_count;
      num = n_count;
      den = d_count;
      have_pair = true;
    }
  }
  // Without a usable pair the result is the one for MN: a concentration of 0, or 14 with LG.
  float r = s.MN(t);
  if (have_pair && static_cast<float>(num) > cut_off && static_cast<float>(den) > cut_off)
    r = static_cast<float>(num) / static_cast<float>(den);
  r = std::min(std::max(r, s.MN(t)), s.MX(t));
  *result = ENCODE_RESULT(ratio_to_concentration(s, r, t), s.YS(g.result));
  return *result;
}
