#include "platform/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

namespace dos {

namespace {

// Cleared once the kernel says it has no openat2 (before Linux 5.6).
std::atomic<bool> kernel_resolution{true};

constexpr int kMaxLinks = 40;  // as the kernel's own limit

void split_into(std::string_view path, std::vector<std::string>& reversed_out) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) reversed_out.push_back(std::move(*it));
}

bool is_link(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

int kernel_open(const Beneath& root, std::string_view relative, int flags, mode_t mode) {
#ifdef SYS_openat2
  std::string path = relative.empty() ? std::string(".") : std::string(relative);
  struct open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    long fd = ::syscall(SYS_openat2, root.fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename raced with the walk; the kernel asks to try again.
    if (errno != EAGAIN) return -1;
  }
  return -1;
#else
  (void)root, (void)relative, (void)flags, (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

// The walk in user space. Only directory descriptors opened with
// O_NOFOLLOW are ever resolved against, and ".." pops one of them, so the
// walk cannot climb above the folder whatever the names and links say.
int user_open(const Beneath& root, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string> todo;  // components still to walk, next one last
  split_into(relative, todo);
  std::vector<HostFd> dirs;  // the folders walked into, the folder itself not included
  auto here = [&] { return dirs.empty() ? root.fd : dirs.back().get(); };
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (dirs.empty()) {
        errno = EXDEV;
        return -1;
      }
      dirs.pop_back();
      continue;
    }
    bool last = todo.empty();
    int fd = last ? ::openat(here(), name.c_str(), flags | O_NOFOLLOW, mode)
                  : ::openat(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !is_link(fd)) {  // O_PATH with O_NOFOLLOW opens a link itself
      if (last) return fd;
      dirs.emplace_back(fd);
      continue;
    }
    int open_error = errno;
    if (fd >= 0) ::close(fd);
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(here(), name.c_str(), target, sizeof target);
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
      errno = fd >= 0 ? ELOOP : open_error;
      return -1;
    }
    if (last && (flags & O_CREAT) && (flags & O_EXCL)) {
      errno = EEXIST;  // a new file never goes where a link points
      return -1;
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    std::string_view link(target, static_cast<size_t>(n));
    if (!link.empty() && link[0] == '/') {
      // Absolute: only a link into the folder is a link inside.
      const std::string& r = root.path;
      bool into = r == "/" || link == r || (link.size() > r.size() && link.compare(0, r.size(), r) == 0 && link[r.size()] == '/');
      if (!into) {
        errno = EXDEV;
        return -1;
      }
      link.remove_prefix(r == "/" ? 1 : r.size());
      dirs.clear();
    }
    split_into(link, todo);
  }
  // The folder itself, or the last folder walked into.
  return ::openat(here(), ".", flags, mode);
}

}  // namespace

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void HostFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open_beneath(const Beneath& root, std::string_view relative, int flags, mode_t mode) {
  if (root.fd < 0) {
    errno = EBADF;
    return -1;
  }
  if (kernel_resolution.load(std::memory_order_relaxed)) {
    int fd = kernel_open(root, relative, flags, mode);
    if (fd >= 0) return fd;
    if (errno == ENOSYS) {
      kernel_resolution.store(false, std::memory_order_relaxed);
    } else if (errno != EXDEV) {
      return -1;
    }
    // EXDEV: the kernel refuses absolute links even when they point into
    // the folder; the walk in user space tells those apart.
  }
  return user_open(root, relative, flags, mode);
}

void use_kernel_resolution(bool use) { kernel_resolution.store(use, std::memory_order_relaxed); }

}  // namespace dos
