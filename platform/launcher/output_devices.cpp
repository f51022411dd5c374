#include "platform/launcher/output_devices.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

std::string run_print_command(const std::vector<std::string>& words, const std::filesystem::path& file) {
  if (words.empty()) return "the print command is empty";
  std::vector<std::string> args = words;
  args.push_back(file.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return "cannot start " + words[0] + ": " + std::strerror(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "lost track of " + words[0] + ": " + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return words[0] + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return words[0] + " was stopped by signal " + std::to_string(WTERMSIG(status));
  return words[0] + " failed";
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
                              std::function<void(const std::string& line)> report) {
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
  drive.finished = [words = std::move(print_command), report](const std::filesystem::path& host,
                                                               const std::string& dos_path) {
    if (words.empty()) return;
    std::string error = run_print_command(words, host);
    if (!error.empty() && report) report("print command failed for " + dos_path + " (" + error + "); the file stays on drive C:");
  };
  return drive;
}

}  // namespace launcher
