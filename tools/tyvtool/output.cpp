#include "tools/tyvtool/output.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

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

namespace {
// The bar on the line now, taken off for a message.
Progress* g_shown_progress = nullptr;
}  // namespace

void report(const std::string& message) {
  if (g_shown_progress) g_shown_progress->clear();
  std::fputs(("tyvtool: " + message + "\n").c_str(), stderr);
}

Progress::Progress(std::size_t files, bool to_stdout)
    : terminal_(::isatty(STDERR_FILENO) == 1 && !(to_stdout && ::isatty(STDOUT_FILENO) == 1)), files_(files) {}

Progress::~Progress() { clear(); }

void Progress::file(const std::string& path, int64_t records) {
  ++index_;
  name_ = std::filesystem::path(path).filename().string();
  records_ = records;
  active_ = terminal_ && (files_ > 1 || records > kLongRecords);
  if (!active_) {
    clear();
    return;
  }
  at(0);
}

void Progress::at(int64_t done) {
  if (!active_) return;
  std::string text = files_ > 1 ? "[" + std::to_string(index_) + "/" + std::to_string(files_) + "] " + name_ : name_;
  if (records_ > 0) {
    const int64_t percent = 100 * std::clamp<int64_t>(done, 0, records_) / records_;
    text += (percent < 10 ? "   " : percent < 100 ? "  " : " ") + std::to_string(percent) + " %";
  }
  if (text != shown_ || !on_line_) draw(text);
}

void Progress::draw(const std::string& text) {
  const std::size_t pad = shown_.size() > text.size() && on_line_ ? shown_.size() - text.size() : 0;
  std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  if (pad) std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shown_ = text;
  on_line_ = true;
  g_shown_progress = this;
}

void Progress::clear() {
  if (on_line_) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_.size()), "");
    std::fflush(stderr);
  }
  on_line_ = false;
  if (g_shown_progress == this) g_shown_progress = nullptr;
}

bool open_reporting(Output& out, const std::string& target) {
  std::string error;
  if (out.open(target, error)) return true;
  report(error);
  return false;
}

bool close_reporting(Output& out) {
  std::string error;
  if (out.close(error)) return true;
  report(error);
  return false;
}

}  // namespace tyvtool
