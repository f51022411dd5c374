#include "recording/screens/record_excitation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "analysis/ratio_concentration.h"
#include "hardware/alignment.h"
#include "hardware/clock.h"
#include "hardware/labpc_driver.h"
#include "recording/counter_service.h"
#include "recording/filter_wheel.h"
#include "hardware/hardware_code.h"
#include "recording/screens/filter_ops.h"
#include "recording/screens/recording_screen.h"
#include "settings/settings.h"
#include "ui/keyboard_input.h"
#include "ui/text_grid.h"

namespace {

constexpr int16_t kRingBytes = 4096;
constexpr int16_t kRingWords = kRingBytes / 2;

constexpr std::string_view kItems =
    "Record      F1"
    "New File    F2"
    "Log entry   F3"
    "Mark On/Off F4"
    "Set zero    F5"
    "Wipe file   F6"
    "Rec. Setup  F7"
    "Exit       ESC";

// What the records of this screen hold: two dyes of three channels each
// from the four filters' light, analogue Ch.2 and Ch.3, the marker.
constexpr const recording_kind::Kind& kKind = recording_kind::kDualExcitation;
constexpr std::size_t at(int16_t ch) { return static_cast<std::size_t>(ch - 1); }

class ExcitationScreen : public RecordingScreen {
 public:
  explicit ExcitationScreen(bool& wheel_running)
      : RecordingScreen(kKind.nc, kItems,
                        {Action::record, Action::new_file, Action::log_entry, Action::mark, Action::set_zero,
                         Action::wipe, Action::rec_setup, Action::exit},
                        2, 2),
        wheel_running_(wheel_running) {}

 private:
  bool open() override {
    code_ = HARDWARE_CODE();
    if (hardware_mode::uses_labpc_card(code_)) {
      int16_t status = 0;
      INIT_LABPC(status);
    }
    const float dt = interval_for(SETTINGS.DT);
    if (SETTINGS.NC == recording_kind::kDualEmission.nc) {
      switch_to_default_file(dt);
      SETTINGS.NC = kKind.nc;
      for (int16_t ch : kKind.analogue) SETTINGS.ZERO(ch) = 2048;
    } else {
      // The wheel's interval: a file recorded at another keeps it.
      take_shape(dt);
    }
    SETTINGS.DT = interval_for(SETTINGS.DT);
    cut_recording_time();
    if (!wheel_running_) {
      if (!WHEEL_START()) {
        // Said before the main menu comes back, as the filter test says it.
        say_wheel_not_in_sync();
        return false;
      }
      wheel_running_ = true;
    }
    int16_t shift = 0;
    PRESCALE_SHIFT(SETTINGS.YS(1), shift);
    const int16_t parameter = wheel_start_parameter(code_);
    place_ring();
    COUNTER_START(ring_first_word(), kRingBytes, shift, parameter, code_);
    for (const recording_kind::Dye& dye : kKind.dyes)
      for (int16_t ch : {dye.numerator, dye.denominator, dye.result}) SETTINGS.ZERO(ch) = 0;
    SETTINGS.ZERO(kKind.marker) = 2048;
    if (!(SETTINGS.YS(1) > 0.0f)) SETTINGS.YS(1) = 1.0f;
    cut_off_ = first_dye_cut_off();
    return true;
  }

  void before_trigger() override { REC_OUTPUT_ON(); }

  void start_acquisition() override {
    int16_t shift = 0;
    PRESCALE_SHIFT(SETTINGS.YS(1), shift);
    COUNTER_SET_SHIFT(shift);
    cut_off_ = first_dye_cut_off();
    // Entries taken before the start are dropped, and so are the filter
    // values of an earlier recording: a record is complete only once all
    // four filters have been seen in this one.
    drop_unread_entries();
    seen_ = {};
  }

  // The acquisition runs on between recordings.
  void stop_acquisition() override {}

  void take_samples() override {
    const int16_t* entry = next_entry(kRingWords);
    if (!entry) return;
    const int16_t value = std::min<int16_t>(entry[0], 4096);
    if (entry[1] == 1 || entry[1] == 3 || entry[1] == 5 || entry[1] == 7)
      seen_[static_cast<std::size_t>(entry[1] / 2)] = true;
    switch (entry[1]) {
      case 1:
        filters_[0] = value;
        break;
      case 3:
        filters_[1] = value;
        analogue_ = {entry[2], entry[3]};
        break;
      case 5:
        filters_[2] = value;
        break;
      case 7:
        filters_[3] = value;
        if (seen_[0] && seen_[1] && seen_[2]) complete_record();
        break;
      default:
        break;
    }
  }

  void complete_record() {
    std::span<int16_t> record = current_record();
    for (std::size_t d = 0; d < results_.size(); ++d)
      results_[d] = LIVE_RATIO_SAMPLE(record, filters_, kKind.dyes[d].table, cut_off_);
    ANALOG_OUT_PAIR(results_[0], results_[1]);
    record[at(kKind.analogue[0])] = analogue_[0];
    record[at(kKind.analogue[1])] = analogue_[1];
    record[at(kKind.marker)] = marker_on() ? 3072 : 2048;
    for (int16_t ch = 1; ch <= recording_kind::last_shown_channel(kKind.nc); ++ch)
      if (SETTINGS.CHAN_IN_USE(ch)) draw_point(ch, record[at(ch)]);
    reset_colours();
    record_stored();
    poll_key();
  }

  bool values_by_records() const override { return false; }
  bool values_due_by_clock(float now) override {
    // The clock falls back at midnight: a refresh time far ahead is reset.
    if (now < next_values_ - 1.0f) next_values_ = now;
    if (now < next_values_) return false;
    next_values_ = now + 0.5f;
    return true;
  }

  void set_zero() override {
    SETTINGS.ZERO(kKind.analogue[0]) = analogue_[0];
    SETTINGS.ZERO(kKind.analogue[1]) = analogue_[1];
    redraw_everything();
  }

  std::string overflow_text() override {
    int32_t value1 = 0, value2 = 0;
    COUNTER_LATEST(value1, value2);
    if (value1 <= 4096) return "";
    return overflow_row(value1);
  }

  float interval_for(float dt) const override {
    if (!SETTINGS.DWL) return ZR_INTERVAL;
    // The DWL wheel turns at one of its six speeds only: records at any
    // other interval would be timed apart from the revolutions.
    return DWL_INTERVALS[static_cast<std::size_t>(DWL_PRESELECT(dt) - 1)].dt;
  }

  bool result_channel(int16_t ch) const override {
    return recording_kind::role(kKind, ch) == recording_kind::Role::result;
  }
  // The denominators' names, so that they stand clear of the numerators'.
  bool name_moved_right(int16_t ch) const override {
    return recording_kind::role(kKind, ch) == recording_kind::Role::denominator;
  }

  // The cut-off of the first dye holds for both.
  float first_dye_cut_off() const { return LIVE_CUT_OFF(SETTINGS.CUT_OFF(kKind.dyes[0].table), SETTINGS.YS(1)); }
  bool header_before_new_file() const override { return false; }

  void leave() override {
    WHEEL_STOP();
    wheel_running_ = false;
    COUNTER_STOP();
    write_log_and_cut();
  }

  bool& wheel_running_;
  int16_t code_ = 0;
  float cut_off_ = 0;
  std::array<int16_t, 4> filters_{};
  std::array<bool, 4> seen_{};
  std::array<int16_t, 2> analogue_{2048, 2048};
  std::array<int16_t, 2> results_{};
  float next_values_ = 0;
};

}  // namespace

void RECORD_EXCITATION(bool& wheel_running) {
  ExcitationScreen screen(wheel_running);
  screen.run();
}
