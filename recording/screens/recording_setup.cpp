/*
 * Lets the user change recording settings through nested menus, storing each result at once
 * through references to SETTINGS fields. Every list takes the same path: texts are padded to equal
 * length and joined, the menu gives back an item number counted from 1, and a table or function
 * turns that number into the value. The chosen kind decides whether the interval comes from the
 * wheel's lists or the counter-mode ones, and a changed wheel interval also restarts the wheel.
 */
#include "recording/screens/recording_setup.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "analysis/screens/display_adjustments.h"
#include "recording/filter_wheel.h"
#include "hardware/hardware_code.h"
#include "recording/recording_parameters.h"
#include "settings/settings.h"
#include "ui/form_editor.h"
#include "ui/menu.h"

namespace {

constexpr int16_t kMenuColumn = 2;
constexpr int16_t kMenuRow = 2;
constexpr int16_t kSetupItemLength = 36;

// The last item chosen from the counter board's list (0: none yet) and from
// the PC timer's list, kept for the run.
int16_t g_counter_item = 0;
int16_t g_timer_item = 1;
// Puts both remembered items back to their starting values; a further remembered item needs its
// line here too.
const StateReset kResetIntervalItems{[] {
  g_counter_item = 0;
  g_timer_item = 1;
}};

// Items of one length side by side.
template <std::size_t N>
std::string menu_items(std::span<const std::string_view, N> texts, std::size_t length) {
  // Items carry no separator, so each must be exactly length characters: longer texts are cut and
  // shorter ones padded. Five setup texts at 36 give 180 characters, the third starting at offset
  // 72.
  std::string items;
  for (std::string_view text : texts) {
    std::string item(text.substr(0, length));
    item.resize(length, ' ');
    items += item;
  }
  return items;
}

template <std::size_t N>
std::array<std::string_view, N> texts_of(const std::array<IntervalChoice, N>& choices) {
  std::array<std::string_view, N> texts;
  for (std::size_t i = 0; i < N; ++i) texts[i] = choices[i].text;
  return texts;
}

int16_t choose(const std::string& items, std::string_view keys, int16_t n, int16_t column, int16_t row,
               int16_t preselect, std::string_view title) {
  // The menu changes redraw, choice and key by reference; here they are throwaway locals, and the
  // caller gets just the returned item.
  bool redraw = true;
  int16_t choice = preselect;
  char key = ' ';
  return CHOOSE_FROM_MENU(items, keys, n, column, row, redraw, choice, title, key);
}

std::string label(std::string_view text, std::size_t length) {
  std::string s(text);
  s.resize(length, ' ');
  return s;
}

}  // namespace

void RECORDING_PARAMETERS(int16_t column, int16_t row) {
  const std::string labels =
      label(" Recording time (s)", 30) + label(" Wait for trigger (Y/N)", 30) + label(" Repeat (Y/N)", 30);
  std::array<FixedText<8>, 3> values = {
      FixedText<8>(number_format::fixed(SETTINGS.RT, 8, 2)),
      FixedText<8>(SETTINGS.TRG ? "Y" : "N"),
      FixedText<8>(SETTINGS.REP ? "Y" : "N"),
  };
  // The title doubles as the error channel: blank after a field is read means accepted, anything
  // else becomes the heading when the form is shown again.
  FixedText<40> title;
  do {
    if (title.is_blank()) title = " Recording parameters ";
    FORM_EDIT(labels, std::span(values), 3, column, row, title.view());
    SETTINGS.RT = FORM_REAL(std::span(values), 0.0f, 1.0E30f, 1, title.span());
    // In a do-while, continue jumps to the condition, which is true here, so the form reopens with
    // the entries kept and the later fields unread.
    if (!title.is_blank()) continue;
    SETTINGS.TRG = FORM_CHOICE(std::span(values), "YN", 2, title.span()) == 'Y';
    if (!title.is_blank()) continue;
    SETTINGS.REP = FORM_CHOICE(std::span(values), "YN", 3, title.span()) == 'Y';
  } while (!title.is_blank());
}

void SAMPLING_INTERVAL_MENU(float& interval, int16_t column, int16_t row) {
  // The emission integrator on the KX-31 is clocked by the PC timer.
  const int16_t code = HARDWARE_CODE();
  if (hardware_mode::uses_pc_timer(code) && !hardware_mode::uses_wheel(code)) {
    std::array<std::string_view, 5> texts;
    for (int16_t k = 1; k <= 5; ++k) texts[static_cast<std::size_t>(k - 1)] = PC_TIMER_TEXT(k);
    const std::string items = menu_items(std::span<const std::string_view, 5>(texts), kIntervalItemLength);
    g_timer_item = choose(items, "12345", 5, column, row, g_timer_item, " Interval ");
    interval = PC_TIMER_INTERVAL(g_timer_item);
    return;
  }
  const auto texts = texts_of(COUNTER_INTERVALS);
  const std::string items = menu_items(std::span<const std::string_view, 12>(texts), kIntervalItemLength);
  int16_t preselect = g_counter_item;
  if (preselect == 0) {
    // Nothing chosen yet in this run: the interval in force, if it is one
    // of the list.
    preselect = 1;
    // The comparison is exact, so an interval matches only if it is the very float in the table;
    // with no match item 1 stays preselected. After a first choice the remembered item wins, even
    // if the interval has since changed elsewhere.
    for (int16_t i = 1; i <= 12; ++i)
      if (COUNTER_INTERVALS[static_cast<std::size_t>(i - 1)].dt == interval) preselect = i;
  }
  g_counter_item = choose(items, "123456789ABC", 12, column, row, preselect, " Interval ");
  interval = COUNTER_INTERVALS[static_cast<std::size_t>(g_counter_item - 1)].dt;
}

void WHEEL_INTERVAL_MENU(float& interval, int16_t column, int16_t row) {
  if (!SETTINGS.DWL) {
    const std::array<std::string_view, 1> texts = {ZR_INTERVAL_TEXT};
    // The single entry just informs: its result is ignored and the interval is set regardless.
    choose(menu_items(std::span<const std::string_view, 1>(texts), kIntervalItemLength), "1", 1, column, row, 1,
           " Interval ");
    interval = ZR_INTERVAL;
    return;
  }
  const auto texts = texts_of(DWL_INTERVALS);
  const std::string items = menu_items(std::span<const std::string_view, 6>(texts), kIntervalItemLength);
  int16_t item = choose(items, "123456", 6, column, row, DWL_PRESELECT(interval), " Interval ");
  // The item is held to 1 … 6 before it becomes an index 0 … 5.
  if (item < 1) item = 1;
  if (item > 6) item = 6;
  interval = DWL_INTERVALS[static_cast<std::size_t>(item - 1)].dt;
}

void PRESCALE_MENU(float& factor, int16_t column, int16_t row) {
  const auto texts = texts_of(PRESCALE_FACTORS);
  const std::string items = menu_items(std::span<const std::string_view, 9>(texts), kIntervalItemLength);
  const int16_t item = choose(items, "123456789", 9, column, row, PRESCALE_PRESELECT(factor), " Scaling ");
  // The divisors share the interval tables' type, so dt holds a factor here, not a time.
  factor = PRESCALE_FACTORS[static_cast<std::size_t>(item - 1)].dt;
}

void RECORDING_SETUP() {
  const std::array<std::string_view, 5> texts = {"Recording Time (s)", "Sampling interval", "Photon counter scaling",
                                                 "Channels in use", "Exit"};
  const std::string items = menu_items(std::span<const std::string_view, 5>(texts), kSetupItemLength);
  // Declared outside the loop, so the menu reopens on the item last used.
  int16_t choice = 1;
  for (;;) {
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(items, "1234$", 5, kMenuColumn, kMenuRow, redraw, choice, " Setup Recording ", key);
    const int16_t column = 3;
    // Submenus open below the chosen line: item 2 gives row 2 + 2 + 3 = 7.
    const int16_t row = static_cast<int16_t>(kMenuRow + choice + 3);
    switch (choice) {
      case 1:
        RECORDING_PARAMETERS(column, row);
        break;
      case 2:
        if (chosen_kind().filter_wheel) {
          // WHEEL_INTERVAL_MENU overwrites DT in place, so the old value is kept to spare an
          // unchanged wheel the restart.
          const float before = SETTINGS.DT;
          WHEEL_INTERVAL_MENU(SETTINGS.DT, column, row);
          // The wheel turns once per interval: a new one needs a new speed.
          // Whether it came up to speed is not examined here.
          if (SETTINGS.DT != before) {
            WHEEL_STOP();
            WHEEL_START();
          }
        } else {
          SAMPLING_INTERVAL_MENU(SETTINGS.DT, column, row);
        }
        break;
      case 3:
        PRESCALE_MENU(SETTINGS.YS(1), column, row);
        break;
      case 4:
        CHANNELS_FORM(column, row);
        break;
      default:
        return;
    }
  }
}
