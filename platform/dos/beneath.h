#pragma once
// Opening host files strictly beneath a folder: every path is resolved from
// a descriptor of the folder, by the kernel (openat2 with RESOLVE_BENEATH)
// where it can, else one component at a time with O_NOFOLLOW, reading each
// link and following it only while it stays beneath. Nothing is looked up by
// name and then opened again by name, so a link swapped in at any moment
// cannot lead out.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace dos {

// An owned host descriptor.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  ~HostFd() { reset(); }
  HostFd(HostFd&& other) noexcept : fd_(other.release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The folder that paths stay beneath: its descriptor and its canonical host
// path (absolute links that point into it are taken as links inside).
struct Beneath {
  int fd = -1;
  std::string path;
};

// Opens `relative` (components separated by '/', "" for the folder itself)
// beneath the folder with open(2)'s flags and mode. -1 and errno on failure;
// EXDEV for a path that would lead out.
int open_beneath(const Beneath& root, std::string_view relative, int flags, mode_t mode = 0);

// Tests: resolve in user space only, as on kernels without openat2.
void use_kernel_resolution(bool use);

}  // namespace dos
