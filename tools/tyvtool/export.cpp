// tyvtool export: every record of a recording, time in seconds and each
// channel in its physical unit, as CSV, TSV, HDF5, NWB or a workbook,
// streamed a stretch at a time so that memory stays flat whatever the
// file's size. The last three are written by the writers' module.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <span>

#include "analysis/ratio_concentration.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/dff.h"
#include "tools/tyvtool/export_chunks.h"
#include "tools/tyvtool/export_columns.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/photometry.h"
#include "tools/tyvtool/recording.h"
#include "tools/tyvtool/writers.h"

namespace tyvtool {

namespace {

// The metadata lines every text export begins with.
void put_metadata(Output& out, const Recording& r, const RecordRange& range, long long bin, const Photometry& ph,
                  const Dff* dff, const std::vector<Column>& columns) {
  out.put("# tyvtool export of " + r.path().string() + "\n");
  for (const auto& [key, value] : r.header_lines()) out.put("# " + key + "=" + value + "\n");
  out.put(std::string("# recording=") + std::string(r.kind().name) + "\n");
  out.put("# records=" + std::to_string(range.count()) + " every=" + std::to_string(range.every) + "\n");
  if (bin > 1)
    out.put("# bin=" + std::to_string(bin) + " records summed per row before the ratio; time of the bin's first record\n");
  out.put("# background=" + ph.background().text(r) + " (counts per record, taken off before the ratio)\n");
  for (const Column& c : columns) {
    out.put("# column " + c.label + ": " + (c.channel ? "channel " + std::to_string(c.channel->number) + ", " : "") +
            c.description + "\n");
  }
  out.put("# column flags: the sum of " + flag_bits_text() + "; an empty field is a missing value\n");
  if (!dff) return;
  out.put("# f0=" + dff->text() + " (F0 and R0 of the columns after flags)\n");
  for (const DffColumn& c : dff->columns()) out.put("# column " + c.label + ": " + c.description + "\n");
}

// A column's recent values with their texts: a recording's words take few
// distinct values in a column, and a float's shortest text is the larger
// part of writing it.
class FloatTexts {
 public:
  void put(Output& out, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Entry& e = entries_[(bits * 2654435761u) >> (32 - kBits)];
    if (e.size == 0 || e.bits != bits) {
      e.bits = bits;
      e.size = static_cast<uint32_t>(Output::float_text(v, e.text));
    }
    out.put_float_text(e.text, e.size);
  }

 private:
  static constexpr int kBits = 9;
  struct Entry {
    uint32_t bits = 0, size = 0;
    char text[Output::kFloatRoom] = {};
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

bool write_text(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const Dff* dff,
                const std::string& target, char separator, bool comments, Progress& progress, std::string& error) {
  Output out;
  if (!out.open(target, error)) return false;
  const std::vector<Column> columns = export_columns(r);
  // The # lines say what the file is; a plain CSV for spreadsheets has none.
  if (comments) put_metadata(out, r, range, bin, ph, dff, columns);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out.put(separator);
    out.put(columns[i].label);
  }
  out.put(separator);
  out.put("flags");
  // New columns go after flags, so that every column before keeps its place.
  for (std::size_t i = 0; dff && i < dff->columns().size(); ++i) {
    out.put(separator);
    out.put(dff->columns()[i].label);
  }
  out.put('\n');
  std::vector<float> ratios(dff ? dff->columns().size() : 0);
  std::vector<FloatTexts> texts(columns.size());

  const int nc = r.nc();
  // The interval has 4 decimals in the header: times are exact in them.
  const auto interval_e4 = static_cast<int64_t>(std::llround(r.interval_s() * 1e4));
  const bool ok = for_each_chunk(r, ph, range, bin, progress, error, [&](int64_t at, const std::vector<float>& values,
                                                                          const std::vector<uint8_t>& flags) {
    const auto rows = static_cast<int64_t>(flags.size());
    const int64_t skip = (range.every - (at - range.first) % range.every) % range.every;
    for (int64_t i = skip; i < rows; i += range.every) {
      const float* row = values.data() + i * nc;
      out.put_ten_thousandths((at + i * bin) * interval_e4);
      for (std::size_t k = 1; k < columns.size(); ++k) {
        out.put(separator);
        const Channel& c = *columns[k].channel;
        const float v = row[c.number - 1];
        if (c.kind == ChannelKind::marker) {
          out.put(v != 0.0f ? '1' : '0');
        } else if (!std::isnan(v)) {
          texts[k].put(out, v);
        }
      }
      out.put(separator);
      out.put_int(flags[static_cast<size_t>(i)]);
      if (dff) {
        dff->values(row, ratios.data());
        for (float v : ratios) {
          out.put(separator);
          if (!std::isnan(v)) out.put_float(v);
        }
      }
      out.put('\n');
    }
    return true;
  });
  if (!ok) return false;
  return out.close(error);
}

}  // namespace

bool read_physical_chunk(Recording& r, int64_t first, int64_t n, std::vector<int16_t>& values, std::string& error) {
  if (!r.read(first, n, values, error)) return false;
  // The result channels as playback shows them: recomputed from the
  // fluorescence with the file's dye tables.
  recalculate_ratio_channels(r.settings(), values, static_cast<int16_t>(values.size() / static_cast<std::size_t>(r.nc())));
  return true;
}

std::vector<Column> export_columns(const Recording& r) {
  std::vector<Column> columns;
  columns.push_back({"time_s", nullptr, "time since the start of the recording, s"});
  std::vector<std::string> used{"time_s"};
  for (const Channel& c : r.channels()) {
    std::string label;
    for (char ch : c.name + (c.unit.empty() ? "" : "_" + c.unit)) {
      const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      label += plain ? ch : '_';
    }
    if (std::find(used.begin(), used.end(), label) != used.end()) label += "_ch" + std::to_string(c.number);
    used.push_back(label);
    std::string description;
    switch (c.kind) {
      case ChannelKind::fluorescence: description = c.name + " fluorescence, counts minus zero level"; break;
      case ChannelKind::ratio: description = c.name + " ratio"; break;
      case ChannelKind::concentration: description = c.name + " concentration, uM"; break;
      case ChannelKind::log_concentration: description = c.name + ", -log10 of the molar concentration"; break;
      case ChannelKind::analogue: description = c.name + " analogue input, " + c.unit; break;
      case ChannelKind::marker: description = "marker, 1 while on"; break;
    }
    columns.push_back({label, &c, description});
  }
  return columns;
}

bool record_range(const Recording& r, std::optional<double> from_s, std::optional<double> to_s, long long every,
                  RecordRange& range) {
  range.every = std::max<long long>(1, every);
  const double dt = r.interval_s() > 0 ? r.interval_s() : 1.0;
  // Clipped while still a real: a time far past the file (1e30, inf) has
  // no 64-bit record index, and a NaN takes no record.
  const auto index = [&](double x, double if_nan) {
    const double records = static_cast<double>(r.records());
    return static_cast<int64_t>(std::isnan(x) ? if_nan : std::clamp(x, -1.0, records));
  };
  range.first = from_s ? index(std::ceil(*from_s / dt - 1e-9), static_cast<double>(r.records())) : 0;
  range.last = to_s ? index(std::floor(*to_s / dt + 1e-9), -1.0) : r.records() - 1;
  range.first = std::max<int64_t>(0, range.first);
  range.last = std::min<int64_t>(r.records() - 1, range.last);
  return true;
}

// The format an output file's extension names (any case); empty for a
// name that names none (no extension, or .txt: any text table), "?" for an
// extension of a format this build does not write (.xlsx without its
// writer), which must not get a CSV file under its name.
std::string format_of_extension(const std::string& output) {
  std::string ext = std::filesystem::path(output).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".csv") return "csv";
  if (ext == ".tsv") return "tsv";
  if (ext == ".h5" || ext == ".hdf5") return "hdf5";
  if (ext == ".nwb") return "nwb";
  if (ext == ".xlsx") return "xlsx";
  if (ext.empty() || ext == "." || ext == ".txt") return {};
  return "?";
}

int run_export(const ExportOptions& options) {
  ExportOptions o = options;
  // A folder for the exports: several files, or an existing folder, or a
  // name ending in "/" (made if it is not there).
  const bool folder_named = !o.output.empty() && o.output.back() == '/';
  const bool to_folder = o.files.size() > 1 || folder_named || std::filesystem::is_directory(o.output);
  // A single file's name says what it holds: "-o cell.tsv" is a TSV file.
  const std::string named = to_folder || o.output == "-" ? std::string() : format_of_extension(o.output);
  if (named == "?") {
    report(o.output + ": no export format of this build writes " +
           std::filesystem::path(o.output).extension().string() + " files (.csv, .tsv, .h5, .hdf5, .nwb, .xlsx)");
    return kExitUsage;
  }
  if (!o.format.empty() && !named.empty() && o.format != named) {
    report("--format " + o.format + " does not match " + o.output);
    return kExitUsage;
  }
  if (o.format.empty()) o.format = named.empty() ? "csv" : named;
  if (o.format != "csv" && o.format != "tsv" && o.format != "hdf5" && o.format != "nwb" && o.format != "xlsx") {
    report("--format takes csv, tsv, hdf5, nwb or xlsx");
    return kExitUsage;
  }
  if (o.format == "xlsx" && o.output == "-") {
    report("a workbook needs a file: -o OUT.xlsx");
    return kExitUsage;
  }
  if (o.no_comments && o.format != "csv" && o.format != "tsv") {
    report("--no-comments is for CSV and TSV");
    return kExitUsage;
  }
  if (o.format == "hdf5" && o.output == "-") {
    report("an HDF5 export needs a file: -o OUT.h5");
    return kExitUsage;
  }
  if (o.format == "nwb" && o.output == "-") {
    report("an NWB export needs a file: -o OUT.nwb");
    return kExitUsage;
  }
  if (!o.subject_id.empty() && o.species.empty()) {
    report("--subject-id needs --species: an archive refuses a subject of no species");
    return kExitUsage;
  }
  // The writers' module is loaded before anything is written, and once
  // for a batch.
  const Writers* w = nullptr;
  if (o.format == "hdf5" || o.format == "nwb" || o.format == "xlsx") {
    std::string why;
    w = writers(why);
    if (w == nullptr) {
      report(o.output + ": cannot be written: " + why);
      return kExitFinding;
    }
  }
  if (w != nullptr) {
    for (const std::string& problem :
         {o.session_start.empty() ? std::string() : w->session_start_problem(o.session_start),
          o.species.empty() ? std::string() : w->species_problem(o.species)}) {
      if (!problem.empty()) {
        report(problem);
        return kExitUsage;
      }
    }
  }
  if (folder_named && !std::filesystem::is_directory(o.output)) {
    std::error_code ec;
    std::filesystem::create_directories(o.output, ec);
    if (ec) {
      report(o.output + ": " + ec.message());
      return kExitFinding;
    }
  }
  if (to_folder && !std::filesystem::is_directory(o.output)) {
    report("several files are exported into a folder: -o FOLDER");
    return kExitUsage;
  }
  if (o.from_s && o.to_s && *o.from_s > *o.to_s) {
    report("--from comes after --to");
    return kExitUsage;
  }
  if (o.every < 1) {
    report("--every takes a whole number from 1 up");
    return kExitUsage;
  }
  if (!o.dff && (o.f0 || o.stimulus != "marker")) {
    report("--f0 and --stimulus go with --dff");
    return kExitUsage;
  }
  if (o.dff && o.format == "nwb") {
    report("--dff is for CSV, TSV, HDF5 and xlsx exports; an NWB file holds the lights and ratios to form it from");
    return kExitUsage;
  }
  if (o.bin < 1 || (o.bin > 1 && o.every > 1)) {
    report(o.bin < 1 ? "--bin takes a whole number from 1 up" : "--bin and --every: give one of them");
    return kExitUsage;
  }
  // Several files into a folder: each under its own base name. Two files
  // of one base name would overwrite each other's export, so that is
  // refused before anything is written.
  const auto target_of = [&](const std::string& file) {
    if (!to_folder) return o.output;
    return (std::filesystem::path(o.output) /
            std::filesystem::path(file).stem().replace_extension(o.format == "hdf5" ? ".h5" : "." + o.format))
        .string();
  };
  if (to_folder) {
    std::map<std::string, std::string> taken;
    for (const std::string& file : o.files) {
      const auto [at, added] = taken.emplace(target_of(file), file);
      if (!added) {
        report(at->second + " and " + file + " would both be exported to " + at->first +
               "; export files of the same name into different folders");
        return kExitUsage;
      }
    }
  }
  int status = kExitOk;
  Progress progress(o.files.size(), !to_folder && o.output == "-");
  // What became of each file, for the summary of a batch.
  std::vector<std::string> skipped;
  std::size_t written = 0;
  const auto skip = [&](const std::string& why) {
    report(why);
    skipped.push_back(why);
    status = kExitFinding;
  };
  for (const std::string& file : o.files) {
    Recording r;
    std::string error;
    if (!r.open(file, error)) {
      skip(error);
      continue;
    }
    if (r.older_format()) {
      skip(file + ": older format; tyvtool convert makes it current");
      continue;
    }
    if (const std::vector<std::string> problems = reading_problems(r); !problems.empty()) {
      for (std::size_t i = 0; i + 1 < problems.size(); ++i) report(file + ": " + problems[i] + "; its records are not read");
      skip(file + ": " + problems.back() + "; its records are not read");
      continue;
    }
    RecordRange range;
    record_range(r, o.from_s, o.to_s, o.every, range);
    if (range.count() == 0) {
      char lasts[32];
      std::snprintf(lasts, sizeof lasts, "%.7g", r.duration_s());
      skip(file + ": no record in the time asked for (the recording lasts " + lasts + " s)");
      continue;
    }
    const std::string target = target_of(file);
    Background background;
    bool usage = false;
    if (!resolve_background(r, o.background, background, usage, error)) {
      if (usage) {
        report(error);
        return kExitUsage;
      }
      skip(error);
      continue;
    }
    if (o.bin > 1) range.last = range.first + (range.last - range.first + 1) / o.bin * o.bin - 1;
    if (range.count() == 0) {
      skip(file + ": fewer records in the time asked for than one bin of " + std::to_string(o.bin));
      continue;
    }
    const Photometry ph(r, background);
    Dff dff;
    if (o.dff && !dff.resolve(r, ph, o.f0, o.stimulus, usage, error)) {
      if (usage) {
        report(error);
        return kExitUsage;
      }
      skip(error);
      continue;
    }
    const Dff* with = o.dff ? &dff : nullptr;
    progress.file(file, range.count() > 0 ? range.last - range.first + 1 : 0);
    const bool ok = o.format == "hdf5"   ? w->hdf5(r, range, o.bin, ph, with, target, progress, error)
                    : o.format == "nwb"  ? w->nwb(r, range, o.bin, ph, target, o, progress, error)
                    : o.format == "xlsx" ? w->xlsx(r, range, o.bin, ph, with, target, progress, error)
                                         : write_text(r, range, o.bin, ph, with, target, o.format == "csv" ? ',' : '\t',
                                                      !o.no_comments, progress, error);
    if (!ok) {
      skip(error);
    } else {
      ++written;
    }
  }
  // A batch ends with what it did, after the bar: the count written and
  // each file skipped with why.
  if (to_folder) {
    progress.clear();
    report(std::to_string(written) + " of " + std::to_string(o.files.size()) + " files exported to " + o.output +
           " (" + o.format + ")" + (skipped.empty() ? "" : ", " + std::to_string(skipped.size()) + " skipped:"));
    for (const std::string& why : skipped) report("  skipped " + why);
  }
  return status;
}

}  // namespace tyvtool
