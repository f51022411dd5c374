/*
 * Splits a print command into words, runs it on a finished file, and builds the drive object
 * through which output code reaches DOS drives. The drive's callbacks turn DOS names into host
 * folders by way of the DOS system, and its finished callback starts the command and reports what
 * went wrong. A command that outlasts its wait goes into a mutex-guarded list, which is gone
 * through again at the start of the next run. The callbacks refer to the DOS system without owning
 * it, so it must outlive them.
 */
#include "platform/launcher/output_devices.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/dos/dos_system.h"

extern char** environ;

namespace launcher {

std::vector<std::string> command_words(std::string_view command) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    // Trailing blanks leave i equal to start at the end of the text, so no empty word is added:
    // "lp  -s " gives "lp" and "-s".
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

namespace {

// The print commands left running, by process id.
std::mutex g_running_mutex;
std::vector<pid_t> g_running;

}  // namespace

int reap_print_commands() {
  std::lock_guard<std::mutex> lock(g_running_mutex);
  std::erase_if(g_running, [](pid_t pid) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 for a child still running, which stays listed. ECHILD means there is no such
    // child to wait for any more, so keeping its id would leave it in the list for good.
    return done == pid || (done < 0 && errno == ECHILD);
  });
  return static_cast<int>(g_running.size());
}

PrintCommandOutcome run_print_command(const std::vector<std::string>& words, const std::filesystem::path& file,
                                      std::chrono::milliseconds wait) {
  // Ended commands stay zombies until waited for, so each new run first collects the earlier ones.
  reap_print_commands();
  PrintCommandOutcome outcome;
  if (words.empty()) {
    outcome.error = "the print command is empty";
    return outcome;
  }
  std::vector<std::string> args = words;
  args.push_back(file.string());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop: adding
  // to it later could move them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, and looks up a name
  // without a slash in PATH.
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    outcome.error = "cannot start " + words[0] + ": " + std::strerror(err);
    return outcome;
  }
  // Looked at every few milliseconds until it ends or the wait is over
  // (real time: the command runs on the host, not on the PC's clock).
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // 0 (still running) and an interrupted call both fall through to the deadline check and
    // another look.
    if (done < 0 && errno != EINTR) {
      outcome.error = "lost track of " + words[0] + ": " + std::strerror(errno);
      return outcome;
    }
    // Checked after waitpid, so even a wait of zero looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::lock_guard<std::mutex> lock(g_running_mutex);
      // From here on only reap_print_commands waits for this process.
      g_running.push_back(pid);
      outcome.running = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return outcome;
  if (WIFEXITED(status)) {
    outcome.error = words[0] + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    outcome.error = words[0] + " was stopped by signal " + std::to_string(WTERMSIG(status));
  } else {
    outcome.error = words[0] + " failed";
  }
  return outcome;
}

namespace {

std::string dos_reason(uint16_t err) {
  switch (err) {
    case dos::kInvalidDrive: return "no such drive";
    case dos::kPathNotFound: return "no such folder, or no DOS name";
    case dos::kAccessDenied: return "access denied";
    default: return "DOS error " + std::to_string(err);
  }
}

// Takes the folder out of loc, so loc.folder must not be used afterwards. For anything but a
// directory both paths lose their last part: C:\PLOTS\A.PLT becomes C:\PLOTS, and a DOS path
// without a backslash becomes empty.
std::shared_ptr<gem::OutputFolder> adopt(dos::DosSystem& dos, dos::HostLocation& loc) {
  int drive = loc.drive;
  gem::OutputFolder::Room room{[&dos, drive] { return dos.room_left(drive); },
                               [&dos, drive](int64_t bytes) { dos.count_growth(drive, bytes); }};
  std::string dos_folder = loc.dos_path;
  if (loc.kind != dos::HostLocation::Kind::directory) {
    size_t cut = dos_folder.rfind('\\');
    dos_folder = cut == std::string::npos ? std::string() : dos_folder.substr(0, cut);
  }
  std::string host_folder = loc.host_path;
  if (loc.kind != dos::HostLocation::Kind::directory) host_folder = std::filesystem::path(host_folder).parent_path();
  return std::make_shared<gem::OutputFolder>(loc.folder.release(), host_folder, dos_folder, std::move(room));
}

}  // namespace

gem::OutputDrive output_drive(dos::DosSystem& dos, std::vector<std::string> print_command,
                              std::function<void(const std::string& line)> report, std::chrono::milliseconds wait) {
  gem::OutputDrive drive;
  drive.locate = [&dos](const std::string& name, std::string& error) -> std::optional<gem::OutputPlace> {
    dos::HostLocation loc;
    if (uint16_t err = dos.locate(name.c_str(), loc)) {
      error = dos_reason(err);
      return std::nullopt;
    }
    gem::OutputPlace place;
    place.host_name = loc.host_name;
    place.dos_path = loc.dos_path;
    place.exists = loc.kind == dos::HostLocation::Kind::file;
    place.read_only = loc.read_only;
    // Comes last because adopt empties loc.folder.
    place.folder = adopt(dos, loc);
    return place;
  };
  drive.folder = [&dos](const std::string& name, std::string& error) -> std::shared_ptr<gem::OutputFolder> {
    dos::HostLocation loc;
    if (uint16_t err = dos.open_folder(name.c_str(), true, loc)) {
      error = "cannot use the folder " + name + ": " + dos_reason(err);
      return nullptr;
    }
    return adopt(dos, loc);
  };
  drive.report = report;
  drive.finished = [words = std::move(print_command), report, wait](const std::filesystem::path& host,
                                                                     const std::string& dos_path) {
    if (words.empty()) return;
    // Holds up the caller until the command ends or the wait is over, even when there is no report
    // to call.
    PrintCommandOutcome outcome = run_print_command(words, host, wait);
    if (!report) return;
    if (outcome.running) {
      char seconds[24];
      // %g drops trailing zeros: 5000 ms prints as 5, 1500 ms as 1.5.
      std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(wait.count()) / 1000.0);
      report("print command for " + dos_path + " still running after " + seconds + " s; it is left to finish");
    } else if (!outcome.error.empty()) {
      report("print command failed for " + dos_path + " (" + outcome.error + "); the file stays on drive C:");
    }
  };
  return drive;
}

}  // namespace launcher
