#include "platform/dos/dos_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/beneath.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/file_map.h"
#include "platform/platform.h"

namespace dos {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::microseconds kRealTimeClockReadPause{500};

constexpr int kDriveCount = 26;
constexpr uint64_t kMaxPosition = 0xFFFFFFFFull;  // DOS file pointers are 32 bits

enum class HandleKind { free, console_in, console_out, console_err, null, printer, file };

struct Handle {
  HandleKind kind = HandleKind::free;
  uint8_t access = kOpenReadWrite;
  int fd = -1;
  int drive = -1;  // of a file
  uint64_t position = 0;  // the file pointer of a file
  FileMap map;            // what serves a file's reads
};

struct Drive {
  HostFd fd;                      // the host folder, which every path is opened beneath
  std::string root;               // its canonical host path
  std::vector<std::string> cwd;   // current directory, DOS names from the root
  std::optional<uint64_t> free_cap;  // free space as the drive was capped
  int64_t grown = 0;                 // bytes files grew (net) on it since
  Beneath beneath() const { return Beneath{fd.get(), root}; }
  // The room a cap leaves; unlimited without one.
  uint64_t capped_room() const {
    if (!free_cap) return UINT64_MAX;
    int64_t room = static_cast<int64_t>(*free_cap) - grown;
    return room > 0 ? static_cast<uint64_t>(room) : 0;
  }
};

// A directory entry as DOS sees it.
enum class EntryKind { file, directory, blocked };  // blocked: leads outside the drive, or no plain file
struct Entry {
  std::string dos_name;  // upper case
  std::string host_name;
  std::string relative;  // host path from the drive's folder
  EntryKind kind = EntryKind::blocked;
  bool read_only = false;
  uint32_t size = 0;
  int64_t mtime = 0;
};

// A path taken apart: drive, the folders from the root (after "." and ".."),
// and the last component (empty when the path names a folder itself).
struct DosPath {
  int drive = 0;
  std::vector<std::string> folders;
  std::string leaf;
};

struct Search {
  std::vector<Entry> matches;
  size_t next = 0;
  uint8_t drive = 0;
  FcbName fcb{};
  uint8_t attributes = 0;
};

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

uint16_t host_open_error(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == EMFILE || err == ENFILE) return kTooManyOpenFiles;
  return kAccessDenied;
}

void put_u16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// DOS packs a directory time as hh:mm:ss/2 and the date from 1980.
void dos_date_time(int64_t mtime, uint16_t& date, uint16_t& time) {
  std::time_t t = static_cast<std::time_t>(mtime);
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00, the earliest DOS can hold
    time = 0;
    return;
  }
  if (tm.tm_year > 207) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void default_console(ConsoleStream stream, std::string_view bytes) {
  std::FILE* f = stream == ConsoleStream::err ? stderr : stdout;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

}  // namespace

struct DosSystem::Impl {
  pc::Machine& machine;
  pc::Keyboard& keyboard;
  std::array<std::optional<Drive>, kDriveCount> drives;
  int current = 2;  // C:
  std::array<Handle, kMaxHandles> handles;
  ConsoleSink console = default_console;
  PrinterSink printer = [](std::string_view) {};
  uint16_t free_paragraphs = kDefaultFreeParagraphs;
  std::optional<uint8_t> pending_scan;  // second byte of an extended key
  std::array<uint8_t, 128> default_dta{};
  uint8_t* dta = default_dta.data();
  std::map<uint8_t*, Search> searches;  // by disc transfer area, as DOS keeps them there
  std::function<void(const std::string&)> before_open;

  Impl(pc::Machine& m, pc::Keyboard& k) : machine(m), keyboard(k) { reset_handles(); }

  // The next moment the DOS clock (in hundredths of the time of day) shows
  // another value, nor later than the feed's next key.
  int64_t next_hundredth_ns() const {
    constexpr int64_t kHundredth_ns = 10'000'000;
    int64_t tod = machine.clock().time_of_day_ns() % pc::kNanosPerDay;
    if (tod < 0) tod += pc::kNanosPerDay;
    return std::min(keyboard.quiet_until_ns(), machine.clock().now_ns() + (kHundredth_ns - tod % kHundredth_ns));
  }

  void reset_handles() {
    for (Handle& h : handles) close_host(h);
    handles[kStdIn].kind = HandleKind::console_in;
    handles[kStdOut].kind = HandleKind::console_out;
    handles[kStdErr].kind = HandleKind::console_err;
    handles[kStdAux].kind = HandleKind::null;
    handles[kStdPrn].kind = HandleKind::printer;
  }

  static bool close_host(Handle& h) {
    bool ok = true;
    release(h.map);
    if (h.kind == HandleKind::file && h.fd >= 0) ok = ::close(h.fd) == 0;
    h = Handle{};
    return ok;
  }

  Handle* handle(uint16_t number) {
    if (number >= kMaxHandles || handles[number].kind == HandleKind::free) return nullptr;
    return &handles[number];
  }

  int free_slot() const {
    for (int i = 0; i < kMaxHandles; ++i) {
      if (handles[i].kind == HandleKind::free) return i;
    }
    return -1;
  }

  // --- paths --------------------------------------------------------------

  uint16_t parse(const char* text, DosPath& out) const {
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
    if (!absolute) out.folders = drives[out.drive]->cwd;
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= s.size()) {
      size_t end = s.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = s.size();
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
      if (i + 1 == parts.size()) {
        out.leaf = std::string(p);
      } else {
        out.folders.push_back(std::string(p));
      }
    }
    return kOk;
  }

  // The entry of a folder (open as `dir`, at `folder` from the drive's
  // folder) with the given host name.
  Entry examine(const Drive& drive, int dir, const std::string& folder, const std::string& host_name) const {
    Entry e;
    e.host_name = host_name;
    e.dos_name = canonical_name(host_name);
    e.relative = join(folder, host_name);
    struct stat st{};
    if (::fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (S_ISLNK(st.st_mode)) {
      HostFd target(open_beneath(drive.beneath(), e.relative, O_PATH | O_CLOEXEC));
      if (!target || ::fstat(target.get(), &st) != 0) return e;
    }
    if (S_ISDIR(st.st_mode)) {
      e.kind = EntryKind::directory;
    } else if (S_ISREG(st.st_mode)) {
      e.kind = EntryKind::file;
      e.size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxPosition));
    } else {
      return e;  // fifos, sockets and devices would hang or surprise the program
    }
    e.read_only = (st.st_mode & S_IWUSR) == 0;
    e.mtime = st.st_mtime;
    return e;
  }

  static HostFd open_folder(const Drive& drive, const std::string& folder) {
    return HostFd(open_beneath(drive.beneath(), folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // DOS name -> host name for a host folder. Host names that differ only in
  // case are one DOS name: the upper-case one wins, else the first in order.
  static std::map<std::string, std::string> dos_names(int dir) {
    std::map<std::string, std::string> by_name;
    std::vector<std::string> names;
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
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!is_valid_name(name)) continue;
      std::string dos_name = canonical_name(name);
      auto [it, added] = by_name.emplace(dos_name, name);
      if (!added && name == dos_name) it->second = name;
    }
    return by_name;
  }

  // The DOS view of a host folder, sorted by name.
  std::vector<Entry> list(const Drive& drive, const std::string& folder) const {
    std::vector<Entry> out;
    HostFd dir = open_folder(drive, folder);
    if (!dir) return out;
    for (const auto& [dos_name, host_name] : dos_names(dir.get())) {
      out.push_back(examine(drive, dir.get(), folder, host_name));
    }
    return out;
  }

  std::optional<Entry> lookup(const Drive& drive, const std::string& folder, const std::string& name) const {
    if (!is_valid_name(name)) return std::nullopt;
    HostFd dir = open_folder(drive, folder);
    if (!dir) return std::nullopt;
    std::map<std::string, std::string> names = dos_names(dir.get());
    auto it = names.find(canonical_name(name));
    if (it == names.end()) return std::nullopt;
    return examine(drive, dir.get(), folder, it->second);
  }

  // The host folder of the path's folders (from the drive's folder), or
  // kPathNotFound.
  uint16_t host_folder(const DosPath& path, std::string& out) const {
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

  // Opens an entry found by lookup. Whatever was put in its place since,
  // the open stays beneath the drive's folder and takes only a plain file.
  int open_entry(const Drive& drive, const Entry& e, int flags, bool writable) {
    if (before_open) before_open(e.relative);
    // O_NONBLOCK: a fifo put in its place must not hang the open.
    int fd = open_beneath(drive.beneath(), e.relative, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writable && (st.st_mode & S_IWUSR) == 0)) {
      ::close(fd);
      errno = EACCES;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  // --- the host side ----------------------------------------------------------

  std::string dos_path_of(const DosPath& path) const {
    std::string out = std::string(1, static_cast<char>('A' + path.drive)) + ":";
    for (const std::string& name : path.folders) out += "\\" + canonical_name(name);
    if (!path.leaf.empty()) out += "\\" + canonical_name(path.leaf);
    if (path.folders.empty() && path.leaf.empty()) out += "\\";
    return out;
  }

  std::string host_path_of(const Drive& drive, const std::string& relative) const {
    return relative.empty() ? drive.root : join(drive.root, relative);
  }

  uint16_t true_name(const char* text, char (&name)[kTrueNameSize]) const {
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    const std::string full = dos_path_of(path);
    if (full.size() >= kTrueNameSize) return kPathNotFound;
    std::copy(full.begin(), full.end(), name);
    name[full.size()] = '\0';
    return kOk;
  }

  uint16_t locate(const char* text, HostLocation& out) const {
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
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
      loc.host_name = canonical_name(path.leaf);
    }
    loc.host_path = host_path_of(drive, join(folder, loc.host_name));
    out = std::move(loc);
    return kOk;
  }

  uint16_t open_named_folder(const char* text, bool make, HostLocation& out) {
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
    if (!path.leaf.empty()) {
      if (device_of(path.leaf) != Device::none) return kAccessDenied;
      if (!is_valid_name(path.leaf)) return kPathNotFound;
      std::optional<Entry> e = lookup(drive, parent, path.leaf);
      if (e && e->kind != EntryKind::directory) return kAccessDenied;
      if (!e) {
        if (!make) return kPathNotFound;
        HostFd dir = open_folder(drive, parent);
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

  // --- handles --------------------------------------------------------------

  uint16_t open_device(Device device, uint8_t access, uint16_t& number) {
    int slot = free_slot();
    if (slot < 0) return kTooManyOpenFiles;
    Handle& h = handles[slot];
    h.kind = device == Device::console ? HandleKind::console_out
             : device == Device::null  ? HandleKind::null
                                       : HandleKind::printer;
    h.access = access;
    number = static_cast<uint16_t>(slot);
    return kOk;
  }

  uint16_t adopt(int fd, uint8_t access, int drive, int slot, uint16_t& number) {
    handles[slot].kind = HandleKind::file;
    handles[slot].fd = fd;
    handles[slot].access = access;
    handles[slot].drive = drive;
    number = static_cast<uint16_t>(slot);
    return kOk;
  }

  uint16_t create(const char* text, uint16_t attributes, uint16_t& number) {
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
    if (Device d = device_of(path.leaf); d != Device::none) return open_device(d, kOpenReadWrite, number);
    if (attributes & (kAttrVolume | kAttrDirectory)) return kAccessDenied;
    if (!is_valid_name(path.leaf)) return kPathNotFound;
    // A handle first: a file must not be truncated for a caller that then
    // gets no handle to write it again.
    int slot = free_slot();
    if (slot < 0) return kTooManyOpenFiles;
    const Drive& drive = *drives[path.drive];
    if (std::optional<Entry> e = lookup(drive, folder, path.leaf)) {
      if (e->kind != EntryKind::file || e->read_only) return kAccessDenied;
      // Cut only once the open has shown a plain writable file.
      int fd = open_entry(drive, *e, O_RDWR, true);
      if (fd < 0) return errno == EMFILE || errno == ENFILE ? kTooManyOpenFiles : kAccessDenied;
      struct stat st{};
      if (::fstat(fd, &st) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return kAccessDenied;
      }
      drives[path.drive]->grown -= st.st_size;
      return adopt(fd, kOpenReadWrite, path.drive, slot, number);
    }
    std::string target = join(folder, canonical_name(path.leaf));
    if (before_open) before_open(target);
    // O_EXCL: never follows a link that appeared under the new name.
    mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
    int fd = open_beneath(drive.beneath(), target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? kTooManyOpenFiles : kAccessDenied;
    return adopt(fd, kOpenReadWrite, path.drive, slot, number);
  }

  uint16_t open(const char* text, uint8_t mode, uint16_t& number) {
    uint8_t access = mode & 0x07;  // the sharing and inheritance bits mean nothing here
    if (access > kOpenReadWrite) return kInvalidAccessCode;
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
    if (Device d = device_of(path.leaf); d != Device::none) return open_device(d, access, number);
    if (path.leaf.empty()) return kAccessDenied;  // the folder itself
    const Drive& drive = *drives[path.drive];
    std::optional<Entry> e = lookup(drive, folder, path.leaf);
    if (!e) return kFileNotFound;
    if (e->kind != EntryKind::file) return kAccessDenied;
    if (access != kOpenRead && e->read_only) return kAccessDenied;
    int slot = free_slot();
    if (slot < 0) return kTooManyOpenFiles;
    int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
    int fd = open_entry(drive, *e, flags, access != kOpenRead);
    if (fd < 0) return host_open_error(errno);
    return adopt(fd, access, path.drive, slot, number);
  }

  uint16_t remove(const char* text) {
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
    if (device_of(path.leaf) != Device::none) return kAccessDenied;
    if (path.leaf.empty()) return kAccessDenied;
    const Drive& drive = *drives[path.drive];
    HostFd dir = open_folder(drive, folder);
    if (!dir) return kPathNotFound;
    std::optional<Entry> e = lookup(drive, folder, path.leaf);
    if (!e) return kFileNotFound;
    if (e->kind != EntryKind::file || e->read_only) return kAccessDenied;
    if (before_open) before_open(e->relative);
    struct stat st{};
    bool sized = ::fstatat(dir.get(), e->host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    // The entry itself goes (a link, not its target), as DOS removes the
    // directory entry; whatever now stands under the name, it is in this
    // folder of the drive.
    if (::unlinkat(dir.get(), e->host_name.c_str(), 0) != 0) return kAccessDenied;
    if (sized && st.st_nlink <= 1) drives[path.drive]->grown -= st.st_size;
    return kOk;
  }

  // Both ends of a rename: the old entry (a plain file) and the folder and
  // host name it goes to.
  struct RenameEnds {
    int drive = 0;
    HostFd old_dir, new_dir;
    Entry old_entry;
    std::string new_folder;
    std::string new_host_name;
    std::optional<Entry> existing;  // what the new name names now
  };

  uint16_t rename_ends(const char* old_text, const char* new_text, RenameEnds& out) {
    DosPath from, to;
    if (uint16_t err = parse(old_text, from)) return err;
    if (uint16_t err = parse(new_text, to)) return err;
    if (from.drive != to.drive) return kNotSameDevice;
    std::string old_folder;
    if (uint16_t err = host_folder(from, old_folder)) return err;
    if (uint16_t err = host_folder(to, out.new_folder)) return err;
    if (device_of(from.leaf) != Device::none || device_of(to.leaf) != Device::none) return kAccessDenied;
    if (from.leaf.empty() || to.leaf.empty()) return kAccessDenied;
    if (!is_valid_name(to.leaf)) return kPathNotFound;
    const Drive& drive = *drives[from.drive];
    std::optional<Entry> e = lookup(drive, old_folder, from.leaf);
    if (!e) return kFileNotFound;
    if (e->kind != EntryKind::file) return kAccessDenied;
    out.drive = from.drive;
    out.old_entry = *e;
    out.existing = lookup(drive, out.new_folder, to.leaf);
    out.new_host_name = out.existing ? out.existing->host_name : canonical_name(to.leaf);
    out.old_dir = open_folder(drive, old_folder);
    out.new_dir = open_folder(drive, out.new_folder);
    if (!out.old_dir || !out.new_dir) return kPathNotFound;
    return kOk;
  }

  uint16_t rename(const char* old_text, const char* new_text) {
    RenameEnds ends;
    if (uint16_t err = rename_ends(old_text, new_text, ends)) return err;
    bool same_entry = ends.existing && ends.existing->relative == ends.old_entry.relative;
    if (ends.existing && !same_entry) return kAccessDenied;
    // A new name of another case for the same entry is stored upper case.
    std::string name = same_entry ? canonical_name(ends.old_entry.host_name) : ends.new_host_name;
    if (same_entry && name == ends.old_entry.host_name) return kOk;
    if (before_open) before_open(ends.old_entry.relative);
    // RENAME_NOREPLACE: a file that appeared under the new name meanwhile
    // is not lost.
    if (::renameat2(ends.old_dir.get(), ends.old_entry.host_name.c_str(), ends.new_dir.get(), name.c_str(),
                    same_entry ? 0 : RENAME_NOREPLACE) != 0) {
      return kAccessDenied;
    }
    return kOk;
  }

  uint16_t replace(const char* temp_text, const char* target_text) {
    RenameEnds ends;
    if (uint16_t err = rename_ends(temp_text, target_text, ends)) return err;
    if (ends.existing && ends.existing->relative == ends.old_entry.relative) return kAccessDenied;
    if (ends.existing && (ends.existing->kind != EntryKind::file || ends.existing->read_only)) return kAccessDenied;
    if (before_open) before_open(ends.old_entry.relative);
    struct stat st{};
    bool sized = ::fstatat(ends.new_dir.get(), ends.new_host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(st.st_mode) && st.st_nlink <= 1;
    if (::renameat(ends.old_dir.get(), ends.old_entry.host_name.c_str(), ends.new_dir.get(),
                   ends.new_host_name.c_str()) != 0) {
      return kAccessDenied;
    }
    if (sized) drives[ends.drive]->grown -= st.st_size;
    // The new entry itself must reach the disc, or a power cut could bring
    // back the old name with neither content.
    if (::fsync(ends.new_dir.get()) != 0) return kAccessDenied;
    return kOk;
  }

  uint16_t commit(uint16_t number) {
    Handle* h = handle(number);
    if (!h) return kInvalidHandle;
    if (h->kind != HandleKind::file) return kOk;
    return ::fsync(h->fd) == 0 ? kOk : kAccessDenied;
  }

  uint16_t read(uint16_t number, void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    Handle* h = handle(number);
    if (!h) return kInvalidHandle;
    if (h->access == kOpenWrite) return kAccessDenied;
    if (h->kind != HandleKind::file) return kOk;  // devices: nothing to read (end of file)
    auto* out = static_cast<uint8_t*>(buffer);
    size_t mapped = 0;
    if (read_mapped(h->map, h->fd, h->position, out, count, mapped)) {
      done = static_cast<uint16_t>(mapped);
      h->position += mapped;
      return kOk;
    }
    while (done < count) {
      ssize_t n = ::pread(h->fd, out + done, count - done, static_cast<off_t>(h->position + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        h->position += done;
        return done ? kOk : kAccessDenied;
      }
      if (n == 0) break;
      done = static_cast<uint16_t>(done + n);
    }
    h->position += done;
    return kOk;
  }

  uint16_t write(uint16_t number, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    Handle* h = handle(number);
    if (!h) return kInvalidHandle;
    if (h->access == kOpenRead) return kAccessDenied;
    std::string_view bytes(static_cast<const char*>(buffer), buffer ? count : 0);
    switch (h->kind) {
      case HandleKind::console_in:
      case HandleKind::console_out:
        console(ConsoleStream::out, bytes);
        done = count;
        return kOk;
      case HandleKind::console_err:
        console(ConsoleStream::err, bytes);
        done = count;
        return kOk;
      case HandleKind::printer:
        printer(bytes);
        done = count;
        return kOk;
      case HandleKind::null:
        done = count;
        return kOk;
      case HandleKind::file:
      case HandleKind::free:
        break;
    }
    // Here we define a write of 0 bytes as writing nothing. DOS would cut
    // the file at the file pointer, and one stray call would then destroy a
    // recording.
    const uint64_t pos = h->position;
    uint64_t room = kMaxPosition - std::min<uint64_t>(static_cast<uint64_t>(pos), kMaxPosition);
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, room));
    Drive* drive = h->drive >= 0 && drives[h->drive] ? &*drives[h->drive] : nullptr;
    uint64_t size = 0;
    if (drive && drive->free_cap) {
      struct stat st{};
      if (::fstat(h->fd, &st) != 0) return kAccessDenied;
      size = static_cast<uint64_t>(st.st_size);
      // What lies within the file costs nothing; beyond its end only what
      // the capped disc still holds is written.
      uint64_t end_limit = size + drive->capped_room();
      uint64_t start = static_cast<uint64_t>(pos);
      want = start >= end_limit ? 0 : static_cast<size_t>(std::min<uint64_t>(want, end_limit - start));
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < want) {
      ssize_t n = ::pwrite(h->fd, in + done, want - done, static_cast<off_t>(pos + done));
      if (n < 0 && errno == EINTR) continue;
      // A full disc (or a failing one) gives a short count, as DOS does;
      // callers compare the count with what they asked for.
      if (n <= 0) break;
      done = static_cast<uint16_t>(done + n);
    }
    h->position = pos + done;
    if (drive && drive->free_cap) {
      uint64_t end = static_cast<uint64_t>(pos) + done;
      if (end > size) drive->grown += static_cast<int64_t>(end - size);
    }
    return kOk;
  }

  uint16_t seek(uint16_t number, uint8_t origin, uint32_t offset, uint32_t& position) {
    Handle* h = handle(number);
    if (!h) return kInvalidHandle;
    if (origin > kSeekEnd) return kInvalidFunction;
    if (h->kind != HandleKind::file) {
      position = 0;
      return kOk;
    }
    int64_t base = 0;
    if (origin == kSeekCurrent) {
      base = static_cast<int64_t>(h->position);
    } else if (origin == kSeekEnd) {
      struct stat st{};
      base = ::fstat(h->fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) return kAccessDenied;
    // From the start the offset is unsigned; from here or the end it is a
    // signed distance (CX:DX in two's complement).
    int64_t target = origin == kSeekStart ? static_cast<int64_t>(offset)
                                          : base + static_cast<int64_t>(static_cast<int32_t>(offset));
    // Here we define a position before the start or beyond 32 bits as an
    // error that leaves the file pointer where it was.
    if (target < 0 || static_cast<uint64_t>(target) > kMaxPosition) return kInvalidFunction;
    h->position = static_cast<uint64_t>(target);
    position = static_cast<uint32_t>(target);
    return kOk;
  }

  uint16_t close(uint16_t number) {
    Handle* h = handle(number);
    if (!h) return kInvalidHandle;
    // A failing close can mean lost data (a network disc); say so.
    return close_host(*h) ? kOk : kAccessDenied;
  }

  uint16_t change_directory(const char* text) {
    DosPath path;
    if (uint16_t err = parse(text, path)) return err;
    if (!path.leaf.empty()) path.folders.push_back(path.leaf);
    path.leaf.clear();
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
    std::vector<std::string> names;
    for (const std::string& n : path.folders) names.push_back(canonical_name(n));
    drives[path.drive]->cwd = names;
    return kOk;
  }

  // --- search -------------------------------------------------------------

  void fill_dta(const Search& s, const Entry& e) {
    std::fill_n(dta, kDtaSize, 0);
    dta[0] = s.drive;
    std::copy(s.fcb.begin(), s.fcb.end(), dta + 1);
    dta[12] = s.attributes;
    put_u16(dta + 13, static_cast<uint16_t>(std::min<size_t>(s.next, 0xFFFF)));
    uint8_t attr = e.kind == EntryKind::directory ? kAttrDirectory : kAttrArchive;
    if (e.read_only) attr |= kAttrReadOnly;
    dta[kDtaAttribute] = attr;
    uint16_t date = 0, time = 0;
    dos_date_time(e.mtime, date, time);
    put_u16(dta + kDtaTime, time);
    put_u16(dta + kDtaDate, date);
    put_u32(dta + kDtaSize32, e.kind == EntryKind::file ? e.size : 0);
    std::copy_n(e.dos_name.begin(), std::min<size_t>(e.dos_name.size(), 12), dta + kDtaName);
  }

  uint16_t next_match() {
    auto it = searches.find(dta);
    if (it == searches.end()) return kNoMoreFiles;
    Search& s = it->second;
    if (s.next >= s.matches.size()) {
      searches.erase(it);
      return kNoMoreFiles;
    }
    const Entry& e = s.matches[s.next++];
    fill_dta(s, e);
    return kOk;
  }

  uint16_t find_first(const char* pattern, uint16_t attributes) {
    searches.erase(dta);
    DosPath path;
    if (uint16_t err = parse(pattern, path)) return err;
    std::string folder;
    if (uint16_t err = host_folder(path, folder)) return err;
    Search s;
    s.drive = static_cast<uint8_t>(path.drive + 1);
    s.fcb = fcb_pattern(path.leaf);
    s.attributes = static_cast<uint8_t>(attributes);
    for (Entry& e : list(*drives[path.drive], folder)) {
      if (e.kind == EntryKind::blocked) continue;
      if (e.kind == EntryKind::directory && !(attributes & kAttrDirectory)) continue;
      if (!fcb_match(s.fcb, e.dos_name)) continue;
      s.matches.push_back(std::move(e));
    }
    if (s.matches.empty()) return kNoMoreFiles;
    searches[dta] = std::move(s);
    return next_match();
  }
};

DosSystem::DosSystem(pc::Machine& machine, pc::Keyboard& keyboard)
    : impl_(std::make_unique<Impl>(machine, keyboard)) {}

DosSystem::~DosSystem() {
  for (Handle& h : impl_->handles) Impl::close_host(h);
}

bool DosSystem::map_drive(char letter, const std::filesystem::path& host_folder) {
  int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (drive < 0 || drive >= kDriveCount) return false;
  std::error_code ec;
  fs::path root = fs::canonical(host_folder, ec);
  if (ec || !fs::is_directory(root, ec)) return false;
  HostFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return false;
  impl_->drives[drive].emplace();
  impl_->drives[drive]->fd = std::move(fd);
  impl_->drives[drive]->root = root.string();
  return true;
}

bool DosSystem::set_current_drive(char letter) {
  int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return false;
  impl_->current = drive;
  return true;
}

void DosSystem::set_console_sink(ConsoleSink sink) { impl_->console = std::move(sink); }
void DosSystem::set_printer_sink(PrinterSink sink) { impl_->printer = std::move(sink); }
void DosSystem::set_free_paragraphs(uint16_t paragraphs) { impl_->free_paragraphs = paragraphs; }
void DosSystem::set_before_open(std::function<void(const std::string&)> hook) { impl_->before_open = std::move(hook); }

uint16_t DosSystem::create_file(const char* path, uint16_t attributes, uint16_t& handle) {
  return impl_->create(path, attributes, handle);
}
uint16_t DosSystem::open_file(const char* path, uint8_t mode, uint16_t& handle) {
  return impl_->open(path, mode, handle);
}
uint16_t DosSystem::close_file(uint16_t handle) { return impl_->close(handle); }
uint16_t DosSystem::read_file(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  return impl_->read(handle, buffer, count, done);
}
uint16_t DosSystem::write_file(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  return impl_->write(handle, buffer, count, done);
}
uint16_t DosSystem::delete_file(const char* path) { return impl_->remove(path); }
uint16_t DosSystem::seek_file(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  return impl_->seek(handle, origin, offset, position);
}

// Every write goes straight to the host file; there is no buffer of ours to
// flush.
void DosSystem::flush_buffers() {}

uint16_t DosSystem::rename_file(const char* old_path, const char* new_path) {
  return impl_->rename(old_path, new_path);
}
uint16_t DosSystem::commit_file(uint16_t handle) { return impl_->commit(handle); }
uint16_t DosSystem::replace_file(const char* temp_path, const char* target_path) {
  return impl_->replace(temp_path, target_path);
}

bool DosSystem::set_disc_free(char letter, std::optional<uint64_t> bytes) {
  int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return false;
  impl_->drives[drive]->free_cap = bytes;
  impl_->drives[drive]->grown = 0;
  return true;
}

uint16_t DosSystem::locate(const char* path, HostLocation& out) const { return impl_->locate(path, out); }
uint16_t DosSystem::true_name(const char* path, char (&name)[kTrueNameSize]) const {
  return impl_->true_name(path, name);
}
uint16_t DosSystem::open_folder(const char* path, bool make, HostLocation& out) {
  return impl_->open_named_folder(path, make, out);
}

uint64_t DosSystem::room_left(int drive) const {
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return 0;
  return impl_->drives[drive]->capped_room();
}

void DosSystem::count_growth(int drive, int64_t bytes) {
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return;
  impl_->drives[drive]->grown += bytes;
}

uint16_t DosSystem::change_directory(const char* path) { return impl_->change_directory(path); }

void DosSystem::set_dta(uint8_t* dta) { impl_->dta = dta ? dta : impl_->default_dta.data(); }
uint16_t DosSystem::find_first(const char* pattern, uint16_t attributes) {
  return impl_->find_first(pattern, attributes);
}
uint16_t DosSystem::find_next() { return impl_->next_match(); }

uint8_t DosSystem::current_drive() const { return static_cast<uint8_t>(impl_->current); }

bool DosSystem::free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                           uint16_t& bytes_per_sector, uint16_t& total_clusters) {
  int index = drive == 0 ? impl_->current : drive - 1;
  if (index < 0 || index >= kDriveCount || !impl_->drives[index]) return false;
  sectors_per_cluster = kSectorsPerCluster;
  bytes_per_sector = kBytesPerSector;
  free_clusters = 0;
  total_clusters = 0;
  struct statvfs st{};
  if (::fstatvfs(impl_->drives[index]->fd.get(), &st) == 0) {
    constexpr uint64_t kClusterBytes = uint64_t{kSectorsPerCluster} * kBytesPerSector;
    uint64_t free_bytes = std::min(static_cast<uint64_t>(st.f_bavail) * st.f_frsize, impl_->drives[index]->capped_room());
    uint64_t total_bytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    free_clusters = static_cast<uint16_t>(std::min<uint64_t>(free_bytes / kClusterBytes, 0xFFFF));
    total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total_bytes / kClusterBytes, 0xFFFF));
  }
  return true;
}

uint16_t DosSystem::largest_free_block() const { return impl_->free_paragraphs; }

void DosSystem::get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  // In real time a clock read gives the host the processor for a moment:
  // the program waits for keys in busy loops that read the clock, which
  // would otherwise hold a host core at 100 %. The clock's 0.01 s
  // resolution hides the pause.
  if (impl_->machine.clock().mode() == pc::ClockMode::real_time) std::this_thread::sleep_for(kRealTimeClockReadPause);
  // A program spinning on the clock sees the next hundredth at once.
  impl_->machine.poll(pc::Machine::PollKind::clock, impl_->next_hundredth_ns());
  int64_t tod = impl_->machine.clock().time_of_day_ns() % pc::kNanosPerDay;
  if (tod < 0) tod += pc::kNanosPerDay;
  impl_->machine.advance(pc::kClockReadCost_ns);
  int64_t cs = tod / 10'000'000;
  hour = static_cast<uint8_t>(cs / 360'000);
  minute = static_cast<uint8_t>(cs / 6'000 % 60);
  second = static_cast<uint8_t>(cs / 100 % 60);
  hundredths = static_cast<uint8_t>(cs % 100);
}

bool DosSystem::key_waiting() {
  // Noted, never jumped: the program's own loops wait between such polls.
  impl_->machine.poll(pc::Machine::PollKind::keyboard, INT64_MIN);
  impl_->keyboard.poll();
  impl_->machine.advance(pc::kKeyboardPollCost_ns);
  return impl_->pending_scan.has_value() || impl_->keyboard.has_key();
}

uint8_t DosSystem::read_char_no_echo() {
  if (impl_->pending_scan) {
    uint8_t scan = *impl_->pending_scan;
    impl_->pending_scan.reset();
    return scan;
  }
  // DOS blocks until a key comes; here the feed is asked over and over while
  // machine time passes.
  for (;;) {
    impl_->keyboard.poll();
    if (impl_->keyboard.has_key()) {
      pc::KeyStroke key = impl_->keyboard.pop();
      impl_->machine.advance(pc::kKeyboardPollCost_ns);
      if (key.ascii == 0) impl_->pending_scan = key.scan;
      return key.ascii;
    }
    // Blocked in DOS the program sees nothing: time may jump to the feed's
    // next key or the next device event.
    impl_->machine.poll(pc::Machine::PollKind::keyboard, impl_->keyboard.quiet_until_ns());
    impl_->machine.advance(pc::kKeyboardPollCost_ns);
  }
}

pc::InterruptHandler DosSystem::get_vector(uint8_t number) { return impl_->machine.vector(number); }
void DosSystem::set_vector(uint8_t number, pc::InterruptHandler handler) {
  impl_->machine.set_vector(number, handler);
}

void DosSystem::terminate(uint8_t code) {
  impl_->reset_handles();
  impl_->searches.clear();
  impl_->pending_scan.reset();
  throw platform::ProgramExit{code};
}

}  // namespace dos
