/*
 * Runs the Filter Ops menu and the screens behind it. Each pass of FILTER_OPS repaints the panels,
 * waits for a choice and runs it; messages left in FILTER_OPS_STATUS_LINES appear when the next
 * pass paints the status panel. WHEEL_TEST is the one action with an interrupt behind it: it
 * starts the wheel if needed, lets the counter service fill a ring, polls that ring for display,
 * then stops both. The wheel_running flag is passed in by the caller and carries the wheel's state
 * from one visit to the next.
 */
#include "recording/screens/filter_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "base/number_format.h"
#include "base/program_state.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "hardware/alignment.h"
#include "hardware/labpc_driver.h"
#include "recording/counter_service.h"
#include "recording/filter_wheel.h"
#include "hardware/hardware_code.h"
#include "recording/screens/next_recording_file.h"
#include "recording/screens/recording_setup.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "ui/form_editor.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"

OneBased<FixedText<54>, 2> FILTER_OPS_STATUS_LINES;

namespace {

// The item last chosen in the Filter Ops menu, highlighted when it opens again.
int16_t g_filter_ops_choice = 0;

const StateReset kResetFilterOps{[] {
  FILTER_OPS_STATUS_LINES = OneBased<FixedText<54>, 2>{};
  g_filter_ops_choice = 0;
}};

constexpr std::string_view kMenuItems =
    " Sel. filter F1"
    " Test filter F2"
    " Set scaling F3"
    " Set Park    F4"
    " Filt. table F5"
    " Filter RPS  F6"
    " Exit       ESC";
constexpr int16_t kMenuItemCount = 7;
constexpr int16_t kExit = 7;

// The park and position menus: the four filters, the blank and Exit.
constexpr std::string_view kPositionItems =
    " Filter A    F1"
    " Filter B    F2"
    " Filter C    F3"
    " Filter D    F4"
    " Blank       F5"
    " Exit       ESC";
// One character per item in menu order, with '$' for the ESC item; a new item needs its key at the
// same place.
constexpr std::string_view kPositionKeys = "12345$";
constexpr int16_t kPositionItemCount = 6;
constexpr int16_t kBlankItem = 5;
constexpr int16_t kPositionExit = 6;

constexpr std::string_view kNotAvailable = "Not Available! Must be in EXCITATION mode";

// The filter wheel test's ring: 1024 bytes (128 entries), placed on a
// paragraph boundary inside this array. The interrupt writes it while the
// test runs, so it lives for the program.
constexpr int16_t kTestRingBytes = 1024;
// A paragraph is 16 bytes, or 8 words, so the 8 spare words leave room for the full 512-word ring
// wherever the array happens to start.
std::array<int16_t, kTestRingBytes / 2 + 8> g_test_ring{};

void wait_box(int16_t column, int16_t row) {
  static constexpr std::array<std::string_view, 1> kLines = {" .. Wait .. "};
  SHOW_TEXT_BOX(column, row, 14, std::span<const std::string_view>(kLines), 1);
}

void text_colour(int16_t colour) { vst_color(GET_SCREEN_HANDLE(), colour); }

void print_at(int16_t column, int16_t row, std::string_view text) {
  GOTO_CELL(column, row);
  PRINT_TEXT(text);
}

// --- F1: moving the wheel to a filter ---------------------------------------------

void select_filter() {
  FilterWheelDriver& wheel = wheel_driver();
  // Preparation is done once for the whole series of moves, before the menu opens, and is undone
  // after Exit, the loop's only way out.
  if (wheel.moves_need_preparing()) {
    wait_box(2, 2);
    wheel.begin_moves();
  }
  int16_t choice = 0;
  for (;;) {
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kPositionItems, kPositionKeys, kPositionItemCount, 2, 2, redraw, choice, " Position ", key);
    if (choice == kPositionExit) break;
    wait_box(4, static_cast<int16_t>(choice + 4));
    // Items 1 to 4 double as the wheel's filter numbers, so only the blank needs a call of its
    // own. Reordering the menu would send the wheel to the wrong filter.
    if (choice == kBlankItem)
      wheel.blank();
    else
      wheel.goto_filter(choice);
  }
  if (wheel.moves_need_preparing()) wheel.end_moves();
}

// --- F4: the park position ----------------------------------------------------------

void set_park() {
  bool redraw = true;
  char key = ' ';
  // The item number chosen, Exit (6) included, is the park position.
  CHOOSE_FROM_MENU(kPositionItems, kPositionKeys, kPositionItemCount, 2, 2, redraw, SETTINGS.PRK, " Park at ", key);
}

}  // namespace

// --- F5: the filter labels ------------------------------------------------------------

void FILTER_TABLE() {
  constexpr std::size_t kLabelLength = 30;
  std::string labels;
  auto add_label = [&labels](std::string_view prefix, char letter) {
    std::string label = std::string(prefix) + letter + " (nnn) nm";
    // All labels are joined into one string, so each is padded to the same 30 characters and label
    // n starts at 30 x (n - 1). A longer label would be cut.
    label.resize(kLabelLength, ' ');
    labels += label;
  };
  if (chosen_kind().sources == recording_kind::Sources::filters) {
    std::array<FixedText<4>, 4> values;
    for (int f = 1; f <= 4; ++f) {
      add_label(" Filter #", static_cast<char>('A' + f - 1));
      // The form works on an array of copies, since it takes a plain span while the settings are
      // reached through the 1-based FX. All four are copied back once it closes.
      values[static_cast<std::size_t>(f - 1)] = SETTINGS.FX(f);
    }
    FORM_EDIT(labels, std::span<FixedText<4>, 4>(values), 4, 2, 2, " Excitation filters ");
    for (int f = 1; f <= 4; ++f) SETTINGS.FX(f) = values[static_cast<std::size_t>(f - 1)];
  } else {
    std::array<FixedText<4>, 2> values;
    for (int p = 1; p <= 2; ++p) {
      add_label(" P.M.T. Filter #", static_cast<char>('A' + p - 1));
      values[static_cast<std::size_t>(p - 1)] = SETTINGS.FE(p);
    }
    FORM_EDIT(labels, std::span<FixedText<4>, 2>(values), 2, 2, 2, " Emission filters ");
    for (int p = 1; p <= 2; ++p) SETTINGS.FE(p) = values[static_cast<std::size_t>(p - 1)];
  }
}

void say_wheel_not_in_sync() {
  // The start's lines are longer than the message: cleared first, so that
  // nothing of them is left after it.
  CLEAR_CELLS(3, 3, 32, 4);
  print_at(3, 3, " Filter wheel not in sync.");
  print_at(3, 4, " Press ESC to continue.");
  char key = 0;
  WAIT_KEY(key);
}

// --- F2: the filter wheel test -----------------------------------------------------------

void WHEEL_TEST(bool& wheel_running) {
  if (!wheel_running) {
    // Set before the start is tried, so a wheel that failed to reach its speed still counts as
    // running and is stopped like any other.
    wheel_running = true;
    if (!WHEEL_START()) {
      say_wheel_not_in_sync();
      CLEAR_CELLS(3, 3, 35, 11);
    }
  }

  const int16_t mode = HARDWARE_CODE();
  // The factor is a divisor and may not fall below 1. Both channels get the same one because the
  // counter is started with a single shift; the adjusted values stay in SETTINGS after the test.
  SETTINGS.YS(1) = std::max(SETTINGS.YS(1), 1.0f);
  SETTINGS.YS(2) = SETTINGS.YS(1);
  int16_t shift = 0;
  PRESCALE_SHIFT(SETTINGS.YS(1), shift);
  const float period_ms = wheel_interrupt_period_ms(mode);
  const int16_t parameter = wheel_start_parameter(mode);
  int16_t first = 0;
  find_para_start(g_test_ring, first);
  // find_para_start gives a 1-based index, while the array counts from 0.
  const std::size_t base = static_cast<std::size_t>(first - 1);
  // From here the interrupt writes into the ring until COUNTER_STOP, so the code between must not
  // return early.
  COUNTER_START(g_test_ring[base], kTestRingBytes, shift, parameter, mode);

  CLEAR_CELLS(2, 2, 40, 12);
  FRAME_CELLS(2, 2, 40, 12);
  print_at(3, 2, " Filter wheel test ");
  print_at(3, 11, " Press ESC to stop. ");

  static constexpr std::array<std::string_view, 4> kFilterLines = {" 1 Filter A     ", " 3 Filter B     ",
                                                                    " 5 Filter C     ", " 7 Filter D     "};
  constexpr int16_t kRingWords = kTestRingBytes / 2;
  OneBased<int16_t, 4> light = OneBased<int16_t, 4>::filled(0);
  int16_t seen = 0;  // the write position last seen
  int32_t entries = 0;
  int16_t ticks = 0;
  int16_t previous_ticks = 0;
  for (;;) {
    char key = 0;
    bool escape = false;
    READ_KEY(key, escape);
    // ESC arrives as '$' with the escape flag set; a typed '$' comes without the flag and does not
    // end the test.
    if (escape && key == '$') break;

    int16_t position = 0;
    COUNTER_WRITE_POS(position);
    // Without a new entry the loop only polls the keyboard and the counter again. If several
    // entries came in since the last look, just the newest is read and counted.
    if (position == seen) continue;
    seen = position;
    // The newest entry: four words behind the write position.
    const std::size_t newest = base + static_cast<std::size_t>((position - 4 + kRingWords) % kRingWords);
    const int16_t code = std::max<int16_t>(g_test_ring[newest + 1], 0);
    // Word 1 of an entry is its code, word 0 the light. Codes 1, 3, 5 and 7 give filters 1 to 4; a
    // negative code was raised to 0, which gives filter 0 and is passed over.
    const int filter = (code + 1) / 2;
    if (filter >= 1 && filter <= 4) light(filter) = g_test_ring[newest];

    int32_t latest = 0;
    int32_t latest2 = 0;
    COUNTER_LATEST(latest, latest2);
    GOTO_CELL(4, 10);
    // 4096 counts as 100 %, so a reading of 5000 shows 122 %. Otherwise 14 blanks wipe out an
    // earlier message.
    if (latest > 4096)
      PRINT_TEXT("Overflow" + number_format::integer(static_cast<int32_t>(std::trunc(static_cast<float>(latest) / 40.96f)), 5) + "%");
    else
      PRINT_TEXT(std::string(14, ' '));

    ++entries;
    // Code 7 comes round once per revolution, so the tick counts of two successive ones lie a
    // revolution apart.
    if (code == 7) {
      previous_ticks = ticks;
      COUNTER_TICKS(ticks);
    }
    if (entries % 8 != 0) continue;
    // Every two revolutions.
    for (int f = 1; f <= 4; ++f) {
      // Multiplying by the pre-scale factor brings the divided counts back to their full size.
      const float value = static_cast<float>(light(f)) * SETTINGS.YS(1);
      print_at(3, static_cast<int16_t>(3 + f), std::string(kFilterLines[static_cast<std::size_t>(f - 1)]) +
                                                   number_format::fixed(value, 12, 0));
    }
    // Cutting the difference back to 16 bits keeps it right when the tick count wraps: from 32760
    // to -32616 still gives 160 ticks, or 160 msec at a 1 ms period.
    const int16_t revolution_ticks = static_cast<int16_t>(ticks - previous_ticks);
    print_at(3, 8, "   Period       " + number_format::fixed(static_cast<float>(revolution_ticks) * period_ms, 12, 0) +
                       "msec");
    print_at(3, 9, "   Scale factor " + number_format::integer(static_cast<int32_t>(std::trunc(SETTINGS.YS(1))), 3));
  }

  // The message has to stand before WHEEL_STOP is called, as the screen is not touched again until
  // that returns. The counter is stopped only after the wheel.
  GOTO_CELL(3, 11);
  text_colour(COLOUR_RED);
  PRINT_TEXT(" WAIT ... Filter stopping     ");
  text_colour(COLOUR_BLACK);
  WHEEL_STOP();
  wheel_running = false;
  COUNTER_STOP();
}

// --- the menu ------------------------------------------------------------------------------

void FILTER_OPS(bool& wheel_running) {
  if (hardware_mode::uses_labpc_card(HARDWARE_CODE())) {
    int16_t status = 0;
    INIT_LABPC(status);
  }
  for (;;) {
    SET_TEXT_WINDOW(1, 1, 80, 25);
    DRAW_TITLE_PANEL();
    DRAW_DISC_PANEL();
    DRAW_STATUS_PANEL(FILTER_OPS_STATUS_LINES);
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kMenuItems, "123456$", kMenuItemCount, 63, 1, redraw, g_filter_ops_choice, " Filter Ops ",
                     key);
    FILTER_OPS_STATUS_LINES(1).clear();
    FILTER_OPS_STATUS_LINES(2).clear();
    switch (g_filter_ops_choice) {
      case 1:
        select_filter();
        break;
      case 2:
        if (chosen_kind().filter_wheel)
          WHEEL_TEST(wheel_running);
        else
          FILTER_OPS_STATUS_LINES(1) = kNotAvailable;
        break;
      case 3:
        PRESCALE_MENU(SETTINGS.YS(1), 2, 2);
        break;
      case 4:
        set_park();
        break;
      case 5:
        FILTER_TABLE();
        break;
      case 6:
        // The wheel keeps its speed until it is next started.
        if (chosen_kind().filter_wheel) {
          // The shape must be taken before the menu can change DT; KEEP_RECORDED_SHAPE compares it
          // with the settings afterwards to see whether the open file still fits.
          const RecordingShape before = CURRENT_SHAPE();
          WHEEL_INTERVAL_MENU(SETTINGS.DT, 2, 2);
          KEEP_RECORDED_SHAPE(before, chosen_kind().nc, FILTER_OPS_STATUS_LINES);
        } else {
          FILTER_OPS_STATUS_LINES(1) = kNotAvailable;
        }
        break;
      case kExit:
        return;
      default:
        break;
    }
  }
}
