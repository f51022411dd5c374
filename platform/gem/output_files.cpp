/*
 * Builds each output file under a temporary name in its destination folder and renames it into
 * place once it is complete. StagedFile::create opens the file, write() appends within the
 * folder's remaining room, and a commit flushes, closes and renames; destroying the object without
 * a commit deletes the file. Every byte written is reported to the folder, and taken back when a
 * file is removed or replaced, so the room left follows the disc. The remaining functions clear
 * abandoned temporary files and exchange file names and status with the program through the VDI
 * arrays.
 */
#include "platform/gem/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

namespace gem {

namespace {

// The largest number that fits the four digits numbered_name() prints and number_of() expects.
constexpr int kMaxNumber = 9999;
constexpr int kMaxNameWords = 90;  // intin[12 … 101], and the 0 word within the 103

std::string reason(int err) { return std::strerror(err); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The number of a name PREFIXnnnn.EXT (any case), or 0.
int number_of(std::string_view name, std::string_view prefix, std::string_view extension) {
  // Only the file's name is folded to capitals, so prefix and extension must be passed in capitals
  // to match.
  std::string n = upper(name);
  // Checking the length first keeps the fixed offsets below in range. PLOT0012.PLT has 4 + 4 + 1 +
  // 3 characters and gives 12; PLOT0000.PLT gives 0, the same as no match.
  if (n.size() != prefix.size() + 4 + 1 + extension.size()) return 0;
  if (n.compare(0, prefix.size(), prefix) != 0) return 0;
  if (n[prefix.size() + 4] != '.' || n.compare(prefix.size() + 5, std::string::npos, extension) != 0) return 0;
  int number = 0;
  for (size_t i = prefix.size(); i < prefix.size() + 4; ++i) {
    if (n[i] < '0' || n[i] > '9') return 0;
    number = number * 10 + (n[i] - '0');
  }
  return number;
}

}  // namespace

std::string numbered_name(std::string_view prefix, int number, std::string_view extension) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", std::clamp(number, 0, kMaxNumber));
  return std::string(prefix) + digits + "." + std::string(extension);
}

// --- folders ---------------------------------------------------------------

OutputFolder::OutputFolder(int fd, std::string host_path, std::string dos_path, Room room)
    : fd_(fd), host_path_(std::move(host_path)), dos_path_(std::move(dos_path)), room_(std::move(room)) {}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Continues after the highest number: with 1, 2 and 5 present the answer is 6. Gaps are used only
// once 9999 is taken, and 0 means that every number is. An unreadable folder counts as empty,
// which cannot overwrite anything because commit_new() refuses an existing name.
int OutputFolder::next_number(std::string_view prefix, std::string_view extension) const {
  std::set<int> taken;
  // closedir() closes the descriptor it was given, so the folder's own one is duplicated. The two
  // share a read position, hence the rewind before reading.
  int dup = ::dup(fd_);
  if (dup >= 0) {
    if (DIR* dir = ::fdopendir(dup)) {
      ::rewinddir(dir);
      while (const dirent* e = ::readdir(dir)) {
        if (int n = number_of(e->d_name, prefix, extension)) taken.insert(n);
      }
      ::closedir(dir);
    } else {
      ::close(dup);
    }
  }
  int next = taken.empty() ? 1 : *taken.rbegin() + 1;
  if (next <= kMaxNumber) return next;
  for (int n = 1; n <= kMaxNumber; ++n) {
    if (!taken.count(n)) return n;
  }
  return 0;
}

// --- staged files -------------------------------------------------------------

std::unique_ptr<StagedFile> StagedFile::create(std::shared_ptr<OutputFolder> folder, std::string& error) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A leading dot is no DOS name: the program never lists the file.
    char name[32];
    // is_staged_name() recognises this exact form, prefix and 16 lower-case hex digits, so the two
    // must change together.
    std::snprintf(name, sizeof name, ".tyrven-%016llx", static_cast<unsigned long long>(random()));
    // O_EXCL makes an existing name fail with EEXIST, which draws another name; any other error
    // ends the attempt.
    int fd = ::openat(folder->fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held while the file is written: the next start of another run
      // removes only files that nobody holds.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return std::unique_ptr<StagedFile>(new StagedFile(std::move(folder), fd, name));
    }
    if (errno != EEXIST) {
      error = "cannot write in " + folder->dos_path() + ": " + reason(errno);
      return nullptr;
    }
  }
  error = "cannot find a temporary name in " + folder->dos_path();
  return nullptr;
}

// The bytes are given back only if the file was really removed, as otherwise they still take up
// room.
StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && ::unlinkat(folder_->fd(), temp_name_.c_str(), 0) == 0) folder_->grew(-size_);
}

bool StagedFile::write(std::string_view bytes) {
  if (failed()) return false;
  // A capped drive takes what fits, as DOS writes do, and the rest is a
  // full disc.
  uint64_t room = folder_->room_left();
  // With 100 bytes of room, a write of 150 stores the first 100 and then fails as a full disc.
  bool fits = bytes.size() <= room;
  if (!fits) bytes = bytes.substr(0, static_cast<size_t>(room));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing is a full disc.
      int err = n < 0 ? errno : ENOSPC;
      error_ = reason(err);
      disc_full_ = err == ENOSPC || err == EDQUOT;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    // Counted after each partial write, so the totals are right even if a later round fails.
    size_ += n;
    folder_->grew(n);
  }
  if (!fits) {
    error_ = reason(ENOSPC);
    disc_full_ = true;
    return false;
  }
  return true;
}

// Leaves the file open for further writes, unlike flush(). With the descriptor already closed
// there is nothing left to do.
bool StagedFile::sync() {
  if (failed()) return false;
  if (fd_ < 0 || ::fsync(fd_) == 0) return true;
  int err = errno;
  error_ = reason(err);
  disc_full_ = err == ENOSPC || err == EDQUOT;
  return false;
}

int16_t StagedFile::state() const {
  if (!failed()) return kOutputWritten;
  return disc_full_ ? kOutputDiscFull : kOutputWriteFailed;
}

bool StagedFile::flush(std::string& error) {
  if (failed()) {
    error = error_;
    return false;
  }
  if (fd_ < 0) return true;
  int fd = fd_;
  // Cleared before closing so that the destructor cannot close it again. It also lets
  // commit_numbered() try several names, since a repeated flush returns at once.
  fd_ = -1;
  // On the disc before the name points at it: a crash leaves the old file
  // or the whole new one.
  int err = ::fsync(fd) == 0 ? 0 : errno;
  // close() can report a late write error; an earlier one from fsync() takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    error_ = reason(err);
    disc_full_ = err == ENOSPC || err == EDQUOT;
    error = error_;
  }
  return err == 0;
}

bool StagedFile::commit_replacing(const std::string& host_name, std::string& error) {
  if (!flush(error)) return false;
  int dir = folder_->fd();
  struct stat st{};
  // The old file's size has to be read before the rename replaces it. A file with a second hard
  // link is left out, because its data stays on the disc under the other name.
  bool sized = ::fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               st.st_nlink <= 1;
  if (::renameat(dir, temp_name_.c_str(), dir, host_name.c_str()) != 0) {
    error = reason(errno);
    return false;
  }
  committed_ = true;
  // Replacing 500 bytes with 800 adds 300 in all: write() has already counted the 800.
  if (sized) folder_->grew(-static_cast<int64_t>(st.st_size));
  // The new entry itself must reach the disc too.
  ::fsync(dir);
  return true;
}

// The result taken leaves the temporary file whole, so the caller can try again under another
// name.
StagedFile::Commit StagedFile::commit_new(const std::string& host_name, std::string& error) {
  if (!flush(error)) return Commit::failed;
  int fd = folder_->fd();
  if (::renameat2(fd, temp_name_.c_str(), fd, host_name.c_str(), RENAME_NOREPLACE) == 0) {
    committed_ = true;
    return Commit::done;
  }
  if (errno == EEXIST) return Commit::taken;
  // A file system without the no-replace rename: a hard link is made only
  // where no entry has the name either.
  if (errno == EINVAL || errno == ENOSYS) {
    // After the link both names lead to the same file, and removing the temporary one completes
    // the move.
    if (::linkat(fd, temp_name_.c_str(), fd, host_name.c_str(), 0) == 0) {
      ::unlinkat(fd, temp_name_.c_str(), 0);
      committed_ = true;
      return Commit::done;
    }
    if (errno == EEXIST) return Commit::taken;
  }
  error = reason(errno);
  return Commit::failed;
}

int StagedFile::commit_numbered(std::string_view prefix, int start, std::string_view extension,
                                std::string& dos_path, std::string& error) {
  // A positive start is tried first; if it is taken, the search goes on from the folder's
  // contents.
  int number = start > 0 ? start : folder_->next_number(prefix, extension);
  // Another run may take a number between the look and the rename; the
  // next free one is taken then.
  for (int attempt = 0; attempt < 100 && number > 0; ++attempt) {
    std::string name = numbered_name(prefix, number, extension);
    switch (commit_new(name, error)) {
      case Commit::done:
        ::fsync(folder_->fd());
        dos_path = folder_->dos_path();
        if (dos_path.empty() || dos_path.back() != '\\') dos_path += '\\';
        dos_path += name;
        return number;
      case Commit::failed:
        return 0;
      case Commit::taken:
        number = folder_->next_number(prefix, extension);
        break;
    }
  }
  error = "no free number left in " + folder_->dos_path();
  return 0;
}

namespace {

bool is_staged_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".tyrven-";
  if (name.size() != kPrefix.size() + 16 || !name.starts_with(kPrefix)) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Returns how many files were removed. Entries that cannot be opened are passed over, while an
// error in the walk itself ends it with the count so far.
int remove_stale_staged_files(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!is_staged_name(it->path().filename().string())) continue;
    std::error_code type_ec;
    // The entry's own type is tested, so a symbolic link with a matching name is left alone.
    if (!fs::is_regular_file(it->symlink_status(type_ec))) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A run still writing it holds its lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

// --- the VDI side -------------------------------------------------------------

std::optional<std::string> requested_file_name(const int16_t* intin) {
  // An empty string means no name was asked for, while nullopt means one was given but is
  // unusable; callers must tell them apart.
  if (intin[11] != 0x1E00) return std::string();
  std::string name;
  // The closing 0 must come within these 90 words, so a name has at most 89 characters.
  for (int i = 0; i < kMaxNameWords; ++i) {
    int16_t c = intin[12 + i];
    if (c == 0) return name.empty() ? std::nullopt : std::optional<std::string>(name);
    // Space is 0x20 and therefore refused, as are control codes and anything beyond ASCII.
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    name += static_cast<char>(c);
  }
  return std::nullopt;
}

void reply_output_name(const VdiParameterBlock& pb, std::string_view dos_path) {
  size_t n = std::min<size_t>(dos_path.size(), kMaxOutputNameChars);
  // One character goes into each word, and contrl[4] tells the program how many words were
  // returned. A longer name is cut at the limit.
  for (size_t i = 0; i < n; ++i) pb.intout[i] = static_cast<unsigned char>(dos_path[i]);
  pb.contrl[4] = static_cast<int16_t>(n);
}

void reply_output_status(const VdiParameterBlock& pb, int16_t state) {
  pb.intout[0] = state;
  pb.contrl[4] = 1;
}

}  // namespace gem
