#include "platform/launcher/installation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "platform/dos/beneath.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The entry of the folder open as dir whose name is name in any case (DOS
// would find it), preferring the exact upper-case one.
std::optional<std::string> find_any_case(int dir, const std::string& name) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int listing = ::dup(dir);
  if (listing < 0) return std::nullopt;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return std::nullopt;
  }
  ::rewinddir(d);  // the copy shares the offset of every other look
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string host = e->d_name;
    if (upper(host) == name && (!found || host < *found)) found = host;
  }
  ::closedir(d);
  return found;
}

// The folder name (any case) beneath the drive's folder, at path from it
// (path ends with "/" or is empty), made upper case when missing. Opened
// as the DOS layer opens: a link is followed only while it stays beneath
// the drive's folder. Empty on failure, with error set.
std::string folder_in(const dos::Beneath& drive, const std::string& parent, const std::string& name,
                      const fs::path& host, std::string& error) {
  dos::HostFd dir(dos::open_beneath(drive, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    error = "cannot open " + host.string() + ": " + std::strerror(errno);
    return {};
  }
  std::optional<std::string> entry = find_any_case(dir.get(), name);
  if (!entry) {
    entry = name;
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create " + (host / name).string() + ": " + std::strerror(errno);
      return {};
    }
  }
  const std::string relative = parent + *entry;
  dos::HostFd folder(dos::open_beneath(drive, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    error = (host / *entry).string() +
            (errno == EXDEV ? " leads outside drive C:" : errno == ENOTDIR ? " is not a folder" : ": " + std::string(std::strerror(errno)));
    return {};
  }
  return relative + "/";
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(const fs::path& source, std::string& bytes) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// What a start killed while it copied the help file left: the entries
// themselves go (a link, never what it points to).
void remove_partial_copies(int dir) {
  const int listing = ::dup(dir);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return;
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(".tyrven-help", 0) == 0 && name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)
      names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

InstallResult install_drive_c(const fs::path& root, const fs::path& help_source) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec || !fs::is_directory(root, ec)) {
    return {false, "tyrven: cannot make the folder of drive C: " + root.string() + (ec ? ": " + ec.message() : "")};
  }
  // Everything below is opened from the drive's folder as the DOS layer
  // opens it, so that no link inside the drive leads the installation out.
  dos::HostFd drive_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const fs::path canonical = fs::canonical(root, ec);
  if (!drive_fd || ec) {
    return {false, "tyrven: cannot open the folder of drive C: " + root.string() + ": " + std::strerror(errno)};
  }
  const dos::Beneath drive{drive_fd.get(), canonical.string()};
  std::string error;
  const std::string gemapps = folder_in(drive, "", "GEMAPPS", root, error);
  const std::string gemsys = gemapps.empty() ? std::string() : folder_in(drive, gemapps, "GEMSYS", root / gemapps, error);
  if (gemsys.empty()) return {false, "tyrven: " + error};

  dos::HostFd folder(dos::open_beneath(drive, gemsys, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return {false, "tyrven: cannot open " + (root / gemsys).string() + ": " + std::strerror(errno)};
  if (find_any_case(folder.get(), "TYRVEN.HLP")) return {true, {}};
  remove_partial_copies(folder.get());

  auto not_installed = [&](int err) {
    return InstallResult{true, "tyrven: help file not installed (" + help_source.string() + ": " + std::strerror(err) + ")"};
  };
  std::string help;
  if (!read_all(help_source, help)) return not_installed(errno);
  // Written under a new temporary name (O_EXCL: never through a link or
  // into a file that is there) and renamed in place, so that a failed copy
  // never leaves a cut help file that a later start would take as
  // installed. A host name DOS cannot see, so it is no file of the program's.
  static std::mt19937_64 random{std::random_device{}()};
  std::string partial;
  dos::HostFd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, ".tyrven-help-%016llx.partial", static_cast<unsigned long long>(random()));
    partial = name;
    out = dos::HostFd(::openat(folder.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out && errno != EEXIST) break;
  }
  if (!out) return not_installed(errno);
  bool ok = write_all(out.get(), help) && ::fsync(out.get()) == 0;
  int err = errno;
  if (::close(out.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // RENAME_NOREPLACE: a help file that appeared meanwhile is the user's.
  if (ok && ::renameat2(folder.get(), partial.c_str(), folder.get(), "TYRVEN.HLP", RENAME_NOREPLACE) != 0) {
    err = errno;
    ::unlinkat(folder.get(), partial.c_str(), 0);
    return err == EEXIST ? InstallResult{true, {}} : not_installed(err);
  }
  if (!ok) {
    ::unlinkat(folder.get(), partial.c_str(), 0);
    return not_installed(err);
  }
  return {true, {}};
}

}  // namespace launcher
