#pragma once
// The light of a recording as a physiologist measures it: each fluorescence
// channel less its background (the file's zero levels unless another is
// given) before any ratio is formed, a dye's ratio only where both its
// lights clear the cut-off (else missing, never 0), its concentration not
// limited to the display range, and per record the flags of what is not to
// be believed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

// Bits of a record's flags (the export's flags column).
inline constexpr unsigned kFlagSaturated = 1;    // a detector word at its clip
inline constexpr unsigned kFlagBelowCutOff = 2;  // a dye's light at or below the cut-off: its ratio is missing
// Every word 0: the rest of a group a Stop wrote, which a later recording
// in the same file follows. No record was taken there (a taken record's
// marker is never 0), so its values are missing and its marker off.
inline constexpr unsigned kFlagNoRecord = 4;
// What the bits mean, for the metadata lines and the manual.
std::string flag_bits_text();

// A detector word at or above this was limited by the recording screen
// (which shows "Overflow" for it); a negative one wrapped round.
inline constexpr int kClipCount = 4096;

inline constexpr int kChannelSlots = 11;  // channel numbers 1 … 10

struct Background {
  std::array<double, kChannelSlots> level{};  // stored counts per record, by channel number
  std::array<double, kChannelSlots> se{};     // the standard error of a level measured in a segment
  bool zero_levels = true;  // the file's own, subtracted as the playback does
  std::string how;          // "zero levels of the file", "given", "mean of 30:40 s"
  // "zero levels of the file: A=0 B=0", for the metadata lines.
  std::string text(const Recording& r) const;
};

// The channels whose light a dye ratio is formed from, with their group.
struct DyeGroup {
  int table = 0, num = 0, den = 0, result = 0;
};
std::vector<DyeGroup> dye_groups(const Recording& r);
// The fluorescence channels of the dye groups in use (channel numbers).
std::vector<int> fluorescence_channels(const Recording& r);

// The background the options ask for. False with error set; usage is set
// when the options themselves are wrong (exit 2).
bool resolve_background(Recording& r, const BackgroundOptions& o, Background& bg, bool& usage, std::string& error);

// Ratio r under table t as the program's binding equation gives it, in the
// same single-precision steps, but not limited to the display range CM.
float result_of_ratio(const SettingsRecord& s, int t, float r);

// One row's values from the stored counts of n records summed per channel.
class Photometry {
 public:
  Photometry(const Recording& r, const Background& bg);

  // The flags one stored record raises by itself (saturation, no record).
  unsigned record_flags(const int16_t* record) const;

  // Fluorescence less background, per record: (sum / n - background).
  double light(int channel, double sum, int n) const { return sum / n - bg_.level[static_cast<size_t>(channel)]; }
  // A dye's result (ratio, uM or -log) from its two background-free
  // lights summed over the row; NaN when either is at or below the
  // cut-off (the ratio of sums is formed, so binning lifts dim records).
  float result(const DyeGroup& g, double num_light, double den_light) const;
  // The result at the resolution the program stores and shows it: 1/4096
  // of the channel's full scale, truncated toward zero, less its zero level.
  float displayed(const DyeGroup& g, float value) const;

  // rows rows of n records each from first: NC physical values per row
  // (channel ch at ch - 1; NaN where missing, the marker 0 / 1, a channel
  // not in use 0) and each row's flags. Records beyond the file are not
  // read: the rows are fewer. A row's values come from its records that
  // were taken; a row of none is missing.
  bool read_rows(Recording& r, int64_t first, int64_t rows, int n, std::vector<float>& values,
                 std::vector<uint8_t>& flags, std::string& error) const;

  const Background& background() const { return bg_; }
  const std::vector<DyeGroup>& groups() const { return groups_; }
  const std::vector<int>& fluorescence() const { return fluorescence_; }

 private:
  const SettingsRecord& s_;
  Background bg_;
  std::vector<DyeGroup> groups_;
  std::vector<int> fluorescence_;
  std::array<float, kChannelSlots> cut_{};
  std::vector<Channel> channels_;
  mutable std::vector<int16_t> raw_;
};

}  // namespace tyvtool
