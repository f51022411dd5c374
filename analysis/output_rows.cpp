/*
 * Turns page records into numbers and numbers into tab-separated text. The heading, the export
 * rows and the cursor row all take their columns from channels_in_use, which keeps each name over
 * its own values. Rows are built as plain floats with the time first; WRITE_ROWS takes such values
 * row after row, formats them through row_line and stops at the first failed or short write.
 */
#include "analysis/output_rows.h"

#include <algorithm>

#include "base/file_primitives.h"
#include "base/number_format.h"
#include "settings/settings.h"

std::string row_value(float value) {
  return number_format::general(value, ROW_FIELD_WIDTH, ROW_SIGNIFICANT_DIGITS);
}

std::string row_line(std::span<const float> values) {
  const std::size_t columns = std::min<std::size_t>(values.size(), MAX_ROW_COLUMNS);
  std::string line;
  line.reserve(columns * (ROW_FIELD_WIDTH + 1) + 1);
  for (std::size_t c = 0; c < columns; ++c) {
    line += row_value(values[c]);
    line += '\t';
  }
  // back() below needs a character to overwrite, so a row without values stays empty and gets no
  // line end.
  if (line.empty()) return line;
  line.back() = '\r';
  line += '\n';
  return line;
}

void WRITE_ROWS(int16_t file, std::span<const float> values, int16_t columns, int16_t rows, int16_t& status) {
  status = 0;
  if (columns < 1 || rows < 1) return;
  const std::size_t width = static_cast<std::size_t>(columns);
  for (int16_t r = 0; r < rows; ++r) {
    const std::size_t first = static_cast<std::size_t>(r) * width;
    // Values that run out inside a row end the output before that row with status still 0: 25
    // values in 10 columns give two lines.
    if (first + width > values.size()) return;
    const std::string line = row_line(values.subspan(first, width));
    int16_t count = 0;
    WRITE_BYTES(file, count, line, static_cast<int16_t>(line.size()), status);
    if (status != 0) return;
    if (count != static_cast<int16_t>(line.size())) {
      status = 1;
      return;
    }
  }
}

std::vector<int16_t> channels_in_use(const SettingsRecord& s) {
  std::vector<int16_t> channels;
  for (int16_t ch = 1; ch <= std::min<int16_t>(s.NC, 10); ++ch)
    if (s.CHAN_IN_USE(ch)) channels.push_back(ch);
  return channels;
}

std::string ascii_heading(const SettingsRecord& s) {
  std::string line = "'Time (s) ',\t";
  for (int16_t ch : channels_in_use(s)) {
    line += "'";
    line += s.CHAN_NAME(ch).view();
    line += " (";
    line += s.CHAN_UNIT(ch).view();
    line += ")',\t";
  }
  return line + "\r\n";
}

namespace {

float channel_value(const SettingsRecord& s, const PageView& page, int16_t record, int16_t ch) {
  return static_cast<float>(page.count(record, ch) - s.ZERO(ch)) * s.YS(ch);
}

}  // namespace

std::vector<float> ascii_row(const SettingsRecord& s, const PageView& page, int16_t i, double start_time,
                             double step_time, double time_zero) {
  std::vector<float> row{static_cast<float>(static_cast<double>(i - 1) * step_time + start_time - time_zero)};
  for (int16_t ch : channels_in_use(s)) row.push_back(channel_value(s, page, i, ch));
  return row;
}

std::vector<float> cursor_row(const SettingsRecord& s, const PageView& page, int16_t k, float cursor_time) {
  std::vector<float> row{cursor_time};
  for (int16_t ch : channels_in_use(s)) {
    // The marker is judged on raw counts, so its column does not depend on YS.
    if (s.CHAN_NAME(ch).trimmed() == recording_kind::kMarkerName)
      row.push_back(page.count(k, ch) != s.ZERO(ch) ? 1.0f : 0.0f);
    else
      row.push_back(channel_value(s, page, k, ch));
  }
  return row;
}
