/*
 * Turns DOS path text into places on the host. parse works on the text alone and gives a drive, a
 * list of folders and a leaf; host_folder then walks the folders on the host, and lookup finds
 * each name in a fresh listing of its folder, whatever its case there. locate, open_named_folder
 * and change_directory are built on these steps. Host paths are kept relative to the drive's
 * folder and opened through open_beneath from the drive's descriptor.
 */
#include "platform/dos/dos_system_impl.h"

namespace dos {

// Paths: a DOS path taken apart, found on the host beneath its drive's
// folder, and named back.

uint16_t DosSystem::Impl::parse(const char* text, DosPath& out) const {
  // Null and empty text are the same error, and out is left untouched for them.
  std::string_view s = text ? std::string_view(text) : std::string_view();
  if (s.empty()) return kPathNotFound;
  out = DosPath{};
  out.drive = current;
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    out.drive = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
    s.remove_prefix(2);
  }
  if (!drives[out.drive]) return kInvalidDrive;
  bool absolute = !s.empty() && (s[0] == '\\' || s[0] == '/');
  // Each drive has its own current directory, so "C:X.TXT" starts from that of C: even when
  // another drive is current.
  if (!absolute) out.folders = drives[out.drive]->cwd;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = s.size();
    // Empty parts are dropped, so doubled separators count as one and a trailing one changes
    // nothing: "C:\DATA\" has the leaf DATA, like "C:\DATA".
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p == ".") continue;
    if (p == "..") {
      // DOS stops at the root; so do we.
      if (!out.folders.empty()) out.folders.pop_back();
      continue;
    }
    // The leaf is set only when the last part is a real name; a path that ends in "." or ".."
    // names a folder and leaves it empty. With PLOTS as the current directory of C:,
    // "c:data\..\x.txt" gives drive 2, folders PLOTS and leaf x.txt.
    if (i + 1 == parts.size()) {
      out.leaf = std::string(p);
    } else {
      out.folders.push_back(std::string(p));
    }
  }
  return kOk;
}

// The early returns leave the kind as a new Entry has it, so callers must check kind before they
// use the size, time or read-only flag.
Entry DosSystem::Impl::examine(const Drive& drive, int dir, const std::string& folder, const std::string& host_name) const {
  Entry e;
  e.host_name = host_name;
  e.dos_name = canonical_name(host_name);
  e.relative = join(folder, host_name);
  struct stat st{};
  if (::fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
  if (S_ISLNK(st.st_mode)) {
    // A link is described by its target, which has to be reachable beneath the drive's folder.
    // O_PATH gets a descriptor for fstat without opening the target for reading, so a fifo there
    // cannot block.
    HostFd target(open_beneath(drive.beneath(), e.relative, O_PATH | O_CLOEXEC));
    if (!target || ::fstat(target.get(), &st) != 0) return e;
  }
  if (S_ISDIR(st.st_mode)) {
    e.kind = EntryKind::directory;
  } else if (S_ISREG(st.st_mode)) {
    e.kind = EntryKind::file;
    // Clamped before the cast, as a larger host size would wrap around in 32 bits.
    e.size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxPosition));
  } else {
    return e;  // fifos, sockets and devices would hang or surprise the program
  }
  e.read_only = (st.st_mode & S_IWUSR) == 0;
  e.mtime = st.st_mtime;
  return e;
}

HostFd DosSystem::Impl::open_folder(const Drive& drive, const std::string& folder) {
  return HostFd(open_beneath(drive.beneath(), folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Maps each DOS name in the folder to the host name that stands for it. A folder that cannot be
// read gives an empty map, just like an empty one.
std::map<std::string, std::string> DosSystem::Impl::dos_names(int dir) {
  std::map<std::string, std::string> by_name;
  std::vector<std::string> names;
  // closedir closes the descriptor it reads from, so it gets a copy and dir stays open for the
  // caller. The copy shares its read position with dir, which is why the listing is rewound first.
  int own = ::dup(dir);
  if (own < 0) return by_name;
  DIR* d = ::fdopendir(own);
  if (!d) {
    ::close(own);
    return by_name;
  }
  ::rewinddir(d);
  while (const dirent* entry = ::readdir(d)) names.emplace_back(entry->d_name);
  ::closedir(d);
  // Host names that differ only in case share one DOS name and only one of them can be seen.
  // Sorting makes the choice independent of the order the host lists them in: of "Data.txt" and
  // "data.txt" the first is kept, as 'D' sorts before 'd'.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!is_valid_name(name)) continue;
    std::string dos_name = canonical_name(name);
    auto [it, added] = by_name.emplace(dos_name, name);
    if (!added && name == dos_name) it->second = name;
  }
  return by_name;
}

// Entries come out in the order of their DOS names, as the map is sorted, and blocked ones are
// included.
std::vector<Entry> DosSystem::Impl::list(const Drive& drive, const std::string& folder) const {
  std::vector<Entry> out;
  HostFd dir = open_folder(drive, folder);
  if (!dir) return out;
  for (const auto& [dos_name, host_name] : dos_names(dir.get())) {
    out.push_back(examine(drive, dir.get(), folder, host_name));
  }
  return out;
}

// Reads the folder again on each call, so changes made on the host are seen at once. An entry that
// is found may still be blocked.
std::optional<Entry> DosSystem::Impl::lookup(const Drive& drive, const std::string& folder, const std::string& name) const {
  if (!is_valid_name(name)) return std::nullopt;
  HostFd dir = open_folder(drive, folder);
  if (!dir) return std::nullopt;
  std::map<std::string, std::string> names = dos_names(dir.get());
  auto it = names.find(canonical_name(name));
  if (it == names.end()) return std::nullopt;
  return examine(drive, dir.get(), folder, it->second);
}

// Goes one folder at a time because each host name may be spelled in another case: DATA\PLOTS may
// lie in "data/Plots". path.drive must be mapped, which parse has checked; out is set only on
// success.
uint16_t DosSystem::Impl::host_folder(const DosPath& path, std::string& out) const {
  const Drive& drive = *drives[path.drive];
  std::string here;
  for (const std::string& name : path.folders) {
    std::optional<Entry> e = lookup(drive, here, name);
    if (!e || e->kind != EntryKind::directory) return kPathNotFound;
    here = e->relative;
  }
  out = here;
  return kOk;
}

// Returns a descriptor the caller must close, or -1 with errno set.
int DosSystem::Impl::open_entry(const Drive& drive, const Entry& e, int flags, bool writable) {
  if (before_open) before_open(e.relative);
  // O_NONBLOCK: a fifo put in its place must not hang the open.
  int fd = open_beneath(drive.beneath(), e.relative, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Kind and write permission are checked on the open descriptor, not on the Entry, because the
  // name may have come to mean another file since the lookup.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writable && (st.st_mode & S_IWUSR) == 0)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // A file with other names on the host (hard links) may be one outside
  // the drive: a write would change it there too. Reading it is harmless.
  if (writable && st.st_nlink > 1) {
    ::close(fd);
    console(ConsoleStream::err, "tyrven: " + host_path_of(drive, e.relative) + " is not opened for writing: it has " +
                                    std::to_string(st.st_nlink) +
                                    " names on the host (hard links), and a write would change the file under "
                                    "each of them\n");
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string DosSystem::Impl::dos_path_of(const DosPath& path) const {
  std::string out = std::string(1, static_cast<char>('A' + path.drive)) + ":";
  for (const std::string& name : path.folders) out += "\\" + canonical_name(name);
  if (!path.leaf.empty()) out += "\\" + canonical_name(path.leaf);
  // Only the root ends in a separator: "C:\", but "C:\PLOTS".
  if (path.folders.empty() && path.leaf.empty()) out += "\\";
  return out;
}

std::string DosSystem::Impl::host_path_of(const Drive& drive, const std::string& relative) const {
  return relative.empty() ? drive.root : join(drive.root, relative);
}

uint16_t DosSystem::Impl::true_name(const char* text, char (&name)[kTrueNameSize]) const {
  DosPath path;
  if (uint16_t err = parse(text, path)) return err;
  const std::string full = dos_path_of(path);
  // A length of exactly kTrueNameSize is refused too, as the closing NUL needs a place.
  if (full.size() >= kTrueNameSize) return kPathNotFound;
  std::copy(full.begin(), full.end(), name);
  name[full.size()] = '\0';
  return kOk;
}

uint16_t DosSystem::Impl::locate(const char* text, HostLocation& out) const {
  DosPath path;
  if (uint16_t err = parse(text, path)) return err;
  std::string folder;
  if (uint16_t err = host_folder(path, folder)) return err;
  // The device test comes before the name test: is_valid_name refuses device names as well, and
  // would turn this kAccessDenied into kPathNotFound.
  if (path.leaf.empty() || device_of(path.leaf) != Device::none) return kAccessDenied;
  if (!is_valid_name(path.leaf)) return kPathNotFound;
  const Drive& drive = *drives[path.drive];
  HostLocation loc;
  loc.drive = path.drive;
  loc.dos_path = dos_path_of(path);
  loc.folder = open_folder(drive, folder);
  if (!loc.folder) return kPathNotFound;
  if (std::optional<Entry> e = lookup(drive, folder, path.leaf)) {
    if (e->kind == EntryKind::blocked) return kAccessDenied;
    if (e->kind == EntryKind::directory) return kAccessDenied;
    loc.host_name = e->host_name;
    loc.kind = HostLocation::Kind::file;
    loc.read_only = e->read_only;
  } else {
    // A new file gets the upper-case name, and the kind stays missing.
    loc.host_name = canonical_name(path.leaf);
  }
  loc.host_path = host_path_of(drive, join(folder, loc.host_name));
  out = std::move(loc);
  return kOk;
}

uint16_t DosSystem::Impl::open_named_folder(const char* text, bool make, HostLocation& out) {
  DosPath path;
  if (uint16_t err = parse(text, path)) return err;
  std::string parent;
  if (uint16_t err = host_folder(path, parent)) return err;
  const Drive& drive = *drives[path.drive];
  HostLocation loc;
  loc.drive = path.drive;
  loc.dos_path = dos_path_of(path);
  loc.kind = HostLocation::Kind::directory;
  std::string folder = parent;
  // An empty leaf means the path named the root or ended in "." or "..", so the parent is already
  // the folder wanted.
  if (!path.leaf.empty()) {
    if (device_of(path.leaf) != Device::none) return kAccessDenied;
    if (!is_valid_name(path.leaf)) return kPathNotFound;
    std::optional<Entry> e = lookup(drive, parent, path.leaf);
    if (e && e->kind != EntryKind::directory) return kAccessDenied;
    if (!e) {
      if (!make) return kPathNotFound;
      HostFd dir = open_folder(drive, parent);
      // Made relative to the opened parent, so the new folder lands in the very folder that was
      // opened.
      if (!dir || ::mkdirat(dir.get(), canonical_name(path.leaf).c_str(), 0777) != 0) return kAccessDenied;
      folder = join(parent, canonical_name(path.leaf));
    } else {
      folder = e->relative;
    }
  }
  loc.folder = open_folder(drive, folder);
  if (!loc.folder) return kPathNotFound;
  loc.host_path = host_path_of(drive, folder);
  out = std::move(loc);
  return kOk;
}

uint16_t DosSystem::Impl::change_directory(const char* text) {
  DosPath path;
  if (uint16_t err = parse(text, path)) return err;
  // Here the last part is a folder like the others, so host_folder checks it too.
  if (!path.leaf.empty()) path.folders.push_back(path.leaf);
  path.leaf.clear();
  std::string folder;
  if (uint16_t err = host_folder(path, folder)) return err;
  // DOS names are stored, not host names; parse copies them into later relative paths, which are
  // looked up again on the host. Only this drive's directory changes, not the current drive.
  std::vector<std::string> names;
  for (const std::string& n : path.folders) names.push_back(canonical_name(n));
  drives[path.drive]->cwd = names;
  return kOk;
}

}  // namespace dos
