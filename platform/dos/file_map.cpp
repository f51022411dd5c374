#include "platform/dos/file_map.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace dos {

namespace {

constexpr int64_t kSizeCheckInterval_ns = 1'000'000;

// volatile: the copy between setting and clearing it reads nothing the
// compiler can see, yet the handler must find it set.
thread_local sigjmp_buf* volatile t_guard = nullptr;
struct sigaction g_previous {};

// A vanished page of a guarded copy ends the copy; any other SIGBUS goes
// on to whoever handled it before (or ends the program as it would have).
void on_bus_error(int sig, siginfo_t* info, void* context) {
  if (t_guard != nullptr) siglongjmp(*t_guard, 1);
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void install_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  // Not blocked while handled, so that leaving the handler by the jump
  // leaves the signal mask as it was.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous);
}

void ensure_handler() {
  static std::once_flag once;
  std::call_once(once, install_handler);
}

// Copies `count` runs of `size` bytes, `stride` apart, from the mapping
// under one guard: false when a page of it is gone (the file was cut
// under the mapping).
bool guarded_runs(uint8_t* out, const uint8_t* from, size_t size, uint64_t stride, size_t count) {
  ensure_handler();
  sigjmp_buf env;
  if (sigsetjmp(env, 0) != 0) {
    t_guard = nullptr;
    return false;
  }
  t_guard = &env;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * size, from + i * stride, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

bool guarded_copy(void* out, const uint8_t* from, size_t n) {
  return guarded_runs(static_cast<uint8_t*>(out), from, n, n, 1);
}

int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Maps the file as it now is; false when it is empty or cannot be mapped.
bool remap(FileMap& map, int fd, int64_t now) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  if (map.data != nullptr && size == map.size) {
    map.checked_ns = now;
    return true;
  }
  release(map);
  map.checked_ns = now;
  if (size == 0) return true;  // nothing to map; every read is at the end
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  map.data = static_cast<const uint8_t*>(p);
  map.size = size;
  return true;
}

}  // namespace

bool read_mapped(FileMap& map, int fd, uint64_t offset, void* out, size_t n, size_t& done) {
  done = 0;
  const int64_t now = now_ns();
  if (map.data == nullptr || offset + n > map.size || now - map.checked_ns > kSizeCheckInterval_ns) {
    if (!remap(map, fd, now)) return false;
  }
  if (offset >= map.size) return true;  // at or past the end: nothing to read
  const size_t count = static_cast<size_t>(std::min<uint64_t>(n, map.size - offset));
  if (!guarded_copy(out, map.data + offset, count)) {
    release(map);
    return false;
  }
  done = count;
  return true;
}

bool read_mapped_spaced(FileMap& map, int fd, uint64_t offset, size_t size, uint64_t stride, size_t count,
                        uint8_t* out, size_t& runs) {
  runs = 0;
  if (count == 0) return true;
  const uint64_t end = offset + stride * (count - 1) + size;
  const int64_t now = now_ns();
  if (map.data == nullptr || end > map.size || now - map.checked_ns > kSizeCheckInterval_ns) {
    if (!remap(map, fd, now)) return false;
  }
  // The runs wholly inside the file.
  size_t whole = 0;
  if (offset + size <= map.size)
    whole = stride == 0 ? count : std::min<uint64_t>(count, (map.size - offset - size) / stride + 1);
  if (whole == 0) return true;
  if (!guarded_runs(out, map.data + offset, size, stride, whole)) {
    release(map);
    return false;
  }
  runs = whole;
  return true;
}

void release(FileMap& map) {
  if (map.data != nullptr) ::munmap(const_cast<uint8_t*>(map.data), map.size);
  map = FileMap{};
}

}  // namespace dos
