#include "analysis/screens/playback.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/page_loading.h"
#include "analysis/page_range.h"
#include "analysis/ratio_concentration.h"
#include "analysis/screens/display_adjustments.h"
#include "analysis/screens/log_menu.h"
#include "analysis/screens/output_report.h"
#include "analysis/screens/playback_outputs.h"
#include "analysis/trace_display.h"
#include "analysis/trace_layout.h"
#include "datafiles/data_file.h"
#include "base/file_primitives.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "datafiles/screens/files_menu.h"
#include "graphics/workstations.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

PlaybackState PLAYBACK_STATE;
static const StateReset kResetPlaybackState{[] { PLAYBACK_STATE = PlaybackState{}; }};

namespace {

constexpr std::string_view kItems =
    "Expand Disp.  +"
    "Set Display  F1"
    "Next  Page PgDn"
    "Prev. Page PgUp"
    "Plot Display F2"
    "Save Cursor  F3"
    "Set T. Zero  F4"
    "Read Log     F5"
    "Abs. levels  F6"
    "Smoothing    F7"
    "Load file    F8"
    "Exit        ESC";
constexpr std::string_view kKeys = "+1QP2345678$";
constexpr int16_t kItemCount = 12;

enum Item : int16_t {
  kExpand = 1,
  kSetDisplay,
  kNextPage,
  kPreviousPage,
  kPlot,
  kSaveCursor,
  kSetTimeZero,
  kReadLog,
  kAbsoluteLevels,
  kSmoothing,
  kLoadFile,
  kExit
};

constexpr int16_t kListRoom = 500;
constexpr std::string_view kNoRecords = " The file holds no records ";
constexpr int16_t kListRows = 10;

// The two page buffers: the whole recording and the current page. The
// file selector has a list of its own.
PageBuffer g_overview{};
PageBuffer g_page{};
std::array<DirectoryName, kListRoom> g_names{};

struct Screen {
  int16_t overview_n = 0;
  int16_t overview_step = 0;
  int16_t step = 0;
  TracePage view;  // the page, its layout and times
  int16_t k = 1;
  int16_t previous_k = 1;
  double cursor_time = 0.0;
  ChannelReals values = ChannelReals::filled(0.0f);
  bool rebuild_traces = true;
  bool redraw_status = true;
  bool redraw_readout = true;
  bool redraw_menu = true;
  StatusLines lines;
  int16_t choice = 0;
  bool data_shown = false;  // the traces of an open file are shown
  // Why no file is open (after a failed load), shown in the status panel.
  std::string no_file_reason = " No data file open ";
};

void redraw_all(Screen& s) { s.rebuild_traces = s.redraw_status = s.redraw_readout = s.redraw_menu = true; }

int16_t n_of(const Screen& s) { return s.view.n; }

void centre_cursor(Screen& s) { s.k = std::max<int16_t>(1, static_cast<int16_t>(n_of(s) / 2)); }

// The open recording, as the page arithmetic takes it.
RecordingBlocks recording() { return recording_blocks(SETTINGS); }

PageRange current_page() { return {PLAYBACK_STATE.PAGE_FIRST, PLAYBACK_STATE.PAGE_LAST}; }
void set_page(PageRange page) {
  PLAYBACK_STATE.PAGE_FIRST = page.first;
  PLAYBACK_STATE.PAGE_LAST = page.last;
}

void compute_times(Screen& s) {
  const PageTimes times = page_times(recording(), current_page(), s.step, s.view.n);
  s.view.step_time = times.step;
  s.view.start_time = times.start;
  s.view.end_time = times.end;
}

void tell_short_file(Screen& s) {
  s.lines(2).assign(" The file ends early: " + std::to_string(n_of(s)) + " records of the page read ");
  s.redraw_status = true;
}

void clamp_page() { set_page(clamp_page(recording(), current_page())); }

// LOAD_PAGE of blocks first … last, keeping only the records that lie
// wholly in blocks up to MAX: what a wipe or an earlier recording left after
// MAX is no sample of this file. The running mean is taken over the records
// kept. last is widened to whole groups as LOAD_PAGE widens it.
int16_t load_records(int16_t first, int16_t& last, std::span<int16_t> buffer, int16_t& step, int16_t& n) {
  n = 0;
  const RecordingBlocks r = recording();
  if (first < r.MIN || records_of_blocks(r, first, r.MAX) < 1) {
    step = SETTINGS.NC;
    return 0;
  }
  const int16_t status = LOAD_PAGE(page_source(SETTINGS), first, last, buffer, step, n, 1);
  const int32_t wanted = records_kept(r, first, step);
  const bool all_read = n >= wanted;
  n = static_cast<int16_t>(std::min<int32_t>(n, wanted));
  smooth_page(buffer, n, SETTINGS.NC, PLAYBACK_STATE.SMOOTH);
  // A file that ends with MAX holds every record asked for.
  return all_read ? int16_t{0} : status;
}

void load_page(Screen& s) {
  PlaybackState& p = PLAYBACK_STATE;
  clamp_page();
  int16_t n = 0;
  int16_t last = p.PAGE_LAST;
  const int16_t status = load_records(p.PAGE_FIRST, last, g_page, s.step, n);
  if (p.PAGE_FIRST <= p.PAGE_LAST) p.PAGE_LAST = std::min(last, SETTINGS.MAX);
  s.view.n = n;
  RECALCULATE_RATIO_CHANNELS(g_page, n);
  if (status != 0 && SETTINGS.FILE_HANDLE != 0) tell_short_file(s);
  s.k = std::clamp<int16_t>(s.k, 1, std::max<int16_t>(n, 1));
}

void load_overview(Screen& s) {
  int16_t last = SETTINGS.MAX;
  load_records(SETTINGS.MIN, last, g_overview, s.overview_step, s.overview_n);
  // The recording is taken as whole groups of NC blocks from here on. A
  // file of less than one group keeps its length: raised to a group, it
  // would claim blocks it does not hold, and the next recording would be
  // appended after them.
  if (last < SETTINGS.MAX) SETTINGS.MAX = last;
  RECALCULATE_RATIO_CHANNELS(g_overview, s.overview_n);
  if (s.overview_n < 1) {
    s.lines(2).assign(kNoRecords);
    s.redraw_status = true;
  }
}

// Pass step 1: a new file, or a file whose length changed, is shown whole;
// `again` reloads the kept page (on entry).
void check_file(Screen& s, bool again) {
  PlaybackState& p = PLAYBACK_STATE;
  if (SETTINGS.FILE_HANDLE == 0) {
    // Nothing to read: an empty trace area and the reason.
    if (s.data_shown || again) {
      s.data_shown = false;
      s.view.n = s.overview_n = 0;
      s.overview_step = s.step = 0;
      p.SHOWN_FILE.clear();
      s.lines(1).assign(s.no_file_reason);
      s.lines(2).clear();
      redraw_all(s);
    }
    return;
  }
  const bool changed = !(p.SHOWN_FILE == SETTINGS.FIL) || p.SHOWN_MAX != SETTINGS.MAX;
  if (!changed && !again) return;
  if (changed) {
    p.PAGE_FIRST = SETTINGS.MIN;
    p.PAGE_LAST = SETTINGS.MAX;
  }
  load_overview(s);
  if (changed) p.PAGE_LAST = SETTINGS.MAX;
  p.SHOWN_FILE = SETTINGS.FIL;
  p.SHOWN_MAX = SETTINGS.MAX;
  load_page(s);
  centre_cursor(s);
  s.data_shown = true;
  redraw_all(s);
}

void rebuild_traces(Screen& s) {
  PlaybackState& p = PLAYBACK_STATE;
  if (!s.data_shown) {
    CLEAR_CELLS(1, 1, 62, 21);
    FRAME_CELLS(1, 1, 62, 21);
    s.view.n = 0;
    return;
  }
  RECALCULATE_RATIO_CHANNELS(g_page, s.view.n);
  compute_times(s);
  DRAW_PAGE(SETTINGS, s.view, p.V, p.O, s.k, s.previous_k);
}

// The page moved: read again only when its blocks changed.
void page_moved(Screen& s, int16_t old_first, int16_t old_last) {
  const PlaybackState& p = PLAYBACK_STATE;
  clamp_page();
  if (s.data_shown && (p.PAGE_FIRST != old_first || p.PAGE_LAST != old_last)) load_page(s);
  centre_cursor(s);
  redraw_all(s);
}

void next_page(Screen& s) {
  const PageRange old = current_page();
  set_page(next_page(recording(), old));
  page_moved(s, old.first, old.last);
}

void previous_page(Screen& s) {
  const PageRange old = current_page();
  set_page(previous_page(recording(), old));
  page_moved(s, old.first, old.last);
}

void set_display(Screen& s) {
  PlaybackState& p = PLAYBACK_STATE;
  const int16_t old_S = s.view.S;
  CHANNELS_FORM(2, 2);
  LAYOUT_CHANNELS(SETTINGS, s.view.box, s.view.S, s.view.bases);
  for (int16_t& v : p.V) v = static_cast<int16_t>(static_cast<int32_t>(v) * s.view.S / std::max<int16_t>(old_S, 1));
  RECALCULATE_RATIO_CHANNELS(g_overview, s.overview_n);
  CLEAR_SCREEN();
  redraw_all(s);
}

void expand_display(Screen& s) {
  PlaybackState& p = PLAYBACK_STATE;
  const int16_t first = p.PAGE_FIRST, last = p.PAGE_LAST;
  if (s.data_shown) {
    ExpandTarget target{
        g_overview,   s.overview_n, recording(), s.view.box, s.view.S, s.view.bases,
        p.PAGE_FIRST, p.PAGE_LAST,  p.V,         p.O,        p.V_MAX,  p.EXPAND_CHANNEL,
    };
    EXPAND_DISPLAY(target);
  }
  page_moved(s, first, last);
}

void save_cursor(Screen& s) {
  if (!s.data_shown || n_of(s) < 1) return;
  std::vector<float> row{static_cast<float>(s.cursor_time)};
  const int16_t last = recording_kind::last_shown_channel(SETTINGS.NC);
  for (int16_t c = 1; c <= last; ++c)
    if (SETTINGS.CHAN_IN_USE(c)) row.push_back(s.values(c));
  bool prompted = false;
  PLAYBACK_SAVE_CURSOR(row, s.lines, prompted);
  if (prompted) s.rebuild_traces = true;
  s.redraw_status = true;
}

void set_time_zero(Screen& s) {
  if (!s.data_shown || n_of(s) < 1) return;
  PLAYBACK_STATE.T_ZERO = static_cast<double>(s.k - 1) * s.view.step_time + s.view.start_time;
  s.redraw_readout = true;
}

void absolute_levels(Screen& s) {
  if (s.data_shown && n_of(s) >= 1) {
    const std::size_t NC = static_cast<std::size_t>(SETTINGS.NC);
    ABSOLUTE_LEVELS(std::span<const int16_t>(g_page).subspan(static_cast<std::size_t>(s.k - 1) * NC, NC));
  }
  redraw_all(s);
}

void smoothing(Screen& s) {
  SMOOTHING_FORM(PLAYBACK_STATE.SMOOTH);
  if (s.data_shown) load_page(s);
  redraw_all(s);
}

void load_file(Screen& s) {
  GOTO_CELL(3, 5);
  PRINT_TEXT(" Load .TYV data file  ");
  FileName pattern;
  JOIN_PATH(SETTINGS.DIR.view(), "*.tyv", pattern.span());
  DirectoryName chosen;
  FILE_SELECTOR(pattern.view(), 0, chosen, 3, 6, kListRows, g_names, kListRoom);
  if (!chosen.is_blank()) {
    FileName path;
    JOIN_PATH(SETTINGS.DIR.view(), chosen.view(), path.span());
    int16_t status = 0;
    OPEN_DATA_FILE(path.view(), status);
    if (status != 0) s.no_file_reason = files_failure_message("Load", status, true);
  }
  PLAYBACK_STATE.SHOWN_FILE.clear();
  redraw_all(s);
  LAYOUT_CHANNELS(SETTINGS, s.view.box, s.view.S, s.view.bases);
  BUILD_STATUS_LINES(s.lines);
  // A failed load left no file open: the next pass shows why.
  if (SETTINGS.FILE_HANDLE == 0) s.data_shown = true;
}

// Carries out a chosen item; false when the screen is left.
bool carry_out(Screen& s, int16_t item) {
  switch (item) {
    case kExpand: expand_display(s); break;
    case kSetDisplay: set_display(s); break;
    case kNextPage: next_page(s); break;
    case kPreviousPage: previous_page(s); break;
    case kPlot:
      if (s.data_shown && n_of(s) < 1) {
        // Nothing to draw or export: no empty plot, no file of a heading only.
        s.lines(2).assign(kNoRecords);
        s.redraw_status = true;
        break;
      }
      if (s.data_shown) PLAYBACK_PLOT_DISPLAY(s.view, PLAYBACK_STATE.V, PLAYBACK_STATE.O, PLAYBACK_STATE.T_ZERO, s.lines);
      CLEAR_SCREEN();
      redraw_all(s);
      break;
    case kSaveCursor: save_cursor(s); break;
    case kSetTimeZero: set_time_zero(s); break;
    case kReadLog:
      LOG_MENU();
      BUILD_STATUS_LINES(s.lines);
      if (!s.data_shown) s.lines(1).assign(s.no_file_reason);
      // Where the printed log went, or why it was not printed.
      if (const ReportLine report = TAKE_OUTPUT_REPORT(); !report.is_blank()) s.lines(2) = report;
      redraw_all(s);
      break;
    case kAbsoluteLevels: absolute_levels(s); break;
    case kSmoothing: smoothing(s); break;
    case kLoadFile: load_file(s); break;
    case kExit:
      PLAYBACK_CLOSE_CURSOR_FILE();
      CLEAR_SCREEN();
      return false;
    default: break;
  }
  return true;
}

void cursor_key(Screen& s, char key) {
  const int16_t n = n_of(s);
  if (n < 1) return;
  const int16_t jump = static_cast<int16_t>(n / 20);
  switch (key) {
    case keys::kLeft: s.k = std::max<int16_t>(static_cast<int16_t>(s.k - 1), 1); break;
    case keys::kRight: s.k = std::min<int16_t>(static_cast<int16_t>(s.k + 1), n); break;
    case keys::kCtrlLeft: s.k = std::max<int16_t>(static_cast<int16_t>(s.k - jump), 1); break;
    case keys::kCtrlRight: s.k = std::min<int16_t>(static_cast<int16_t>(s.k + jump), n); break;
    default: return;
  }
  s.redraw_readout = true;
}

bool is_cursor_key(char key) {
  return key == keys::kLeft || key == keys::kRight || key == keys::kCtrlLeft || key == keys::kCtrlRight;
}

}  // namespace

void PLAYBACK() {
  Screen s;
  s.view.page = g_page;
  BUILD_STATUS_LINES(s.lines);
  redraw_all(s);
  LAYOUT_CHANNELS(SETTINGS, s.view.box, s.view.S, s.view.bases);
  CLEAR_SCREEN();
  s.data_shown = SETTINGS.FILE_HANDLE != 0;
  check_file(s, true);

  for (;;) {
    check_file(s, false);
    SET_TEXT_WINDOW(1, 1, 80, 25);
    if (s.redraw_menu) {
      char none = 0;
      MENU_STEP(kItems, kKeys, kItemCount, 63, 1, s.redraw_menu, s.choice, " Playback ", none);
    }
    if (s.rebuild_traces) {
      rebuild_traces(s);
      s.rebuild_traces = false;
    }
    if (s.redraw_status) {
      DRAW_STATUS_PANEL(s.lines);
      s.redraw_status = false;
    }
    if (s.redraw_readout) {
      SHOW_READOUT(SETTINGS, s.view, s.k, s.previous_k, PLAYBACK_STATE.T_ZERO, s.cursor_time, s.values);
      s.redraw_readout = false;
    }

    char key = 0;
    bool escape = false;
    READ_KEY(key, escape);
    if (key == 0) {
      // Nothing changes until a key comes; no need to hold the processor.
      DELAY(0.02f);
      continue;
    }
    if (escape && is_cursor_key(key)) {
      cursor_key(s, key);
      continue;
    }
    const int16_t item = MENU_STEP(kItems, kKeys, kItemCount, 63, 1, s.redraw_menu, s.choice, " Playback ", key);
    if (item == 0) continue;
    s.choice = item;  // highlighted again when the menu is redrawn
    if (!carry_out(s, item)) return;
  }
}
