#pragma once
// "Plot Display" of the playback screen: the current page to the screen,
// the printer (device 21), the plotter (device 11), an HP-GL file (the
// plotter's output sent to a file the user names) or an ASCII file of
// numbers; and the cursor file of "Save Cursor", whose rows the ASCII
// export shares.
//
// Where output goes, or why it did not, is told in the status panel and
// kept for the playback screen (TAKE_OUTPUT_REPORT). A file that cannot be
// created or written is reported and leaves nothing behind: an ASCII export
// is written aside and put in place of its name only when complete, so a
// full disc leaves a file the user had before as it was.
#include <cstdint>
#include <span>
#include <string>

#include "analysis/screens/output_report.h"
#include "analysis/trace_layout.h"
#include "base/fixed_text.h"
#include "base/one_based.h"
#include "datafiles/screens/main_screen_panels.h"

using ChannelScales = OneBased<int16_t, MAX_CHANNELS>;

// The destinations of the " Output to: " menu.
enum class OutputKind { none, screen, printer, plotter, ascii_file, hpgl_file };

struct OutputChoice {
  OutputKind kind = OutputKind::none;
  int16_t handle = 0;  // a drawing destination's workstation, else 0
  int16_t file = 0;    // the ASCII file written aside, else 0
  std::string name;    // the file the user named (ASCII, HP-GL), as typed
  std::string temp;    // the ASCII file's name while it is written
};

// The menu at (column, row) and the preparation of the destination chosen:
// a workstation opened with its font and size, or the ASCII file created
// with its first line (the name) written. A failure is reported and gives
// OutputKind::none.
OutputChoice CHOOSE_OUTPUT(int16_t column, int16_t row);

// The page of n records (NC counts each) to the destination the user
// chooses, with the display's V, S, O and panel bases and the page's times.
void PLOT_DISPLAY(std::span<const int16_t> page, int16_t n, const ChannelScales& V, int16_t S,
                  const ChannelScales& O, double page_start_time, double page_end_time, double page_step_time,
                  double time_zero, const ChannelBases& bases);

// The drawing on a workstation opened for it (cw, ch its text cell).
void DRAW_PLOT(int16_t handle, std::span<const int16_t> page, int16_t n, const ChannelScales& V, int16_t S,
               const ChannelScales& O, double page_start_time, double page_end_time, double page_step_time,
               const ChannelBases& bases, int16_t cw, int16_t ch);
// The time bar's length in plot units for n records and its value:
// W / n (integer division) × value / step time, truncated.
int16_t time_bar_length(int16_t n, float page_step_time, float value);

// Writes the heading and the rows of the page into the export chosen, puts
// the file in place and reports. False (and nothing left on disc but a file
// the user had before) when a write fails.
[[nodiscard]] bool WRITE_ASCII_EXPORT(OutputChoice& choice, std::span<const int16_t> page, int16_t n,
                                      double page_start_time, double page_step_time, double time_zero);

// The cursor file of one visit of the playback screen.
struct CursorFile {
  int16_t handle = 0;  // 0: none open, the next row asks for a name
  int16_t rows = 0;
};
// The name offered for the next cursor file; kept for the run.
extern FixedText<26> CURSOR_FILE_NAME;

// Adds a row (the cursor time and the values of the channels in use) to
// the cursor file, asking for the file first when none is open. prompted is
// set when the name prompt covered the screen. The status lines tell the
// file and the rows saved, or why nothing was saved; a file that cannot be
// created, or a row that cannot be written, leaves no file open, so the
// next row asks for a name again.
void SAVE_CURSOR_ROW(CursorFile& file, std::span<const float> row, StatusLines& lines, bool& prompted);
// Closes the cursor file when the playback screen is left.
void CLOSE_CURSOR_FILE(CursorFile& file);

// Deletes the file that an ASCII export killed before its end left written
// aside (TYRVEXP.$$$, a name of the program's own, in the root of the
// drive, whatever folder the export went to; earlier versions wrote it in
// the current folder, DIR or FIL's folder, cleaned too); for the start,
// once the ini is read.
void remove_leftover_export();

// The one-line reason for a failed DOS call (1: the disc is full).
std::string dos_failure_reason(int16_t status);
