/*
 * Flattens log entries into one continuous text and spreads such a text back over them; the
 * upper-case versions do this on the shared LOG.
 */
#include "datafiles/experiment_log.h"
#include "base/program_state.h"

#include <algorithm>

LogEntries LOG;
int16_t LOG_ENTRY = 1;
static const StateReset kResetLog{[] {
  CLEAR_LOG();
  LOG_ENTRY = 1;
}};

LogText LOG_AS_TEXT() { return log_as_text(LOG); }

LogText log_as_text(const LogEntries& entries) {
  LogText text;
  for (int k = 1; k <= LOG_ENTRIES; ++k)
    std::copy_n(entries(k).data(), LOG_ENTRY_LENGTH, text.begin() + (k - 1) * LOG_ENTRY_LENGTH);
  return text;
}

void LOG_FROM_TEXT(const LogText& text, int count) { log_from_text(text, count, LOG); }

void log_from_text(const LogText& text, int count, LogEntries& entries) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  // Entries and their characters count from 1: i = 54 lands in character 1 of entry 2.
  for (int i = 0; i < count; ++i)
    entries(i / LOG_ENTRY_LENGTH + 1)(i % LOG_ENTRY_LENGTH + 1) = text[static_cast<std::size_t>(i)];
}

void CLEAR_LOG() {
  for (LogEntry& entry : LOG) entry.clear();
}
