#pragma once
// The launcher's command line. The program itself takes no options; these
// stand for the PC it runs on and its installation: where drive C: lives,
// whether a window shows the screen, which clock the machine follows, a
// key script with the folder for its snapshots, and the simulated bench
// (its cell and the truth it writes).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/machine_clock.h"

namespace launcher {

enum class ScreenMode { window, headless };

struct Options {
  std::filesystem::path root;                   // host folder of drive C:
  ScreenMode screen = ScreenMode::window;
  pc::ClockMode clock = pc::ClockMode::real_time;
  std::optional<std::filesystem::path> keys;    // key script
  std::filesystem::path snapshots = ".";        // where SNAP writes
  std::optional<std::filesystem::path> bench;   // the simulated bench's file
  std::optional<std::filesystem::path> truth;   // where the bench's truth goes
  std::optional<uint64_t> disc_free_kb;         // drive C:'s free space, capped
  std::optional<std::string> print_command;     // where finished plot and print files go
};

struct ParsedOptions {
  std::optional<Options> options;  // empty on an error, and for --help and --version
  std::string error;               // one line, without the usage
  bool help = false;               // --help (or -h): the usage on stdout, status 0
  bool version = false;            // --version: the version on stdout, status 0
};

// Looks up an environment variable; empty when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment host_environment();

// args without the program name.
ParsedOptions parse_options(const std::vector<std::string>& args, const Environment& env);

// The usage text, one option per line.
std::string usage();
// --help: what the program is, the usage, and the exit statuses.
std::string help_text();
// --version: "tyrven VERSION".
std::string version_text();

}  // namespace launcher
