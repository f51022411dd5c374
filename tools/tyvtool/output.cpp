/*
 * Gathers a command's text in a buffer and sends it to standard output or to a hidden temporary
 * that takes the target's place only when every write succeeded. Output::open makes the temporary
 * through AsideFile, the put methods fill the buffer, and Output::close flushes, commits and tells
 * of a failure. A failed write is only remembered in failed_ until then, so a caller must close
 * and check the result; without close a file target stays as it was. Messages and the progress bar
 * share standard error, and g_shown_progress lets report() wipe the bar first.
 */
#include "tools/tyvtool/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace tyvtool {

namespace {

// A bare name such as "out.csv" has no parent path; "." stands in, since an empty path cannot be
// opened as a folder.
std::string folder_of(const std::string& target) {
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Temporaries of the name whose run has ended: ".NAME.tyvtool-PID-…" with
// no process PID left. A run alive (this one included) keeps its own.
void remove_leftovers(int dir, const std::string& prefix) {
  // fdopendir takes over the descriptor and closedir closes it, so a duplicate is used: the caller
  // still needs dir.
  const int listing = ::dup(dir);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return;
  }
  // Names are gathered first and removed after the walk, so the folder does not change under
  // readdir.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string rest(name.substr(prefix.size()));
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    // "1234-00ab" gives 1234 and stops at the dash. Zero and negative numbers are refused because
    // kill takes them as process groups.
    if (end == rest.c_str() || *end != '-' || pid <= 0) continue;
    // Signal 0 only asks whether the process exists. EPERM means that it runs under another user,
    // so only ESRCH marks a leftover.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

std::string AsideFile::temporary_prefix(const std::string& name) { return "." + name + ".tyvtool-"; }

bool AsideFile::open(const std::string& target, std::string& error) {
  // A temporary still held from an earlier open is dropped, so one object has at most one.
  discard();
  target_ = target;
  const std::string folder = folder_of(target);
  const std::string name = std::filesystem::path(target).filename().string();
  if (name.empty() || name == "." || name == "..") {
    error = target + ": names no file";
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    error = target + ": " + std::strerror(errno);
    return false;
  }
  const std::string prefix = temporary_prefix(name);
  remove_leftovers(dir, prefix);
  // The old file's permissions go to the new one.
  struct stat old{};
  const bool had = ::fstatat(dir, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
  static std::mt19937_64 random{std::random_device{}()};
  int err = 0;
  // A name already taken (EEXIST) gets another random suffix, up to 100 times; another error ends
  // the loop at once.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%ld-%012llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::string temporary = prefix + suffix;
    // O_EXCL: never a file or a link that is there already.
    const int fd = ::openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = (std::filesystem::path(folder) / temporary).string();
      // The umask trims the mode given to openat, so the old file's bits are set explicitly.
      if (had) ::fchmod(fd_, old.st_mode & 07777);
    } else if (errno != EEXIST) {
      // Kept here because closing dir below may change errno. If it is still 0 after the loop, all
      // the names were taken, hence EEXIST in the message.
      err = errno;
      break;
    }
  }
  ::close(dir);
  if (fd_ < 0) {
    error = target + ": cannot be written: " + std::strerror(err ? err : EEXIST);
    return false;
  }
  return true;
}

bool AsideFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = target_ + ": nothing to put in place";
    return false;
  }
  // The data must reach the disc before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  bool ok = ::fsync(fd_) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  fd_ = -1;
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    error = target_ + ": write failed: " + std::strerror(err);
    return false;
  }
  // Forgetting the name keeps a later discard(), the destructor's included, from unlinking
  // anything.
  temporary_.clear();
  // The new name must reach the disc too.
  const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void AsideFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

// Standard output still gets what is buffered. For a file the buffer is dropped, and aside_,
// destroyed after this body, removes the temporary.
Output::~Output() {
  if (file_ == stdout) {
    flush();
    std::fflush(stdout);
  } else if (file_) {
    std::fclose(file_);
  }
  file_ = nullptr;
}

bool Output::open(const std::string& target, std::string& error) {
  target_ = target;
  if (target == "-") {
    file_ = stdout;
    return true;
  }
  if (!aside_.open(target, error)) return false;
  // The stream gets its own descriptor: fclose closes that one, while aside_ keeps the other for
  // the fsync in commit().
  const int fd = ::dup(aside_.fd());
  file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file_) {
    if (fd >= 0) ::close(fd);
    error = target + ": " + std::strerror(errno);
    aside_.discard();
    return false;
  }
  return true;
}

void Output::write_out(const char* data, std::size_t n) {
  // After the first failure everything more is dropped, so error_ keeps the errno of the cause.
  if (!file_ || n == 0 || failed_) return;
  if (std::fwrite(data, 1, n, file_) != n) {
    failed_ = true;
    error_ = errno;
  }
}

void Output::flush() {
  write_out(buffer_.get(), used_);
  // Emptied even when the write failed; room() and put() count on free space after a flush and
  // would otherwise run past the buffer.
  used_ = 0;
}

void Output::put_ten_thousandths(int64_t v) {
  char* const at = room(kNumberRoom);
  char* p = std::to_chars(at, at + kNumberRoom, v / 10000).ptr;
  int64_t f = v % 10000;
  *p++ = '.';
  // For example 123456 gives 12 before the point and f = 3456, written as the pairs 34 and 56.
  // Pairs keep leading zeros: f = 7 gives "0007".
  if (f >= 0) {
    // Two digits at a time: the export writes one of these every row.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::memcpy(p, kPairs + 2 * (f / 100), 2);
    std::memcpy(p + 2, kPairs + 2 * (f % 100), 2);
    p += 4;
  } else {
    for (int64_t d = 1000; d > 0; d /= 10) {
      *p++ = static_cast<char>('0' + f / d);
      f %= d;
    }
  }
  used_ = static_cast<std::size_t>(p - buffer_.get());
}

// Whole numbers within ten million go through the integer form, so 100000 reads "100000" and not
// the shorter "1e+05" that to_chars picks for a float.
std::size_t Output::float_text(float v, char* buf) {
  // The range first: a float outside int's range does not convert.
  if (v > -1e7f && v < 1e7f && v == static_cast<float>(static_cast<int32_t>(v)))
    return static_cast<std::size_t>(std::to_chars(buf, buf + kFloatRoom, static_cast<int32_t>(v)).ptr - buf);
  if (std::isnan(v)) {
    std::memcpy(buf, "nan", 3);
    return 3;
  }
  return static_cast<std::size_t>(std::to_chars(buf, buf + kFloatRoom, v).ptr - buf);
}

void Output::put_shortest(float v) {
  if (std::isnan(v)) {
    put("nan");
    return;
  }
  char* const at = room(kNumberRoom);
  used_ = static_cast<std::size_t>(std::to_chars(at, at + kNumberRoom, v).ptr - buffer_.get());
}

void Output::put_fixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The order matters: buffer to stream, stream to descriptor, then commit() to sync and rename.
// Standard output is flushed but left open. With no file open, error is not set and only an
// earlier failure counts.
bool Output::close(std::string& error) {
  if (!file_) return !failed_;
  flush();
  auto failing = [this] {
    if (!failed_) error_ = errno;
    failed_ = true;
  };
  if (std::fflush(file_) != 0) failing();
  const bool to_file = file_ != stdout;
  if (to_file && std::fclose(file_) != 0) failing();
  file_ = nullptr;
  if (failed_) {
    error = (to_file ? target_ : std::string("standard output")) + ": write failed" +
            (error_ ? std::string(": ") + std::strerror(error_) : std::string());
    aside_.discard();
    return false;
  }
  return !to_file || aside_.commit(error);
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
  // Several files always show a bar on a terminal; a single one needs more than kLongRecords, so
  // 100000 records show none and 100001 do.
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
    // The clamp keeps the figure within 0 to 100 when done runs past the expected records. The
    // padding gives the number a constant width: "   7 %", "  42 %", " 100 %".
    const int64_t percent = 100 * std::clamp<int64_t>(done, 0, records_) / records_;
    text += (percent < 10 ? "   " : percent < 100 ? "  " : " ") + std::to_string(percent) + " %";
  }
  // shown_ outlives clear(), so on_line_ is tested too: after a message the same text must be
  // drawn again.
  if (text != shown_ || !on_line_) draw(text);
}

void Progress::draw(const std::string& text) {
  // A shorter text is padded with spaces over the rest of the old one, then written again to bring
  // the cursor back to its end.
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

// For example 1234567 gives "1.23457e+06" and 0.5 gives "0.5".
std::string six_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace tyvtool
