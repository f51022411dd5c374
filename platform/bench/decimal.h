#pragma once
// Numbers as people write them in the launcher's text files (bench files,
// key scripts): decimal only, [sign] digits [. digits] [e [sign] digits],
// with at least one digit before or after the point. No hexadecimal, no
// "inf" or "nan", no blanks: strtod alone would take all of those.
#include <optional>
#include <string_view>

namespace bench {

// The value, or nothing for text of another form or out of double's range.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace bench
