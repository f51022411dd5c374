#pragma once
// The stand-in MS-DOS of the simulated PC: drives mapped to host folders,
// files by handle with DOS error codes, the character devices, directory
// search, and the clock, keyboard and vector services, which act on the
// machine. The free functions of dos.h call the DosSystem that is bound
// (platform/platform.h).
//
// Host rules: a DOS path never reaches outside the host folder of its drive
// (".." stops at the root, symbolic links are followed only while they stay
// inside, and every host file is opened from a descriptor of the drive's
// folder, so a link swapped in after a check cannot lead out either); existing names are found whatever their case on the host, new
// ones are stored upper case; host names that are not DOS 8.3 names are
// invisible. The read-only attribute is the host's owner-write bit, and is
// honoured even when the host would let the user write (root).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/beneath.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace dos {

enum class ConsoleStream { out, err };
// Where handles 1 and 2 (and "CON") write; by default the host's stdout and
// stderr.
using ConsoleSink = std::function<void(ConsoleStream, std::string_view bytes)>;
// Where "PRN" and "LPT1" (and handle 4) write; by default nowhere.
using PrinterSink = std::function<void(std::string_view bytes)>;

// Handles per process, the five standard ones included.
inline constexpr int kMaxHandles = 20;
// Attribute bits of directory entries.
inline constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                         kAttrDirectory = 0x10, kAttrArchive = 0x20;
// DOS's geometry for free_space: 64 sectors of 512 bytes per cluster.
inline constexpr uint16_t kBytesPerSector = 512, kSectorsPerCluster = 64;
// What 0x48 reports unless told otherwise: 400 KB, a figure typical of a
// large program loaded under DOS in 640 KB.
inline constexpr uint16_t kDefaultFreeParagraphs = 0x6400;

// Where a DOS path lies on the host (DosSystem::locate, open_folder).
struct HostLocation {
  HostFd folder;          // locate: the folder that holds the entry, or would hold a new one;
                          // open_folder: the folder itself; opened beneath the drive's folder
  std::string host_name;  // locate: the entry's host name there, an existing one whatever its case, else the DOS name
  std::string dos_path;   // the whole DOS path, upper case from the root: C:\PLOTS\PLOT0001.PLT
  std::string host_path;  // where that is on the host, for messages and for handing a file on
  int drive = 0;          // 0 = A:
  enum class Kind { missing, file, directory } kind = Kind::missing;
  bool read_only = false;  // an existing file that DOS would not let the program write
};

class DosSystem {
 public:
  DosSystem(pc::Machine& machine, pc::Keyboard& keyboard);
  ~DosSystem();
  DosSystem(const DosSystem&) = delete;
  DosSystem& operator=(const DosSystem&) = delete;

  // --- the installation ---------------------------------------------------
  // Drive letter (either case) to an existing host folder; false if the
  // letter or the folder is not usable.
  [[nodiscard]] bool map_drive(char letter, const std::filesystem::path& host_folder);
  // False when the drive is not mapped (the current drive stays).
  [[nodiscard]] bool set_current_drive(char letter);
  void set_console_sink(ConsoleSink sink);
  void set_printer_sink(PrinterSink sink);
  void set_free_paragraphs(uint16_t paragraphs);
  // Caps the free space of a mapped drive at `bytes` from now on, as if the
  // disc were that full: writes that would grow files past it write what
  // fits and give the short count a full disc gives; deleting or cutting
  // files gives room back; free_space reports the room left (never more
  // than the host has). Empty: no cap. False when the drive is not mapped.
  [[nodiscard]] bool set_disc_free(char letter, std::optional<uint64_t> bytes);
  // Tests: called with an entry's host path (from the drive's folder) after
  // the entry is looked up and before it is opened, created or removed, so
  // that a test can change the folder at that very moment.
  void set_before_open(std::function<void(const std::string& host_path)> hook);

  // --- the host side, for the installation's output drivers -----------------
  // The plotter and printer drivers write their files on the drives as a
  // driver writes through DOS: by these rules, within the drive's folder,
  // using up a capped drive's room. They take no handle of the program.
  //
  // Where a DOS file name (absolute or from the current directory) lies,
  // with its folder opened. kOk, or kInvalidDrive; kPathNotFound for a
  // folder on the way that is missing or a name that is no DOS name;
  // kAccessDenied for a device name, a folder name ending the path, or an
  // entry that leads outside the drive or is neither file nor folder.
  [[nodiscard]] uint16_t locate(const char* path, HostLocation& out) const;
  // The folder a DOS path names (the root too), opened; made first when it
  // is missing and make is set (its parent must exist). Errors as locate,
  // and kAccessDenied for a file of that name or a folder that cannot be
  // made.
  [[nodiscard]] uint16_t open_folder(const char* path, bool make, HostLocation& out);
  // The bytes a capped drive still takes (UINT64_MAX uncapped), and what
  // the host side's files changed on it, growing (+) or freeing (−).
  uint64_t room_left(int drive) const;
  void count_growth(int drive, int64_t bytes);

  // --- the services, as dos.h describes them -------------------------------
  [[nodiscard]] uint16_t create_file(const char* path, uint16_t attributes, uint16_t& handle);
  [[nodiscard]] uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle);
  [[nodiscard]] uint16_t close_file(uint16_t handle);
  [[nodiscard]] uint16_t read_file(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
  [[nodiscard]] uint16_t write_file(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);
  [[nodiscard]] uint16_t delete_file(const char* path);
  [[nodiscard]] uint16_t seek_file(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);
  [[nodiscard]] uint16_t read_file_spaced(uint16_t handle, void* buffer, uint16_t size, uint32_t stride,
                                          uint16_t count, uint16_t& done);
  void flush_buffers();
  [[nodiscard]] uint16_t rename_file(const char* old_path, const char* new_path);
  [[nodiscard]] uint16_t commit_file(uint16_t handle);
  [[nodiscard]] uint16_t replace_file(const char* temp_path, const char* target_path);
  [[nodiscard]] uint16_t true_name(const char* path, char (&name)[kTrueNameSize]) const;
  // 0x3B: the current directory of the path's drive.
  [[nodiscard]] uint16_t change_directory(const char* path);

  void set_dta(uint8_t* dta);
  [[nodiscard]] uint16_t find_first(const char* pattern, uint16_t attributes);
  [[nodiscard]] uint16_t find_next();

  uint8_t current_drive() const;
  [[nodiscard]] bool free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters, uint16_t& bytes_per_sector,
                  uint16_t& total_clusters);
  uint16_t largest_free_block() const;

  void get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
  bool key_waiting();
  uint8_t read_char_no_echo();

  pc::InterruptHandler get_vector(uint8_t number);
  void set_vector(uint8_t number, pc::InterruptHandler handler);

  // Closes every handle the program left open, as DOS does at the end of a
  // process, and unwinds with platform::ProgramExit{code}.
  [[noreturn]] void terminate(uint8_t code);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
