#pragma once
// What the two recording screens share: one loop that polls the keyboard
// and the acquisition's ring, the " Record " menu with its refusals while
// recording, the trigger wait, repeat, marker, the log line editor, New
// File, Wipe, Rec. Setup, the half-buffer writes and the Exit steps. The
// counter-mode and filter-wheel screens supply how entries become records
// and how the acquisition starts and stops.
//
// Every whole half-buffer is written after MAX and committed to the disc,
// then MAX grows and the header that counts it is written and committed, so
// a crash or a power cut loses at most the half in memory. A
// write that fails stops the recording and says why in the status panel;
// with no data file open a recording does not start.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/trace_layout.h"
#include "graphics/plot_axes.h"
#include "recording/recording_parameters.h"
#include "datafiles/screens/main_screen_panels.h"

// All eight lines of the recording output to 1 or 0: the counter board's
// 0x21E in the set-ups without the LAB-PC card, port B of the card's
// digital port in those with it.
void REC_OUTPUT_ON();
void REC_OUTPUT_OFF();
// Waits for the trigger input (bit 0 of 0x21E, or of the LAB-PC's port A
// in the set-ups with the card); ESC clears recording.
void WAIT_TRIGGER(bool& recording);
// The log editor of the recording screens: rows 23 and 24 of the status
// panel show the entry edited and the next one. escape tells a cursor or
// function key from a typed letter, so that a typed "U" is text.
void LOG_LINE_EDIT(char& key, bool escape, bool& redraw, bool& editing, bool& status_changed);

// Messages of the status panel.
inline constexpr std::string_view NOT_ALLOWED_WHILE_RECORDING = " Not allowed while recording! ";
inline constexpr std::string_view DISC_FULL_STOPPED = " Disc full - recording stopped ";
// The file holds as many blocks as a 16-bit block number counts.
inline constexpr std::string_view FILE_FULL_STOPPED = " File full - recording stopped ";
inline constexpr std::string_view NO_FILE_OPEN = " No data file open - choose New File ";
// Followed by the name that DOS cannot hold.
inline constexpr std::string_view NO_VALID_DOS_NAME = " No valid DOS name: ";

// The program is ending from outside (a signal, the window closed) while a
// recording screen runs, after the acquisition was stopped: a half-buffer
// that is full but not yet written goes to the file, then the half being
// filled, cleared behind the fill index, as a stop by key writes it. MAX
// and the header follow each write, and the recording lines go low.
// Nothing happens when no recording (nor its trigger wait) is on.
void save_recording_in_progress();

class RecordingScreen {
 public:
  // The acquisition writes into this screen's ring: it never outlives it,
  // however the screen is left (an exception that ends the program too).
  virtual ~RecordingScreen();
  // Runs the screen until the user leaves it with ESC (or, in filter-wheel
  // mode, at once when the wheel will not come up to speed).
  void run();
  // What save_recording_in_progress does for this screen.
  void save_before_exit();

 protected:
  enum class Action { none, record, new_file, log_entry, mark, wipe, set_zero, rec_setup, exit };

  RecordingScreen(int16_t nc, std::string_view items, std::array<Action, 8> actions, int16_t prompt_column,
                  int16_t prompt_row);

  // --- supplied by each mode ---------------------------------------------
  // Opening steps before the common ones; false leaves the screen at once.
  virtual bool open() = 0;
  // Why a recording cannot start with the settings as they are (shown in
  // the status panel), or empty.
  virtual std::string start_refusal() { return {}; }
  // Before the trigger wait of a start.
  virtual void before_trigger() {}
  // Starting and stopping the acquisition for one recording.
  virtual void start_acquisition() = 0;
  virtual void stop_acquisition() = 0;
  // One pass: take at most one ring entry (drawing, storing records).
  virtual void take_samples() = 0;
  // Whether the values panel is due by the clock (filter-wheel mode).
  virtual bool values_due_by_clock(float /*now*/) { return false; }
  virtual void set_zero() = 0;
  // The overflow row of the values panel, 14 characters.
  virtual std::string overflow_text() = 0;
  // Result channels shown by name and value x YS.
  virtual bool result_channel(int16_t ch) const = 0;
  // The extra horizontal shift of a zero-line name of channel ch.
  virtual bool name_moved_right(int16_t /*ch*/) const { return false; }
  virtual void leave() = 0;
  // The values panel follows the records (every 32 words) or the clock.
  virtual bool values_by_records() const { return true; }
  // The sampling interval this screen records at when it opens on a file
  // whose interval is dt.
  virtual float interval_for(float dt) const = 0;
  // Whether the write of a new file header is done before NEW_DATA_FILE.
  virtual bool header_before_new_file() const { return true; }

  // --- for the modes --------------------------------------------------------
  // The record at the fill index, NC words.
  std::span<int16_t> current_record() { return buffer_.current_record(); }
  // Draws channel ch of the current record at the current x.
  void draw_point(int16_t ch, int16_t value);
  // After a drawn record: marker, line and text colour back to 1.
  void reset_colours();
  // The record is complete: remembered as the latest, the fill index and x
  // move on, the values panel is requested every 32 words.
  void record_stored();
  // Polls the keyboard into the pending key (when none is pending).
  void poll_key();
  // The ring holds no new entry: the keyboard is polled.
  void wait_for_entry();
  // The next four-word entry of the ring (ring_words long), the read index
  // moved past it; null, the keyboard polled, while there is none. When the
  // writer has come round to the entry before the reader, the unread ring
  // is dropped.
  const int16_t* next_entry(int16_t ring_words);
  // The overflow row of a count above full scale: its percentage of 4096.
  static std::string overflow_row(int32_t count);
  // Switch to a default file in DIR for this screen's records at dt
  // (SWITCH_TO_DEFAULT_FILE); a failure is shown.
  void switch_to_default_file(float dt);
  // The open file is to take this screen's records at dt: an empty file (or
  // one of that shape) takes them; one that holds samples of another shape
  // stays as recorded and the next recording goes to a default file, which
  // the status panel names.
  void take_shape(float dt);
  // Both status lines, until the next action.
  void show_lines(const StatusLines& lines);
  void show_message(std::string_view text, bool with_deadline);
  void cut_recording_time();
  // Exit: the log to blocks 2 … MIN - 1, MAX cut to whole groups of NC
  // blocks.
  void write_log_and_cut();

  // The latest record stored, NC words.
  const std::array<int16_t, 10>& latest_record() const { return run_.latest; }
  // Whether the marker is on (F4).
  bool marker_on() const { return run_.marker; }
  // The whole screen is drawn again at the next pass.
  void redraw_everything() { refresh_.full = true; }
  // The ring's first word, paragraph-aligned by place_ring(), where the
  // acquisition writes its entries.
  void place_ring();
  int16_t& ring_first_word() { return ring_.words[static_cast<std::size_t>(ring_.first)]; }
  // Entries written so far are not taken: reading goes on from the
  // writer's position.
  void drop_unread_entries();

 private:
  void open_common();
  Action handle_key();
  void show_status_if_requested();
  void redraw();
  bool buffer_writes();
  bool write_half(int16_t half);
  void show_values();
  void carry_out(Action action);
  void start_recording();
  void refuse_start(std::string_view message);
  void stop_recording();
  void new_file();
  void wipe_file();
  void log_entry();
  void refuse();
  void rebuild_status();
  void set_item_one(bool stop);

  // Where the traces are drawn: the plot box and channel bases of the
  // layout, the x of the next record and its step, each channel's last
  // point.
  struct Plot {
    PlotBox box{};
    int16_t S = 1;
    ChannelBases bases{};
    float x = 0, dx = 0, x_end = 0;
    std::array<int16_t, 10> previous_x{}, previous_y{};
    std::array<bool, 10> has_previous{};
  };
  // The recording: whether one is under way (recording) and already past
  // its trigger (running), how it ended, the marker, when it started, the
  // records stored in it and the latest of them.
  struct Run {
    bool recording = false;
    bool running = false;
    bool ended_by_time = false;
    bool marker = false;
    float start_time = 0;
    int32_t records = 0;
    std::array<int16_t, 10> latest{};
  };
  // What is to be drawn again at the next pass.
  struct Refresh {
    bool full = true;
    bool values = false;
    bool status = false;
  };
  // A key read and not yet handled.
  struct PendingKey {
    char key = 0;
    bool escape = false;
  };
  // The acquisition's ring: room for a paragraph-aligned 16384 bytes;
  // first the index of its first word, read that of the next entry.
  struct Ring {
    std::array<int16_t, 8192 + 7> words{};
    int16_t first = 0;
    int16_t read = 0;
  };

  int16_t nc_;
  SampleBuffer buffer_;
  Plot plot_;
  Run run_;
  Refresh refresh_;
  PendingKey pending_;
  Ring ring_;
  std::string items_;
  std::array<Action, 8> actions_;
  int16_t prompt_column_, prompt_row_;
  int16_t menu_choice_ = 1;
  bool menu_redraw_ = true;
  bool log_editing_ = false;
  bool message_pending_ = false;
  bool message_has_deadline_ = false;
  float message_deadline_ = 0;
  float last_values_time_ = 0;
  bool leave_ = false;
  StatusLines status_lines_;
};
