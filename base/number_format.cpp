#include "base/number_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace number_format {

namespace {

std::string stars(int width) { return std::string(static_cast<std::size_t>(std::max(width, 0)), '*'); }

std::string right_align(std::string s, int width) {
  if (static_cast<int>(s.size()) > width) return stars(width);
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string without_blanks(std::string_view field) {
  std::string s;
  for (char c : field)
    if (c != ' ') s.push_back(c);
  return s;
}

// value with the given decimals, an exact half rounded away from zero as a
// formatted write does (printf would round 2.25 to the even "2.2"). The
// exact decimal expansion of the binary value decides; 160 decimals hold
// every float exactly.
std::string rounded_half_away(double value, int decimals) {
  // Beyond this no field of the program is wide enough: asterisks follow.
  if (std::fabs(value) >= 1e60) return std::string(200, '9');
  // to_chars writes what printf's "%.160f" does, several times faster.
  char buf[512];
  const std::to_chars_result written =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 160);
  std::string exact(buf, written.ptr);
  std::size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
  const char next = exact[point + 1 + static_cast<std::size_t>(decimals)];
  if (next >= '5') {
    // Carry one into the last kept digit.
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  std::size_t int_len = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = digits.substr(0, int_len);
  // Appended piece by piece: "." + a temporary trips GCC 12's -Wrestrict.
  if (decimals > 0) {
    out += '.';
    out.append(digits, int_len);
  }
  if (std::signbit(value)) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::optional<Format> parse(std::string_view t) {
  bool open = !t.empty() && t.front() == '(';
  bool close = !t.empty() && t.back() == ')';
  if (open != close || (open && t.size() < 2)) return std::nullopt;
  if (open) t = t.substr(1, t.size() - 2);
  if (t.empty()) return std::nullopt;
  Format f;
  f.kind = static_cast<char>(std::tolower(static_cast<unsigned char>(t.front())));
  if (f.kind != 'i' && f.kind != 'f') return std::nullopt;
  t.remove_prefix(1);
  auto number = [&t](int& out) {
    if (t.empty() || !std::isdigit(static_cast<unsigned char>(t.front()))) return false;
    out = 0;
    while (!t.empty() && std::isdigit(static_cast<unsigned char>(t.front()))) {
      // Held at a value past every limit: ten digits would overflow.
      out = std::min(out * 10 + (t.front() - '0'), 1000);
      t.remove_prefix(1);
    }
    return true;
  };
  if (!number(f.width) || f.width < 1 || f.width > 64) return std::nullopt;
  if (f.kind == 'f') {
    if (t.empty() || t.front() != '.') return std::nullopt;
    t.remove_prefix(1);
    if (!number(f.decimals) || f.decimals >= f.width) return std::nullopt;
  }
  if (!t.empty()) return std::nullopt;
  return f;
}

std::string integer(int32_t value, int width) { return right_align(std::to_string(value), width); }

std::string fixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) return stars(width);
  std::string s = rounded_half_away(value, decimals);
  if (decimals == 0) s += '.';
  // A rounded zero carries no sign.
  bool all_zero = s.find_first_of("123456789") == std::string::npos;
  if (all_zero && s.front() == '-') s.erase(0, 1);
  if (static_cast<int>(s.size()) > width) {
    // The leading zero is optional; drop it when the field is too narrow.
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  return right_align(s, width);
}

std::string with(const Format& f, double value) {
  if (f.kind == 'i') {
    if (!std::isfinite(value) || std::trunc(value) > 2147483647.0 || std::trunc(value) < -2147483648.0)
      return stars(f.width);
    return integer(static_cast<int32_t>(std::trunc(value)), f.width);
  }
  return fixed(value, f.width, f.decimals);
}

std::string general(double value, int width, int significant) {
  if (!std::isfinite(value) || significant < 1 || significant > 40 || width < 1) return stars(width);
  // The fixed-point form keeps four blanks after it.
  const int fixed_width = width - 4;
  auto fixed_then_blanks = [&](int decimals) {
    if (fixed_width < 1) return stars(width);
    const std::string number = fixed(value == 0.0 ? 0.0 : value, fixed_width, decimals);
    if (number.find('*') != std::string::npos) return stars(width);
    return number + "    ";
  };
  if (value == 0.0) return fixed_then_blanks(significant - 1);
  // The value's digits, rounded to `significant` of them with an exact half
  // away from zero as the fixed-point form does (printf would make 1125 the
  // even 1.12E+03). 120 digits hold every float's decimal digits exactly.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.120E", std::fabs(value));
  const char* e = std::strchr(buf, 'E');
  int exponent = e ? std::atoi(e + 1) : 0;
  std::string digits(1, buf[0]);
  digits.append(buf + 2, static_cast<std::size_t>(significant - 1));
  if (buf[1 + significant] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    } else {
      ++digits[i - 1];
    }
  }
  // The exponent of the rounded value decides the form, so 999.7 becomes
  // 1.000E+03 and 0.09996 becomes 0.100.
  if (exponent >= -1 && exponent < significant) return fixed_then_blanks(significant - 1 - exponent);
  std::string out = std::signbit(value) ? "-" : "";
  out += digits.substr(0, 1);
  out += '.';
  out.append(digits, 1);
  out += '0';
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  out += tail;
  return right_align(out, width);
}

std::optional<int32_t> read_integer(std::string_view field) {
  std::string s = without_blanks(field);
  if (s.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> read_real(std::string_view field) {
  std::string s = without_blanks(field);
  if (s.empty()) return 0.0f;
  // Only the characters of a fixed-point or exponent number; strtof alone
  // would also take "inf", "nan" and hexadecimal.
  bool digit = false;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E' && c != 'd' && c != 'D')
      return std::nullopt;
  }
  if (!digit) return std::nullopt;
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'E';
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

}  // namespace number_format
