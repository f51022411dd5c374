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
uint16_t create_file(const char* path, uint16_t attributes, uint16_t& handle);  // 0x3C
uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle);           // 0x3D
uint16_t close_file(uint16_t handle);                                           // 0x3E
uint16_t read_file(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);          // 0x3F
uint16_t write_file(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);   // 0x40
uint16_t delete_file(const char* path);                                                     // 0x41
uint16_t seek_file(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);   // 0x42
void flush_buffers();                                                                       // 0x0D

// Directory search.
void set_dta(uint8_t* dta);                                  // 0x1A
uint16_t find_first(const char* pattern, uint16_t attributes);  // 0x4E
uint16_t find_next();                                        // 0x4F

// Drives, discs and memory.
uint8_t current_drive();  // 0x19: 0 = A, 2 = C
// 0x36: drive 0 = current, 1 = A, … Returns false (AX = 0xFFFF) for an
// invalid drive.
bool free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters, uint16_t& bytes_per_sector,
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

// End of the program with an exit code (0x4C). Does not return.
[[noreturn]] void terminate(uint8_t code);

}  // namespace dos
