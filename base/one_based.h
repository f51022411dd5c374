#pragma once
// A fixed array indexed from 1, as channels, dye tables, filters, log entries
// and blocks are numbered everywhere in the program: A(1) … A(N). Indexing
// outside 1 … N throws std::out_of_range rather than touching a neighbour.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

template <typename T, std::size_t N>
class OneBased {
 public:
  static constexpr int kSize = static_cast<int>(N);

  OneBased() : v_{} {}
  // Element 1 first; elements not given keep their default.
  OneBased(std::initializer_list<T> values) : v_{} {
    std::size_t i = 0;
    for (const T& x : values)
      if (i < N) v_[i++] = x;
  }
  // All N elements the same.
  static OneBased filled(const T& x) {
    OneBased a;
    a.v_.fill(x);
    return a;
  }

  T& operator()(int i) { return v_.at(static_cast<std::size_t>(i - 1)); }
  const T& operator()(int i) const { return v_.at(static_cast<std::size_t>(i - 1)); }

  static constexpr int size() { return kSize; }
  std::span<T, N> all() { return v_; }
  std::span<const T, N> all() const { return v_; }
  T* begin() { return v_.data(); }
  T* end() { return v_.data() + N; }
  const T* begin() const { return v_.data(); }
  const T* end() const { return v_.data() + N; }
  bool operator==(const OneBased&) const = default;

 private:
  std::array<T, N> v_;
};
