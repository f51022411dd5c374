#pragma once
// Conversion of data files of an older format (a header of KEY=value
// entries each ended by a backslash, no "V=" line or a version below 5,
// always 6 channels) in place to the current format.
#include <cstdint>
#include <string_view>

// Locates an older key (all its characters, "=" included) and its value
// text(first … last), which ends before the next backslash. A key that is
// not there is reported at (2, 23) with " not found in header"; a value
// without its backslash is not found either, silently.
void FIND_OLD_KEY(std::string_view key, int16_t& first, int16_t& last, std::string_view header, bool& found);

// True when the header holds at least one key of the older format at the
// start of an entry (not inside a longer word) with a backslash after it:
// only such a file is taken for an older data file.
bool IS_OLDER_HEADER(std::string_view header);

// Fills SETTINGS from the older header (EX false, NC 6) and moves the
// analogue channels of every stored record from channels 3, 4 to 4, 5,
// showing its progress at (2, 2) and (2, 3). The open file must be an older
// data file (IS_OLDER_HEADER) and MIN 12. Records are rewritten only where
// the file holds them: the file never grows.
void CONVERT_OLD_FILE(std::string_view header);
