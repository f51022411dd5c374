/*
 * Holds one POSIX descriptor and reads and writes it at explicit offsets, so no file position is
 * shared between calls. Opening either way first closes what was held, and the mode it sets
 * decides whether write is allowed. A new file is finished with commit_and_close, which reports
 * failures; close and the destructor drop the descriptor without flushing or reporting.
 */
#include "tools/tyvtool/host_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tyvtool {

HostFile::~HostFile() { close(); }

// The source is left with -1, so that only one object closes the descriptor.
HostFile::HostFile(HostFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(other.writable_), path_(std::move(other.path_)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool HostFile::open_for_reading(const std::filesystem::path& path, std::string& error) {
  close();
  path_ = path;
  writable_ = false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = path.string() + ": cannot be opened for reading: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool HostFile::create_beside(const std::filesystem::path& beside, const std::string& prefix, std::string& error) {
  close();
  const std::filesystem::path folder = beside.parent_path().empty() ? std::filesystem::path(".") : beside.parent_path();
  // mkostemp writes the chosen name over the six X, so pattern holds the real path afterwards.
  std::string pattern = (folder / (prefix + "XXXXXX")).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = beside.string() + ": no room beside it: " + std::strerror(errno);
    return false;
  }
  path_ = pattern;
  writable_ = true;
  struct stat st {};
  if (::stat(beside.c_str(), &st) == 0) (void)::fchmod(fd_, st.st_mode & 07777);  // else mkostemp's own 0600
  return true;
}

// Returns the bytes read, fewer than asked where the file ends, or -1 on an error even if some
// were read before it.
int64_t HostFile::read(uint64_t offset, std::span<char> bytes) {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool HostFile::write(uint64_t offset, std::span<const char> bytes) {
  if (fd_ < 0 || !writable_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, or the loop could go on without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HostFile::commit_and_close(std::string& error) {
  if (fd_ < 0) return true;
  bool ok = !writable_ || ::fsync(fd_) == 0;
  if (!ok) error = path_.string() + ": cannot be flushed: " + std::strerror(errno);
  // Given up before the close, so that the destructor cannot close the same number again after a
  // failure.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = path_.string() + ": cannot be closed: " + std::strerror(errno);
  }
  return ok;
}

void HostFile::close() {
  if (fd_ >= 0) (void)::close(std::exchange(fd_, -1));
}

}  // namespace tyvtool
