#pragma once
// The experiment log of the open data file: 100 entries of 54 characters in
// memory. Blocks 2 – 11 of the file hold its first 5120 characters (entries
// 1 – 94 and the first 44 characters of entry 95), so entries 96 – 100 and
// the end of entry 95 live in memory only.
#include <array>
#include <cstdint>

#include "base/fixed_text.h"
#include "base/one_based.h"

inline constexpr int LOG_ENTRIES = 100;
inline constexpr int LOG_ENTRY_LENGTH = 54;
inline constexpr int LOG_STORED_CHARS = 5120;  // blocks 2 – 11

using LogEntry = FixedText<LOG_ENTRY_LENGTH>;
using LogEntries = OneBased<LogEntry, LOG_ENTRIES>;
extern LogEntries LOG;
// The entry being edited, shared by all log editors and kept for the run.
extern int16_t LOG_ENTRY;

// The whole log as one text, entry 1 first, no separators.
using LogText = std::array<char, LOG_ENTRIES * LOG_ENTRY_LENGTH>;
LogText LOG_AS_TEXT();
// The same of entries of one's own.
LogText log_as_text(const LogEntries& entries);
// Puts the first count characters of text back into the entries; the
// characters after them are left as they are.
void LOG_FROM_TEXT(const LogText& text, int count);
// The same into entries of one's own.
void log_from_text(const LogText& text, int count, LogEntries& entries);
void CLEAR_LOG();
