/*
 * Lets the user change the run's settings through menus and forms that write straight into
 * SETTINGS. SETUP_MENU loops: it takes a choice, runs the one menu or form behind it, reconciles
 * the result with the open data file, writes that file's header and starts again until Exit is
 * chosen. The forms edit text copies of the values and convert them back row by row. The form's
 * title doubles as the error channel: a conversion that fails leaves its message there, and the
 * form opens again with that message as its heading and the typed text still in place.
 */
#include "shell/screens/setup_menu.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "datafiles/data_file.h"
#include "base/fixed_text.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "recording/screens/next_recording_file.h"
#include "recording/screens/recording_setup.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "ui/form_editor.h"
#include "ui/menu.h"

namespace {

// The item last chosen in each menu, highlighted when it opens again.
int16_t g_setup_choice = 0;
int16_t g_mode_choice = 0;
int16_t g_dye_tables_choice = 0;
// Zero is no item's number, so after a reset the range check of the mode menu and the switches of
// the other two change nothing until an item is chosen.
const StateReset kResetSetupChoices{[] {
  g_setup_choice = 0;
  g_mode_choice = 0;
  g_dye_tables_choice = 0;
}};

// The item texts name the keys that choose them.
constexpr std::string_view kSetupItems =
    "Emmi./Exci. F1 "
    "Filters     F2 "
    "Dye tables  F3 "
    "Analogue    F4 "
    "Sampling    F5 "
    "Hardware    F6 "
    "Exit       ESC ";
// The menu gets one joined string and this count, not the item length, so the item texts above
// must all stay equally long (15 characters here).
constexpr int16_t kSetupItemCount = 7;
constexpr int16_t kSetupExit = 7;

constexpr std::string_view kModeItems =
    " Dual excitation dye(s)   "
    " Dual emission dye        ";
// The kind each item of the mode menu chooses.
constexpr std::array<const recording_kind::Kind*, 2> kModeKinds = {&recording_kind::kDualExcitation,
                                                                   &recording_kind::kDualEmission};

// The order differs from the table numbers: item 1 is table 3, items 2 and 3 are tables 1 and 2.
// DYE_TABLES_MENU does the mapping.
constexpr std::string_view kDyeTableItems =
    " Dual emission table        "
    " Dual excitation table 1    "
    " Dual excitation table 2    ";

// Items 1 to 4 are IFC 1 to 4 with DWL false; items 5 and 6 are IFC 1 and 2 with DWL true.
// HARDWARE_MENU computes both settings from the position, so the order must not change.
constexpr std::string_view kHardwareItems =
    " Photon Counter: (Q417) + KX-33  F.Wheel: ZR      "
    " Integrator:     KX-33           F.Wheel: ZR      "
    " Photon Counter: (Q417) + KX-31  F.Wheel: ZR      "
    " Integrator:     KX-31           F.Wheel: ZR      "
    " Photon Counter: (Q417) + KX-33  F.Wheel: DWL     "
    " Integrator:     KX-33           F.Wheel: DWL     ";
// Keys 8 and 9 choose items 7 and 8, which the list does not show.
constexpr std::array<std::string_view, 2> kUnlistedHardware = {
    "Photon Counter: (Q417) + KX-31  F.Wheel: DWL", "Integrator:     KX-31           F.Wheel: DWL"};
// Both the number of items the menu shows and the border above which an item's text comes from
// kUnlistedHardware.
constexpr int16_t kListedHardware = 6;

constexpr float kNoLimit = 1.0E30f;

using Title = FixedText<44>;
using Value = FixedText<12>;

// Called after a conversion, true means that the value was accepted, as a refusal leaves its
// message in the title.
bool blank(const Title& title) { return title.trimmed().empty(); }

// Labels of one length side by side.
std::string labels_of(std::initializer_list<std::string_view> texts, std::size_t length) {
  // Each label is cut or padded to exactly the given length, so that row n starts at (n - 1) *
  // length. The 25 characters of a filter label, for example, get 5 blanks to make 30.
  std::string labels;
  for (std::string_view text : texts) {
    std::string label(text.substr(0, length));
    label.resize(length, ' ');
    labels += label;
  }
  return labels;
}

Value yes_no(bool flag) { return flag ? "Y" : "N"; }
Value real_text(float value) { return Value(number_format::general(value, 12, 4)); }
std::string digit(int16_t n) { return number_format::integer(n, 1); }
Value digit_value(int16_t n) { return Value(digit(n)); }
// "A" … "D" for filters 1 … 4.
Value filter_letter(int16_t n) { return Value(std::string(1, static_cast<char>('A' + n - 1))); }

// The first two characters of a value, as typed.
FixedText<2> first_two(const Value& value) { return FixedText<2>(value.sub(1, 2)); }

// Rows count from 1, so row 1 is values[0]. Unless the caller gives a minimum, negative values are
// out of range.
template <std::size_t N>
float form_real(std::array<Value, N>& values, int16_t row, Title& title, float minimum = 0.0f) {
  return FORM_REAL(std::span<Value, N>(values), minimum, kNoLimit, row, title.span());
}
template <std::size_t N>
char form_choice(std::array<Value, N>& values, std::string_view allowed, int16_t row, Title& title) {
  return FORM_CHOICE(std::span<Value, N>(values), allowed, row, title.span());
}
template <std::size_t N>
void edit(std::string_view labels, std::array<Value, N>& values, int16_t column, int16_t row, const Title& title) {
  FORM_EDIT(labels, std::span<Value, N>(values), static_cast<int16_t>(N), column, row, title.view());
}

// R.max, R.min, K.eff, the display range and the cut-off of table t from
// row `first` on; the cut-off goes to all three tables. False at the first
// value that does not convert.
template <std::size_t N>
bool read_calibration(std::array<Value, N>& values, int16_t first, int16_t t, Title& title) {
  // Every conversion has to be checked before the next one, which would clear its message and let
  // a refused value pass. The five rows are 7 to 11 in the excitation form and 6 to 10 in the
  // emission form.
  SETTINGS.MX(t) = form_real(values, first, title);
  if (!blank(title)) return false;
  SETTINGS.MN(t) = form_real(values, static_cast<int16_t>(first + 1), title);
  if (!blank(title)) return false;
  SETTINGS.K(t) = form_real(values, static_cast<int16_t>(first + 2), title);
  if (!blank(title)) return false;
  SETTINGS.CM(t) = form_real(values, static_cast<int16_t>(first + 3), title);
  if (!blank(title)) return false;
  const float cut_off = form_real(values, static_cast<int16_t>(first + 4), title);
  for (int table = 1; table <= 3; ++table) SETTINGS.CUT_OFF(table) = cut_off;
  return blank(title);
}

// The menu cannot highlight items 7 and 8, so their text replaces the first status line; for other
// items the lines stay as BUILD_STATUS_LINES made them.
void show_hardware_in_status_panel(int16_t item) {
  StatusLines lines;
  BUILD_STATUS_LINES(lines);
  // Item 7 gives index 7 - 6 - 1 = 0 and item 8 gives index 1; the upper bound keeps the index
  // inside the array.
  if (item > kListedHardware && item <= kListedHardware + 2)
    lines(1) = FixedText<54>("Hardware: " + std::string(kUnlistedHardware[static_cast<std::size_t>(item - kListedHardware - 1)]));
  DRAW_STATUS_PANEL(lines);
}

}  // namespace

void RATIOMETRIC_MODE_MENU() {
  bool redraw = true;
  char key = ' ';
  CHOOSE_FROM_MENU(kModeItems, "12", 2, 2, 2, redraw, g_mode_choice, " Ratiometric mode ", key);
  // NC follows when a recording starts.
  if (g_mode_choice >= 1 && g_mode_choice <= static_cast<int16_t>(kModeKinds.size())) {
    const recording_kind::Kind& kind = *kModeKinds[static_cast<std::size_t>(g_mode_choice - 1)];
    // The interval goes back to the default of the kind whenever the choice is 1 or 2 here, even
    // if that mode was already set, so an interval picked under Sampling has to be chosen again
    // afterwards.
    SETTINGS.EX = kind.excitation;
    SETTINGS.DT = kind.default_interval_s;
  }
}

void FILTER_WAVELENGTHS_FORM() {
  const std::string labels =
      labels_of({" Ex: Filter A    (nnn) nm", " Ex: Filter B    (nnn) nm", " Ex: Filter C    (nnn) nm",
                 " Ex: Filter D    (nnn) nm", " Em: P.M.T. Ch.1 (nnn) nm", " Em: P.M.T. Ch.2 (nnn) nm"},
                30);
  std::array<FixedText<3>, 6> values;
  for (int f = 1; f <= 4; ++f) values[static_cast<std::size_t>(f - 1)] = SETTINGS.FX(f).sub(1, 3);
  // Places 0 to 3 hold the excitation filters and 4 and 5 the emission ones: p = 1 gives place 4.
  // The loops that store the values use the same places.
  for (int p = 1; p <= 2; ++p) values[static_cast<std::size_t>(p + 3)] = SETTINGS.FE(p).sub(1, 3);
  FORM_EDIT(labels, std::span<FixedText<3>, 6>(values), 6, 2, 2, " Filter wavelengths ");
  // The wavelengths stay text and are stored without a numeric check, so this form needs no second
  // pass.
  for (int f = 1; f <= 4; ++f) LEFT_ADJUST(values[static_cast<std::size_t>(f - 1)].view(), SETTINGS.FX(f).span());
  for (int p = 1; p <= 2; ++p) LEFT_ADJUST(values[static_cast<std::size_t>(p + 3)].view(), SETTINGS.FE(p).span());
}

// t is 1 or 2, the tables for dual excitation; it also moves the form down, to row 5 or 6.
void EXCITATION_DYE_TABLE_FORM(int16_t t) {
  const std::string labels = labels_of({"Use dye table " + digit(t) + "  (Y/N)", " Ionic sensitivity (Ca, etc)",
                                        " Log scale (e.g. pH) (Y/N)", " Display fluorescence channels (Y/N)",
                                        " Ratio numerator   (filter A-D)", " Ratio denominator (filter A-D)",
                                        " R.max Maximum ratio", " R.min Minimum ratio",
                                        " K.eff Dye dissociation constant (uM)", " Concentration display range (uM)",
                                        " Ratio measurement cut-off"},
                                       44);
  // Built once: a second pass shows what the user typed.
  std::array<Value, 11> values = {yes_no(SETTINGS.DY(t)),         SETTINGS.DI(t).view(),
                                  yes_no(SETTINGS.LG(t)),         yes_no(SETTINGS.SHOW_FLUOR(t)),
                                  filter_letter(SETTINGS.NU(t)),  filter_letter(SETTINGS.DE(t)),
                                  real_text(SETTINGS.MX(t)),      real_text(SETTINGS.MN(t)),
                                  real_text(SETTINGS.K(t)),       real_text(SETTINGS.CM(t)),
                                  real_text(SETTINGS.CUT_OFF(t))};
  const Title own(" Excitation dye table " + digit(t));
  Title title;
  for (;;) {
    if (blank(title)) title = own;
    edit(labels, values, 3, static_cast<int16_t>(4 + t), title);
    // A Y/N row holding neither letter counts as N: the next conversion
    // clears its message.
    SETTINGS.DY(t) = form_choice(values, "YN", 1, title) == 'Y';
    // Any text is accepted here; only the first two of the twelve characters are kept.
    SETTINGS.DI(t) = first_two(values[1]);
    SETTINGS.LG(t) = form_choice(values, "YN", 3, title) == 'Y';
    SETTINGS.SHOW_FLUOR(t) = form_choice(values, "YN", 4, title) == 'Y';
    // 'A' has code 65, so A to D become 1 to 4, the reverse of filter_letter. From this row on a
    // refused value brings the form back.
    SETTINGS.NU(t) = static_cast<int16_t>(form_choice(values, "ABCD", 5, title) - 64);
    if (!blank(title)) continue;
    SETTINGS.DE(t) = static_cast<int16_t>(form_choice(values, "ABCD", 6, title) - 64);
    if (!blank(title)) continue;
    if (read_calibration(values, 7, t, title)) return;
  }
}

// Always works on table 3. There is no row for using the table, so DY(3) is left alone and each
// row number is one lower than in the excitation form.
void EMISSION_DYE_TABLE_FORM() {
  const std::string labels = labels_of(
      {" Ionic sensitivity (Ca, etc)", " Log scale (e.g. pH) (Y/N)", " Display fluorescence channels (Y/N)",
       " Ratio numerator   (PMT 1-2)", " Ratio denominator (PMT 1-2)", " R.max Maximum ratio", " R.min Minimum ratio",
       " K.eff Dye dissociation constant (uM)", " Concentration display range (uM)", " Ratio measurement cut-off"},
      44);
  std::array<Value, 10> values = {SETTINGS.DI(3).view(),    yes_no(SETTINGS.LG(3)),  yes_no(SETTINGS.SHOW_FLUOR(3)),
                                  digit_value(SETTINGS.NU(3)), digit_value(SETTINGS.DE(3)),   real_text(SETTINGS.MX(3)),
                                  real_text(SETTINGS.MN(3)), real_text(SETTINGS.K(3)), real_text(SETTINGS.CM(3)),
                                  real_text(SETTINGS.CUT_OFF(3))};
  const Title own = " Emission dye table ";
  Title title;
  for (;;) {
    if (blank(title)) title = own;
    edit(labels, values, 3, 4, title);
    SETTINGS.DI(3) = first_two(values[0]);
    SETTINGS.LG(3) = form_choice(values, "YN", 2, title) == 'Y';
    SETTINGS.SHOW_FLUOR(3) = form_choice(values, "YN", 3, title) == 'Y';
    // The limits allow 3 and 4 although the label names two photomultipliers.
    SETTINGS.NU(3) = static_cast<int16_t>(std::trunc(FORM_REAL(std::span<Value, 10>(values), 1.0f, 4.0f, 4, title.span())));
    if (!blank(title)) continue;
    // The fraction is dropped after the range check: 2.7 is stored as 2.
    SETTINGS.DE(3) = static_cast<int16_t>(std::trunc(FORM_REAL(std::span<Value, 10>(values), 1.0f, 4.0f, 5, title.span())));
    if (!blank(title)) continue;
    if (read_calibration(values, 6, 3, title)) return;
  }
}

void DYE_TABLES_MENU() {
  bool redraw = true;
  char key = ' ';
  CHOOSE_FROM_MENU(kDyeTableItems, "123", 3, 2, 2, redraw, g_dye_tables_choice, " Dye tables ", key);
  switch (g_dye_tables_choice) {
    case 1:
      EMISSION_DYE_TABLE_FORM();
      break;
    case 2:
    case 3:
      // Item 2 opens table 1 and item 3 table 2.
      EXCITATION_DYE_TABLE_FORM(static_cast<int16_t>(g_dye_tables_choice - 1));
      break;
    default:
      break;
  }
}

void ANALOGUE_CHANNELS_FORM() {
  const std::string labels = labels_of({"  Ch.2 name", "  Ch.2 units", "  Ch.2 sensitivity (V/units)", "  Ch.3 name",
                                        "  Ch.3 units", "  Ch.3 sensitivity (V/units)"},
                                       44);
  std::array<Value, 6> values = {SETTINGS.AN(1).view(), SETTINGS.AU(1).view(), real_text(SETTINGS.AG(1)),
                                 SETTINGS.AN(2).view(), SETTINGS.AU(2).view(), real_text(SETTINGS.AG(2))};
  const Title own = " Set analogue channels";
  Title title;
  for (;;) {
    if (blank(title)) title = own;
    edit(labels, values, 2, 2, title);
    bool converted = true;
    // The settings count the analogue channels from 1, so a = 1 is the form's Ch.2 and a = 2 its
    // Ch.3. The loop ends at a refused sensitivity, because converting the next one would clear
    // the message.
    for (int16_t a = 1; a <= 2 && converted; ++a) {
      // For a = 2 this is 3: the name is values[3], the units are values[4], and the sensitivity
      // is form row 3 + 3 = 6, which is values[5].
      const auto first = static_cast<std::size_t>((a - 1) * 3);
      LEFT_ADJUST(values[first].view(), SETTINGS.AN(a).span());
      LEFT_ADJUST(values[first + 1].view(), SETTINGS.AU(a).span());
      SETTINGS.AG(a) = form_real(values, static_cast<int16_t>(first + 3), title);
      converted = blank(title);
    }
    if (converted) return;
  }
}

void HARDWARE_MENU() {
  // DWL adds 4 to the item number: IFC 3 with DWL set is item 7. The code after the menu undoes
  // this, so both must change together.
  int16_t item = SETTINGS.DWL ? static_cast<int16_t>(SETTINGS.IFC + 4) : SETTINGS.IFC;
  if (item > kListedHardware) show_hardware_in_status_panel(item);
  bool redraw = true;
  char key = ' ';
  // There are eight keys for six listed items, and a key's position gives its item: '8' is the
  // seventh, '9' the eighth.
  CHOOSE_FROM_MENU(kHardwareItems, "12345689", kListedHardware, 2, 2, redraw, item, " Hardware configuration ",
                   key);
  if (item > 4) {
    SETTINGS.IFC = static_cast<int16_t>(item - 4);
    SETTINGS.DWL = true;
  } else {
    SETTINGS.IFC = item;
    SETTINGS.DWL = false;
  }
  show_hardware_in_status_panel(item);
}

void SETUP_MENU() {
  for (;;) {
    DRAW_TITLE_PANEL();
    bool redraw = true;
    char key = ' ';
    CHOOSE_FROM_MENU(kSetupItems, "123456$", kSetupItemCount, 63, 1, redraw, g_setup_choice, " Setup ", key);
    // Taken before the chosen form runs, since KEEP_RECORDED_SHAPE needs the state from before any
    // change to EX or DT; taken later, it would already contain the new values.
    const RecordingShape before = CURRENT_SHAPE();
    switch (g_setup_choice) {
      case 1:
        RATIOMETRIC_MODE_MENU();
        break;
      case 2:
        FILTER_WAVELENGTHS_FORM();
        break;
      case 3:
        DYE_TABLES_MENU();
        break;
      case 4:
        ANALOGUE_CHANNELS_FORM();
        break;
      case 5:
        // EX decides which interval menu opens, so a mode chosen earlier in this same setup
        // already counts.
        if (chosen_kind().filter_wheel)
          WHEEL_INTERVAL_MENU(SETTINGS.DT, 2, 2);
        else
          SAMPLING_INTERVAL_MENU(SETTINGS.DT, 2, 2);
        break;
      case 6:
        HARDWARE_MENU();
        break;
      default:
        break;
    }
    // A file that holds samples keeps the interval and dye mode it was
    // recorded with; the next recording goes to a file of the new ones.
    if (StatusLines moved; KEEP_RECORDED_SHAPE(before, chosen_kind().nc, moved)) DRAW_STATUS_PANEL(moved);
    // The new settings go with the current recording at once.
    WRITE_HEADER();
    // Tested last, so Exit too passes through the shape check and the header write before the menu
    // is left.
    if (g_setup_choice == kSetupExit) return;
  }
}
