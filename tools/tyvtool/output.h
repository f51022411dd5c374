#pragma once
// Where a command writes: a file or, for "-", standard output; a buffered
// writer that formats numbers without locale and reports a failed write.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tyvtool {

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // "-" is standard output. False with error set when the file cannot be
  // created.
  bool open(const std::string& target, std::string& error);
  bool is_stdout() const { return file_ == stdout; }

  void put(std::string_view s) {
    if (buffer_.size() + s.size() > kFlushAt) flush();
    buffer_.append(s);
  }
  void put(char c) {
    if (buffer_.size() + 1 > kFlushAt) flush();
    buffer_.push_back(c);
  }
  // Shortest text that reads back as the same float (a whole number as
  // an integer).
  void put_float(float v) {
    if (v == static_cast<float>(static_cast<int32_t>(v)) && v > -1e7f && v < 1e7f) {
      put_int(static_cast<int32_t>(v));
      return;
    }
    put_shortest(v);
  }
  void put_shortest(float v);
  // A non-negative count of ten-thousandths as a number with 4 decimals.
  void put_ten_thousandths(int64_t v);
  void put_fixed(double v, int decimals);
  void put_int(long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }

  // Flushes and closes; false with error set when any write failed.
  bool close(std::string& error);

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void flush();
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string buffer_;
  bool failed_ = false;
};

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFinding = 1;  // a failure, or a problem found (check)
inline constexpr int kExitUsage = 2;

// One line on standard error.
void report(const std::string& message);

// A progress bar on standard error for long work, only when it is a
// terminal: "file  42 %", redrawn when the percentage changes, cleared at
// the end.
class Progress {
 public:
  Progress(const std::string& label, int64_t total);
  ~Progress();
  void at(int64_t done);

 private:
  std::string label_;
  int64_t total_ = 0;
  int shown_ = -1;
  bool active_ = false;
};

}  // namespace tyvtool
