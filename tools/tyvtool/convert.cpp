// tyvtool convert: a file of the older format made current by the
// program's own conversion, on the host file: converted into a copy beside
// it (a name of its own, so that the result can be renamed into place),
// checked, and put in the file's place after a backup of the original.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "datafiles/data_file.h"
#include "datafiles/experiment_log.h"
#include "settings/settings.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/file_update.h"
#include "tools/tyvtool/host_file.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

// The older file converted into copy; false with error set.
bool convert_into(const Recording& older_file, HostFile& copy, std::string& error) {
  HostFile older;
  if (!older.open_for_reading(older_file.path(), error)) return false;
  // From the settings a program starts with: nothing of another file.
  SettingsRecord record;
  LogEntries log;
  const int16_t status = convert_older_into(older_file.header_text(), older, copy, record, log);
  if (status != 0) error = describe_file_status(status);
  return status == 0;
}

// The copy of a conversion: ".tyvtool-convert-PID-XXXXXX", PID the process
// that converts, so that another run can tell one whose process has ended
// (killed: it is never needed again). Earlier versions made a folder of
// that name.
constexpr std::string_view kCopyPrefix = ".tyvtool-convert-";

void remove_leftover_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kCopyPrefix, 0) != 0 || it->is_symlink(ec) || !(it->is_directory(ec) || it->is_regular_file(ec)))
      continue;
    const std::string rest = name.substr(kCopyPrefix.size());
    char* end_of_pid = nullptr;
    const long pid = std::strtol(rest.c_str(), &end_of_pid, 10);
    if (end_of_pid == rest.c_str() || *end_of_pid != '-' || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

int run_convert(const ConvertOptions& o) {
  Recording r;
  std::string error;
  if (!r.open(o.file, error)) {
    report(error);
    return kExitFinding;
  }
  if (!r.older_format()) {
    report(o.file + ": already of the current format; nothing converted");
    return kExitOk;
  }
  const std::filesystem::path file(o.file);
  remove_leftover_copies(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  HostFile copy;
  if (!copy.create_beside(file, std::string(kCopyPrefix) + std::to_string(::getpid()) + "-", error)) {
    report(o.file + ": no room beside it for the conversion");
    return kExitFinding;
  }
  const std::filesystem::path copy_path = copy.path();
  bool ok = convert_into(r, copy, error);
  if (!ok) error = o.file + ": the conversion failed: " + error;
  if (ok) ok = copy.commit_and_close(error);
  copy.close();
  Recording converted;
  std::string check_error;
  if (ok && (!converted.open(copy_path, check_error) || converted.older_format())) {
    ok = false;
    error = o.file + ": the converted file does not read back";
  }
  std::filesystem::path backup;
  if (ok) {
    backup = make_backup(file, error);
    ok = !backup.empty() && replace_file(file, copy_path, error);
  }
  std::error_code ec;
  std::filesystem::remove(copy_path, ec);
  if (!ok) {
    report(error);
    return kExitFinding;
  }
  std::fprintf(stderr, "tyvtool: %s converted (backup %s)\n", o.file.c_str(), backup.c_str());
  return kExitOk;
}

}  // namespace tyvtool
