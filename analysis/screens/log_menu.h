#pragma once
// The experiment log from the playback screen: a small menu to edit the
// log in the status panel or print it on the printer.
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/screens/output_report.h"
#include "base/fixed_text.h"

// The menu " Edit log " at (2, 2); returns on Exit or Escape.
void LOG_MENU();
// Edits the log in the status panel (columns 1-62, rows 22-25), starting at
// LOG_ENTRY; returns on Escape with LOG_ENTRY at the entry last edited.
void EDIT_LOG();
// Prints the data file name and entries 1 … the last non-empty one (at
// least entry 1) on the printer workstation, 62 lines a page (fewer when
// the printer's cells are so tall that 62 would run off the paper).
// Returns false when the printer could not be opened; job tells the DOS
// name of the file that holds the print, or why there is none.
[[nodiscard]] bool PRINT_LOG(JobOutput& job);

// How many entries PRINT_LOG prints: the last entry that is not empty (all
// blanks, or a character 0 first), but at least 1.
int16_t log_entries_to_print();
