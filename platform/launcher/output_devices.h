#pragma once
// The installation's plotter and printer: how their drivers reach drive C:
// (through the PC's DOS, by its rules) and where finished plot and print
// files go next (a host command, given by --print-command).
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

// Runs words followed by the file's host path as one more argument, with
// standard input from /dev/null, and waits for it. Empty when it ran and
// exited 0, else one line saying what went wrong.
std::string run_print_command(const std::vector<std::string>& words, const std::filesystem::path& file);

// The drivers' view of the drives. Finished numbered files go to the print
// command when there is one (its failures reported, the file kept);
// report takes one line for stderr.
gem::OutputDrive output_drive(dos::DosSystem& dos, std::vector<std::string> print_command,
                              std::function<void(const std::string& line)> report);

}  // namespace launcher
