/*
 * Puts the DOS services on top of the simulated machine. File, path and search calls go straight
 * to Impl, which holds the state they share: the drives, the handles, the current drive, the DTA
 * and the searches. The drive, clock, keyboard and termination services are worked out here. The
 * clock and keyboard calls also move machine time on, so a program that loops on them makes
 * progress.
 */
#include "platform/dos/dos_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
#include <vector>

#include "platform/dos/beneath.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/file_map.h"
#include "platform/dos/dos_system_impl.h"
#include "platform/platform.h"

namespace dos {

namespace {

constexpr int64_t kHundredth_ns = 10'000'000;

// Brings the clock into 0 up to one day. The remainder of a negative number is negative in C++, so
// -1 ns becomes the last nanosecond of the day before.
int64_t time_of_day(const pc::MachineClock& clock) {
  const int64_t tod = clock.time_of_day_ns() % pc::kNanosPerDay;
  return tod < 0 ? tod + pc::kNanosPerDay : tod;
}

}  // namespace

// An absolute machine time, not a duration: the start of the next hundredth, or the end of the
// keyboard's quiet time if that comes first. At 23 ms into the day the hundredth has run for 3 ms,
// so the result is at most now + 7 ms; exactly on a boundary it is a full 10 ms ahead.
int64_t DosSystem::Impl::next_hundredth_ns() const {
  const int64_t tod = time_of_day(machine.clock());
  return std::min(keyboard.quiet_until_ns(), machine.clock().now_ns() + (kHundredth_ns - tod % kHundredth_ns));
}


DosSystem::DosSystem(pc::Machine& machine, pc::Keyboard& keyboard)
    : impl_(std::make_unique<Impl>(machine, keyboard)) {}

DosSystem::~DosSystem() {
  for (Handle& h : impl_->handles) Impl::close_host(h);
}

// Nothing is changed until the folder has been resolved and opened, so a failed call leaves an
// earlier mapping of the letter in place.
bool DosSystem::map_drive(char letter, const std::filesystem::path& host_folder) {
  int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (drive < 0 || drive >= kDriveCount) return false;
  std::error_code ec;
  fs::path root = fs::canonical(host_folder, ec);
  if (ec || !fs::is_directory(root, ec)) return false;
  // The descriptor stays with the drive, and host files are opened relative to it. O_PATH is
  // enough for that and does not need read permission on the folder.
  HostFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return false;
  // Replaces the whole Drive, so mapping a letter again also starts its current directory, cap and
  // growth count afresh.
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

// Sinks and the hook replace the one set before.
void DosSystem::set_console_sink(ConsoleSink sink) { impl_->console = std::move(sink); }
void DosSystem::set_printer_sink(PrinterSink sink) { impl_->printer = std::move(sink); }
void DosSystem::set_free_paragraphs(uint16_t paragraphs) { impl_->free_paragraphs = paragraphs; }
void DosSystem::set_before_open(std::function<void(const std::string&)> hook) { impl_->before_open = std::move(hook); }

// The file services only pass their arguments on; the result is a DOS error code, with kOk for
// success, and the values come back through the reference parameters.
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
uint16_t DosSystem::read_file_spaced(uint16_t handle, void* buffer, uint16_t size, uint32_t stride, uint16_t count,
                                     uint16_t& done) {
  return impl_->read_spaced(handle, buffer, size, stride, count, done);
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
  // Growth is counted from this call on, so what was written before does not use up the new cap.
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

// An unmapped drive has no room, where a mapped one without a cap reports UINT64_MAX.
uint64_t DosSystem::room_left(int drive) const {
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return 0;
  return impl_->drives[drive]->capped_room();
}

// The host side must report its own writes and deletions here, as they do not pass through the
// program's handles; growth on an unmapped drive is ignored.
void DosSystem::count_growth(int drive, int64_t bytes) {
  if (drive < 0 || drive >= kDriveCount || !impl_->drives[drive]) return;
  impl_->drives[drive]->grown += bytes;
}

uint16_t DosSystem::change_directory(const char* path) { return impl_->change_directory(path); }

// Null goes back to the built-in area, so there is a DTA to write to at all times. Searches are
// stored by DTA address: setting another one leaves a running search alone, and setting the first
// again lets find_next go on with it.
void DosSystem::set_dta(uint8_t* dta) { impl_->dta = dta ? dta : impl_->default_dta.data(); }
uint16_t DosSystem::find_first(const char* pattern, uint16_t attributes) {
  return impl_->find_first(pattern, attributes);
}
uint16_t DosSystem::find_next() { return impl_->next_match(); }

uint8_t DosSystem::current_drive() const { return static_cast<uint8_t>(impl_->current); }

// Drive 0 is the current one and 1 is A:, unlike the indexes used elsewhere in this class. If the
// host cannot tell its space, the call still succeeds, with both cluster counts at 0.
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
    // The smaller of the host's space for ordinary users and the room under the cap. A cap with
    // 100,000 bytes left gives 3 clusters of 32,768 bytes, as part clusters are not counted.
    uint64_t free_bytes = std::min(static_cast<uint64_t>(st.f_bavail) * st.f_frsize, impl_->drives[index]->capped_room());
    uint64_t total_bytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    // The count has to fit 16 bits, so a large host disc shows as 65,535 clusters, just under 2
    // GB; a plain cast would wrap and could report a nearly empty disc as full.
    free_clusters = static_cast<uint16_t>(std::min<uint64_t>(free_bytes / kClusterBytes, 0xFFFF));
    total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total_bytes / kClusterBytes, 0xFFFF));
  }
  return true;
}

uint16_t DosSystem::largest_free_block() const { return impl_->free_paragraphs; }

// The steps depend on their order: wait if needed, let the machine poll, take the time, and only
// then charge the cost of the read, so the program gets the time before that cost.
void DosSystem::get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  pc::MachineClock& clock = impl_->machine.clock();
  // In real time a read that would show the hundredth the last one showed
  // sleeps until the next begins: the program waits for keys in busy loops
  // that read the clock, which would otherwise hold a host core at 100 %
  // (or wake it thousands of times a second); the loop sees the same
  // values, each as soon as the clock shows it.
  if (clock.mode() == pc::ClockMode::real_time) {
    const int64_t tod = time_of_day(clock);
    if (tod / kHundredth_ns == impl_->last_hundredth_read) clock.wait_until(clock.now_ns() + (kHundredth_ns - tod % kHundredth_ns));
  }
  // A program spinning on the clock sees the next hundredth at once.
  impl_->machine.poll(pc::Machine::PollKind::clock, impl_->next_hundredth_ns());
  // Taken anew, because the wait and the poll may both have moved the clock.
  const int64_t tod = time_of_day(clock);
  impl_->machine.advance(pc::kClockReadCost_ns);
  // Hundredths since midnight, split by 360,000 per hour, 6,000 per minute and 100 per second:
  // 4,950,725 gives 13 hours, 45 minutes, 7 seconds and 25 hundredths.
  const int64_t cs = tod / kHundredth_ns;
  // Remembered for the next call, which in real time sleeps if it would show the same hundredth.
  impl_->last_hundredth_read = cs;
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
  // A scan code still owed from the last key counts as waiting, so a program that asks before each
  // read also gets the second half.
  return impl_->pending_scan.has_value() || impl_->keyboard.has_key();
}

// A key without a character takes two calls: the first returns 0 and the next its scan code. F1,
// for example, comes as 0 and then 59. The second call returns at once and leaves the keyboard
// alone.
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
      // Keeps the scan code for the next call; the 0 returned now tells the program to ask again.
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

// Clears what belongs to the program before it throws, so no handle, search or half-read key is
// left for a program run later on the same object. The exception must reach the code that started
// the program; a catch-all on the way would let the program run on with its files closed.
void DosSystem::terminate(uint8_t code) {
  impl_->reset_handles();
  impl_->searches.clear();
  impl_->pending_scan.reset();
  throw platform::ProgramExit{code};
}

}  // namespace dos
