/*
 * Hands the playback screen's plot and cursor requests on to the output routines, with one cursor
 * file object shared by the save and close calls so that both act on the same file.
 */
#include "analysis/screens/playback_outputs.h"

#include "analysis/screens/output_destinations.h"
#include "analysis/screens/output_report.h"
#include "base/program_state.h"

namespace {

// The cursor file of the current visit of the playback screen.
CursorFile g_cursor_file;
const StateReset kResetCursorFile{[] { g_cursor_file = CursorFile{}; }};

}  // namespace

void PLAYBACK_PLOT_DISPLAY(const TracePage& page, const ChannelIntegers& V, const ChannelIntegers& O, double T_ZERO,
                           StatusLines& lines) {
  PLOT_DISPLAY(page.page, page.n, V, page.S, O, page.start_time, page.end_time, page.step_time, T_ZERO, page.bases);
  const ReportLine report = TAKE_OUTPUT_REPORT();
  if (!report.is_blank()) lines(2) = report;
}

void PLAYBACK_SAVE_CURSOR(std::span<const float> row, StatusLines& lines, bool& prompted) {
  SAVE_CURSOR_ROW(g_cursor_file, row, lines, prompted);
}

void PLAYBACK_CLOSE_CURSOR_FILE() { CLOSE_CURSOR_FILE(g_cursor_file); }
