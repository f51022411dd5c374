#pragma once
// Where a command writes: a file or, for "-", standard output; a buffered
// writer that formats numbers without locale and reports a failed write.
// Files are written aside and put in place only when whole.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tyvtool {

// A file written aside: a hidden temporary in the target's folder, renamed
// over the target by commit() once everything is written and flushed, so
// that a full disc, a failed write or a kill leaves the target as it was
// (or missing, if it was). A temporary that a killed run left for the
// same target is removed when the next one is opened.
class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { discard(); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // False with error set (naming the target) when no temporary can be made.
  [[nodiscard]] bool open(const std::string& target, std::string& error);
  // Where to write: by descriptor, or by name for libraries that open
  // their files themselves (the name stays valid until commit or discard).
  int fd() const { return fd_; }
  const std::string& temporary() const { return temporary_; }
  const std::string& target() const { return target_; }
  // Flushes the temporary to the disc and renames it over the target;
  // false with error set, and the temporary removed, when that fails.
  [[nodiscard]] bool commit(std::string& error);
  // Removes the temporary; the target is not touched.
  void discard();

  // The prefix of the temporaries of a target's name: ".NAME.tyvtool-".
  static std::string temporary_prefix(const std::string& name);

 private:
  std::string target_, temporary_;
  int fd_ = -1;
};

class Output {
 public:
  Output() = default;
  // An output that was not closed is discarded: its target is not touched.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // "-" is standard output. False with error set when the file cannot be
  // created.
  [[nodiscard]] bool open(const std::string& target, std::string& error);
  bool is_stdout() const { return file_ == stdout; }

  void put(std::string_view s) {
    if (s.size() > kFlushAt - used_) {
      flush();
      if (s.size() > kFlushAt) {
        write_out(s.data(), s.size());
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void put(char c) {
    if (used_ == kFlushAt) flush();
    buffer_[used_++] = c;
  }
  // Shortest text that reads back as the same float (a whole number as
  // an integer).
  void put_float(float v) {
    char* at = room(kFloatRoom);
    used_ += float_text(v, at);
  }
  // The text put_float writes, into kFloatRoom bytes at buf; its length.
  static constexpr std::size_t kFloatRoom = 24;
  static std::size_t float_text(float v, char* buf);
  // The first n bytes of a text kept in kFloatRoom bytes: copied whole,
  // since a copy of a fixed size costs less than one of the text's length.
  void put_float_text(const char* text, std::size_t n) {
    char* at = room(kFloatRoom);
    std::memcpy(at, text, kFloatRoom);
    used_ += n;
  }
  void put_shortest(float v);
  // A non-negative count of ten-thousandths as a number with 4 decimals.
  void put_ten_thousandths(int64_t v);
  void put_fixed(double v, int decimals);
  void put_int(long long v) {
    char* at = room(kNumberRoom);
    used_ = static_cast<std::size_t>(std::to_chars(at, at + kNumberRoom, v).ptr - buffer_.get());
  }

  // True while no write has failed.
  bool good() const { return !failed_; }

  // Flushes and closes, a file put in place; false with error set when any
  // write failed (a file then stays as it was).
  [[nodiscard]] bool close(std::string& error);

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  // Room enough for any one number's text.
  static constexpr std::size_t kNumberRoom = 64;
  void flush();
  void write_out(const char* data, std::size_t n);
  // Numbers are formatted straight into the buffer, at least n bytes free.
  char* room(std::size_t n) {
    if (kFlushAt - used_ < n) flush();
    return buffer_.get() + used_;
  }
  std::FILE* file_ = nullptr;
  AsideFile aside_;
  std::string target_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kFlushAt);
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;  // errno of the first failed write
};

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFinding = 1;  // a failure, or a problem found (check)
inline constexpr int kExitUsage = 2;

// One line on standard error.
void report(const std::string& message);

// Output's open and close, a failure reported.
// A number as the metadata lines and messages give it: six significant
// digits, printf's %.6g.
std::string six_digits(double v);

[[nodiscard]] bool open_reporting(Output& out, const std::string& target);
[[nodiscard]] bool close_reporting(Output& out);

// The progress of a command's work on standard error, only when it is a
// terminal and the work is long (several files, or a file of many
// records): "NAME  42 %", with several files "[3/12] NAME  42 %". One per
// command: file() at each file, at() as its records are walked. Redrawn
// only when its text changes; report() clears it before a message, the
// end of the command clears it for good.
class Progress {
 public:
  // to_stdout: the command writes to standard output, so no bar when
  // that is the same terminal.
  explicit Progress(std::size_t files, bool to_stdout = false);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The next file, with the records the command will walk in it.
  void file(const std::string& path, int64_t records);
  // Records of the current file done.
  void at(int64_t done);
  // Takes the bar off the line (it comes back at the next change).
  void clear();

  // A single file of more records than this shows a bar.
  static constexpr int64_t kLongRecords = 100000;

 private:
  void draw(const std::string& text);
  bool terminal_ = false;
  bool active_ = false;
  std::size_t files_ = 0, index_ = 0;
  std::string name_;
  int64_t records_ = 0;
  std::string shown_;
  bool on_line_ = false;
};

}  // namespace tyvtool
