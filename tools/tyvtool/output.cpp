#include "tools/tyvtool/output.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace tyvtool {

Output::~Output() {
  std::string ignored;
  if (file_) close(ignored);
}

bool Output::open(const std::string& target, std::string& error) {
  target_ = target;
  if (target == "-") {
    file_ = stdout;
    return true;
  }
  file_ = std::fopen(target.c_str(), "wb");
  if (!file_) {
    error = target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Output::flush() {
  if (!file_ || buffer_.empty()) return;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  buffer_.clear();
}

void Output::put_ten_thousandths(int64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v / 10000);
  char* p = r.ptr;
  int64_t f = v % 10000;
  *p++ = '.';
  for (int64_t d = 1000; d > 0; d /= 10) {
    *p++ = static_cast<char>('0' + f / d);
    f %= d;
  }
  put(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

void Output::put_shortest(float v) {
  char buf[32];
  if (std::isnan(v)) {
    put("nan");
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Output::put_fixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

bool Output::close(std::string& error) {
  if (!file_) return !failed_;
  flush();
  if (std::fflush(file_) != 0) failed_ = true;
  if (file_ != stdout && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) error = (target_ == "-" ? std::string("standard output") : target_) + ": write failed";
  return !failed_;
}

void report(const std::string& message) {
  std::fputs(("tyvtool: " + message + "\n").c_str(), stderr);
}

Progress::Progress(const std::string& label, int64_t total)
    : label_(label), total_(total), active_(total > 0 && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (active_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 8, "");
}

void Progress::at(int64_t done) {
  if (!active_) return;
  const int percent = static_cast<int>(100 * std::min(done, total_) / total_);
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(stderr, "\r%s %3d %%", label_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace tyvtool
