// tyvtool export --format xlsx: a workbook for spreadsheet and Prism users.
// libxlsxwriter's constant-memory mode writes each row out as it is
// finished, so that the memory stays flat whatever the recording's length.
#include "tools/tyvtool/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tyvtool {

namespace {

constexpr int64_t kChunkRecords = 4096;

// Blanks and NULs go from the end, blanks alone from the front. A text of nothing but padding
// comes out empty, which write_log takes as an unused entry.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// The value as the CSV writes it (the shortest text of the single-precision
// value), so that a cell holds the same number as the CSV's field.
double as_in_csv(float v) {
  if (std::isnan(v)) return std::nan("");
  if (v == static_cast<float>(static_cast<int32_t>(v)) && v > -1e7f && v < 1e7f) return static_cast<double>(v);
  // Widening the float directly would bring in digits the CSV lacks: 0.1f becomes
  // 0.10000000149011612 as a double, while its shortest text "0.1" reads back as 0.1.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

std::string number(float v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Carries the library's handle through the writers together with the first error a write met, so
// that they need not test each call. It does not own book: write_xlsx closes it.
struct Workbook {
  lxw_workbook* book = nullptr;
  lxw_error status = LXW_NO_ERROR;
  lxw_format* bold = nullptr;
  void note(lxw_error e) {
    if (status == LXW_NO_ERROR) status = e;
  }
  void text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& s, lxw_format* format = nullptr) {
    note(worksheet_write_string(sheet, row, col, s.c_str(), format));
  }
  void number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double v) {
    // A value that cannot be measured stays an empty cell.
    if (std::isfinite(v)) note(worksheet_write_number(sheet, row, col, v, nullptr));
  }
};

// The metadata sheet: KEY, value, what it means; numbers as numbers.
void write_metadata(Workbook& w, lxw_worksheet* sheet, const Recording& r, const RecordRange& range, long long bin,
                    const Photometry& ph, const Dff* dff, const std::vector<Column>& columns) {
  lxw_row_t row = 0;
  w.text(sheet, row, 0, "key", w.bold);
  w.text(sheet, row, 1, "value", w.bold);
  w.text(sheet, row, 2, "meaning", w.bold);
  // Moves down a row before writing, so the header row stays and the rows follow in rising order,
  // as the constant-memory mode needs.
  auto line = [&](const std::string& key, const std::string& value, const std::string& meaning = "") {
    ++row;
    w.text(sheet, row, 0, key);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // The value becomes a number if strtod used up the whole text: "250" does, "250 ms" stops at
    // the blank and stays text. An empty value also ends at its NUL and would be written as 0
    // without the first test; "nan" and "inf" parse too, but stay text.
    if (!value.empty() && end && *end == '\0' && std::isfinite(v)) {
      w.number(sheet, row, 1, v);
    } else {
      w.text(sheet, row, 1, value);
    }
    if (!meaning.empty()) w.text(sheet, row, 2, meaning);
  };
  const SettingsRecord& s = r.settings();
  line("file", r.path().string(), "the data file exported");
  line("recording", std::string(r.kind().name));
  line("records", std::to_string(range.count()), "rows of numbers");
  line("every", std::to_string(range.every), "every N-th record of the file");
  for (const auto& [key, value] : r.header_lines()) line(key, value, "header line of the data file");
  for (const Column& c : columns)
    line("column " + c.label, c.channel ? "channel " + std::to_string(c.channel->number) : "", c.description);
  if (bin > 1) line("bin", std::to_string(bin), "records summed per row before the ratio; time of the bin's first");
  line("background", ph.background().text(r), "counts per record taken off before the ratio");
  for (const Channel& c : r.channels()) {
    if (c.kind != ChannelKind::fluorescence) continue;
    line("background " + c.name, number(static_cast<float>(ph.background().level[static_cast<std::size_t>(c.number)])),
         "counts per record taken off channel " + std::to_string(c.number));
  }
  line("column flags", "", "the sum of " + flag_bits_text() + "; an empty cell is a missing value");
  if (dff) {
    line("f0", dff->text(), "the reference of the F/F0 and R/R0 columns");
    for (const DffColumn& c : dff->columns()) line("column " + c.label, "", c.description);
  }
  for (const recording_kind::Dye* dye = recording_kind::begin_dyes(r.kind()); dye != recording_kind::end_dyes(r.kind());
       ++dye) {
    const int t = dye->table;
    const std::string d = "dye" + std::to_string(t) + " ";
    line(d + "in use", s.DY(t) ? "yes" : "no");
    line(d + "ion", trimmed(s.DI(t).view()));
    line(d + "R.min", number(s.MN(t)), "minimum ratio");
    line(d + "R.max", number(s.MX(t)), "maximum ratio");
    line(d + "K.eff", number(s.K(t)), "effective dissociation constant, uM");
    line(d + "binding equation", s.EQ(t) ? "yes" : "no", "the ratio converted to a concentration");
  }
  worksheet_set_column(sheet, 0, 0, 22, nullptr);
  worksheet_set_column(sheet, 1, 1, 24, nullptr);
  worksheet_set_column(sheet, 2, 2, 60, nullptr);
}

void write_log(Workbook& w, lxw_worksheet* sheet, const Recording& r) {
  w.text(sheet, 0, 0, "entry", w.bold);
  w.text(sheet, 0, 1, "time_s", w.bold);
  w.text(sheet, 0, 2, "text", w.bold);
  lxw_row_t row = 0;
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    const std::string text = trimmed(r.log()(e).view());
    if (text.empty()) continue;
    // The row advances for used entries alone, while e keeps the entry's own number: with entry 2
    // blank, entries 1 and 3 fill rows 1 and 2.
    ++row;
    w.number(sheet, row, 0, e);
    // The time the entry's text gives, else an empty cell.
    if (const std::optional<double> t = log_entry_time(text)) w.number(sheet, row, 1, *t);
    w.text(sheet, row, 2, text);
  }
  worksheet_set_column(sheet, 2, 2, 60, nullptr);
}

// Sets up all sheets and their headers before the first record is read, then spreads the chunks
// over the numbers sheets. When it returns false with error still empty, write_xlsx words the
// message from the library's status.
bool write_book(Workbook& w, Recording& r, const RecordRange& range, long long bin, const Photometry& ph,
                const Dff* dff, Progress& progress, std::string& error) {
  const std::vector<Column> columns = export_columns(r);
  // Rows of whole bins, every range.every-th of them.
  const int64_t bins = (range.last - range.first + 1) / bin;
  // Rounded up, as bin 0 is taken: 10000 records in bins of 4 give 2500 bins, and every = 3 makes
  // 834 rows of them (bins 0, 3 … 2499). Records that do not fill a last bin are left out.
  const int64_t count = (bins + range.every - 1) / range.every;
  // Rounded up as well, and at least one, so that a range without a whole bin still gets a sheet
  // with its headers.
  const int64_t sheets = std::max<int64_t>(1, (count + kXlsxRecordsPerSheet - 1) / kXlsxRecordsPerSheet);
  w.bold = workbook_add_format(w.book);
  format_set_bold(w.bold);
  std::vector<lxw_worksheet*> numbers;
  for (int64_t k = 0; k < sheets; ++k) {
    const std::string name = k == 0 ? "numbers" : "numbers " + std::to_string(k + 1);
    lxw_worksheet* sheet = workbook_add_worksheet(w.book, name.c_str());
    if (!sheet) return false;
    for (std::size_t c = 0; c < columns.size(); ++c)
      w.text(sheet, 0, static_cast<lxw_col_t>(c), columns[c].label, w.bold);
    w.text(sheet, 0, static_cast<lxw_col_t>(columns.size()), "flags", w.bold);
    for (std::size_t c = 0; dff && c < dff->columns().size(); ++c)
      w.text(sheet, 0, static_cast<lxw_col_t>(columns.size() + 1 + c), dff->columns()[c].label, w.bold);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_column(sheet, 0, static_cast<lxw_col_t>(columns.size() + (dff ? dff->columns().size() : 0)), 12,
                         nullptr);
    numbers.push_back(sheet);
  }
  lxw_worksheet* metadata = workbook_add_worksheet(w.book, "metadata");
  lxw_worksheet* log = workbook_add_worksheet(w.book, "log");
  if (!metadata || !log) return false;
  write_metadata(w, metadata, r, range, bin, ph, dff, columns);
  write_log(w, log, r);

  std::vector<float> values;
  std::vector<uint8_t> flags;
  std::vector<float> ratios(dff ? dff->columns().size() : 0);
  const int nc = r.nc();
  // The interval as a whole number of 0.0001 s, so that times are integer products and no error
  // adds up from row to row: at 5 units, record 20000 is at 100000 units, 10 s.
  const auto interval_e4 = static_cast<int64_t>(std::llround(r.interval_s() * 1e4));
  // Whole bins per chunk, so that no bin spans two.
  const int64_t chunk = std::max<int64_t>(1, kChunkRecords / bin) * bin;
  int64_t written = 0, row_of_stretch = 0;
  for (int64_t at = range.first; w.status == LXW_NO_ERROR && at <= range.last;) {
    progress.at(at - range.first);
    // The last chunk may end in a part of a bin. n / bin drops that part from the reading, while
    // at still moves past it, so the loop ends.
    const int64_t n = std::min<int64_t>(chunk, range.last - at + 1);
    if (!ph.read_rows(r, at, n / bin, static_cast<int>(bin), values, flags, error)) return false;
    const auto rows = static_cast<int64_t>(flags.size());
    // Starts at the chunk's first row whose count from range.first is a multiple of every, so that
    // the step carries on across chunks: after 4096 rows with every = 3 it is (3 − 1) % 3 = 2, row
    // 4098 overall. The outer % gives 0 instead of every when the chunk begins on a multiple.
    for (int64_t i = (range.every - row_of_stretch % range.every) % range.every; i < rows; i += range.every) {
      lxw_worksheet* sheet = numbers[static_cast<std::size_t>(written / kXlsxRecordsPerSheet)];
      const auto row = static_cast<lxw_row_t>(written % kXlsxRecordsPerSheet + 1);
      ++written;
      // The time with the header's 4 decimals, as the CSV has it.
      w.number(sheet, row, 0, static_cast<double>((at + i * bin) * interval_e4) / 1e4);
      const float* record = values.data() + i * nc;
      // Column 0 is the time, written above. The columns after it must have a channel, as the
      // pointer is followed without a test.
      for (std::size_t k = 1; k < columns.size(); ++k) {
        const Channel& c = *columns[k].channel;
        const float v = record[c.number - 1];
        w.number(sheet, row, static_cast<lxw_col_t>(k),
                 c.kind == ChannelKind::marker ? (v != 0.0f ? 1.0 : 0.0) : as_in_csv(v));
      }
      w.number(sheet, row, static_cast<lxw_col_t>(columns.size()), flags[static_cast<std::size_t>(i)]);
      if (dff) {
        dff->values(record, ratios.data());
        for (std::size_t k = 0; k < ratios.size(); ++k)
          w.number(sheet, row, static_cast<lxw_col_t>(columns.size() + 1 + k), as_in_csv(ratios[k]));
      }
    }
    row_of_stretch += rows;
    at += n;
  }
  return w.status == LXW_NO_ERROR;
}

}  // namespace

bool write_xlsx(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const Dff* dff,
                const std::string& target, Progress& progress, std::string& error) {
  AsideFile aside;
  if (!aside.open(target, error)) return false;
  lxw_workbook_options options{};
  // In this mode a row is flushed once a later row of the same sheet is begun and cannot be
  // changed afterwards. Each sheet must therefore be filled from the top down; the order of the
  // columns within a row is free.
  options.constant_memory = LXW_TRUE;
  // The library's own temporary files go beside the output, not to a
  // small /tmp.
  std::string folder = std::filesystem::absolute(target).parent_path().string();
  // options points into folder, which must stay unchanged while options is in use. The path was
  // made absolute first because a bare file name has an empty parent path.
  options.tmpdir = folder.data();
  Workbook w;
  w.book = workbook_new_opt(aside.temporary().c_str(), &options);
  if (!w.book) {
    error = target + ": cannot be created";
    return false;
  }
  const bool written = write_book(w, r, range, bin, ph, dff, progress, error);
  // Closing is needed after a failed write too, as it frees the workbook. It also puts the file
  // together, so its own error counts as a failed export, and commit must wait until it is done.
  const lxw_error closed = workbook_close(w.book);
  if (!written || closed != LXW_NO_ERROR) {
    // An error text already set, as by a failed read, is kept. Otherwise the first write error
    // goes before the one from closing, being nearer to the cause.
    if (error.empty())
      error = target + ": write failed (" + lxw_strerror(w.status != LXW_NO_ERROR ? w.status : closed) + ")";
    return false;  // the temporary goes with aside
  }
  return aside.commit(error);
}

}  // namespace tyvtool
