#pragma once
// MS-DOS services (software interrupt 0x21) as the program calls them, one
// function per service. Results are what DOS returns: 0 for success or the
// DOS error code (carry set). Paths are DOS paths (drive letter, backslashes,
// 8.3 names) terminated by NUL.
#include <cstdint>

#include "platform/pc/machine.h"

namespace dos {

// DOS error codes.
enum Error : uint16_t {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
};

// Open modes (AL of service 0x3D).
inline constexpr uint8_t kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2;
// Seek origins (AL of service 0x42).
inline constexpr uint8_t kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2;

// Disc transfer area of find first/next: 43 bytes in the DOS layout.
inline constexpr int kDtaSize = 43;
inline constexpr int kDtaAttribute = 0x15;  // byte
inline constexpr int kDtaTime = 0x16;       // word
inline constexpr int kDtaDate = 0x18;       // word
inline constexpr int kDtaSize32 = 0x1A;     // dword, file size
inline constexpr int kDtaName = 0x1E;       // 13 bytes, NUL-terminated

// Standard handles that DOS opens for every program.
inline constexpr uint16_t kStdIn = 0, kStdOut = 1, kStdErr = 2, kStdAux = 3, kStdPrn = 4;

// Files by handle.
[[nodiscard]] uint16_t create_file(const char* path, uint16_t attributes, uint16_t& handle);  // 0x3C
[[nodiscard]] uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle);           // 0x3D
[[nodiscard]] uint16_t close_file(uint16_t handle);                                           // 0x3E
[[nodiscard]] uint16_t read_file(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);          // 0x3F
[[nodiscard]] uint16_t write_file(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);   // 0x40
[[nodiscard]] uint16_t delete_file(const char* path);                                                     // 0x41
[[nodiscard]] uint16_t seek_file(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);   // 0x42
void flush_buffers();                                                                       // 0x0D
// 0x56: renames a file, within one drive (else kNotSameDevice), into any
// folder of it. As DOS, it refuses (kAccessDenied) a new name that exists.
[[nodiscard]] uint16_t rename_file(const char* old_path, const char* new_path);
// 0x68: writes what the file holds to the disc itself (host fsync), so that
// it survives a power cut from here on.
[[nodiscard]] uint16_t commit_file(uint16_t handle);
// The stand-in's own service for a whole-file rewrite, which DOS has none
// for (its delete and rename, one after the other, leave neither file under
// the name if the program dies between them): renames `temp_path` over
// `target_path` in one step and commits the folder. `target_path` need not
// exist; if it does, it must be a plain, writable file (else kAccessDenied),
// and it keeps its host name. Both on one drive (else kNotSameDevice).
// How a file is rewritten so that a kill or a full disc at any moment leaves
// either the old file or the new one, never a mix:
//   create a temporary name in the target's folder (e.g. TYRVEN.$$$),
//   write it all, checking every count (a full disc gives a short count),
//   commit_file, close_file (check both), then replace_file(temp, target);
//   on any failure delete the temporary file, keep the old one, and say so.
// A leftover temporary file (a kill before the replace) is deleted at the
// next start.
[[nodiscard]] uint16_t replace_file(const char* temp_path, const char* target_path);
// The stand-in's own service for records spread over a file (a thinned
// page of a recording), which DOS has none for: a program seeks and reads
// each in turn, two services a record. Reads `count` runs of `size` bytes,
// each starting `stride` bytes after the one before, from the file
// position into buffer, one run after the other. done is the number of
// whole runs read (fewer at the end of the file, where a part run is not
// taken); the position is left after the last run read. Errors as for
// read_file.
[[nodiscard]] uint16_t read_file_spaced(uint16_t handle, void* buffer, uint16_t size, uint32_t stride,
                                        uint16_t count, uint16_t& done);

// 0x60: the full name of a path as DOS resolves it, without looking for
// the file: drive, folders from the drive's current directory, ".." and "."
// taken out, names upper case ("page1.txt" in the root of C: gives
// "C:\PAGE1.TXT"); NUL-terminated in the 128-byte buffer. kOk, or
// kInvalidDrive, or kPathNotFound for an empty path or one too long.
inline constexpr int kTrueNameSize = 128;
[[nodiscard]] uint16_t true_name(const char* path, char (&name)[kTrueNameSize]);

// Directory search.
void set_dta(uint8_t* dta);                                  // 0x1A
[[nodiscard]] uint16_t find_first(const char* pattern, uint16_t attributes);  // 0x4E
[[nodiscard]] uint16_t find_next();                                        // 0x4F

// Drives, discs and memory.
uint8_t current_drive();  // 0x19: 0 = A, 2 = C
// 0x36: drive 0 = current, 1 = A, … Returns false (AX = 0xFFFF) for an
// invalid drive.
[[nodiscard]] bool free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters, uint16_t& bytes_per_sector,
                uint16_t& total_clusters);
// 0x48 with BX = 0xFFFF: the size of the largest free block, in paragraphs.
uint16_t largest_free_block();

// Clock and keyboard.
void get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);  // 0x2C
bool key_waiting();            // 0x0B: AL = 0xFF when a key waits
uint8_t read_char_no_echo();   // 0x08: waits for a key; 0 then the scan code for extended keys

// Interrupt vectors.
pc::InterruptHandler get_vector(uint8_t number);                // 0x35
void set_vector(uint8_t number, pc::InterruptHandler handler);  // 0x25

// The program's Ctrl-Break handler (INT 0x23, set with set_vector). When
// the program is asked to stop from outside (the window closed, SIGTERM,
// SIGINT or SIGHUP), it is called at the program's next key poll, as DOS
// calls it for Ctrl-Break, so that the program can end as it normally does
// (it must end with terminate). Without one the program is ended there.
inline constexpr uint8_t kCtrlBreakVector = 0x23;

// End of the program with an exit code (0x4C). Does not return.
[[noreturn]] void terminate(uint8_t code);

}  // namespace dos
