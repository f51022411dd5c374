/*
 * Runs two blocking text-screen dialogs on top of the DOS file services. The directory search
 * keeps its state in one shared transfer area, so FIND_FIRST must come before FIND_NEXT and a new
 * search ends the one before. FILE_SELECTOR drains such a search into the caller's list, adds a
 * last entry for leaving, and then loops on keys, moving a highlight and a scrolled window.
 * FILE_NAME_PROMPT lets EDIT_LINE change the name in place, completes it with place_extension and
 * probes for an existing file by opening it, going round again until the name is accepted or the
 * user cancels.
 */
#include "ui/file_dialogs.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/file_primitives.h"
#include "platform/dos/dos.h"
#include "ui/form_editor.h"
#include "ui/keyboard_input.h"
#include "ui/menu.h"
#include "ui/text_grid.h"
#include "base/program_state.h"

namespace {

// The step of PgUp and PgDn, whatever the number of rows shown.
constexpr int16_t kPage = 10;

// The disc transfer area of the directory search: DOS keeps the state of a
// search in it between find first and find next.
std::array<uint8_t, dos::kDtaSize> g_dta{};
const StateReset kResetDta{[] { g_dta.fill(0); }};

// Sums of int16_t are computed as int; clamping them keeps a box near the limit from wrapping to a
// negative cell: 32767 + 5 stays 32767.
int16_t cell(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void set_text(std::span<char> target, std::string_view text) {
  const std::size_t n = std::min(text.size(), target.size());
  std::copy_n(text.begin(), n, target.begin());
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), ' ');
}

// The entry's name up to its NUL, and its attribute byte.
void take_entry(int16_t& attribute, std::span<char> name) {
  const char* found = reinterpret_cast<const char*>(g_dta.data() + dos::kDtaName);
  // The name field holds 13 bytes, 8 + 1 + 3 and the NUL; the bound keeps the scan inside it when
  // no NUL turns up.
  std::size_t n = 0;
  while (n < 13 && found[n] != '\0') ++n;
  set_text(name, std::string_view(found, n));
  attribute = g_dta[dos::kDtaAttribute];
}

// Up to the first blank (or NUL), as DOS takes a name.
std::string dos_text(std::string_view text) {
  std::string s(text.substr(0, text.find(' ')));
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// A missing path or drive counts as free as well, since no file there could be overwritten.
// Whether the file can be created is not tested here.
bool name_is_free(int16_t open_status) {
  return open_status == dos::kFileNotFound || open_status == dos::kPathNotFound || open_status == dos::kInvalidDrive;
}

constexpr std::string_view kOverwrite = " File exists! Overwrite (Y/N) ? ";
constexpr std::string_view kPromptFooter = " Press RETURN to continue, ESC=cancel ";

}  // namespace

void FIND_FIRST(int16_t& status, std::string_view pattern, int16_t& attribute, std::span<char> name) {
  // DOS writes the match into whichever transfer area is current, so it is set before the search.
  // FIND_NEXT does not set it again and relies on it being still in place and untouched.
  dos::set_dta(g_dta.data());
  const std::string text = dos_text(pattern);
  status = static_cast<int16_t>(dos::find_first(text.c_str(), static_cast<uint16_t>(attribute)));
  if (status == 0) take_entry(attribute, name);
}

void FIND_NEXT(int16_t& status, int16_t& attribute, std::span<char> name) {
  status = static_cast<int16_t>(dos::find_next());
  if (status == 0) take_entry(attribute, name);
}

void FILE_SELECTOR(std::string_view pattern, int16_t attribute, DirectoryName& result, int16_t column, int16_t row,
                   int16_t s, std::span<DirectoryName> list, int16_t m) {
  constexpr int16_t Le = DirectoryName::kLength;
  // From here on m lies between 0 and the real size of list, so entry(i) stays inside it for i
  // from 1 to m.
  m = static_cast<int16_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max<int16_t>(m, 0)), list.size()));
  s = std::max<int16_t>(s, 1);
  auto entry = [&list](int16_t i) -> DirectoryName& { return list[static_cast<std::size_t>(i - 1)]; };
  // Rows beyond the caller's list show blank.
  static const DirectoryName kBlank;
  auto entry_text = [&](int16_t i) { return i <= m ? entry(i).view() : kBlank.view(); };

  const int16_t right = cell(column + Le + 4);
  // Below the s entries come the dotted line, two lines of help and the frame's bottom edge, hence
  // the 4.
  const int16_t bottom = cell(row + s + 4);
  CLEAR_CELLS(column, row, right, bottom);
  FRAME_CELLS(column, row, right, bottom);
  GOTO_CELL(cell(column + 1), row);
  const std::size_t pattern_end = pattern.find_last_not_of(' ');
  PRINT_TEXT(" Files: " + std::string(pattern.substr(0, pattern_end == std::string_view::npos ? 0 : pattern_end + 1)));
  GOTO_CELL(cell(column + 1), cell(bottom - 3));
  PRINT_TEXT("...............");
  GOTO_CELL(cell(column + 1), cell(bottom - 2));
  PRINT_TEXT("ENTER to Select");
  GOTO_CELL(cell(column + 1), cell(bottom - 1));
  PRINT_TEXT("ESC   to Cancel");
  GOTO_CELL(cell(column + 1), bottom);
  PRINT_TEXT(std::string_view(" \x01\x02 PgDn PgUp ", 14));

  result.clear();
  if (m < 1) return;  // no room even for "Exit"
  // A listing shorter than the box still draws s rows; without this the rows after "Exit" would
  // show what the caller's list held before.
  for (int16_t i = 1; i <= std::min(s, m); ++i) entry(i).clear();

  // Room is kept for "Exit": at most m − 1 names.
  int16_t n = 0;
  if (m >= 2) {
    int16_t status = 0;
    int16_t found_attribute = attribute;
    n = 1;
    FIND_FIRST(status, pattern, found_attribute, entry(1).span());
    if (status != 0) n = 0;
    while (status == 0 && n + 1 < m) {
      // The slot is counted before the search fills it and given back on failure. With m = 5 and
      // two matches n goes 1, 2, 3 and back to 2, and "Exit" becomes entry 3; with m = 3 and five
      // matches the loop stops at 2 and "Exit" takes the last slot.
      ++n;
      found_attribute = attribute;
      FIND_NEXT(status, found_attribute, entry(n).span());
      if (status != 0) n = std::max<int16_t>(static_cast<int16_t>(n - 1), 0);
    }
  }
  ++n;
  entry(n) = "Exit";

  // c is the highlighted entry and t the one in the top row. Each key keeps t ≤ c ≤ t + s − 1, so
  // the highlight stays inside the box.
  int16_t c = 1;
  int16_t t = 1;
  bool redraw = true;
  for (;;) {
    if (redraw) {
      for (int16_t i = 0; i < s; ++i) {
        GOTO_CELL(cell(column + 1), cell(row + 1 + i));
        PRINT_TEXT(entry_text(cell(t + i)));
      }
      redraw = false;
    }
    GOTO_CELL(cell(column + 1), cell(row + c - t + 1));
    PRINT_INVERSE(entry(c).view());
    char key = 0;
    WAIT_KEY(key);
    // The highlight is taken off before the key is acted on, so no branch has to remember the old
    // row.
    GOTO_CELL(cell(column + 1), cell(row + c - t + 1));
    PRINT_TEXT(entry(c).view());

    if (key == keys::kUp) {
      c = std::max<int16_t>(static_cast<int16_t>(c - 1), 1);
      if (c < t) {
        --t;
        redraw = true;
      }
    } else if (key == keys::kPageUp) {
      c = std::max<int16_t>(static_cast<int16_t>(c - kPage), 1);
      t = std::max<int16_t>(static_cast<int16_t>(t - kPage), 1);
      redraw = true;
    } else if (key == keys::kDown) {
      c = std::min<int16_t>(static_cast<int16_t>(c + 1), n);
      if (c > t + s - 1) {
        ++t;
        redraw = true;
      }
    } else if (key == keys::kPageDown) {
      c = std::min<int16_t>(static_cast<int16_t>(c + kPage), n);
      // The window stops with "Exit" in its bottom row: with n = 25 and s = 8, PgDn takes t from 1
      // to 11 and then to 18, not 21. For a list shorter than the box n − s + 1 falls below 1,
      // which the outer max corrects.
      t = std::max<int16_t>(1, std::min<int16_t>(static_cast<int16_t>(t + kPage), static_cast<int16_t>(n - s + 1)));
      redraw = true;
    } else if (key == keys::kReturn) {
      result = entry(c);
      break;
    } else if (key == keys::kEscape) {
      result.clear();
      break;
    }
  }
  // "Exit" is known by its position, not its text, so a file of that name could still be chosen.
  if (c == n) result.clear();
}

void place_extension(std::span<char> name, std::string_view extension) {
  if (std::all_of(extension.begin(), extension.end(), [](char ch) { return ch == ' '; })) return;
  const std::string_view text(name.data(), name.size());
  const std::size_t last = text.find_last_not_of(' ');
  const std::size_t end = last == std::string_view::npos ? 0 : last + 1;
  // The last component begins after the last separator (or a drive's ":").
  const std::size_t separator = text.substr(0, end).find_last_of("\\/:");
  const std::size_t component = separator == std::string_view::npos ? 0 : separator + 1;
  // The search starts at the last component and finds its first point, so "A.B.C" with ".TYV"
  // becomes "A.TYV". set_text blanks the rest of the name, so nothing of a longer old extension
  // remains.
  std::size_t dot = text.substr(0, end).find('.', component);
  if (dot == std::string_view::npos) dot = end;
  set_text(name.subspan(std::min(dot, name.size())), extension);
}

void FILE_NAME_PROMPT(int16_t column, int16_t row, std::span<char> name, std::string_view extension,
                      std::string_view mode, std::string_view title, bool& cancelled) {
  // Every prompt names a file to be created ("NEW").
  (void)mode;
  // At least 40, which leaves 39 cells inside the frame for the 38 characters of the footer.
  const int32_t width =
      std::max<int32_t>({static_cast<int32_t>(title.size()) + 2, static_cast<int32_t>(name.size()) + 2, 40});
  const int16_t right = cell(column + width);
  CLEAR_CELLS(column, row, right, cell(row + 3));
  FRAME_CELLS(column, row, right, cell(row + 3));
  GOTO_CELL(cell(column + 1), row);
  PRINT_TEXT(title);
  GOTO_CELL(cell(column + 1), cell(row + 3));
  PRINT_TEXT(kPromptFooter);

  for (;;) {
    GOTO_CELL(cell(column + 2), cell(row + 1));
    int16_t length = 0;
    char key = 0;
    EDIT_LINE(name, length, key);
    // EDIT_LINE has already written the edits back, so name may be changed even after a cancel;
    // the caller has to go by cancelled.
    if (key == keys::kEscape) {
      cancelled = true;
      CLEAR_CELLS(column, row, right, cell(row + 4));
      return;
    }
    // Done before the probe, so that the question is about the name the caller will really use.
    place_extension(name, extension);

    int16_t handle = 0;
    int16_t status = 0;
    OPEN_FILE(handle, status, std::string_view(name.data(), name.size()));
    // Only a missing file leaves the name free. A file that exists but will
    // not open (read-only, no free handle) would otherwise be truncated by
    // its creation without the question.
    if (name_is_free(status)) break;
    int16_t ignored = 0;
    // The file was opened just to see whether it exists; its handle is given back before the user
    // is asked.
    if (status == 0) CLOSE_FILE(handle, ignored);
    GOTO_CELL(cell(column + 1), cell(row + 2));
    char answer = 0;
    ASK_KEY(kOverwrite, answer);
    CLEAR_CELLS(cell(column + 1), cell(row + 2), cell(right - 1), cell(row + 2));
    // With another answer the loop edits the same name again, extension included.
    if (answer == 'Y') break;
  }
  GOTO_CELL(cell(column + 1), cell(row + 2));
  cancelled = false;
}
