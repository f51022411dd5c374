#pragma once
// A data file's bytes by offset from its start, whoever holds the file: the
// program reaches its files through DOS handles, tyvtool through the host's.
// The readers and the conversion of data files work on this alone, so that
// both read and convert a file with the same code.
#include <cstddef>
#include <cstdint>
#include <span>

class FileBytes {
 public:
  virtual ~FileBytes() = default;
  // Up to bytes.size() bytes at offset: the count read (fewer at the end of
  // the file, 0 beyond it), or -1 when the file cannot be read there.
  [[nodiscard]] virtual int64_t read(uint64_t offset, std::span<char> bytes) = 0;
  // All of bytes at offset: false when fewer went (a full disc) or the file
  // cannot be written there.
  [[nodiscard]] virtual bool write(uint64_t offset, std::span<const char> bytes) = 0;
  // count runs of size bytes at offset, each stride bytes after the start of
  // the one before, into bytes one after the other (at most as many as it
  // holds): the number of whole runs read, or -1 when the file cannot be
  // read. One read a run unless the holder has a better way.
  [[nodiscard]] virtual int64_t read_spaced(uint64_t offset, std::span<char> bytes, std::size_t size, uint64_t stride,
                                            std::size_t count);
};

// A file open as a DOS handle, through the file services of the program.
class DosHandleBytes final : public FileBytes {
 public:
  explicit DosHandleBytes(int16_t handle) : handle_(handle) {}
  [[nodiscard]] int64_t read(uint64_t offset, std::span<char> bytes) override;
  [[nodiscard]] bool write(uint64_t offset, std::span<const char> bytes) override;
  // In one service.
  [[nodiscard]] int64_t read_spaced(uint64_t offset, std::span<char> bytes, std::size_t size, uint64_t stride,
                                    std::size_t count) override;

 private:
  int16_t handle_;
};
