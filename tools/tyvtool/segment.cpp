/*
 * Reads a range such as "2.5:10" in seconds, accepting it only if both numbers parse to their last
 * character and the first is smaller.
 */
#include <string>

#include "tools/tyvtool/commands.h"

namespace tyvtool {

bool parse_segment(const std::string& text, Segment& s) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  try {
    std::size_t a = 0, b = 0;
    s.from_s = std::stod(text.substr(0, colon), &a);
    s.to_s = std::stod(text.substr(colon + 1), &b);
    if (a != colon || b != text.size() - colon - 1) return false;
  } catch (...) {
    return false;
  }
  return s.from_s < s.to_s;
}

}  // namespace tyvtool
