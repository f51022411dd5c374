#include "base/key_value_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "base/number_format.h"

namespace {

constexpr char kCr = '\r';

std::string_view without_trailing_blanks(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view without_leading_blanks(std::string_view s) {
  std::size_t start = s.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

// Number of characters up to the last one that is not a blank (0 if all are).
std::size_t end_of(std::span<const char> text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// Writes s at 0-based position at, dropping what falls beyond the text.
void write_at(std::span<char> text, std::size_t at, std::string_view s) {
  for (std::size_t i = 0; i < s.size() && at + i < text.size(); ++i) text[at + i] = s[i];
}

// Steps 1 and 2 of appending a line: the key whole, then the end again.
std::size_t append_key(std::span<char> text, std::string_view key) {
  write_at(text, end_of(text), key);
  return end_of(text);
}

void append_line(std::span<char> text, std::string_view key, std::string_view value) {
  std::size_t at = append_key(text, key);
  write_at(text, at, value);
  write_at(text, at + value.size(), "\r\n");
}

// A number formatted into a 20-character field, from its first to its last
// non-blank character.
std::string formatted(double value, std::string_view format) {
  std::string field;
  if (auto f = number_format::parse(format)) field = number_format::with(*f, value);
  field.resize(std::max<std::size_t>(field.size(), 20), ' ');
  field.resize(20);
  return std::string(without_trailing_blanks(without_leading_blanks(field)));
}

// The value of a key as FIND_KEY gives it, cut or blank-padded to width
// characters; false when the key is absent or its line has no CR.
bool work_field(std::string_view key, std::string_view text, std::size_t width, std::string& field, KeyStart start) {
  int16_t first = 0;
  int16_t last = 0;
  FIND_KEY(text, key, first, last, start);
  if (first == 0 || last == 0) return false;
  std::size_t from = static_cast<std::size_t>(first - 1);
  std::size_t length = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
  field.assign(text.substr(from, length));
  field.resize(width, ' ');
  return true;
}

}  // namespace

std::size_t find_entry_key(std::string_view text, std::string_view key) {
  if (key.empty()) return std::string_view::npos;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
    if (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))) return at;
  return std::string_view::npos;
}

std::size_t find_line_key(std::string_view text, std::string_view key) {
  if (key.empty()) return std::string_view::npos;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
    if (at == 0 || (at >= 2 && text[at - 2] == kCr && text[at - 1] == '\n')) return at;
  return std::string_view::npos;
}

void PUT_INTEGER(int16_t value, std::string_view key, std::span<char> text, std::string_view format) {
  append_line(text, key, formatted(value, format));
}

void PUT_REAL(float value, std::string_view key, std::span<char> text, std::string_view format) {
  append_line(text, key, formatted(value, format));
}

void PUT_LOGICAL(bool value, std::string_view key, std::span<char> text) { append_line(text, key, value ? "T" : "F"); }

void PUT_TEXT(std::string_view value, std::string_view key, std::span<char> text) {
  std::size_t at = append_key(text, key);
  write_at(text, at, value);
  // The CR LF follows the value's last non-blank character, which is found
  // in the text itself: a blank value puts it right behind the "=".
  write_at(text, end_of(text), "\r\n");
}

void FIND_KEY(std::string_view text, std::string_view key, int16_t& first, int16_t& last, KeyStart start) {
  std::string_view k = without_trailing_blanks(key);
  first = 0;
  last = 0;
  // Positions are 16-bit; the texts are 512 characters.
  if (k.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) return;
  std::size_t at = start == KeyStart::line ? find_line_key(text, k) : find_entry_key(text, k);
  if (at == std::string_view::npos) return;
  std::size_t cr = text.find(kCr, at);
  if (cr == std::string_view::npos) {
    first = static_cast<int16_t>(at + 1);
    return;
  }
  // 1-based: the value runs from behind the key to before the CR.
  first = static_cast<int16_t>(at + 1 + k.size());
  last = static_cast<int16_t>(cr);
}

void GET_INTEGER(std::string_view key, std::string_view text, int16_t& value, KeyStart start) {
  std::string field;
  if (!work_field(key, text, 8, field, start)) return;
  auto v = number_format::read_integer(field);
  if (v && *v >= std::numeric_limits<int16_t>::min() && *v <= std::numeric_limits<int16_t>::max())
    value = static_cast<int16_t>(*v);
}

void GET_REAL(std::string_view key, std::string_view text, float& value, KeyStart start) {
  std::string field;
  if (!work_field(key, text, 16, field, start)) return;
  auto v = number_format::read_real(field);
  if (v && std::isfinite(*v)) value = *v;
}

void GET_LOGICAL(std::string_view key, std::string_view text, bool& value, KeyStart start) {
  std::string field;
  if (!work_field(key, text, 6, field, start)) return;
  if (field[0] == 'T')
    value = true;
  else if (field[0] == 'F')
    value = false;
}

void GET_TEXT(std::string_view key, std::string_view text, std::span<char> value, KeyStart start) {
  std::string field;
  if (!work_field(key, text, value.size(), field, start)) return;
  std::copy(field.begin(), field.end(), value.begin());
}
