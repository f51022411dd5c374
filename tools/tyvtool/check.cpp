// tyvtool check: a file's block structure, header values and size against
// MAX; one line per problem on standard output, exit 1 when there is any.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "datafiles/data_file.h"
#include "base/program_state.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

// Short form for messages: %g drops trailing zeros, so 0.5 prints as "0.5" where std::to_string
// would give "0.500000".
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Collects the problems in the order they are printed; an empty list means none was found. A file
// that cannot be opened or has an older format returns early, because the later checks need
// settings in the current format.
std::vector<std::string> problems_of(const std::string& file) {
  std::vector<std::string> problems;
  Recording r;
  std::string error;
  if (!r.open(file, error)) {
    // The reason without the file name, which the line carries.
    const std::string prefix = file + ": ";
    problems.push_back(error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    return problems;
  }
  const uint64_t size = r.size_bytes();
  // A file of 6000 bytes, for instance, leaves 368 over after 11 blocks. The check does not end
  // here: the block count further down rounds down, so a partial last block counts as absent.
  if (size % kBlockBytes != 0)
    problems.push_back("size " + std::to_string(size) + " bytes is not a whole number of 512-byte blocks");
  if (size < static_cast<uint64_t>(kHeaderAndLogBytes))
    problems.push_back("shorter than its header and log (" + std::to_string(size) + " of 5632 bytes)");
  if (r.older_format()) {
    problems.push_back("older format (no V= line or a version below 5): tyvtool convert makes it current");
    return problems;
  }

  // Every line the program would write must be there and read back as
  // written: a missing key, or a value the reader cannot take (asterisks,
  // letters), leaves a field at another value.
  std::map<std::string, std::string> in_file;
  // emplace keeps the first value when a key occurs twice, so a repeated line is compared by its
  // first occurrence.
  for (const auto& [key, value] : r.header_lines()) in_file.emplace(key, value);
  // The settings as read are written out again and compared with the file as text. The loop runs
  // over the regenerated keys, so an extra key in the file is not reported.
  const std::string canonical(header_from_settings(r.settings()).view());
  for (const auto& [key, value] : split_header(canonical)) {
    const auto found = in_file.find(key);
    if (found == in_file.end()) {
      problems.push_back("header line " + key + "= missing (the field keeps " + (value.empty() ? "nothing" : value) + ")");
    } else if (found->second != value && key != "MIN") {
      problems.push_back("header " + key + "=" + found->second + " does not read back (the field keeps " + value + ")");
    }
  }

  // MIN is left out of the value comparison above so that a wrong one gets this message instead of
  // the general one.
  const auto min = in_file.find("MIN");
  if (min != in_file.end() && min->second != "12")
    problems.push_back("MIN=" + min->second + ": the first data block is always 12");

  const SettingsRecord& s = r.settings();
  // The text is built before the call even when the condition is false, so each message expression
  // must be valid for good values too.
  auto add = [&problems](bool bad, const std::string& text) {
    if (bad) problems.push_back(text);
  };
  // What keeps the records from being read: the other commands refuse
  // the file for these.
  for (const std::string& p : reading_problems(r)) problems.push_back(p);
  add(s.IFC < 1 || s.IFC > 4, "IFC=" + std::to_string(s.IFC) + " outside 1 … 4");
  // Written as a negated comparison so that NaN is reported as well; RT <= 0 would let it through.
  // The dye limits below use the same form.
  add(!(s.RT > 0.0f), "RT=" + number(s.RT) + ": the recording time must be above 0");
  const float ys = s.YS(1);
  // Rounding the logarithm and raising it again returns only a power of two unchanged: 8 gives 3
  // and then 8, but 6 gives about 2.58, 3 and then 8. The range is tested first, which keeps zero
  // and negative values away from log2.
  add(!(ys >= 1.0f && ys <= 256.0f && std::exp2(std::round(std::log2(ys))) == ys),
      "YS1=" + number(ys) + ": the pre-scale is a power of two from 1 to 256");
  const recording_kind::Kind& kind = recording_kind::of_channels(s.NC);
  for (const recording_kind::Dye* dye = recording_kind::begin_dyes(kind); dye != recording_kind::end_dyes(kind); ++dye) {
    const int t = dye->table;
    // Tables not in use may hold any values without being reported.
    if (!s.DY(t)) continue;
    const std::string d = "dye table " + std::to_string(t) + ": ";
    add(!(s.MN(t) < s.MX(t)), d + "R.min " + number(s.MN(t)) + " is not below R.max " + number(s.MX(t)));
    add(!(s.K(t) > 0.0f), d + "K.eff " + number(s.K(t)) + " must be above 0");
    add(!(s.CM(t) > 0.0f), d + "concentration range " + number(s.CM(t)) + " must be above 0");
    // Numerator and denominator select among the kind's sources, so their limit is source_count
    // and not the channel count NC.
    const int top = kind.source_count;
    add(s.NU(t) < 1 || s.NU(t) > top, d + "numerator " + std::to_string(s.NU(t)) + " outside 1 … " + std::to_string(top));
    add(s.DE(t) < 1 || s.DE(t) > top, d + "denominator " + std::to_string(s.DE(t)) + " outside 1 … " + std::to_string(top));
    add(s.NU(t) == s.DE(t), d + "numerator and denominator are the same");
  }
  // AG1 belongs to analogue channel 2 and AG2 to channel 3, hence a + 1 in the message.
  for (int a = 1; a <= 2; ++a)
    add(s.AY(a) && !(s.AG(a) != 0.0f), "analogue channel " + std::to_string(a + 1) + ": AG" + std::to_string(a) + "=0");

  // The recording against the file.
  const auto blocks = static_cast<long long>(size / kBlockBytes);
  // MAX is the number of the last block, counted from 1 with the header and log included. A value
  // of 11 is thus an empty recording and is accepted.
  const long long max = s.MAX;
  add(max < kFirstDataBlock - 1, "MAX=" + std::to_string(max) + " below 11");
  if (max > blocks) {
    problems.push_back("MAX=" + std::to_string(max) + " but the file holds " + std::to_string(blocks) +
                       " blocks: the recording is cut short (" + std::to_string(r.records()) + " of " +
                       std::to_string(r.declared_records()) + " records)");
  } else if (blocks > max && max >= kFirstDataBlock - 1) {
    // Reached when MAX is at least 11, so a MAX already reported as too low does not also produce
    // a count of surplus blocks.
    problems.push_back(std::to_string(blocks - max) + " blocks beyond MAX=" + std::to_string(max) +
                       " (records not part of the recording)");
  }
  // With NC=6, MAX=23 leaves 12 data blocks, two whole groups, while MAX=24 leaves 13 and is
  // reported. The test of NC also prevents a remainder by zero.
  if (max >= kFirstDataBlock && s.NC >= 1 && (max - (kFirstDataBlock - 1)) % s.NC != 0)
    problems.push_back("MAX=" + std::to_string(max) + ": the samples are not whole groups of NC=" +
                       std::to_string(s.NC) + " blocks");

  // Records whose light was clipped: their ratios are not true.
  if (s.NC == 6 || s.NC == 10) {
    // The flags are taken from the raw counts and no ratio is computed here, so a default
    // Background will do.
    const Photometry ph(r, Background());
    long long saturated = 0;
    int64_t first = -1;
    std::vector<int16_t> values;
    // Reading in batches bounds the memory: 10000 records are taken as 4096, 4096 and 1808.
    for (int64_t at = 0; at < r.records(); at += 4096) {
      const int64_t n = std::min<int64_t>(4096, r.records() - at);
      if (!r.read(at, n, values, error)) {
        problems.push_back(error.rfind(file + ": ", 0) == 0 ? error.substr(file.size() + 2) : error);
        // A failed read ends the scan, but clipped records counted up to then are still reported
        // below.
        break;
      }
      for (int64_t i = 0; i < n; ++i) {
        if (!(ph.record_flags(values.data() + i * s.NC) & kFlagSaturated)) continue;
        // The index within the batch plus the batch's start gives the record's place in the
        // recording; multiplied by the interval it becomes the time in the message.
        if (first < 0) first = at + i;
        ++saturated;
      }
    }
    if (saturated > 0)
      problems.push_back(std::to_string(saturated) + " record" + (saturated == 1 ? "" : "s") +
                         " with a detector at its clip (4096 counts or more), the first at " +
                         number(static_cast<double>(first) * r.interval_s()) + " s: their ratios are not true");
  }
  return problems;
}

}  // namespace

// One bad file does not stop the others: the status turns to kExitFinding at the first problem and
// stays there to the end.
int run_check(const CheckOptions& o) {
  int status = kExitOk;
  Progress progress(o.files.size(), true);
  for (const std::string& file : o.files) {
    progress.file(file, 0);
    for (const std::string& p : problems_of(file)) {
      // The progress display is removed before each line so that the two do not mix on a terminal.
      progress.clear();
      std::printf("%s: %s\n", file.c_str(), p.c_str());
      status = kExitFinding;
    }
  }
  // Buffered output can fail as late as here, for example on a full disk. Success is then not
  // returned, since the caller may have lost lines.
  if (std::fflush(stdout) != 0) return kExitFinding;
  return status;
}

}  // namespace tyvtool
