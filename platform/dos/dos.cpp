// The int 0x21 services as the program calls them: each goes to the DOS of
// the machine that is bound.
#include "platform/dos/dos.h"

#include <stdexcept>

#include "platform/dos/dos_system.h"
#include "platform/platform.h"

namespace dos {

namespace {

// Looks the DOS up afresh on every call, so a service always reaches the machine bound at that
// moment. With none bound it throws instead of returning a DOS error code, which a caller could
// take for an ordinary file failure.
DosSystem& bound() {
  DosSystem* dos = platform::current().dos;
  if (!dos) throw std::logic_error("DOS service called with no DOS bound");
  return *dos;
}

}  // namespace

uint16_t create_file(const char* path, uint16_t attributes, uint16_t& handle) {
  return bound().create_file(path, attributes, handle);
}
uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle) { return bound().open_file(path, mode, handle); }
// The handle is given up even when the close reports an error, so don't close it again: the number
// may by then belong to another file.
uint16_t close_file(uint16_t handle) { return bound().close_file(handle); }
uint16_t read_file(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  return bound().read_file(handle, buffer, count, done);
}
uint16_t write_file(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  return bound().write_file(handle, buffer, count, done);
}
uint16_t delete_file(const char* path) { return bound().delete_file(path); }
// From kSeekCurrent or kSeekEnd the offset is a signed distance: 0xFFFFFFFC with kSeekEnd lands 4
// bytes before the end.
uint16_t seek_file(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  return bound().seek_file(handle, origin, offset, position);
}
// With size 4, stride 10 and count 3 from position 0, it reads bytes 0-3, 10-13 and 20-23 and
// leaves the position at 24, not 30.
uint16_t read_file_spaced(uint16_t handle, void* buffer, uint16_t size, uint32_t stride, uint16_t count,
                          uint16_t& done) {
  return bound().read_file_spaced(handle, buffer, size, stride, count, done);
}
void flush_buffers() { bound().flush_buffers(); }
uint16_t rename_file(const char* old_path, const char* new_path) { return bound().rename_file(old_path, new_path); }
uint16_t commit_file(uint16_t handle) { return bound().commit_file(handle); }
uint16_t replace_file(const char* temp_path, const char* target_path) {
  return bound().replace_file(temp_path, target_path);
}
uint16_t true_name(const char* path, char (&name)[kTrueNameSize]) { return bound().true_name(path, name); }

void set_dta(uint8_t* dta) { bound().set_dta(dta); }
uint16_t find_first(const char* pattern, uint16_t attributes) { return bound().find_first(pattern, attributes); }
uint16_t find_next() { return bound().find_next(); }

uint8_t current_drive() { return bound().current_drive(); }
// Drives count from 1 here but from 0 in current_drive: C is 3 here and 2 there.
bool free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters, uint16_t& bytes_per_sector,
                uint16_t& total_clusters) {
  return bound().free_space(drive, sectors_per_cluster, free_clusters, bytes_per_sector, total_clusters);
}
uint16_t largest_free_block() { return bound().largest_free_block(); }

void get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  bound().get_time(hour, minute, second, hundredths);
}
bool key_waiting() { return bound().key_waiting(); }
uint8_t read_char_no_echo() { return bound().read_char_no_echo(); }

pc::InterruptHandler get_vector(uint8_t number) { return bound().get_vector(number); }
void set_vector(uint8_t number, pc::InterruptHandler handler) { bound().set_vector(number, handler); }

// Doesn't go through bound(), so a program can still end with no DOS bound.
void terminate(uint8_t code) {
  DosSystem* dos = platform::current().dos;
  if (dos) dos->terminate(code);
  // Reached if the DOS is absent or its terminate returns; the throw keeps the [[noreturn]]
  // promise.
  throw platform::ProgramExit{code};
}

}  // namespace dos
