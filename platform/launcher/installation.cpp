#include "platform/launcher/installation.h"

#include <optional>
#include <system_error>

namespace launcher {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The entry of folder whose name is name in any case (DOS would find it),
// preferring the exact upper-case one.
std::optional<fs::path> find_any_case(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string host = it->path().filename().string();
    if (upper(host) == name && (!found || host < found->filename().string())) found = it->path();
  }
  return found;
}

// folder/name (any case), made upper case when missing; empty on failure.
std::optional<fs::path> folder_in(const fs::path& folder, const std::string& name, std::string& error) {
  std::error_code ec;
  std::optional<fs::path> path = find_any_case(folder, name);
  if (!path) {
    path = folder / name;
    fs::create_directory(*path, ec);
    if (ec) {
      error = "cannot create " + path->string() + ": " + ec.message();
      return std::nullopt;
    }
  }
  if (!fs::is_directory(*path, ec)) {
    error = path->string() + " is not a folder";
    return std::nullopt;
  }
  return path;
}

}  // namespace

InstallResult install_drive_c(const fs::path& root, const fs::path& help_source) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec || !fs::is_directory(root, ec)) {
    return {false, "tyrven: cannot make the folder of drive C: " + root.string() + (ec ? ": " + ec.message() : "")};
  }
  std::string error;
  std::optional<fs::path> gemapps = folder_in(root, "GEMAPPS", error);
  std::optional<fs::path> gemsys = gemapps ? folder_in(*gemapps, "GEMSYS", error) : std::nullopt;
  if (!gemsys) return {false, "tyrven: " + error};

  if (find_any_case(*gemsys, "TYRVEN.HLP")) return {true, {}};
  // Copied under a temporary name and then renamed, so that a failed copy
  // never leaves a cut help file that a later start would take as installed.
  fs::path target = *gemsys / "TYRVEN.HLP";
  // A host name DOS cannot see, so it is no file of the program's.
  fs::path partial = *gemsys / ".tyrven-help.partial";
  fs::copy_file(help_source, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return {true, "tyrven: help file not installed (" + help_source.string() + ": " + ec.message() + ")"};
  }
  return {true, {}};
}

}  // namespace launcher
