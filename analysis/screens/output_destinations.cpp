#include "analysis/screens/output_destinations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/output_rows.h"
#include "analysis/trace_display.h"
#include "base/file_primitives.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "datafiles/screens/files_menu.h"
#include "graphics/plot_axes.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "platform/dos/dos.h"
#include "settings/settings.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

FixedText<26> CURSOR_FILE_NAME;

namespace {

constexpr std::string_view kItems =
    " Screen       S     "
    " Printer      R     "
    " Plotter      P     "
    " ASCII file   F     "
    " HPGL file    H     "
    " Cancel     ESC     ";
static_assert(kItems.size() == 6 * 20);
constexpr std::string_view kKeys = "SRPFH$";
constexpr int16_t kItemCount = 6;

// The plot's width and the plotter's character height.
constexpr int16_t kPlotWidth = 24567;
constexpr int16_t kPlotterTextHeight = 530;
constexpr int16_t kScreenTextHeight = 1000;

// The names typed at the last prompts, offered again; kept for the run.
FixedText<12> g_ascii_name;
FixedText<12> g_hpgl_name;

// The cursor file while it is open, as DOS resolves its name; empty when
// none is.
std::string g_open_cursor_file;

const StateReset kResetOutputNames{[] {
  g_ascii_name.clear();
  g_hpgl_name.clear();
  CURSOR_FILE_NAME.clear();
  g_open_cursor_file.clear();
}};

void show_box(int16_t column, int16_t row, int16_t width, std::string_view text) {
  const std::array<std::string_view, 1> lines{text};
  SHOW_TEXT_BOX(column, row, width, std::span<const std::string_view>(lines), 1);
}

std::string trimmed(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// The name as DOS is given it: up to the first blank.
std::string dos_name(std::string_view text) {
  const std::size_t end = text.find_first_of(std::string_view(" \0", 2));
  return std::string(text.substr(0, end));
}

// The temporary an export is written to before it takes its name: in
// the root of the name's drive, one known place, so that the next start
// finds what a killed export left whatever folder it was going to.
std::string aside_name(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':';
  return (drive ? name.substr(0, 2) : std::string()) + "\\TYRVEXP.$$$";
}

int16_t clamp16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int16_t trunc16(float v) {
  if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int16_t>::max() : 0;
  return clamp16(static_cast<int64_t>(std::clamp(std::trunc(v), -1.0e9f, 1.0e9f)));
}

void open_fonts(int16_t handle, int16_t font) {
  vst_load_fonts(handle, 0);
  vst_font(handle, font);
}

// Prompts for a file name of 12 characters; false when cancelled.
bool ask_name(int16_t column, int16_t row, FixedText<12>& name, std::string_view title) {
  bool cancelled = false;
  FILE_NAME_PROMPT(column, row, name.span(), "    ", "NEW", title, cancelled);
  return !cancelled && !dos_name(name.view()).empty();
}

// Why an output may not go to the file named, or empty when it may: the
// open recording would be cut to nothing under its handle, and the open
// cursor file's later rows would go to a file no longer there.
std::string held_open(std::string_view name, bool cursor_file_too) {
  const std::string full = full_file_name(name);
  if (SETTINGS.FILE_HANDLE != 0 && same_file_path(full, full_file_name(SETTINGS.FIL.view())))
    return full + " is the open data file";
  if (cursor_file_too && !g_open_cursor_file.empty() && same_file_path(full, g_open_cursor_file))
    return full + " is the open cursor file";
  return {};
}

void discard(int16_t handle, const std::string& temp) {
  int16_t status = 0;
  CLOSE_FILE(handle, status);
  DELETE_FILE(status, temp);
}

}  // namespace

std::string dos_failure_reason(int16_t status) {
  switch (status) {
    case 1: return "disc full";
    case dos::kFileNotFound: return "file not found";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "no free file handle";
    case dos::kAccessDenied: return "access denied";
    case dos::kInvalidDrive: return "no such drive";
    default: return "DOS error " + std::to_string(status);
  }
}

OutputChoice CHOOSE_OUTPUT(int16_t column, int16_t row) {
  OutputChoice out;
  bool redraw = true;
  int16_t choice = 0;
  char key = ' ';
  CHOOSE_FROM_MENU(kItems, kKeys, kItemCount, column, row, redraw, choice, " Output to: ", key);
  const auto c1 = static_cast<int16_t>(column + 1), r1 = static_cast<int16_t>(row + 1);
  switch (choice) {
    case 1:
      out.kind = OutputKind::screen;
      out.handle = GET_SCREEN_HANDLE();
      break;
    case 2:
    case 3: {
      show_box(c1, r1, 22, " WAIT ... Plotting ");
      const bool printer = choice == 2;
      out.handle = OPEN_WORKSTATION(printer ? PRINTER_DEVICE : PLOTTER_DEVICE);
      if (out.handle <= 0) {
        out.handle = 0;
        SHOW_OUTPUT_REPORT(printer ? "Printer not available" : "Plotter not available");
        break;
      }
      out.kind = printer ? OutputKind::printer : OutputKind::plotter;
      if (printer) {
        open_fonts(out.handle, 2);
        int16_t cw = 0, chh = 0, cellw = 0, cellh = 0;
        vst_point(out.handle, 14, cw, chh, cellw, cellh);
      } else {
        open_fonts(out.handle, 1);
        SET_TEXT_HEIGHT(out.handle, kPlotterTextHeight);
      }
      break;
    }
    case 4: {
      if (!ask_name(c1, r1, g_ascii_name, " ASCII file ")) break;
      out.name = dos_name(g_ascii_name.view());
      if (const std::string why = held_open(out.name, true); !why.empty()) {
        SHOW_OUTPUT_REPORT(why + " - not written");
        break;
      }
      out.temp = aside_name(out.name);
      int16_t handle = 0, status = 0;
      CREATE_FILE(handle, status, out.temp);
      if (status != 0) {
        SHOW_OUTPUT_REPORT("Cannot create " + out.name + ": " + dos_failure_reason(status));
        break;
      }
      // The name as typed, for the reader of the file.
      const std::string first_line = trimmed(g_ascii_name.view()) + "\r\n";
      int16_t count = 0;
      WRITE_BYTES(handle, count, first_line, static_cast<int16_t>(first_line.size()), status);
      if (status != 0 || count != static_cast<int16_t>(first_line.size())) {
        discard(handle, out.temp);
        SHOW_OUTPUT_REPORT(out.name + " not written: " + dos_failure_reason(status ? status : 1));
        break;
      }
      out.kind = OutputKind::ascii_file;
      out.file = handle;
      show_box(static_cast<int16_t>(column + 2), static_cast<int16_t>(row + 2), 28, " WAIT ... Writing to file ");
      break;
    }
    case 5: {
      if (!ask_name(c1, r1, g_hpgl_name, " HPGL file ")) break;
      out.name = dos_name(g_hpgl_name.view());
      if (const std::string why = held_open(out.name, true); !why.empty()) {
        SHOW_OUTPUT_REPORT(why + " - not written");
        break;
      }
      show_box(c1, r1, 22, " WAIT ... Plotting ");
      out.handle = OPEN_WORKSTATION_TO_FILE(PLOTTER_DEVICE, out.name);
      if (out.handle <= 0) {
        out.handle = 0;
        SHOW_OUTPUT_REPORT("Cannot open " + out.name + " for the plot");
        break;
      }
      out.kind = OutputKind::hpgl_file;
      open_fonts(out.handle, 1);
      SET_TEXT_HEIGHT(out.handle, kPlotterTextHeight);
      break;
    }
    default: break;
  }
  return out;
}

int16_t time_bar_length(int16_t n, float page_step_time, float value) {
  if (n < 1) return 0;
  const int16_t per_record = static_cast<int16_t>(kPlotWidth / n);
  return trunc16(static_cast<float>(per_record) * value / page_step_time);
}

void DRAW_PLOT(int16_t handle, std::span<const int16_t> page, int16_t n, const ChannelScales& V, int16_t S,
               const ChannelScales& O, double page_start_time, double page_end_time, double page_step_time,
               const ChannelBases& bases, int16_t cw, int16_t ch) {
  const SettingsRecord& s = SETTINGS;
  const auto L0 = static_cast<int16_t>(7 * cw);
  const auto right = static_cast<int16_t>(L0 + kPlotWidth);
  bool named = false;
  int16_t previous_name_y = 0;
  int16_t name_x = 0;
  // Texts and bars go over the traces without wiping them: on the screen a
  // text in replace mode clears its cells, and the title lies in the top
  // panel, a name or a bar's label may reach past L0.
  auto over_traces = [&](auto draw) {
    vswr_mode(handle, MODE_TRANSPARENT);
    draw();
    vswr_mode(handle, MODE_REPLACE);
  };
  for (int16_t c : channels_in_use(s)) {
    const int16_t base = bases(c);
    const PlotBox box{L0, base, right, clamp16(int64_t{S} * PANEL_COUNTS + base)};
    const int16_t v = std::max<int16_t>(V(c), 1);
    DRAW_TRACE(handle, box, page, c, s.NC, 1, n, v, O(c), s.CHAN_COLOUR(c));

    // The zero line, drawn even outside the panel.
    const int16_t zero_y = clamp16(int64_t{s.ZERO(c) - O(c)} * v + base);
    std::array<int16_t, 4> zero{L0, zero_y, right, zero_y};
    vsl_type(handle, LINE_DOTTED);
    vsl_color(handle, s.CHAN_COLOUR(c));
    vswr_mode(handle, MODE_TRANSPARENT);
    v_pline(handle, 2, zero);
    vsl_type(handle, LINE_SOLID);
    vswr_mode(handle, MODE_REPLACE);
    vsl_color(handle, 1);

    // Names on one level move right so as not to cover each other. A name
    // goes out without its trailing blanks: on the screen a blank cell
    // would wipe the start of the trace it reaches into.
    const auto first_x = static_cast<int16_t>(L0 - 7 * cw);
    name_x = named && base == previous_name_y ? static_cast<int16_t>(name_x + 4 * cw) : first_x;
    const std::string name = trimmed(s.CHAN_NAME(c).view());
    if (!name.empty()) over_traces([&] { v_gtext(handle, name_x, base, name); });
    named = true;
    previous_name_y = base;

    // The marker has no scale to show: it is channel 6 of a dual emission
    // recording but channel 9 of a dual excitation one, whose channel 6 is
    // dye 2's result and needs its bar.
    if (!is_marker_channel(s, c)) {
      // Whole counts per division, as the plotter's scale bars always had.
      // NOLINTNEXTLINE(bugprone-integer-division)
      const float a = static_cast<float>(int32_t{S} * PANEL_COUNTS / v) * s.YS(c) * 0.1f;
      const float b = BAR_MAGNITUDE(a);
      const int16_t length = clamp16(int64_t{trunc16(b / s.YS(c))} * v);
      over_traces([&] {
        SCALE_BAR(handle, static_cast<int16_t>(L0 - 5 * cw), static_cast<int16_t>(base + 2 * ch), length, cw, ch, b,
                  s.CHAN_UNIT(c).view(), 'V');
      });
    }
  }

  // The time bar, under channel 1's panel or the lowest one in use.
  // The bar is drawn to the plot's single-precision scale.
  const float step_time = static_cast<float>(page_step_time);
  const float a = static_cast<float>(n) * step_time / 10.0f;
  const float b = BAR_MAGNITUDE(a);
  PlotBox lowest{L0, bases(1), right, bases(1)};
  const int16_t bar_base = time_bar_base(s, lowest, bases);
  over_traces([&] {
    SCALE_BAR(handle, L0, static_cast<int16_t>(bar_base - 2 * ch), time_bar_length(n, step_time, b), cw, ch, b,
              "s ", 'H');
  });

  std::string title = s.FIL.str() + number_format::fixed(page_start_time, 7, 2) + "-" +
                      number_format::fixed(page_end_time, 7, 2) + "s";
  over_traces([&] { v_gtext(handle, L0, static_cast<int16_t>(32767 - 3 * ch), trimmed(title)); });
}

void PLOT_DISPLAY(std::span<const int16_t> page, int16_t n, const ChannelScales& V, int16_t S,
                  const ChannelScales& O, double page_start_time, double page_end_time, double page_step_time,
                  double time_zero, const ChannelBases& bases) {
  OutputChoice out = CHOOSE_OUTPUT(4, 6);
  if (out.kind == OutputKind::ascii_file) {
    (void)WRITE_ASCII_EXPORT(out, page, n, page_start_time, page_step_time, time_zero);  // reports its own outcome
    return;
  }
  if (out.handle == 0) return;
  const bool screen = out.kind == OutputKind::screen;
  if (screen) CLEAR_SCREEN();
  const TextAttributes text = QUERY_TEXT_ATTRIBUTES(out.handle);
  DRAW_PLOT(out.handle, page, n, V, S, O, page_start_time, page_end_time, page_step_time, bases, text.cell_width,
            text.cell_height);
  if (screen) {
    SET_TEXT_HEIGHT(out.handle, kScreenTextHeight);
    GOTO_CELL(2, 25);
    PRINT_TEXT("<<< Press any key to continue >>>");
    char key = 0;
    WAIT_KEY(key);
    return;
  }
  v_updwk(out.handle);
  v_clrwk(out.handle);
  const JobOutput job = finish_output_job(out.handle);
  SHOW_OUTPUT_REPORT(job_report(out.kind == OutputKind::printer ? PRINTER_DEVICE : PLOTTER_DEVICE, job));
}

bool WRITE_ASCII_EXPORT(OutputChoice& choice, std::span<const int16_t> page, int16_t n, double page_start_time,
                        double page_step_time, double time_zero) {
  const int16_t file = choice.file;
  choice.file = 0;
  int16_t status = 0;
  auto fail = [&](int16_t why) {
    discard(file, choice.temp);
    SHOW_OUTPUT_REPORT(choice.name + " not written: " + dos_failure_reason(why));
    return false;
  };
  const std::string heading = ascii_heading(SETTINGS);
  int16_t count = 0;
  WRITE_BYTES(file, count, heading, static_cast<int16_t>(heading.size()), status);
  if (status != 0) return fail(status);
  if (count != static_cast<int16_t>(heading.size())) return fail(1);
  const PageView view{page, SETTINGS.NC, n};
  for (int16_t i = 1; i <= n; ++i) {
    const std::vector<float> row = ascii_row(SETTINGS, view, i, page_start_time, page_step_time, time_zero);
    WRITE_ROWS(file, row, static_cast<int16_t>(row.size()), 1, status);
    if (status != 0) return fail(status);
  }
  // The text ends after its last line: no byte follows it.
  COMMIT_FILE(file, status);
  if (status != 0) return fail(status);
  CLOSE_FILE(file, status);
  if (status != 0) {
    DELETE_FILE(status, choice.temp);
    SHOW_OUTPUT_REPORT(choice.name + " not written: " + dos_failure_reason(status));
    return false;
  }
  REPLACE_FILE(status, choice.temp, choice.name);
  if (status != 0) {
    int16_t ignored = 0;
    DELETE_FILE(ignored, choice.temp);
    // The temporary is made in the root: a folder of the name that is not
    // there shows only now.
    SHOW_OUTPUT_REPORT((status == dos::kPathNotFound ? "Cannot create " + choice.name + ": "
                                                     : choice.name + " not written: ") +
                       dos_failure_reason(status));
    return false;
  }
  SHOW_OUTPUT_REPORT("Written to " + full_file_name(choice.name));
  return true;
}

void remove_leftover_export() {
  // The root of the current drive, where exports are written aside; the
  // current folder, DIR and FIL's folder, where earlier versions wrote them.
  std::vector<std::string> names{aside_name(""), "TYRVEXP.$$$"};
  // DIR ends with its "\".
  const auto beside = [](const std::string& path) {
    const std::size_t cut = path.find_last_of("\\:/");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "TYRVEXP.$$$";
  };
  if (!SETTINGS.DIR.is_blank()) names.push_back(beside(trimmed(SETTINGS.DIR.view()) + "X"));
  if (SETTINGS.FIL(1) != '\0' && !SETTINGS.FIL.is_blank()) names.push_back(beside(dos_name(SETTINGS.FIL.view())));
  for (const std::string& name : names) {
    int16_t ignored = 0;
    DELETE_FILE(ignored, name);
  }
}

void SAVE_CURSOR_ROW(CursorFile& file, std::span<const float> row, StatusLines& lines, bool& prompted) {
  prompted = false;
  if (file.handle == 0) {
    if (CURSOR_FILE_NAME.is_blank()) CURSOR_FILE_NAME.assign(SETTINGS.DIR.view().substr(0, 26));
    bool cancelled = false;
    prompted = true;
    FILE_NAME_PROMPT(3, 5, CURSOR_FILE_NAME.span(), "    ", "NEW", " Save to file ", cancelled);
    if (cancelled) return;
    if (const std::string why = held_open(CURSOR_FILE_NAME.view(), false); !why.empty()) {
      lines(1).assign(" " + why);
      lines(2).assign(" Not saved - no cursor file open ");
      DRAW_STATUS_PANEL(lines);
      return;
    }
    int16_t handle = 0, status = 0;
    CREATE_FILE(handle, status, CURSOR_FILE_NAME.view());
    if (status != 0) {
      lines(1).assign(" Cannot create " + dos_name(CURSOR_FILE_NAME.view()));
      lines(2).assign(" " + dos_failure_reason(status) + " - no cursor file open ");
      DRAW_STATUS_PANEL(lines);
      return;
    }
    file.handle = handle;
    file.rows = 0;
    g_open_cursor_file = full_file_name(CURSOR_FILE_NAME.view());
  }
  int16_t status = 0;
  WRITE_ROWS(file.handle, row, static_cast<int16_t>(row.size()), 1, status);
  if (status != 0) {
    // A file that never got a row is not left behind.
    const bool empty = file.rows == 0;
    CLOSE_CURSOR_FILE(file);
    int16_t ignored = 0;
    if (empty) DELETE_FILE(ignored, CURSOR_FILE_NAME.view());
    lines(1).assign(" Save file ... " + CURSOR_FILE_NAME.str());
    lines(2).assign(" Row not saved: " + dos_failure_reason(status) + " - file closed ");
    DRAW_STATUS_PANEL(lines);
    return;
  }
  ++file.rows;
  lines(1).assign(" Save file ... " + CURSOR_FILE_NAME.str());
  lines(2).assign("Points saved: " + number_format::integer(file.rows, 5));
  DRAW_STATUS_PANEL(lines);
}

void CLOSE_CURSOR_FILE(CursorFile& file) {
  g_open_cursor_file.clear();
  if (file.handle != 0) {
    int16_t status = 0;
    CLOSE_FILE(file.handle, status);
  }
  file.handle = 0;
  file.rows = 0;
}
