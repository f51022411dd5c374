/*
 * Walks once through sign, digits, fraction and exponent, and calls strtod for the value only when
 * the whole text has been used up.
 */
#include "platform/bench/decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace bench {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Returns the index after the run of digits, or i itself when there is none.
size_t digits(std::string_view s, size_t i) {
  while (i < s.size() && digit(s[i])) ++i;
  return i;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_end = digits(text, i);
  size_t mantissa_digits = int_end - i;
  i = int_end;
  if (i < text.size() && text[i] == '.') {
    size_t frac_end = digits(text, i + 1);
    mantissa_digits += frac_end - (i + 1);
    i = frac_end;
  }
  // "5." and ".5" pass; "+" and "." stop here.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_end = digits(text, j);
    if (exp_end == j) return std::nullopt;
    i = exp_end;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  std::string copy(text);
  errno = 0;
  double v = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::fabs(v) > 1.0) return std::nullopt;  // overflow; underflow is a tiny value
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace bench
