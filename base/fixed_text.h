#pragma once
// A fixed-length text field: exactly N characters, padded with blanks on the
// right. Every text of the program (settings, header values, names, menu
// items, status lines) is one. Characters are numbered from 1, as
// everywhere in the program; joins and comparisons ignore trailing blanks.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

template <std::size_t N>
class FixedText {
 public:
  static constexpr int kLength = static_cast<int>(N);

  FixedText() { c_.fill(' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: texts are made from literals everywhere
  FixedText(const char* s) : FixedText(std::string_view(s)) {}

  // A text of N copies of one character (the "no name" of code 0).
  static FixedText filled(char ch) {
    FixedText t;
    t.c_.fill(ch);
    return t;
  }

  // Copies s, cut or blank-padded to N.
  void assign(std::string_view s) {
    std::size_t n = std::min(s.size(), N);
    std::copy_n(s.begin(), n, c_.begin());
    std::fill(c_.begin() + static_cast<std::ptrdiff_t>(n), c_.end(), ' ');
  }
  template <std::size_t M>
  void assign(const FixedText<M>& other) {
    assign(other.view());
  }

  // Character i, 1 … N.
  char& operator()(int i) { return c_[static_cast<std::size_t>(i - 1)]; }
  char operator()(int i) const { return c_[static_cast<std::size_t>(i - 1)]; }

  // The whole field, for routines that take texts of any length: inputs as
  // a string_view of all N characters, outputs as a span of all N.
  std::span<char> span() { return {c_.data(), N}; }
  char* data() { return c_.data(); }
  const char* data() const { return c_.data(); }
  static constexpr int length() { return kLength; }

  // All N characters.
  std::string_view view() const { return {c_.data(), N}; }
  std::string str() const { return std::string(view()); }
  // Characters first … last (1-based, inclusive), clamped to the text.
  std::string_view sub(int first, int last) const {
    first = std::max(first, 1);
    last = std::min(last, kLength);
    if (last < first) return {};
    return {c_.data() + first - 1, static_cast<std::size_t>(last - first + 1)};
  }
  // Without trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c_[n - 1] == ' ') --n;
    return {c_.data(), n};
  }
  // The name as handed to DOS: the characters up to the first blank (all of
  // them when there is none). DOS stops at a NUL by itself.
  std::string dos_name() const {
    std::string_view v = view();
    std::size_t blank = v.find(' ');
    std::string s(v.substr(0, blank));
    std::size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
  }
  bool is_blank() const {
    return std::all_of(c_.begin(), c_.end(), [](char ch) { return ch == ' '; });
  }
  void clear() { c_.fill(' '); }

  // Comparison ignoring trailing blanks.
  bool equals(std::string_view s) const {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return trimmed() == s;
  }
  template <std::size_t M>
  bool operator==(const FixedText<M>& other) const {
    return trimmed() == other.trimmed();
  }

 private:
  std::array<char, N> c_;
};
