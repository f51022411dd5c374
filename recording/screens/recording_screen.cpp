#include "recording/screens/recording_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/ratio_concentration.h"
#include "datafiles/data_file.h"
#include "datafiles/experiment_log.h"
#include "base/dos_path_rules.h"
#include "base/file_primitives.h"
#include "base/number_format.h"
#include "datafiles/screens/files_menu.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "hardware/clock.h"
#include "hardware/counter_board_registers.h"
#include "hardware/labpc_registers.h"
#include "hardware/ports.h"
#include "base/program_state.h"
#include "recording/counter_service.h"
#include "hardware/hardware_code.h"
#include "recording/screens/next_recording_file.h"
#include "recording/screens/recording_setup.h"
#include "settings/settings.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"
#include "hardware/alignment.h"
#include "base/program_state.h"
#include "platform/dos/dos.h"

namespace {

// The screen whose loop is running, for a stop from outside.
RecordingScreen* g_active_screen = nullptr;
const StateReset kResetActiveScreen{[] { g_active_screen = nullptr; }};

struct ActiveScreen {
  explicit ActiveScreen(RecordingScreen* screen) { g_active_screen = screen; }
  ~ActiveScreen() { g_active_screen = nullptr; }
  ActiveScreen(const ActiveScreen&) = delete;
  ActiveScreen& operator=(const ActiveScreen&) = delete;
};

namespace cb = counter_board;
namespace lab = labpc;

void out(uint16_t port, uint8_t value) { PORT_OUT_BYTE(static_cast<int16_t>(port), value); }

// The set-ups with the LAB-PC card take the trigger and give the recording
// lines on its digital port; the others on the counter board's.
bool lines_on_labpc() { return hardware_mode::uses_labpc_card(HARDWARE_CODE()); }
constexpr char kReturnKey = 13;
constexpr char kBackspaceKey = 8;

float now_seconds() {
  float t = 0;
  CLOCK_SECONDS(t);
  return t;
}

// The last block a 16-bit block number (and MAX in the header) can count.
constexpr int32_t kLastBlock = 32767;

// Whether NC blocks after block `last` are still within the file's reach.
bool room_after(int32_t last, int16_t nc) { return last + nc <= kLastBlock; }

// Seconds from a start time, allowing for midnight in between.
float since(float start) {
  float t = now_seconds() - start;
  if (t < 0) t += 86400.0f;
  return t;
}

std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

TextAttributes text_cell() { return QUERY_TEXT_ATTRIBUTES(GET_SCREEN_HANDLE()); }

// The half of the sample buffer as little-endian bytes, as the data file
// holds sample words.
std::string half_bytes(std::span<const int16_t> words) {
  std::string bytes(words.size() * 2, '\0');
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto v = static_cast<uint16_t>(words[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return bytes;
}

}  // namespace

// --- lines, trigger and log editor -------------------------------------------

void REC_OUTPUT_ON() {
  if (lines_on_labpc()) {
    out(lab::port(lab::kDigitalControl), lab::kDigitalSetUp);
    out(lab::port(lab::kDigitalB), 0xFF);
  } else {
    out(cb::port(cb::kRecordingLines), 0xFF);
  }
}

void REC_OUTPUT_OFF() {
  if (lines_on_labpc()) {
    out(lab::port(lab::kDigitalB), 0x00);
  } else {
    out(cb::port(cb::kRecordingLines), 0x00);
  }
}

void WAIT_TRIGGER(bool& recording) {
  uint16_t port = cb::port(cb::kTriggerInput);
  uint8_t trigger_bit = cb::kTriggerBit;
  if (lines_on_labpc()) {
    out(lab::port(lab::kDigitalControl), lab::kDigitalSetUp);
    port = lab::port(lab::kDigitalA);
    trigger_bit = lab::kTriggerBit;
  }
  for (int reads = 1;; ++reads) {
    int16_t value = 0;
    PORT_IN_BYTE(static_cast<int16_t>(port), value);
    if (value & trigger_bit) return;
    if (reads % 500 == 0) {
      char key = 0;
      bool escape = false;
      READ_KEY(key, escape);
      if (key == '$') {
        recording = false;
        return;
      }
    }
  }
}

namespace {
// The log editor's cursor, 1 … 54, kept for the run.
int16_t g_log_cursor = 1;
const StateReset kResetLogCursor{[] { g_log_cursor = 1; }};
}  // namespace

void LOG_LINE_EDIT(char& key, bool escape, bool& redraw, bool& editing, bool& status_changed) {
  int16_t& cursor = g_log_cursor;
  LOG_ENTRY = std::clamp<int16_t>(LOG_ENTRY, 1, LOG_ENTRIES);
  if (key != 0) {
    const bool cursor_key = escape || key == '$';
    if (cursor_key && key == '$') {
      editing = false;
      status_changed = true;
      return;
    }
    if (cursor_key && key == 'U') {
      if (LOG_ENTRY > 1) --LOG_ENTRY;
    } else if ((cursor_key && key == 'D') || key == kReturnKey) {
      if (LOG_ENTRY < LOG_ENTRIES) ++LOG_ENTRY;
      if (key == kReturnKey) cursor = 1;
    } else if (cursor_key && key == 'L') {
      if (cursor > 1) --cursor;
    } else if (cursor_key && key == 'R') {
      if (cursor < LOG_ENTRY_LENGTH) ++cursor;
    } else if (key == kBackspaceKey) {
      if (cursor > 1) {
        --cursor;
        LOG(LOG_ENTRY)(cursor) = ' ';
      }
    } else if (!cursor_key && cursor <= LOG_ENTRY_LENGTH) {
      // After the last character the cursor stands just past it: further
      // letters are dropped and Backspace blanks that last one.
      LOG(LOG_ENTRY)(cursor) = key;
      ++cursor;
    }
    redraw = true;
  }
  if (!redraw) return;
  redraw = false;
  GOTO_CELL(2, 23);
  PRINT_TEXT(number_format::integer(LOG_ENTRY, 3) + " ");
  PRINT_INVERSE(LOG(LOG_ENTRY).view());
  GOTO_CELL(2, 24);
  if (LOG_ENTRY < LOG_ENTRIES) {
    PRINT_TEXT(number_format::integer(LOG_ENTRY + 1, 3) + " ");
    PRINT_TEXT(LOG(LOG_ENTRY + 1).view());
  } else {
    PRINT_TEXT(std::string(4 + LOG_ENTRY_LENGTH, ' '));
  }
  GOTO_CELL(static_cast<int16_t>(5 + cursor), 23);
  SHOW_CURSOR();
}

// --- the screen ------------------------------------------------------------------

RecordingScreen::RecordingScreen(int16_t nc, std::string_view items, std::array<Action, 8> actions,
                                 int16_t prompt_column, int16_t prompt_row)
    : nc_(nc), buffer_(nc), items_(items), actions_(actions), prompt_column_(prompt_column), prompt_row_(prompt_row) {}

RecordingScreen::~RecordingScreen() { COUNTER_STOP(); }

void RecordingScreen::cut_recording_time() { CUT_RECORDING_TIME(SETTINGS.RT, SETTINGS.DT); }

void RecordingScreen::rebuild_status() {
  BUILD_STATUS_LINES(status_lines_);
  message_pending_ = false;
  refresh_.status = true;
}

void RecordingScreen::show_message(std::string_view text, bool with_deadline) {
  status_lines_(1).assign(text);
  status_lines_(2).clear();
  DRAW_STATUS_PANEL(status_lines_);
  message_pending_ = true;
  message_has_deadline_ = with_deadline;
  message_deadline_ = last_values_time_ + 2.0f;
}

void RecordingScreen::show_lines(const StatusLines& lines) {
  status_lines_ = lines;
  DRAW_STATUS_PANEL(status_lines_);
  message_pending_ = true;
  message_has_deadline_ = false;
}

void RecordingScreen::switch_to_default_file(float dt) {
  int16_t status = 0;
  SWITCH_TO_DEFAULT_FILE(nc_, dt, status);
  if (status != 0) show_lines(DEFAULT_FILE_FAILURE_LINES(status));
}

void RecordingScreen::take_shape(float dt) {
  if ((SETTINGS.NC == nc_ && SAME_INTERVAL(SETTINGS.DT, dt)) || !OPEN_FILE_HOLDS_SAMPLES()) {
    SETTINGS.NC = nc_;
    SETTINGS.DT = dt;
    return;
  }
  StatusLines lines;
  LEAVE_RECORDED_FILE(CURRENT_SHAPE(), nc_, dt, lines);
  show_lines(lines);
}

void RecordingScreen::open_common() {
  SETTINGS.BLOCK_TIME = SETTINGS.DT * 256.0f / static_cast<float>(nc_);
  LOG_ENTRY = std::clamp<int16_t>(LOG_ENTRY, 1, LOG_ENTRIES);
  SETTINGS.BLOCK = static_cast<int16_t>(SETTINGS.MAX + 1);
  SET_TEXT_WINDOW(1, 1, 80, 25);
  CLEAR_CELLS(63, 14, 79, 25);
  FRAME_CELLS(63, 14, 79, 25);
  LAYOUT_CHANNELS(SETTINGS, plot_.box, plot_.S, plot_.bases);
  place_ring();
  run_.start_time = now_seconds();
  last_values_time_ = run_.start_time;
  const bool keep_message = message_pending_;
  if (!keep_message) rebuild_status();
  refresh_.status = true;
  refresh_.full = true;
  menu_redraw_ = true;
  if (pending_.key == 0) pending_.key = ' ';
}

void save_recording_in_progress() {
  if (g_active_screen != nullptr) g_active_screen->save_before_exit();
}

void RecordingScreen::save_before_exit() {
  if (!run_.recording) return;
  if (run_.running) {
    // A key poll comes between the record that fills a half and that
    // half's write.
    const int16_t due = buffer_.half_due();
    if (due == 0 || write_half(due)) {
      if (due != 0) buffer_.half_written(due);
      run_.running = false;
      buffer_.clear_from_fill();
      write_half(buffer_.half_of_fill());
    }
  }
  // The recording (or its trigger wait) ends as at a stop by key: the lines
  // go low, so that nothing outside takes the program for still recording.
  run_.recording = false;
  REC_OUTPUT_OFF();
}

void RecordingScreen::run() {
  if (!open()) return;
  const ActiveScreen active(this);
  open_common();
  while (!leave_) {
    // A chosen item is carried out, and the screen drawn as it leaves it,
    // before the next entry is taken: taking entries polls the keyboard,
    // and what the user sees at that poll must already show the key.
    Action action = handle_key();
    if (action != Action::none) {
      carry_out(action);
      action = Action::none;
      if (leave_) break;
    }
    if (refresh_.full) redraw();
    show_status_if_requested();
    if (run_.recording) {
      take_samples();
      if (buffer_writes()) action = Action::record;  // the time is up: stop
    }
    show_status_if_requested();
    // The clock is read only when the values may be due: a read is slow
    // next to the shortest sampling interval.
    float now = 0;
    bool due = refresh_.values;
    if (!due && !values_by_records()) {
      now = now_seconds();
      due = values_due_by_clock(now);
    } else if (due) {
      now = now_seconds();
    }
    if (due) {
      refresh_.values = false;
      show_values();
      last_values_time_ = now;
      if (message_pending_ && message_has_deadline_ && now > message_deadline_) {
        rebuild_status();
        DRAW_STATUS_PANEL(status_lines_);
        refresh_.status = false;
      }
    }
    if (!run_.recording && pending_.key == 0 && action == Action::none) {
      WAIT_KEY(pending_.key, pending_.escape);
      action = handle_key();
    }
    if (action != Action::none) carry_out(action);
  }
}

void RecordingScreen::show_status_if_requested() {
  if (!refresh_.status) return;
  refresh_.status = false;
  if (log_editing_) {
    bool redraw_log = true, changed = false;
    char none = 0;
    LOG_LINE_EDIT(none, false, redraw_log, log_editing_, changed);
  } else {
    DRAW_STATUS_PANEL(status_lines_);
  }
}

RecordingScreen::Action RecordingScreen::handle_key() {
  if (pending_.key == 0) return Action::none;
  Action action = Action::none;
  if (log_editing_) {
    bool redraw = false, changed = false;
    LOG_LINE_EDIT(pending_.key, pending_.escape, redraw, log_editing_, changed);
    if (!log_editing_) rebuild_status();
  } else {
    const int16_t item = MENU_STEP(items_, "1234567$", 8, 63, 1, menu_redraw_, menu_choice_, " Record ", pending_.key);
    if (item >= 1 && item <= 8) action = actions_[static_cast<std::size_t>(item - 1)];
  }
  pending_.key = 0;
  pending_.escape = false;
  return action;
}

void RecordingScreen::poll_key() {
  if (pending_.key != 0) return;
  READ_KEY(pending_.key, pending_.escape);
}

void RecordingScreen::wait_for_entry() {
  poll_key();
  // A look at the clock, as every wait of the program takes one, gives a
  // shared processor back for a moment while no entry has come.
  float ignored = 0;
  CLOCK_SECONDS(ignored);
}

void RecordingScreen::place_ring() {
  int16_t index = 0;
  find_para_start(ring_.words, index);
  ring_.first = static_cast<int16_t>(index - 1);
}

void RecordingScreen::drop_unread_entries() { COUNTER_WRITE_POS(ring_.read); }

const int16_t* RecordingScreen::next_entry(int16_t ring_words) {
  int16_t write = 0;
  COUNTER_WRITE_POS(write);
  if (static_cast<int16_t>((write + 4) % ring_words) == ring_.read) ring_.read = write;
  if (ring_.read == write) {
    wait_for_entry();
    return nullptr;
  }
  const int16_t* entry = &ring_.words[static_cast<std::size_t>(ring_.first + ring_.read)];
  ring_.read = static_cast<int16_t>((ring_.read + 4) % ring_words);
  return entry;
}

std::string RecordingScreen::overflow_row(int32_t count) {
  return "Overflow" + number_format::integer(static_cast<int32_t>(static_cast<float>(count) / 40.96f), 5) + "%";
}

void RecordingScreen::redraw() {
  refresh_.full = false;
  const int16_t handle = GET_SCREEN_HANDLE();
  CLEAR_CELLS(1, 1, 62, 21);
  FRAME_CELLS(1, 1, 62, 21);
  if (run_.recording) {
    GOTO_CELL(2, 1);
    PRINT_INVERSE("*RECORDING*");
  }
  const float recorded = static_cast<float>(SETTINGS.BLOCK - SETTINGS.MIN) * SETTINGS.BLOCK_TIME;
  GOTO_CELL(2, 21);
  PRINT_TEXT(number_format::fixed(recorded, 7, 1) + "s");
  GOTO_CELL(50, 21);
  PRINT_TEXT(number_format::fixed(recorded + SETTINGS.RT, 7, 1) + "s");

  const TextAttributes cell = text_cell();
  vsl_type(handle, LINE_DOTTED);
  int16_t previous_name_y = -32768;
  for (int16_t ch = 1; ch <= nc_ && ch <= MAX_CHANNELS; ++ch) {
    plot_.has_previous[static_cast<std::size_t>(ch - 1)] = false;
    if (!SETTINGS.CHAN_IN_USE(ch)) continue;
    const int16_t colour = SETTINGS.CHAN_COLOUR(ch);
    const auto y = static_cast<int16_t>(
        std::clamp<int32_t>(static_cast<int32_t>(SETTINGS.ZERO(ch)) * plot_.S + plot_.bases(ch), 0, 32767));
    std::array<int16_t, 4> line = {plot_.box.left, y, plot_.box.right, y};
    vsl_color(handle, colour);
    POLYLINE(handle, line, 2);
    const auto name_y = static_cast<int16_t>(y - cell.cell_height / 2);
    int16_t name_x = plot_.box.left;
    if (name_y == previous_name_y || name_moved_right(ch)) name_x = static_cast<int16_t>(name_x + 4 * cell.cell_width);
    previous_name_y = name_y;
    vst_color(handle, colour);
    // Transparent: the name leaves its zero line, and the traces drawn
    // across it later, visible.
    vswr_mode(handle, MODE_TRANSPARENT);
    v_gtext(handle, name_x, name_y, SETTINGS.CHAN_NAME(ch).trimmed());
    vswr_mode(handle, MODE_REPLACE);
  }
  vsl_type(handle, LINE_SOLID);
  vsl_color(handle, 1);
  vst_color(handle, 1);
}

void RecordingScreen::draw_point(int16_t ch, int16_t value) {
  const auto i = static_cast<std::size_t>(ch - 1);
  const auto x = static_cast<int16_t>(std::trunc(plot_.x));
  const auto y =
      static_cast<int16_t>(std::clamp<int32_t>(static_cast<int32_t>(value) * plot_.S + plot_.bases(ch), 0, 32767));
  if (plot_.has_previous[i]) {
    const int16_t handle = GET_SCREEN_HANDLE();
    std::array<int16_t, 4> line = {plot_.previous_x[i], plot_.previous_y[i], x, y};
    vsl_color(handle, SETTINGS.CHAN_COLOUR(ch));
    POLYLINE(handle, line, 2);
  }
  plot_.has_previous[i] = true;
  plot_.previous_x[i] = x;
  plot_.previous_y[i] = y;
}

void RecordingScreen::reset_colours() {
  const int16_t handle = GET_SCREEN_HANDLE();
  vsm_color(handle, 1);
  vsl_color(handle, 1);
  vst_color(handle, 1);
}

void RecordingScreen::record_stored() {
  const std::span<const int16_t> record = buffer_.current_record();
  std::copy(record.begin(), record.end(), run_.latest.begin());
  buffer_.advance();
  ++run_.records;
  if (values_by_records() && buffer_.fill() % 32 == 1) refresh_.values = true;
  plot_.x = std::min(plot_.x + plot_.dx, plot_.x_end);
}

// Writes the half that is due; true when the recording time is up.
bool RecordingScreen::buffer_writes() {
  const int16_t half = buffer_.half_due();
  if (half == 0) return false;
  if (!write_half(half)) return false;
  buffer_.half_written(half);
  // The time is up when x has reached the plot's end, within one record;
  // counted in records, since a sum of many small steps in single
  // precision can reach the end a half-buffer early.
  if (static_cast<double>(run_.records) >= std::round(static_cast<double>(SETTINGS.RT) / SETTINGS.DT) - 1.0) {
    run_.running = false;
    run_.ended_by_time = true;
    return true;
  }
  return false;
}

// The half at BLOCK, then BLOCK and MAX move on and the header goes to disc.
// A failed write stops the recording where it is: MAX still counts only the
// halves written whole.
bool RecordingScreen::write_half(int16_t half) {
  const std::string bytes = half_bytes(buffer_.half(half));
  int16_t status = 0;
  int16_t count = 0;
  const int32_t offset = (static_cast<int32_t>(SETTINGS.BLOCK) - 1) * BLOCK_BYTES;
  const bool fits = room_after(SETTINGS.BLOCK - 1, nc_);
  if (SETTINGS.FILE_HANDLE == 0) {
    status = dos::kInvalidHandle;
  } else if (fits) {
    SEEK_FILE(SETTINGS.FILE_HANDLE, status, static_cast<int16_t>(offset >> 16),
              static_cast<int16_t>(offset & 0xFFFF));
  }
  if (status == 0) {
    WRITE_BYTES(SETTINGS.FILE_HANDLE, count, std::span<const char>(bytes.data(), bytes.size()),
                static_cast<int16_t>(bytes.size()), status);
  }
  // The half reaches the disc before the header that counts it, and both
  // before the next half starts: a power cut loses at most the half in
  // memory, never a counted block.
  const bool whole = fits && status == 0 && count == static_cast<int16_t>(bytes.size());
  if (whole) COMMIT_FILE(SETTINGS.FILE_HANDLE, status);
  if (whole && status == 0) {
    SETTINGS.BLOCK = static_cast<int16_t>(SETTINGS.BLOCK + nc_);
    SETTINGS.MAX = static_cast<int16_t>(SETTINGS.BLOCK - 1);
    WRITE_HEADER();
    int16_t ignored = 0;
    COMMIT_FILE(SETTINGS.FILE_HANDLE, ignored);
    // The file's size in the status panel follows, unless a message is
    // showing.
    if (!message_pending_) rebuild_status();
    return true;
  }
  // Stopped at once: nothing more goes to this file.
  run_.running = false;
  stop_acquisition();
  REC_OUTPUT_OFF();
  run_.recording = false;
  run_.ended_by_time = false;
  set_item_one(false);
  refresh_.full = true;
  refresh_.values = true;
  WRITE_HEADER();
  if (!fits) {
    show_message(FILE_FULL_STOPPED, false);
  } else if (status == 0) {
    show_message(DISC_FULL_STOPPED, false);
  } else {
    show_message(files_failure_message("Write", status, false) + "- recording stopped ", false);
  }
  GOTO_CELL(2, 1);
  PRINT_TEXT("*  IDLE   * ");
  return false;
}

void RecordingScreen::show_values() {
  SET_TEXT_WINDOW(1, 1, 80, 25);
  int16_t row = 15;
  for (int16_t ch = 1; ch <= nc_ && ch <= MAX_CHANNELS; ++ch) {
    if (!SETTINGS.CHAN_IN_USE(ch)) continue;
    const int16_t value = run_.latest[static_cast<std::size_t>(ch - 1)];
    std::string text;
    if (result_channel(ch)) {
      text = std::string(SETTINGS.CHAN_NAME(ch).view()) +
             number_format::fixed(static_cast<float>(value) * SETTINGS.YS(ch), 6, 2);
    } else if (SETTINGS.CHAN_NAME(ch).equals(recording_kind::kMarkerName)) {
      text = value != SETTINGS.ZERO(ch) ? "Marker On" : "";
    } else {
      text = std::string(SETTINGS.CHAN_NAME(ch).sub(1, 4)) +
             number_format::fixed(static_cast<float>(value - SETTINGS.ZERO(ch)) * SETTINGS.YS(ch), 10, 2);
    }
    GOTO_CELL(64, row++);
    PRINT_TEXT(padded(text, 14));
  }
  GOTO_CELL(64, row++);
  PRINT_TEXT(padded("T: " + number_format::fixed(since(run_.start_time), 7, 0) + "s", 14));
  GOTO_CELL(64, row);
  PRINT_TEXT(padded(overflow_text(), 14));
}

void RecordingScreen::set_item_one(bool stop) {
  items_.replace(0, 14, stop ? "Stop        F1" : "Record      F1");
  menu_redraw_ = true;
  // A blank makes the next pass redraw the menu; a key typed meanwhile
  // does that as well and is not lost.
  if (pending_.key == 0) pending_.key = ' ';
}

void RecordingScreen::refuse() { show_message(NOT_ALLOWED_WHILE_RECORDING, true); }

void RecordingScreen::carry_out(Action action) {
  // A message that lasts until the next action.
  if (message_pending_ && !message_has_deadline_) rebuild_status();
  switch (action) {
    case Action::record:
      if (run_.recording) {
        stop_recording();
      } else {
        start_recording();
      }
      break;
    case Action::new_file:
      if (run_.recording) return refuse();
      new_file();
      break;
    case Action::log_entry:
      log_entry();
      break;
    case Action::mark: run_.marker = !run_.marker; break;
    case Action::wipe:
      if (run_.recording) return refuse();
      wipe_file();
      break;
    case Action::set_zero:
      if (run_.recording) set_zero();
      break;
    case Action::rec_setup: {
      if (run_.recording) return refuse();
      // A new interval for a file that holds samples starts the next file.
      const RecordingShape before = CURRENT_SHAPE();
      RECORDING_SETUP();
      StatusLines moved;
      const bool switched = KEEP_RECORDED_SHAPE(before, nc_, moved);
      SETTINGS.BLOCK = static_cast<int16_t>(SETTINGS.MAX + 1);
      SETTINGS.BLOCK_TIME = SETTINGS.DT * 256.0f / static_cast<float>(nc_);
      refresh_.full = true;
      refresh_.status = true;
      rebuild_status();
      cut_recording_time();
      if (switched) show_lines(moved);
      if (pending_.key == 0) pending_.key = ' ';
      menu_redraw_ = true;
      break;
    }
    case Action::exit:
      if (run_.recording) return refuse();
      leave();
      leave_ = true;
      break;
    case Action::none:
      break;
  }
}

// A start that finds no room: idle again, the lines low (they may be high
// already, before the trigger wait or from the recording before in a
// repeat series), and the reason in the status panel.
void RecordingScreen::refuse_start(std::string_view message) {
  run_.recording = false;
  set_item_one(false);
  REC_OUTPUT_OFF();
  show_message(message, false);
  GOTO_CELL(2, 1);
  PRINT_TEXT("*  IDLE   * ");
}

void RecordingScreen::start_recording() {
  if (SETTINGS.FILE_HANDLE == 0) {
    show_message(NO_FILE_OPEN, false);
    return;
  }
  if (const std::string refusal = start_refusal(); !refusal.empty()) {
    refuse_start(refusal);
    return;
  }
  run_.recording = true;
  run_.ended_by_time = false;
  before_trigger();
  if (SETTINGS.TRG) {
    GOTO_CELL(2, 1);
    PRINT_INVERSE("*TRIG WAIT*");
    WAIT_TRIGGER(run_.recording);
  }
  refresh_.values = true;
  if (!run_.recording) {
    // A cancelled wait ends a repeat series too.
    REC_OUTPUT_OFF();
    GOTO_CELL(2, 1);
    PRINT_TEXT("*  IDLE   * ");
    return;
  }
  if (!room_after(SETTINGS.MAX, nc_)) {
    refuse_start(FILE_FULL_STOPPED);
    return;
  }
  set_item_one(true);
  buffer_.restart();
  SETTINGS.BLOCK = static_cast<int16_t>(SETTINGS.MAX + 1);
  plot_.x = plot_.box.left;
  plot_.x_end = plot_.box.right;
  plot_.dx = (plot_.x_end - plot_.x) * SETTINGS.DT / SETTINGS.RT;
  ring_.read = 0;
  run_.marker = false;
  run_.records = 0;
  // The probe: one block where the first half will go. A file that takes
  // no block is not recorded into.
  int16_t status = 0;
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, buffer_.words(), SETTINGS.BLOCK, 1);
  if (status != 0) {
    refuse_start(status == 1 ? std::string(DISC_FULL_STOPPED)
                             : files_failure_message("Write", status, false) + "- recording stopped ");
    return;
  }
  start_acquisition();
  refresh_.full = true;
  run_.running = true;
  run_.start_time = now_seconds();
}

void RecordingScreen::stop_recording() {
  if (run_.running) {
    buffer_.clear_from_fill();
    const int16_t half = buffer_.half_of_fill();
    run_.running = false;
    if (!write_half(half)) return;
  }
  stop_acquisition();
  // The lines stay high only into the next recording of a repeat series; a
  // stop by key ends the series.
  if (!(SETTINGS.REP && run_.ended_by_time)) REC_OUTPUT_OFF();
  run_.recording = false;
  set_item_one(false);
  refresh_.values = true;
  if (run_.ended_by_time && SETTINGS.REP) {
    start_recording();
    return;
  }
  GOTO_CELL(2, 1);
  PRINT_TEXT("*  IDLE   * ");
}

void RecordingScreen::new_file() {
  const FileName open_file = SETTINGS.FIL;
  if (SETTINGS.FIL.is_blank()) SETTINGS.FIL = SETTINGS.DIR;
  bool cancelled = false;
  FILE_NAME_PROMPT(prompt_column_, prompt_row_, SETTINGS.FIL.span(), ".TYV", "NEW", " New file name ", cancelled);
  const std::string invalid = cancelled ? std::string() : INVALID_DOS_NAME(SETTINGS.FIL.view());
  if (!invalid.empty()) {
    // Refused before anything is closed: the open file stays the current one.
    SETTINGS.FIL = open_file;
    rebuild_status();
    show_message(std::string(NO_VALID_DOS_NAME) + invalid + " ", false);
  } else if (!cancelled) {
    if (header_before_new_file()) WRITE_HEADER();
    int16_t status = 0;
    const FileName name = SETTINGS.FIL;
    NEW_DATA_FILE(name.view(), status);
    SETTINGS.BLOCK = SETTINGS.MIN;
    SETTINGS.MAX = static_cast<int16_t>(SETTINGS.MIN - 1);
    run_.start_time = now_seconds();
    rebuild_status();
    if (status != 0) {
      SETTINGS.FILE_HANDLE = 0;
      show_message(files_failure_message("New", status, true), false);
    }
  } else {
    rebuild_status();
  }
  refresh_.full = true;
}

void RecordingScreen::wipe_file() {
  CLEAR_CELLS(1, 22, 62, 25);
  FRAME_CELLS(1, 22, 62, 25);
  GOTO_CELL(2, 23);
  char answer = 0;
  ASK_KEY(" Erase recording! Are you sure (Y/N) ? ", answer);
  if (answer == 'Y') {
    SETTINGS.BLOCK = SETTINGS.MIN;
    SETTINGS.MAX = static_cast<int16_t>(SETTINGS.MIN - 1);
    refresh_.full = true;
  }
  refresh_.status = true;
  refresh_.values = true;
  run_.start_time = now_seconds();
  rebuild_status();
}

void RecordingScreen::log_entry() {
  CLEAR_CELLS(1, 22, 62, 25);
  FRAME_CELLS(1, 22, 62, 25);
  GOTO_CELL(2, 22);
  PRINT_TEXT(" Edit Log ");
  GOTO_CELL(2, 25);
  PRINT_TEXT(" ESC to return to menu ");
  log_editing_ = true;
  bool redraw = true, changed = false;
  char none = 0;
  LOG_LINE_EDIT(none, false, redraw, log_editing_, changed);
}

// The log to blocks 2 … MIN - 1 and MAX cut to whole groups of NC blocks.
void RecordingScreen::write_log_and_cut() {
  int16_t status = 0;
  if (SETTINGS.FILE_HANDLE != 0) WRITE_LOG(status);
  SETTINGS.MAX = static_cast<int16_t>((SETTINGS.MAX - SETTINGS.MIN + 1) / nc_ * nc_ + SETTINGS.MIN - 1);
}
