#pragma once
// A host file as the data file library reads and writes files (by byte
// offset), so that the tool reads and converts data files with the
// program's own code.
#include <filesystem>
#include <string>

#include "datafiles/file_bytes.h"

namespace tyvtool {

class HostFile final : public FileBytes {
 public:
  HostFile() = default;
  ~HostFile() override;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // The file, for reading only; false with error set (naming it).
  [[nodiscard]] bool open_for_reading(const std::filesystem::path& path, std::string& error);
  // A new file beside `beside`, named prefix followed by six characters
  // that make it unique, for reading and writing, with the permissions of
  // `beside`; false with error set.
  [[nodiscard]] bool create_beside(const std::filesystem::path& beside, const std::string& prefix, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  [[nodiscard]] int64_t read(uint64_t offset, std::span<char> bytes) override;
  [[nodiscard]] bool write(uint64_t offset, std::span<const char> bytes) override;
  // Written to the disc itself, then closed; false with error set when
  // either fails. A file open for reading is only closed.
  [[nodiscard]] bool commit_and_close(std::string& error);
  void close();

 private:
  int fd_ = -1;
  bool writable_ = false;
  std::filesystem::path path_;
};

}  // namespace tyvtool
