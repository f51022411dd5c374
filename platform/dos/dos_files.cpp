#include "platform/dos/dos_system_impl.h"

namespace dos {

// Handles and the file services on them.

void DosSystem::Impl::reset_handles() {
  for (Handle& h : handles) close_host(h);
  handles[kStdIn].kind = HandleKind::console_in;
  handles[kStdOut].kind = HandleKind::console_out;
  handles[kStdErr].kind = HandleKind::console_err;
  handles[kStdAux].kind = HandleKind::null;
  handles[kStdPrn].kind = HandleKind::printer;
}

bool DosSystem::Impl::close_host(Handle& h) {
  bool ok = true;
  release(h.map);
  if (h.kind == HandleKind::file && h.fd >= 0) ok = ::close(h.fd) == 0;
  h = Handle{};
  return ok;
}

Handle* DosSystem::Impl::handle(uint16_t number) {
  if (number >= kMaxHandles || handles[number].kind == HandleKind::free) return nullptr;
  return &handles[number];
}

int DosSystem::Impl::free_slot() const {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (handles[i].kind == HandleKind::free) return i;
  }
  return -1;
}

uint16_t DosSystem::Impl::open_device(Device device, uint8_t access, uint16_t& number) {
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

uint16_t DosSystem::Impl::adopt(int fd, uint8_t access, int drive, int slot, uint16_t& number) {
  handles[slot].kind = HandleKind::file;
  handles[slot].fd = fd;
  handles[slot].access = access;
  handles[slot].drive = drive;
  number = static_cast<uint16_t>(slot);
  return kOk;
}

uint16_t DosSystem::Impl::create(const char* text, uint16_t attributes, uint16_t& number) {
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

uint16_t DosSystem::Impl::open(const char* text, uint8_t mode, uint16_t& number) {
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

uint16_t DosSystem::Impl::remove(const char* text) {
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

uint16_t DosSystem::Impl::rename_ends(const char* old_text, const char* new_text, RenameEnds& out) {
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

uint16_t DosSystem::Impl::rename(const char* old_text, const char* new_text) {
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

uint16_t DosSystem::Impl::replace(const char* temp_text, const char* target_text) {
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

uint16_t DosSystem::Impl::commit(uint16_t number) {
  Handle* h = handle(number);
  if (!h) return kInvalidHandle;
  if (h->kind != HandleKind::file) return kOk;
  return ::fsync(h->fd) == 0 ? kOk : kAccessDenied;
}

uint16_t DosSystem::Impl::read(uint16_t number, void* buffer, uint16_t count, uint16_t& done) {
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

uint16_t DosSystem::Impl::read_spaced(uint16_t number, void* buffer, uint16_t size, uint32_t stride, uint16_t count,
                                      uint16_t& done) {
  done = 0;
  Handle* h = handle(number);
  if (!h) return kInvalidHandle;
  if (h->access == kOpenWrite) return kAccessDenied;
  if (h->kind != HandleKind::file || size == 0) return kOk;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t runs = 0;
  if (read_mapped_spaced(h->map, h->fd, h->position, size, stride, count, out, runs)) {
    done = static_cast<uint16_t>(runs);
  } else {
    for (; done < count; ++done) {
      const uint64_t at = h->position + uint64_t{stride} * done;
      size_t got = 0;
      while (got < size) {
        ssize_t n = ::pread(h->fd, out + size_t{size} * done + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return kAccessDenied;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (got < size) break;
    }
  }
  if (done > 0) h->position += uint64_t{stride} * (done - 1u) + size;
  return kOk;
}

uint16_t DosSystem::Impl::write(uint16_t number, const void* buffer, uint16_t count, uint16_t& done) {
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
  // A write of 0 bytes writes nothing. DOS would cut the file at the file
  // pointer, and one stray call would then destroy a recording.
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

uint16_t DosSystem::Impl::seek(uint16_t number, uint8_t origin, uint32_t offset, uint32_t& position) {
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
  // A position before the start or beyond 32 bits is an error that leaves
  // the file pointer where it was.
  if (target < 0 || static_cast<uint64_t>(target) > kMaxPosition) return kInvalidFunction;
  h->position = static_cast<uint64_t>(target);
  position = static_cast<uint32_t>(target);
  return kOk;
}

uint16_t DosSystem::Impl::close(uint16_t number) {
  Handle* h = handle(number);
  if (!h) return kInvalidHandle;
  // A failing close can mean lost data (a network disc); say so.
  return close_host(*h) ? kOk : kAccessDenied;
}

}  // namespace dos
