#pragma once
// Conversion of data files of an older format (a header of KEY=value
// entries each ended by a backslash, no "V=" line or a version below 5,
// always 6 channels) to the current format, into a copy.
#include <cstdint>
#include <string_view>

#include "datafiles/file_bytes.h"
#include "settings/settings.h"

// Where the conversion shows its progress and the keys it misses: a text at
// a text cell (column, row). The program shows it on its text screen; with
// none set, nothing is shown. The conversion itself never draws.
using ConversionMessages = void (*)(int16_t column, int16_t row, std::string_view text);
void set_conversion_messages(ConversionMessages show);

// Locates an older key (all its characters, "=" included) and its value
// text(first … last), which ends before the next backslash. A key that is
// not there is reported at (2, 23) with " not found in header" (through
// the conversion's messages); a value
// without its backslash is not found either, silently.
void FIND_OLD_KEY(std::string_view key, int16_t& first, int16_t& last, std::string_view header, bool& found);

// True when the header holds at least one key of the older format at the
// start of an entry (not inside a longer word) with a backslash after it:
// only such a file is taken for an older data file.
bool IS_OLDER_HEADER(std::string_view header);

// Status of a copy that could not be read or written whole.
inline constexpr int16_t SHORT_BLOCK_TRANSFER = 1;

// Fills record from the older header (EX false, NC 6) and copies every
// byte of the older file after its log (block record.MIN on) to the same
// place of the copy, moving the analogue channels of every stored record
// from channels 3, 4 to 4, 5; shows its progress at (2, 2) and (2, 3)
// through the conversion's messages. The older file is only read: the
// caller writes the header and log of the copy and puts it in the older
// file's place, so that a kill or a full disc leaves either file whole.
// Returns 0, or SHORT_BLOCK_TRANSFER when the copy could not be read or
// written whole. Records are rearranged only where the file holds them:
// the copy is never longer.
[[nodiscard]] int16_t convert_old_records(std::string_view header, SettingsRecord& record, FileBytes& older,
                                          FileBytes& copy);
// The same on SETTINGS, between the open DOS files `from` and `to`.
void CONVERT_OLD_FILE(std::string_view header, int16_t from, int16_t to, int16_t& status);
