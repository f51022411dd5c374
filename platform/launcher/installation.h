#pragma once
// The installation on drive C: that the program expects: the folder
// \GEMAPPS\GEMSYS\ and in it the help file TYRVEN.HLP. Made on the first
// start; an existing folder or file (of any case) is used as it is, and no
// file of the user is ever overwritten.
#include <filesystem>
#include <string>

namespace launcher {

struct InstallResult {
  bool ok = false;      // drive C: and \GEMAPPS\GEMSYS\ are there
  std::string message;  // one line for stderr: the error, or a warning; empty when all went well
};

// help_source: the help file among the program's data.
InstallResult install_drive_c(const std::filesystem::path& root, const std::filesystem::path& help_source);

}  // namespace launcher
