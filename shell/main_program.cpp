#include "shell/main_program.h"

#include <array>
#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/screens/output_destinations.h"
#include "analysis/screens/playback.h"
#include "datafiles/data_file.h"
#include "datafiles/old_file_conversion.h"
#include "base/file_primitives.h"
#include "datafiles/screens/files_menu.h"
#include "graphics/workstations.h"
#include "recording/counter_service.h"
#include "recording/filter_wheel.h"
#include "recording/screens/filter_ops.h"
#include "platform/dos/dos.h"
#include "recording/screens/record.h"
#include "recording/screens/recording_screen.h"
#include "shell/help_viewer.h"
#include "datafiles/screens/main_screen_panels.h"
#include "shell/screens/setup_menu.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/text_grid.h"
#include "base/program_state.h"

bool WHEEL_RUNNING = false;
static const StateReset kResetWheelRunning{[] { WHEEL_RUNNING = false; }};

namespace {

constexpr std::string_view kMenuItems =
    "Playback    F1 "
    "Record      F2 "
    "Setup       F3 "
    "Files       F4 "
    "Exc. Filter F5 "
    "Help        F6 "
    "Exit         Q ";
constexpr std::string_view kMenuKeys = "123456Q";
constexpr int16_t kMenuItemCount = 7;

constexpr std::string_view kHelpFile = "\\gemapps\\gemsys\\tyrven.HLP";
constexpr int16_t kHelpLines = 310;
constexpr int kHelpLineLength = 66;

// The large scratch buffer: the help viewer's lines.
std::array<char, kHelpLines * kHelpLineLength> g_scratch{};

// --- the open data file ---------------------------------------------------

void open_start_up_data_file() {
  int16_t status = 0;
  OPEN_DATA_FILE(SETTINGS.FIL.view(), status);
  GOTO_CELL(2, 3);
  if (status == 0) {
    PRINT_TEXT("Last file loaded");
    return;
  }
  // A "default.tyv" that already holds a recording is opened, not emptied.
  OPEN_OR_CREATE_DEFAULT_FILE(status);
  GOTO_CELL(2, 3);
  if (status == 0)
    PRINT_TEXT("Default file created");
  else
    PRINT_TEXT("No data file open - " + describe_file_status(status));
}

// A failure is shown by the status line.
void write_header_of_open_file() { WRITE_HEADER(); }

// Header, log, the log once more, then the file is closed. Returns what
// could not be saved, for the console; empty when all was written.
std::string close_open_data_file() {
  const FileName path = SETTINGS.FIL;
  int16_t status = 0;
  CLOSE_DATA_FILE(status);
  if (status == 0) return {};
  return "Data file " + path.dos_name() + " not saved: " + describe_file_status(status) + "\r\n";
}

// ----------------------------------------------------------------------------

[[noreturn]] void exit_program();

void start_up() {
  // Division by zero and overflow give infinities, underflow zero, and the
  // program carries on.
  std::fenv_t environment;
  std::feholdexcept(&environment);

  SETTINGS.SCREEN_HANDLE = OPEN_WORKSTATION(SCREEN_DEVICE);

  SETTINGS.DIR(1) = static_cast<char>('A' + dos::current_drive());
  SETTINGS.DIR(2) = ':';
  SETTINGS.DIR(3) = '\\';

  // An older data file opened in this run shows its conversion on the
  // text screen.
  set_conversion_messages([](int16_t column, int16_t row, std::string_view text) {
    GOTO_CELL(column, row);
    PRINT_TEXT(text);
  });
  READ_INI(INI_PATH);
  remove_leftover_copies();
  remove_leftover_export();
  GOTO_CELL(2, 2);
  PRINT_TEXT("Initialisation file loaded");
  if (!ini_refusal().empty()) {
    GOTO_CELL(2, 4);
    PRINT_TEXT(ini_refusal());
  }

  // A data file created now, with nothing opened to take values from,
  // labels its analogue channels truly.
  SETTINGS.AG = {NEW_SETTINGS_VOLTS_PER_UNIT, NEW_SETTINGS_VOLTS_PER_UNIT};
  open_start_up_data_file();
  // Asked to stop from outside (the window closed, a signal), the program
  // ends as Exit ends it: nothing of the run is lost.
  dos::set_vector(dos::kCtrlBreakVector, exit_program);
}

// Why the last choice did nothing, shown once in place of the dye mode.
std::string g_refusal;

// Playback needs ten blocks of samples; the reason when the open file has
// fewer, else empty.
std::string playback_refusal() {
  if (SETTINGS.FILE_HANDLE == 0) return " Nothing to play back: no data file open ";
  if (SETTINGS.MAX < SETTINGS.MIN) return " Nothing to play back: the file holds no samples ";
  if (SETTINGS.MAX < SETTINGS.MIN + 9) return " Nothing to play back: fewer than 10 blocks of samples ";
  return {};
}

void draw_main_screen(StatusLines& status_lines) {
  FLUSH_DOS_BUFFERS();
  write_header_of_open_file();
  SETTINGS.BLOCK_TIME = SETTINGS.DT * 256.0f / static_cast<float>(SETTINGS.NC);
  SET_TEXT_WINDOW(1, 1, 80, 25);
  DRAW_TITLE_PANEL();
  BUILD_STATUS_LINES(status_lines);
  if (!g_refusal.empty()) status_lines(2).assign(g_refusal);
  g_refusal.clear();
  DRAW_STATUS_PANEL(status_lines);
  DRAW_DISC_PANEL();
}

// True when the user confirms.
bool confirm_exit(StatusLines& status_lines) {
  status_lines(1).clear();
  status_lines(2).clear();
  DRAW_STATUS_PANEL(status_lines);
  GOTO_CELL(2, 23);
  char answer = 0;
  ASK_KEY(" Exit Program! Are you sure (Y/N) ? ", answer);
  return answer == 'Y';
}

[[noreturn]] void exit_program() {
  // Reached from a recording screen too when the program is asked to stop
  // from outside: the acquisition gives back the vector, mask and timer,
  // and the records taken so far go to the file as a stop by key writes
  // them.
  COUNTER_STOP();
  save_recording_in_progress();
  if (WHEEL_RUNNING) {
    WHEEL_STOP();
    WHEEL_RUNNING = false;
  }
  const std::string not_saved = close_open_data_file();
  WRITE_INI(INI_PATH);
  CLOSE_WORKSTATION(SETTINGS.SCREEN_HANDLE);
  const std::string stop = not_saved + "Stop - Program terminated.\r\n";
  uint16_t written = 0;
  // The program ends either way: a console that cannot take the line
  // leaves nowhere else to say it.
  (void)dos::write_file(dos::kStdOut, stop.data(), static_cast<uint16_t>(stop.size()), written);
  dos::terminate(0);
}

}  // namespace

void tyrven_main() {
  start_up();

  StatusLines status_lines;
  int16_t choice = 0;
  for (;;) {
    draw_main_screen(status_lines);
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kMenuItems, kMenuKeys, kMenuItemCount, 63, 1, redraw, choice, " Options ", key);
    switch (choice) {
      case 1:
        // Only a file with data: at least ten blocks of samples.
        g_refusal = playback_refusal();
        if (g_refusal.empty()) PLAYBACK();
        break;
      case 2:
        RECORD(WHEEL_RUNNING);
        CLEAR_SCREEN();
        break;
      case 3:
        SETUP_MENU();
        break;
      case 4:
        FILES_MENU();
        break;
      case 5:
        FILTER_OPS(WHEEL_RUNNING);
        break;
      case 6:
        HELP_VIEWER(" TYRVEN: Help file ", kHelpFile, g_scratch, kHelpLines);
        CLEAR_SCREEN();
        break;
      case 7:
        if (confirm_exit(status_lines)) exit_program();
        break;
      default:
        break;
    }
  }
}
