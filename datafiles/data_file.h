#pragma once
// The open data file: opening and creating data files and writing and
// reading their header (block 1) and log (blocks 2 – 11) to and from
// SETTINGS and LOG. At most one data file is open: SETTINGS.FILE_HANDLE
// (0 = none), its path SETTINGS.FIL. Samples (blocks 12 – MAX) are written
// by the recording screens with the block transfers and read as records
// (datafiles/sample_records.h). The value forms below serve any file.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "datafiles/experiment_log.h"
#include "datafiles/file_bytes.h"
#include "settings/settings.h"

inline constexpr int16_t FORMAT_VERSION = 5;
inline constexpr int16_t FIRST_DATA_BLOCK = 12;  // MIN of every file of this format
inline constexpr int16_t LOG_BLOCKS = FIRST_DATA_BLOCK - 2;
inline constexpr uint32_t EMPTY_DATA_FILE_BYTES = 512u * (FIRST_DATA_BLOCK - 1);  // 5632
// Status of an open refused because the file is neither a data file of
// this format nor of an older one (DOS error 13, "invalid data"). Such a
// file is never written.
inline constexpr int16_t NOT_A_DATA_FILE = 13;

using FileName = FixedText<30>;

// Blocks 1 – 11 of the open file from SETTINGS and LOG; nothing when no file
// is open. status: 0, or the first failure (SHORT_TRANSFER when the disc is
// full); the form without it leaves the failure to data_file_failure().
void WRITE_HEADER(int16_t& status);
void WRITE_HEADER();
// SETTINGS and LOG from blocks 1 – 11 of the open file. Only for a file
// that OPEN_DATA_FILE has recognised as a data file of this format (it
// converts an older one first).
void READ_HEADER();

// Makes an existing data file the current one and loads its header and
// log; a file of an older format is converted first, into a copy beside it
// (TEMPORARY_FILE_NAME) that then takes its place, so that a kill or a full
// disc never leaves it half converted (a failed conversion is a failed
// open, status SHORT_TRANSFER or the DOS error, the file untouched); the current file's header and log are written and it is closed
// first. On failure no file is current, FIL keeps its value and status is
// the DOS error code, or NOT_A_DATA_FILE for a file that is no data file
// (shorter than one block, or without "V=" and without any key of the
// older format), which is closed again untouched.
void OPEN_DATA_FILE(std::string_view name, int16_t& status);
// Makes name the current data file, created (or truncated) to an empty file
// of 5632 bytes whose header holds the current SETTINGS and a blank log.
// When its header and log cannot be written whole (a full disc), the file
// is deleted again, no file is current, FIL keeps its value and status says
// why.
void NEW_DATA_FILE(std::string_view name, int16_t& status);

// Makes "default.tyv" in DIR the current data file, FIL its path. A missing
// file, a file of 0 bytes, or a data file without samples, is created empty
// as NEW_DATA_FILE does; a file that holds anything beyond its log is opened unchanged with
// OPEN_DATA_FILE; a file that cannot be opened or is no data file is left
// alone, and no file is current then (status as for OPEN_DATA_FILE).
void OPEN_OR_CREATE_DEFAULT_FILE(int16_t& status);

// Blocks 2 – 11 of the open file from LOG; status 1 when the write fell
// short or no file is open.
void WRITE_LOG(int16_t& status);
// The end of work with the current file: header and log written, the log
// once more, the file closed; no file is current afterwards. status is the
// first failure (1 for a short write, else the DOS error of the close).
void CLOSE_DATA_FILE(int16_t& status);

// Status of a block transfer that moved fewer bytes than asked: for a write,
// a full disc (DOS reports it by the count alone).
inline constexpr int16_t SHORT_TRANSFER = 1;

// A status of the file operations in words for the status panel, e.g.
// "file not found", "disc full or write error".
std::string describe_file_status(int16_t status);
// Why the last open, creation or header write of a data file failed, in
// those words; empty after a success. The status line shows it.
std::string_view data_file_failure();

// The header block as values, for tools and tests that read and write data
// files themselves: its format version (0 without "V="); base with the
// fields a header of this format carries taken from it, as READ_HEADER
// takes them (MIN set to 12; no conversion, no log); and the header that
// WRITE_HEADER writes for a record.
int16_t header_version(std::string_view header);
SettingsRecord settings_from_header(std::string_view header, SettingsRecord base = SettingsRecord{});
FixedText<512> header_from_settings(const SettingsRecord& record);

// The log blocks of a data file as text, blank beyond what the file holds
// (and beyond the 5120 characters it keeps); false, text blank, when the
// file cannot be read there.
[[nodiscard]] bool read_log_text(FileBytes& file, LogText& text);

// An older data file (header: its first block) made current into copy, on
// values: record and log become those of the converted file (record's
// fields the older header lacks stay as they are, MIN 12), the records are
// converted and every byte after them copied, and its header and log are
// written last. The older file is only read. Returns 0, or
// SHORT_BLOCK_TRANSFER / SHORT_TRANSFER when the copy could not be read or
// written whole. What the copy then needs (committed, closed, put in the
// older file's place) is the caller's, so that a kill leaves either file.
[[nodiscard]] int16_t convert_older_into(std::string_view header, FileBytes& older, FileBytes& copy,
                                         SettingsRecord& record, LogEntries& log);

// Deletes the copy that a conversion killed before its end left beside FIL
// or in DIR; for the start, once the ini is read.
void remove_leftover_copies();
