#pragma once
// The naming rules of DOS: which names are file names (8.3, a restricted
// set of characters), which are the reserved device names, and how a
// wildcard name matches (the FCB form of 8 + 3 characters, '?' matching any
// character or the blank padding, '*' filling the rest of its field).
#include <array>
#include <string>
#include <string_view>

namespace dos {

enum class Device { none, console, null, printer };

// Upper case of the ASCII letters; every other byte unchanged.
std::string upper_case(std::string_view name);

// A name DOS can hold in a directory: 1-8 characters, optionally a '.' and
// 1-3 more (a lone trailing '.' is allowed and dropped), letters, digits and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ only, and no reserved device name.
// Case is ignored.
bool is_valid_name(std::string_view name);

// The name as DOS stores it: upper case, a trailing '.' dropped. Only for
// valid names.
std::string canonical_name(std::string_view name);

// The device named by the last component of a path ("LPT1", "lpt1:",
// "C:\DATA\NUL.TXT": DOS ignores the extension and the colon), or none.
Device device_of(std::string_view component);

// A search name in the 11-character FCB form ("*.TYV" gives "????????TYV").
using FcbName = std::array<char, 11>;
FcbName fcb_pattern(std::string_view pattern);
// True when the (valid) file name matches the FCB pattern.
bool fcb_match(const FcbName& pattern, std::string_view name);

}  // namespace dos
