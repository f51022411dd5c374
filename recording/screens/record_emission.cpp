#include "recording/screens/record_emission.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "analysis/ratio_concentration.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "hardware/labpc_driver.h"
#include "recording/counter_service.h"
#include "hardware/hardware_code.h"
#include "recording/screens/recording_screen.h"
#include "settings/settings.h"

namespace {

// The code the screen last ran with, for the whole run; 0: none yet.
int16_t g_last_code = 0;
const StateReset kResetLastCode{[] { g_last_code = 0; }};

constexpr int16_t kRingBytes = 16384;
// No time-base parameter is ever negative.
constexpr int16_t kNoParameter = -1;
constexpr int16_t kRingWords = kRingBytes / 2;

constexpr std::string_view kItems =
    "Record      F1"
    "New File    F2"
    "Log entry   F3"
    "Mark On/Off F4"
    "Wipe file   F5"
    "Set Zero    F6"
    "Rec. Setup  F7"
    "Exit       ESC";

int16_t limited(int16_t count) { return std::clamp<int16_t>(count, 0, 4096); }

// What the records of this screen hold: the photomultipliers and the result
// of dye table 3, analogue Ch.2 and Ch.3, the marker.
constexpr const recording_kind::Kind& kKind = recording_kind::kDualEmission;
constexpr const recording_kind::Dye& kDye = kKind.dyes[0];
constexpr int16_t kAnalogue1 = kKind.analogue[0];
constexpr int16_t kAnalogue2 = kKind.analogue[1];
constexpr std::size_t at(int16_t ch) { return static_cast<std::size_t>(ch - 1); }

class EmissionScreen : public RecordingScreen {
 public:
  EmissionScreen()
      : RecordingScreen(kKind.nc, kItems,
                        {Action::record, Action::new_file, Action::log_entry, Action::mark, Action::wipe,
                         Action::set_zero, Action::rec_setup, Action::exit},
                        3, 5) {}

 private:
  bool open() override {
    code_ = HARDWARE_CODE();
    if (code_ != g_last_code) {
      switch_to_default_file(interval_for(SETTINGS.DT));
      SETTINGS.NC = kKind.nc;
      SETTINGS.DT = interval_for(SETTINGS.DT);
      g_last_code = code_;
      SETTINGS.ZERO(kAnalogue1) = 2048;
      SETTINGS.ZERO(kAnalogue2) = 2048;
      if (hardware_mode::uses_labpc_card(code_)) {
        int16_t status = 0;
        INIT_LABPC(status);
      }
    } else if (SETTINGS.NC != kKind.nc) {
      // A file of the other kind is open (loaded, or chosen in the setup).
      take_shape(SETTINGS.DT);
    }
    cut_recording_time();
    SETTINGS.ZERO(kDye.numerator) = 0;
    SETTINGS.ZERO(kDye.denominator) = 0;
    SETTINGS.ZERO(kDye.result) = 0;
    SETTINGS.ZERO(kKind.marker) = 2048;
    cut_off_ = LIVE_CUT_OFF(SETTINGS.CUT_OFF(kDye.table), SETTINGS.YS(1));
    SETTINGS.YS(kDye.denominator) = SETTINGS.YS(1);  // both photomultipliers at the pre-scale
    draw_step_ = DRAW_STEP(SETTINGS.DT);
    return true;
  }

  // An interval the board has no time base for would start the counter
  // with nothing to count by, and every record would be zero.
  std::string start_refusal() override {
    int16_t parameter = kNoParameter;
    COUNTER_TIMEBASE(SETTINGS.DT, parameter);
    if (parameter != kNoParameter) return {};
    const std::string ms = number_format::fixed(SETTINGS.DT * 1000.0f, 10, 2);
    return " No time base for " + ms.substr(ms.find_first_not_of(' ')) + " msec - see Rec. Setup F7 ";
  }

  void start_acquisition() override {
    int16_t shift = 0;
    PRESCALE_SHIFT(SETTINGS.YS(1), shift);
    SETTINGS.YS(kDye.denominator) = SETTINGS.YS(1);
    cut_off_ = LIVE_CUT_OFF(SETTINGS.CUT_OFF(kDye.table), SETTINGS.YS(1));
    int16_t parameter = 0;
    COUNTER_TIMEBASE(SETTINGS.DT, parameter);
    draw_step_ = DRAW_STEP(SETTINGS.DT);
    draw_counter_ = 0;
    // The first entry of a run is never stored: after an earlier run the
    // board's last period is still latched at the interrupt controller and
    // comes in at once with the count of a partial period.
    skip_first_ = true;
    records_since_poll_ = 0;
    COUNTER_START(ring_first_word(), kRingBytes, shift, parameter, code_);
    REC_OUTPUT_ON();
  }

  void stop_acquisition() override { COUNTER_STOP(); }

  void take_samples() override {
    const int16_t* entry = next_entry(kRingWords);
    if (!entry) return;
    if (skip_first_) {
      skip_first_ = false;
      return;
    }

    bool drawn = false;
    if (++draw_counter_ >= draw_step_) {
      draw_counter_ = 0;
      drawn = true;
    }
    std::span<int16_t> record = current_record();
    const std::array<int16_t, 2> counts = {entry[0], entry[1]};
    const int16_t t = kDye.table;
    record[at(kDye.numerator)] = limited(counts[0]);
    record[at(kDye.denominator)] = limited(counts[1]);
    record[at(kDye.result)] = 0;
    if (SETTINGS.DY(t)) {
      if (drawn) {
        result_ = LIVE_RATIO_SAMPLE(record, counts, t, cut_off_);
        ANALOG_OUT_PAIR(result_, 0);
      }
      record[at(kDye.result)] = result_;
    }
    record[at(kAnalogue1)] = entry[2];
    record[at(kAnalogue2)] = entry[3];
    record[at(kKind.marker)] = marker_on() ? 3072 : 2048;
    if (drawn) {
      if (SETTINGS.DY(t)) {
        if (SETTINGS.SHOW_FLUOR(t)) {
          draw_point(kDye.numerator, record[at(kDye.numerator)]);
          draw_point(kDye.denominator, record[at(kDye.denominator)]);
        }
        draw_point(kDye.result, record[at(kDye.result)]);
      }
      if (SETTINGS.AY(1)) draw_point(kAnalogue1, record[at(kAnalogue1)]);
      if (SETTINGS.AY(2)) draw_point(kAnalogue2, record[at(kAnalogue2)]);
      if (SETTINGS.MY) draw_point(kKind.marker, record[at(kKind.marker)]);
      reset_colours();
    }
    record_stored();
    if (++records_since_poll_ >= 11) {
      records_since_poll_ = 0;
      poll_key();
    }
  }

  void set_zero() override {
    for (int16_t ch : {kDye.numerator, kDye.denominator, kAnalogue1, kAnalogue2})
      SETTINGS.ZERO(ch) = latest_record()[at(ch)];
    SETTINGS.ZERO(kDye.result) = 0;
    SETTINGS.ZERO(kKind.marker) = 2048;
    redraw_everything();
  }

  std::string overflow_text() override {
    int32_t value1 = 0, value2 = 0;
    COUNTER_LATEST(value1, value2);
    int32_t shown = -1;
    if (value1 > 4096) shown = value1;
    if (value2 > 4096) shown = value2;
    if (shown < 0) return "";
    return overflow_row(shown);
  }

  float interval_for(float /*dt*/) const override {
    return hardware_mode::uses_pc_timer(code_) ? 0.013768f : 0.02f;
  }

  bool result_channel(int16_t ch) const override {
    return recording_kind::role(kKind, ch) == recording_kind::Role::result;
  }

  void leave() override {
    write_log_and_cut();
    REC_OUTPUT_OFF();
  }

  int16_t code_ = 0;
  float cut_off_ = 0;
  int16_t draw_step_ = 1, draw_counter_ = 0;
  int16_t result_ = 0;
  bool skip_first_ = false;
  int16_t records_since_poll_ = 0;  // the keyboard is polled every 11 records
};

}  // namespace

void RECORD_EMISSION() {
  EmissionScreen screen;
  screen.run();
}
