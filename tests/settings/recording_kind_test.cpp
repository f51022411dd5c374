// The description of each recording kind holds together: what its dye,
// analogue and marker lists name is what the channels say they hold, and
// the rules that pick a kind give the kinds the files and the setup mean.
#include <gtest/gtest.h>

#include <set>

#include "settings/recording_kind.h"
#include "settings/settings.h"

namespace {

using recording_kind::Kind;
using recording_kind::Role;

TEST(RecordingKind, EachKindsListsAgreeWithItsChannels) {
  for (const Kind* kind : recording_kind::kKinds) {
    SCOPED_TRACE(std::string(kind->name));
    std::set<int> named;
    for (auto* dye = recording_kind::begin_dyes(*kind); dye != recording_kind::end_dyes(*kind); ++dye) {
      EXPECT_EQ(recording_kind::kind_of_table(dye->table), kind);
      const struct {
        int16_t channel;
        Role role;
      } parts[] = {{dye->numerator, Role::numerator}, {dye->denominator, Role::denominator}, {dye->result, Role::result}};
      for (const auto& p : parts) {
        EXPECT_EQ(recording_kind::role(*kind, p.channel), p.role) << p.channel;
        EXPECT_EQ(recording_kind::channel(*kind, p.channel).dye_table, dye->table) << p.channel;
        named.insert(p.channel);
      }
    }
    for (int f = 1; f <= 2; ++f) {
      const int16_t c = kind->analogue[static_cast<std::size_t>(f - 1)];
      EXPECT_EQ(recording_kind::role(*kind, c), Role::analogue) << c;
      EXPECT_EQ(recording_kind::channel(*kind, c).analogue, f) << c;
      named.insert(c);
    }
    EXPECT_EQ(recording_kind::role(*kind, kind->marker), Role::marker);
    named.insert(kind->marker);
    // Every channel with a role is one of the lists, and all lie in a record.
    for (int c = 1; c <= recording_kind::kMaxChannels; ++c)
      EXPECT_EQ(recording_kind::role(*kind, c) != Role::none, named.count(c) == 1) << c;
    EXPECT_LE(*named.rbegin(), kind->nc);
    EXPECT_LE(kind->last_shown, recording_kind::kMaxChannels);
    EXPECT_EQ(&recording_kind::of_channels(kind->nc), kind);
    EXPECT_EQ(&recording_kind::of_mode(kind->excitation), kind);
  }
}

TEST(RecordingKind, ChannelCountsPickTheKindAndTheChannelsShown) {
  struct Case {
    int nc;
    bool excitation;
    int16_t last_shown;
  };
  // An older or odd file is read as dual emission with all its channels.
  const Case cases[] = {{10, true, 9}, {6, false, 6}, {9, false, 9}, {1, false, 1}, {0, false, 0}, {-3, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(recording_kind::of_channels(c.nc).excitation, c.excitation) << c.nc;
    EXPECT_EQ(recording_kind::last_shown_channel(c.nc), c.last_shown) << c.nc;
  }
  EXPECT_EQ(recording_kind::kind_of_table(0), nullptr);
  EXPECT_EQ(recording_kind::kind_of_table(4), nullptr);
  EXPECT_EQ(recording_kind::role(recording_kind::kDualExcitation, 11), Role::none);
}

// NU and DE pick photomultiplier channels in dual emission (a bad value
// reads as photomultiplier 1); in dual excitation they pick filters and
// the dye's channels are fixed.
TEST(RecordingKind, RatioChannelsFollowWhatNuAndDeCount) {
  struct Case {
    const Kind* kind;
    int table, nu, de;
    int16_t numerator, denominator;
  };
  const Case cases[] = {
      {&recording_kind::kDualEmission, 3, 1, 2, 1, 2},   {&recording_kind::kDualEmission, 3, 2, 1, 2, 1},
      {&recording_kind::kDualEmission, 3, 7, -1, 1, 1},  {&recording_kind::kDualExcitation, 1, 2, 1, 1, 2},
      {&recording_kind::kDualExcitation, 2, 4, 3, 4, 5},
  };
  for (const Case& c : cases) {
    const recording_kind::Dye* dye = recording_kind::dye_of_table(*c.kind, c.table);
    ASSERT_NE(dye, nullptr) << c.table;
    const recording_kind::RatioChannels pair = recording_kind::ratio_channels(*c.kind, *dye, c.nu, c.de);
    EXPECT_EQ(pair.numerator, c.numerator) << c.table << " " << c.nu;
    EXPECT_EQ(pair.denominator, c.denominator) << c.table << " " << c.de;
  }
}

TEST(RecordingKind, TheSetupChoosesByModeAndTheFileByChannels) {
  SETTINGS = SettingsRecord{};
  SETTINGS.EX = true;
  SETTINGS.NC = 6;  // the open file is still a dual emission one
  EXPECT_EQ(&chosen_kind(), &recording_kind::kDualExcitation);
  EXPECT_EQ(&recorded_kind(), &recording_kind::kDualEmission);
  SETTINGS = SettingsRecord{};
}

}  // namespace
