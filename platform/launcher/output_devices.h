#pragma once
// The installation's plotter and printer: how their drivers reach drive C:
// (through the PC's DOS, by its rules) and where finished plot and print
// files go next (a host command, given by --print-command).
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gem/output_files.h"

namespace dos {
class DosSystem;
}

namespace launcher {

// A command line split into words at blanks and tabs. No shell sees it: no
// quotes, no variables, no globbing.
std::vector<std::string> command_words(std::string_view command);

// How long the program waits for the print command before it goes on.
inline constexpr std::chrono::milliseconds kPrintCommandWait{5000};

struct PrintCommandOutcome {
  // Still running when the wait was over: left to finish on its own and
  // reaped later (reap_print_commands).
  bool running = false;
  // One line saying what went wrong; empty when it exited 0 or still runs.
  std::string error;
};

// Runs words followed by the file's host path as one more argument, with
// standard input from /dev/null, and waits for it, at most wait: a command
// that hangs must not hold the program.
PrintCommandOutcome run_print_command(const std::vector<std::string>& words, const std::filesystem::path& file,
                                      std::chrono::milliseconds wait = kPrintCommandWait);
// Reaps the print commands left running that have ended since, without
// waiting; the number still running.
int reap_print_commands();

// The drivers' view of the drives. Finished numbered files go to the print
// command when there is one (its failures reported, the file kept; one
// that runs longer than wait is reported and left to finish);
// report takes one line for stderr.
gem::OutputDrive output_drive(dos::DosSystem& dos, std::vector<std::string> print_command,
                              std::function<void(const std::string& line)> report,
                              std::chrono::milliseconds wait = kPrintCommandWait);

}  // namespace launcher
