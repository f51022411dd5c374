#pragma once
// The inside of the DOS stand-in (dos_system.h), shared by the files of its
// service families: paths and the host side (dos_paths.cpp), handles and
// file services (dos_files.cpp), directory search (dos_search.cpp), and
// the installation, clock, keyboard and vector services (dos_system.cpp).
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
#include "platform/dos/dos_system.h"
#include "platform/dos/file_map.h"

namespace dos {

namespace system_detail {

namespace fs = std::filesystem;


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

inline std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

inline uint16_t host_open_error(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == EMFILE || err == ENFILE) return kTooManyOpenFiles;
  return kAccessDenied;
}

inline void put_u16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// DOS packs a directory time as hh:mm:ss/2 and the date from 1980.
inline void dos_date_time(int64_t mtime, uint16_t& date, uint16_t& time) {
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

inline void default_console(ConsoleStream stream, std::string_view bytes) {
  std::FILE* f = stream == ConsoleStream::err ? stderr : stdout;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}


}  // namespace system_detail

using namespace system_detail;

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
  int64_t last_hundredth_read = -1;     // of the time of day, at the last clock read
  std::array<uint8_t, 128> default_dta{};
  uint8_t* dta = default_dta.data();
  std::map<uint8_t*, Search> searches;  // by disc transfer area, as DOS keeps them there
  std::function<void(const std::string&)> before_open;

  Impl(pc::Machine& m, pc::Keyboard& k) : machine(m), keyboard(k) { reset_handles(); }

  // The next moment the DOS clock (in hundredths of the time of day) shows
  // another value, nor later than the feed's next key.
  int64_t next_hundredth_ns() const;

  void reset_handles();

  static bool close_host(Handle& h);

  Handle* handle(uint16_t number);

  int free_slot() const;

  // --- paths --------------------------------------------------------------

  uint16_t parse(const char* text, DosPath& out) const;

  // The entry of a folder (open as `dir`, at `folder` from the drive's
  // folder) with the given host name.
  Entry examine(const Drive& drive, int dir, const std::string& folder, const std::string& host_name) const;

  static HostFd open_folder(const Drive& drive, const std::string& folder);

  // DOS name -> host name for a host folder. Host names that differ only in
  // case are one DOS name: the upper-case one wins, else the first in order.
  static std::map<std::string, std::string> dos_names(int dir);

  // The DOS view of a host folder, sorted by name.
  std::vector<Entry> list(const Drive& drive, const std::string& folder) const;

  std::optional<Entry> lookup(const Drive& drive, const std::string& folder, const std::string& name) const;

  // The host folder of the path's folders (from the drive's folder), or
  // kPathNotFound.
  uint16_t host_folder(const DosPath& path, std::string& out) const;

  // Opens an entry found by lookup. Whatever was put in its place since,
  // the open stays beneath the drive's folder and takes only a plain file.
  int open_entry(const Drive& drive, const Entry& e, int flags, bool writable);

  // --- the host side ----------------------------------------------------------

  std::string dos_path_of(const DosPath& path) const;

  std::string host_path_of(const Drive& drive, const std::string& relative) const;

  uint16_t true_name(const char* text, char (&name)[kTrueNameSize]) const;

  uint16_t locate(const char* text, HostLocation& out) const;

  uint16_t open_named_folder(const char* text, bool make, HostLocation& out);

  // --- handles --------------------------------------------------------------

  uint16_t open_device(Device device, uint8_t access, uint16_t& number);

  uint16_t adopt(int fd, uint8_t access, int drive, int slot, uint16_t& number);

  uint16_t create(const char* text, uint16_t attributes, uint16_t& number);

  uint16_t open(const char* text, uint8_t mode, uint16_t& number);

  uint16_t remove(const char* text);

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

  uint16_t rename_ends(const char* old_text, const char* new_text, RenameEnds& out);

  uint16_t rename(const char* old_text, const char* new_text);

  uint16_t replace(const char* temp_text, const char* target_text);

  uint16_t commit(uint16_t number);

  uint16_t read(uint16_t number, void* buffer, uint16_t count, uint16_t& done);

  uint16_t read_spaced(uint16_t number, void* buffer, uint16_t size, uint32_t stride, uint16_t count,
                       uint16_t& done);

  uint16_t write(uint16_t number, const void* buffer, uint16_t count, uint16_t& done);

  uint16_t seek(uint16_t number, uint8_t origin, uint32_t offset, uint32_t& position);

  uint16_t close(uint16_t number);

  uint16_t change_directory(const char* text);

  // --- search -------------------------------------------------------------

  void fill_dta(const Search& s, const Entry& e);

  uint16_t next_match();

  uint16_t find_first(const char* pattern, uint16_t attributes);
};

}  // namespace dos
