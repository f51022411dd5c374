/*
 * Decides which names DOS accepts, brings them to one upper-case spelling and matches them against
 * wildcard patterns. Patterns and names are both laid out as 8 + 3 blank-padded characters, so a
 * match is a plain comparison position by position. A name should pass is_valid_name before it
 * goes to canonical_name or fcb_match.
 */
#include "platform/dos/dos_names.h"

#include <algorithm>

namespace dos {

namespace {

bool is_name_char(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Names that DOS keeps for its character devices in every directory; they
// can never be files.
constexpr std::array<std::string_view, 12> kReservedNames = {"CON",  "NUL",  "PRN",  "AUX",  "LPT1",  "LPT2",
                                                             "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};

std::string_view base_of(std::string_view name) { return name.substr(0, name.find('.')); }

void fill_field(std::string_view part, char* field, size_t width) {
  size_t i = 0;
  for (char c : part) {
    if (i == width) break;
    if (c == '*') {
      while (i < width) field[i++] = '?';
      break;
    }
    field[i++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace

std::string upper_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_valid_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // The empty base also refuses the "." and ".." entries of a host folder.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (!std::all_of(base.begin(), base.end(), is_name_char)) return false;
  if (!std::all_of(ext.begin(), ext.end(), is_name_char)) return false;  // also refuses a second '.'
  std::string up = upper_case(base);
  // Only the base is compared, so "nul.txt" is refused as well as "NUL".
  return std::find(kReservedNames.begin(), kReservedNames.end(), up) == kReservedNames.end();
}

std::string canonical_name(std::string_view name) {
  std::string up = upper_case(name);
  if (!up.empty() && up.back() == '.') up.pop_back();
  return up;
}

Device device_of(std::string_view component) {
  if (!component.empty() && component.back() == ':') component.remove_suffix(1);
  std::string up = upper_case(base_of(component));
  if (up == "CON") return Device::console;
  if (up == "NUL") return Device::null;
  if (up == "PRN" || up == "LPT1") return Device::printer;
  return Device::none;
}

// Without a '.' the extension field stays blank, so "*" finds only names that have no extension,
// while "*.*" finds those with one too.
FcbName fcb_pattern(std::string_view pattern) {
  FcbName fcb;
  fcb.fill(' ');
  size_t dot = pattern.find('.');
  fill_field(pattern.substr(0, dot), fcb.data(), 8);
  if (dot != std::string_view::npos) fill_field(pattern.substr(dot + 1), fcb.data() + 8, 3);
  return fcb;
}

bool fcb_match(const FcbName& pattern, std::string_view name) {
  FcbName fcb;
  fcb.fill(' ');
  std::string up = canonical_name(name);
  size_t dot = up.find('.');
  std::string_view base = std::string_view(up).substr(0, dot);
  std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(up).substr(dot + 1);
  std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), fcb.begin());
  std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), fcb.begin() + 8);
  for (size_t i = 0; i < fcb.size(); ++i) {
    // A '?' accepts the padding as well: "A?.TXT" matches "A.TXT", whose second position is blank.
    if (pattern[i] != '?' && pattern[i] != fcb[i]) return false;
  }
  return true;
}

}  // namespace dos
