// tyvtool convert: a file of the older format made current by the
// program's own conversion, run on the DOS stand-in: the file is copied
// into a folder of its own beside it (so that its name is a DOS name and
// the result can be renamed into place), opened there as the program opens
// it, closed, and put in the file's place after a backup of the original.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <filesystem>

#include "datafiles/data_file.h"
#include "base/program_state.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/file_update.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

// The conversion on a drive C: of its own; false with error set.
bool convert_in(const std::filesystem::path& folder, std::string& error) {
  pc::Machine machine(pc::ClockMode::virtual_time);
  pc::Keyboard keyboard;
  dos::DosSystem dos(machine, keyboard);
  gem::ScreenDevice screen;  // the conversion shows its progress there
  gem::Vdi vdi;
  if (!dos.map_drive('C', folder) || !dos.set_current_drive('C')) {
    error = folder.string() + ": cannot be used as a drive";
    return false;
  }
  platform::Services services;
  services.machine = &machine;
  services.dos = &dos;
  services.vdi = &vdi;
  vdi.assign(SCREEN_DEVICE, screen.driver());
  platform::Binding binding(services);
  reset_program_state();
  bool ok = OPEN_WORKSTATION(SCREEN_DEVICE) != 0;
  int16_t status = 0;
  if (ok) {
    OPEN_DATA_FILE("C:\\CONVERT.TYV", status);
    ok = status == 0;
    if (ok) {
      CLOSE_DATA_FILE(status);
      ok = status == 0;
    }
    if (!ok) error = describe_file_status(status);
  } else {
    error = "no screen for the conversion";
  }
  if (GRAPHICS_STATE.SCREEN_WK != 0) CLOSE_WORKSTATION(GRAPHICS_STATE.SCREEN_WK);
  reset_program_state();
  return ok;
}

// The folder of a conversion: ".tyvtool-convert-PID-XXXXXX", PID the
// process that converts, so that another run can tell one whose process
// has ended (killed: its copies are never needed again).
constexpr std::string_view kFolderPrefix = ".tyvtool-convert-";

void remove_leftover_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0 || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    const std::string rest = name.substr(kFolderPrefix.size());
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
  const std::filesystem::path beside = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  remove_leftover_folders(beside);
  std::string pattern = (beside / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    report(o.file + ": no room beside it for the conversion");
    return kExitFinding;
  }
  const std::filesystem::path folder(pattern);
  const std::filesystem::path copy = folder / "CONVERT.TYV";
  std::error_code ec;
  bool ok = std::filesystem::copy_file(file, copy, ec);
  if (!ok) error = copy.string() + ": " + ec.message();
  if (ok) {
    ok = convert_in(folder, error);
    if (!ok) error = o.file + ": the conversion failed: " + error;
  }
  Recording converted;
  std::string check_error;
  if (ok && (!converted.open(copy, check_error) || converted.older_format())) {
    ok = false;
    error = o.file + ": the converted file does not read back";
  }
  std::filesystem::path backup;
  if (ok) {
    backup = make_backup(file, error);
    ok = !backup.empty() && replace_file(file, copy, error);
  }
  std::filesystem::remove_all(folder, ec);
  if (!ok) {
    report(error);
    return kExitFinding;
  }
  std::fprintf(stderr, "tyvtool: %s converted (backup %s)\n", o.file.c_str(), backup.c_str());
  return kExitOk;
}

}  // namespace tyvtool
