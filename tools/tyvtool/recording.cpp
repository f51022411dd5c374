#include "tools/tyvtool/recording.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cmath>
#include <system_error>

#include "analysis/trace_layout.h"
#include "datafiles/data_file.h"
#include "datafiles/old_file_conversion.h"
#include "datafiles/sample_records.h"
#include "tools/tyvtool/output.h"
#include "base/file_primitives.h"

namespace tyvtool {

namespace {

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}


// A number followed by a unit of seconds ("120 s", "120s", "12.35 sec",
// "120 seconds") at text[at]: the time, and at moved past it.
bool seconds_at(const std::string& text, std::size_t& at, double& t) {
  std::size_t p = text.find_first_not_of(' ', at);
  if (p == std::string::npos || !(std::isdigit(static_cast<unsigned char>(text[p])) || text[p] == '.')) return false;
  const char* begin = text.c_str() + p;
  char* end = nullptr;
  t = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(t) || t < 0) return false;
  p += static_cast<std::size_t>(end - begin);
  p = std::min(text.find_first_not_of(' ', p), text.size());
  if (p >= text.size() || (text[p] != 's' && text[p] != 'S')) return false;
  std::size_t unit_end = p + 1;
  for (const char* longer : {"seconds", "second", "secs", "sec"}) {
    const std::size_t n = std::char_traits<char>::length(longer);
    if (text.size() - p >= n && std::equal(longer, longer + n, text.begin() + static_cast<std::ptrdiff_t>(p),
                                           [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      unit_end = p + n;
      break;
    }
  }
  // "120 spikes" is no time.
  if (unit_end < text.size() && std::isalpha(static_cast<unsigned char>(text[unit_end]))) return false;
  at = unit_end;
  return true;
}

}  // namespace

// A log entry's time, in the forms a user notes it from the program's
// screens: the recording screen's clock ("T:    120s"), the playback
// cursor's readout ("T     12.35s"), the page times ("  120.0s"), or as
// typed ("t=120 s", "120 s KCl"). A time marked with T is found anywhere
// in the entry ("KCl at T: 120s"); a bare time only at its start, so that
// "KCl 10 s puff" is no time. The file keeps no time with an entry: these
// texts are all there is.
std::optional<double> log_entry_time(std::string_view entry) {
  const std::string text(entry);
  double t = 0;
  std::size_t at = 0;
  if (seconds_at(text, at, t)) return t;
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text[p] != 'T' && text[p] != 't') continue;
    if (p > 0 && std::isalnum(static_cast<unsigned char>(text[p - 1]))) continue;
    std::size_t q = p + 1;
    while (q < text.size() && text[q] == ' ') ++q;
    if (q < text.size() && (text[q] == ':' || text[q] == '=')) ++q;
    if (seconds_at(text, q, t)) return t;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> split_header(const std::string& header) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t end = header.find("\r\n", at);
    // A line cut by the end of the block has no value to give.
    if (end == std::string::npos) break;
    const std::string line = header.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      at = end + 2;
      continue;
    }
    // An unset text field is stored as NULs; they mean nothing to a reader.
    std::string value = line.substr(eq + 1);
    std::erase(value, '\0');
    lines.emplace_back(trimmed(line.substr(0, eq)), value);
    at = end + 2;
  }
  return lines;
}

bool Recording::open(const std::filesystem::path& path, std::string& error) {
  path_ = path;
  std::error_code ec;
  size_bytes_ = std::filesystem::file_size(path, ec);
  if (ec) {
    error = path.string() + ": " + ec.message();
    return false;
  }
  if (!file_.open_for_reading(path, error)) {
    error = path.string() + ": cannot be opened for reading";
    return false;
  }
  std::string block(kBlockBytes, ' ');
  const int64_t got = file_.read(0, block);
  if (got < 0) {
    error = path.string() + ": read failed at byte 0";
    return false;
  }
  if (got < kBlockBytes) {
    error = path.string() + ": no data file (shorter than one block)";
    return false;
  }
  header_ = block;
  version_ = header_version(header_);
  if (version_ < 5) {
    if (!IS_OLDER_HEADER(header_)) {
      error = path.string() + ": no data file (its header has no format version)";
      return false;
    }
    older_ = true;
  }
  lines_ = split_header(header_);

  // The file's own settings and log, from the program's defaults: nothing
  // of another file, nor of the run, comes in.
  settings_ = older_ ? SettingsRecord{} : settings_from_header(header_);
  log_ = LogEntries{};
  LogText text;
  if (!read_log_text(file_, text)) {
    error = path.string() + ": read failed at byte " + std::to_string(kBlockBytes);
    return false;
  }
  log_from_text(text, static_cast<int>(text.size()), log_);
  describe_channels(settings_);

  interval_s_ = std::round(static_cast<double>(settings_.DT) * 1e4) / 1e4;
  const int nc = std::max<int>(1, settings_.NC);
  const int64_t data_blocks = std::max<int64_t>(0, settings_.MAX - (kFirstDataBlock - 1));
  declared_records_ = older_ ? 0 : data_blocks * 256 / nc;
  const int64_t held_values =
      size_bytes_ > static_cast<uint64_t>(kHeaderAndLogBytes) ? static_cast<int64_t>((size_bytes_ - kHeaderAndLogBytes) / 2) : 0;
  records_ = std::min<int64_t>(declared_records_, held_values / nc);
  // The records of the last group after the last one taken are stored as
  // zeros; a record taken never is all zeros (its marker is 2048 or 3072).
  if (!older_ && records_ > 0) {
    const int64_t tail = std::min<int64_t>(records_, 256);
    std::vector<int16_t> values;
    std::string ignored;
    if (read(records_ - tail, tail, values, ignored)) {
      int64_t keep = records_;
      for (int64_t i = tail - 1; i >= 0; --i, --keep) {
        const auto first = values.begin() + i * nc;
        if (std::any_of(first, first + nc, [](int16_t v) { return v != 0; })) break;
      }
      padding_records_ = records_ - keep;
      records_ = keep;
    }
  }

  channels_.clear();
  if (older_) return true;
  const recording_kind::Kind& k = kind();
  const int marker = k.marker;
  for (int16_t ch = 1; ch <= recording_kind::last_shown_channel(settings_.NC); ++ch) {
    const bool is_marker = ch == marker;
    if (!settings_.CHAN_IN_USE(ch) && !is_marker) continue;
    Channel c;
    c.number = ch;
    c.name = trimmed(settings_.CHAN_NAME(ch).view());
    c.scale = settings_.YS(ch);
    c.zero = settings_.ZERO(ch);
    c.dye_table = recording_kind::channel(k, ch).dye_table;
    const bool result = recording_kind::role(k, ch) == recording_kind::Role::result;
    if (is_marker) {
      c.kind = ChannelKind::marker;
      c.name = recording_kind::kMarkerName;
      c.dye_table = 0;
    } else if (result && c.dye_table != 0) {
      const int t = c.dye_table;
      if (settings_.EQ(t) && settings_.LG(t)) {
        c.kind = ChannelKind::log_concentration;
        c.unit = c.name;
      } else if (settings_.EQ(t)) {
        c.kind = ChannelKind::concentration;
        c.unit = "uM";
      } else {
        c.kind = ChannelKind::ratio;
      }
    } else if (c.dye_table != 0) {
      c.kind = ChannelKind::fluorescence;
      c.unit = "counts";
    } else {
      c.kind = ChannelKind::analogue;
      c.dye_table = 0;
      c.unit = trimmed(settings_.CHAN_UNIT(ch).view());
    }
    if (c.name.empty()) c.name = "Ch" + std::to_string(ch);
    channels_.push_back(c);
  }
  return true;
}

const Channel* Recording::channel(int number) const {
  for (const Channel& c : channels_)
    if (c.number == number) return &c;
  return nullptr;
}

bool Recording::read(int64_t first, int64_t count, std::vector<int16_t>& values, std::string& error) {
  const int nc = std::max<int>(1, settings_.NC);
  if (first < 0) first = 0;
  count = std::max<int64_t>(0, std::min(count, records_ - first));
  values.resize(static_cast<std::size_t>(count * nc));
  if (count == 0) return true;
  const RecordRun run{record_offset(nc, first), nc, count, 1};
  if (read_records(file_, run, values).taken != count) {
    error = path_.string() + ": read failed at byte " + std::to_string(run.offset);
    return false;
  }
  return true;
}

double physical_value(const Channel& c, int16_t count) {
  if (c.kind == ChannelKind::marker) return count != c.zero ? 1.0 : 0.0;
  return static_cast<double>(static_cast<float>(count - c.zero) * c.scale);
}

std::vector<std::string> reading_problems(const Recording& r) {
  std::vector<std::string> problems;
  const SettingsRecord& s = r.settings();
  if (s.NC != recording_kind::kDualEmission.nc && s.NC != recording_kind::kDualExcitation.nc)
    problems.push_back("NC=" + std::to_string(s.NC) + ": records have 6 (dual emission) or 10 channels");
  char dt[32];
  std::snprintf(dt, sizeof dt, "%g", static_cast<double>(s.DT));
  if (!(s.DT > 0.0f)) {
    problems.push_back(std::string("DT=") + dt + ": the sampling interval must be above 0");
  } else if (!(r.interval_s() > 0.0)) {
    problems.push_back(std::string("DT=") + dt + ": the sampling interval is below the header's 0.0001 s");
  } else if (!(r.interval_s() <= kMaxIntervalS)) {
    problems.push_back(std::string("DT=") + dt + ": the sampling interval is above the header's 99.9999 s");
  }
  return problems;
}

bool open_current(Recording& r, const std::string& file) {
  std::string error;
  if (!r.open(file, error)) {
    report(error);
    return false;
  }
  if (r.older_format()) {
    report(file + ": older format; tyvtool convert makes it current");
    return false;
  }
  const std::vector<std::string> problems = reading_problems(r);
  for (const std::string& p : problems) report(file + ": " + p + "; its records are not read");
  return problems.empty();
}

}  // namespace tyvtool
