#pragma once
// The kinds of recording, each described once: the channels of its records
// and what each holds, its dye tables, analogue and marker channels, the
// interval the setup gives it and how the status panel names it. Screens,
// analysis and tyvtool ask these instead of counting channels.
//
//   channel  dual excitation (NC = 10)   dual emission (NC = 6)
//   1        dye 1 numerator             photomultiplier 1
//   2        dye 1 denominator           photomultiplier 2
//   3        dye 1 result                dye result (table 3)
//   4        dye 2 numerator             analogue Ch.2
//   5        dye 2 denominator           analogue Ch.3
//   6        dye 2 result                marker
//   7, 8     analogue Ch.2, Ch.3
//   9        marker
//   10       not written, never shown
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace recording_kind {

inline constexpr int16_t kMaxChannels = 10;

// A new kind is one more name here and one more table below; the switches
// over Id (the recording screen of each kind) then name what else it needs.
enum class Id : uint8_t { dual_emission, dual_excitation };

enum class Role : uint8_t { none, numerator, denominator, result, analogue, marker };

struct Channel {
  Role role = Role::none;
  int16_t dye_table = 0;  // a dye's channel: its table 1 … 3
  int16_t analogue = 0;   // an analogue channel: 1 (Ch.2) or 2 (Ch.3)
  int16_t colour = 1;     // VDI colour index of its trace
};

// The name the layout gives the marker channel, by which the readouts know
// it.
inline constexpr std::string_view kMarkerName = "Mark";

// A dye's channels: the two fluorescence channels share a panel, the
// result has the panel above.
struct Dye {
  int16_t table = 0;
  int16_t numerator = 0;
  int16_t denominator = 0;
  int16_t result = 0;
};

// What a dye table's NU and DE count: excitation filters A … D, whose light
// goes to the dye's fixed channels, or photomultipliers, which are the
// channels themselves.
enum class Sources : uint8_t { filters, photomultipliers };

struct Kind {
  Id id = Id::dual_emission;
  std::string_view name;  // as tyvtool and exported files name it
  bool excitation = false;  // SETTINGS.EX of this kind
  int16_t nc = 0;           // channels per record
  std::array<Channel, kMaxChannels> channels{};  // channel c at [c - 1]
  std::array<Dye, 2> dyes{};
  int16_t dye_count = 0;
  Sources sources = Sources::filters;
  int16_t source_count = 0;  // NU and DE run 1 … this
  std::array<int16_t, 2> analogue{};  // the channels of analogue Ch.2, Ch.3
  int16_t marker = 0;
  // Displays show channels 1 … min(NC, this).
  int16_t last_shown = kMaxChannels;
  // The marker takes a panel only while fewer panels than this are taken;
  // 0: always.
  int16_t marker_panel_limit = 0;
  bool filter_wheel = false;  // the excitation wheel turns once per interval
  float default_interval_s = 0.0f;  // what choosing the kind in the setup sets DT to
  std::string_view status_text;     // the status panel's mode, before the interval
};

inline constexpr Kind kDualEmission{
    .id = Id::dual_emission,
    .name = "dual emission",
    .excitation = false,
    .nc = 6,
    // role, dye table, analogue input, colour
    .channels = {{{Role::numerator, 3, 0, 3},  // photomultiplier 1
                  {Role::denominator, 3, 0, 4},  // photomultiplier 2
                  {Role::result, 3, 0, 2},  // dye result
                  {Role::analogue, 0, 1, 1},  // analogue Ch.2
                  {Role::analogue, 0, 2, 1},  // analogue Ch.3
                  {Role::marker, 0, 0, 1},  // marker
                  {},
                  {},
                  {},
                  {}}},
    .dyes = {{{3, 1, 2, 3}, {}}},
    .dye_count = 1,
    .sources = Sources::photomultipliers,
    .source_count = 2,
    .analogue = {4, 5},
    .marker = 6,
    // Every channel a record has: a file of other channel counts is read
    // this way too.
    .last_shown = kMaxChannels,
    .marker_panel_limit = 0,
    .filter_wheel = false,
    .default_interval_s = 0.05f,
    .status_text = "Dual emission dye mode. DT=",
};

inline constexpr Kind kDualExcitation{
    .id = Id::dual_excitation,
    .name = "dual excitation",
    .excitation = true,
    .nc = 10,
    // role, dye table, analogue input, colour
    .channels = {{{Role::numerator, 1, 0, 3},  // dye 1 numerator
                  {Role::denominator, 1, 0, 4},  // dye 1 denominator
                  {Role::result, 1, 0, 2},  // dye 1 result
                  {Role::numerator, 2, 0, 3},  // dye 2 numerator
                  {Role::denominator, 2, 0, 4},  // dye 2 denominator
                  {Role::result, 2, 0, 2},  // dye 2 result
                  {Role::analogue, 0, 1, 1},  // analogue Ch.2
                  {Role::analogue, 0, 2, 1},  // analogue Ch.3
                  {Role::marker, 0, 0, 1},  // marker
                  {}}},
    .dyes = {{{1, 1, 2, 3}, {2, 4, 5, 6}}},
    .dye_count = 2,
    .sources = Sources::filters,
    .source_count = 4,
    .analogue = {7, 8},
    .marker = 9,
    .last_shown = 9,
    .marker_panel_limit = 6,
    .filter_wheel = true,
    .default_interval_s = 0.2f,
    .status_text = "Dual excitation dye mode. DT=",
};

inline constexpr std::array<const Kind*, 2> kKinds = {&kDualEmission, &kDualExcitation};

// The kind of records of nc channels; a count no kind has is read as dual
// emission (the older files' six are that already).
constexpr const Kind& of_channels(int nc) {
  for (const Kind* kind : kKinds)
    if (kind->nc == nc) return *kind;
  return kDualEmission;
}
// The kind the setup's mode chooses (SETTINGS.EX).
constexpr const Kind& of_mode(bool excitation) { return excitation ? kDualExcitation : kDualEmission; }

// Channel c of a kind; a channel outside 1 … 10 holds nothing.
constexpr Channel channel(const Kind& kind, int c) {
  return c >= 1 && c <= kMaxChannels ? kind.channels[static_cast<std::size_t>(c - 1)] : Channel{};
}
constexpr Role role(const Kind& kind, int c) { return channel(kind, c).role; }

// The dyes of a kind, and the dye of table t (nullptr when the kind has
// none).
constexpr const Dye* begin_dyes(const Kind& kind) { return kind.dyes.data(); }
constexpr const Dye* end_dyes(const Kind& kind) { return kind.dyes.data() + kind.dye_count; }
constexpr const Dye* dye_of_table(const Kind& kind, int t) {
  for (const Dye* d = begin_dyes(kind); d != end_dyes(kind); ++d)
    if (d->table == t) return d;
  return nullptr;
}

// The channels whose counts make a dye's ratio: its own fluorescence
// channels, or, where NU and DE choose photomultipliers, the channel of
// the one each chooses (anything but 2 counting as 1, so that a bad header
// stays in range).
struct RatioChannels {
  int16_t numerator = 0;
  int16_t denominator = 0;
};
constexpr RatioChannels ratio_channels(const Kind& kind, const Dye& dye, int nu, int de) {
  if (kind.sources != Sources::photomultipliers) return {dye.numerator, dye.denominator};
  auto detector = [&dye](int d) { return d == 2 ? dye.denominator : dye.numerator; };
  return {detector(nu), detector(de)};
}

// The kind that has dye table t, or nullptr.
constexpr const Kind* kind_of_table(int t) {
  for (const Kind* kind : kKinds)
    if (dye_of_table(*kind, t)) return kind;
  return nullptr;
}

// The last channel a display shows of a recording of nc channels.
constexpr int16_t last_shown_channel(int nc) {
  const int shown = std::clamp(nc, 0, static_cast<int>(kMaxChannels));
  return static_cast<int16_t>(std::min(shown, static_cast<int>(of_channels(nc).last_shown)));
}

static_assert(last_shown_channel(10) == 9 && last_shown_channel(6) == 6);

}  // namespace recording_kind
