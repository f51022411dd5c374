#pragma once
// A data file as the tool reads it: from the host file, read-only, through
// the program's own data file library (its header, log and records), its
// records streamed a stretch at a time. Nothing here ever writes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_primitives.h"
#include "datafiles/data_file.h"
#include "datafiles/experiment_log.h"
#include "settings/settings.h"
#include "tools/tyvtool/host_file.h"

namespace tyvtool {

// The block layout is the data file library's own.
inline constexpr int kBlockBytes = BLOCK_BYTES;
inline constexpr int kFirstDataBlock = FIRST_DATA_BLOCK;
inline constexpr int kHeaderAndLogBytes = static_cast<int>(EMPTY_DATA_FILE_BYTES);
// The longest sampling interval the header's DT field (7 characters, 4
// decimals) holds.
inline constexpr double kMaxIntervalS = 99.9999;

// What a channel holds, for its unit and its physical value.
enum class ChannelKind { fluorescence, ratio, concentration, log_concentration, analogue, marker };

struct Channel {
  int number = 0;  // 1 … NC
  ChannelKind kind = ChannelKind::fluorescence;
  std::string name;  // as the playback labels it, without trailing blanks
  std::string unit;  // "counts", "", "uM", "pCa", "mV", …
  float scale = 1.0f;  // YS
  int16_t zero = 0;    // ZERO
  int dye_table = 0;   // 1 … 3 for a dye's channels, else 0
};

class Recording {
 public:
  // Reads the header and log. False with error set (naming the file) when
  // the file cannot be read or is no data file of this format; an older
  // file gives older_format() true and no records.
  [[nodiscard]] bool open(const std::filesystem::path& path, std::string& error);

  const std::filesystem::path& path() const { return path_; }
  uint64_t size_bytes() const { return size_bytes_; }
  int16_t version() const { return version_; }
  bool older_format() const { return older_; }
  const std::string& header_text() const { return header_; }
  // The header's own lines, KEY and value, in file order.
  const std::vector<std::pair<std::string, std::string>>& header_lines() const { return lines_; }
  // The settings the file gives, with the playback's channel description.
  const SettingsRecord& settings() const { return settings_; }
  const OneBased<LogEntry, LOG_ENTRIES>& log() const { return log_; }

  int nc() const { return settings_.NC; }
  // What its records hold (settings/recording_kind.h).
  const recording_kind::Kind& kind() const { return recording_kind::of_channels(settings_.NC); }
  bool dual_excitation() const { return kind().excitation; }
  // The sampling interval as the header states it (4 decimals); above 0
  // and at most kMaxIntervalS once reading_problems() has none.
  double interval_s() const { return interval_s_; }
  // Records the header declares (MAX), and those the file really holds
  // up to the last one taken (the zeros that fill the last group of NC
  // blocks are not records: padding_records()).
  int64_t declared_records() const { return declared_records_; }
  int64_t records() const { return records_; }
  int64_t padding_records() const { return padding_records_; }
  double duration_s() const { return static_cast<double>(records_) * interval_s_; }

  const std::vector<Channel>& channels() const { return channels_; }
  // The channel with this number, or nullptr.
  const Channel* channel(int number) const;

  // count records from first (0-based) into values (count * NC values);
  // false with error set on a read failure. Records beyond records() are
  // not read.
  [[nodiscard]] bool read(int64_t first, int64_t count, std::vector<int16_t>& values, std::string& error);

 private:
  std::filesystem::path path_;
  HostFile file_;
  uint64_t size_bytes_ = 0;
  int16_t version_ = 0;
  bool older_ = false;
  std::string header_;
  std::vector<std::pair<std::string, std::string>> lines_;
  SettingsRecord settings_;
  OneBased<LogEntry, LOG_ENTRIES> log_;
  double interval_s_ = 0.0;
  int64_t declared_records_ = 0;
  int64_t records_ = 0;
  int64_t padding_records_ = 0;
  std::vector<Channel> channels_;
};

// The physical value of a stored count on a channel: (count − ZERO) × YS,
// the marker as 0 / 1.
double physical_value(const Channel& c, int16_t count);

// The time a log entry's text carries, in seconds from the recording's
// start ("120 s KCl", "KCl at T:    120s", "t=12.5 s"), if any.
std::optional<double> log_entry_time(std::string_view entry);

// The header lines of a 512-byte header text.
std::vector<std::pair<std::string, std::string>> split_header(const std::string& header);

// What in a current file's header keeps its records from being read as
// records: a channel count no recording has, a sampling interval that is
// no time the header can state. One line per problem, without the file's
// name; check reports them, and the commands that read records refuse a
// file that has any.
std::vector<std::string> reading_problems(const Recording& r);

// Opens a file for a command that reads its records: false, the reason
// reported, when it cannot (an older file is to be converted first, a
// file with a reading problem is refused).
[[nodiscard]] bool open_current(Recording& r, const std::string& file);

}  // namespace tyvtool
