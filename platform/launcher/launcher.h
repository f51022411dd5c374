#pragma once
// The launcher: it stands in for the PC and its installation. It builds the
// machine, its keyboard, DOS (drive C: on the host folder), the GEM VDI with
// the screen as device 1, the simulated bench (the DWL controller on COM2)
// and, unless headless, the window that shows it; binds them; and runs the
// program until it ends.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/launcher/launcher_options.h"

namespace gem {
class ScreenDevice;
}

namespace launcher {

// The system's entry point (tyrven_main in the real program).
using Program = std::function<void()>;

// The help file among the program's data, installed on first start.
std::filesystem::path default_help_source();

// Runs the program on the PC the options describe. Returns the exit status:
// the program's (DOS service 0x4C, or 0 when it returns), 3 when a headless
// key script is used up, 2 for a bad key script or bench file, 1 when the
// PC cannot be set up (drive C:, the window) or, for a program that ended
// well, when the truth file cannot be written.
int run(const Options& options, const Program& program,
        const std::filesystem::path& help_source = default_help_source());

// The whole command line: options, then run. 2 with the usage on stderr for
// a bad command line.
int launcher_main(int argc, char** argv, const Program& program);

// SNAP: folder/name.png and folder/name.txt (the 25 lines of the text grid,
// each ended by "\n"). Returns an error line, empty on success.
std::string write_snapshot(const gem::ScreenDevice& screen, const std::filesystem::path& folder,
                           const std::string& name);

}  // namespace launcher
