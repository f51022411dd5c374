/*
 * Finds the first name in a path that breaks the DOS 8.3 rules and returns it for a message, or
 * returns an empty text. The path is cut at its first blank or NUL, loses its drive prefix and is
 * split at each "\"; valid_name then judges the pieces one by one.
 */
#include "base/dos_path_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
constexpr std::array<std::string_view, 12> kDevices = {"CON",  "NUL",  "PRN",  "AUX",  "LPT1", "LPT2",
                                                       "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};

bool allowed(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || kPunctuation.find(c) != std::string_view::npos;
}

bool part_valid(std::string_view part, std::size_t longest) {
  return !part.empty() && part.size() <= longest && std::all_of(part.begin(), part.end(), allowed);
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool valid_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  // One closing point is dropped, so "README." passes, while "A.." keeps an empty extension and
  // fails.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  // The split is at the first point; a second one falls into the extension, where it is not an
  // allowed character.
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (!part_valid(base, 8)) return false;
  if (dot != std::string_view::npos && !part_valid(name.substr(dot + 1), 3)) return false;
  // A device is a device whatever its extension.
  return std::find(kDevices.begin(), kDevices.end(), upper(base)) == kDevices.end();
}

}  // namespace

std::string INVALID_DOS_NAME(std::string_view path) {
  path = path.substr(0, std::min(path.find(' '), path.find('\0')));
  const std::string_view whole = path;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) path.remove_prefix(2);
  std::size_t start = 0;
  // Start may equal the size, so an empty name after a final "\" is looked at too.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    // A leading "\" (the root) leaves an empty first name; any other empty
    // name ("\\") is told as the whole path, where it shows.
    if (!(name.empty() && start == 0) && !valid_name(name)) return std::string(name.empty() ? whole : name);
    start = end + 1;
  }
  return {};
}
