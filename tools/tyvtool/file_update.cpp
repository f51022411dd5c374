/*
 * Replaces a file's content through a copy in the same folder that is flushed first and then
 * renamed over the original. replace_header builds such a copy with a changed beginning and hands
 * it to replace_file, which flushes it, renames it and then flushes the folder entry. make_backup
 * is separate: neither replacement calls it, so a caller who wants the old content kept calls it
 * first.
 */
#include "tools/tyvtool/file_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tyvtool {

namespace {

bool sync_file(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A rename is on the disc only once its folder is: without this a crash
// soon after could bring back the old file, or lose the backup's name.
void sync_folder_of(const std::filesystem::path& p) {
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path make_backup(const std::filesystem::path& file, std::string& error) {
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path backup = file;
    // n = 0 gives FILE.bak, n = 1 gives FILE.bak1, and the last try is FILE.bak999.
    backup += n == 0 ? ".bak" : ".bak" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::exists(backup, ec)) continue;
    if (!std::filesystem::copy_file(file, backup, std::filesystem::copy_options::none, ec) || !sync_file(backup)) {
      error = backup.string() + ": the backup cannot be written" + (ec ? ": " + ec.message() : "");
      return {};
    }
    sync_folder_of(backup);
    return backup;
  }
  error = file.string() + ": no free backup name";
  return {};
}

bool replace_file(const std::filesystem::path& file, const std::filesystem::path& replacement, std::string& error) {
  std::error_code ec;
  if (!sync_file(replacement)) {
    error = replacement.string() + ": cannot be flushed";
    return false;
  }
  std::filesystem::rename(replacement, file, ec);
  if (ec) {
    error = file.string() + ": " + ec.message();
    std::filesystem::remove(replacement, ec);
    return false;
  }
  sync_folder_of(file);
  return true;
}

bool replace_header(const std::filesystem::path& file, const std::string& header, std::string& error) {
  std::filesystem::path temporary = file;
  temporary += ".tyvtool-new";
  std::error_code ec;
  // A leftover from an interrupted run would make copy_file fail, as it does not overwrite by
  // default.
  std::filesystem::remove(temporary, ec);
  if (!std::filesystem::copy_file(file, temporary, ec)) {
    error = temporary.string() + ": " + ec.message();
    return false;
  }
  {
    // Opened with in as well as out, because out alone would empty the copy and lose everything
    // after the header.
    std::fstream out(temporary, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(0);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Closing writes out the buffer, so the test below also sees a failure that comes only then.
    out.close();
    if (!out) {
      error = temporary.string() + ": write failed";
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  return replace_file(file, temporary, error);
}

}  // namespace tyvtool
