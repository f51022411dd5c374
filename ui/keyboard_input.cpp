/*
 * Turns DOS keystrokes into single key codes and provides the pause between polls. POLL_KEYBOARD
 * fetches a raw character or scan code, READ_KEY maps it to a code, and WAIT_KEY repeats this
 * until a usable key arrives.
 */
#include "ui/keyboard_input.h"

#include <algorithm>

#include "hardware/clock.h"
#include "platform/dos/dos.h"

namespace {
constexpr float kSecondsPerDay = 86400.0f;
constexpr char kIgnoredKey = static_cast<char>(242);
}  // namespace

void POLL_KEYBOARD(char& ascii, int16_t& scan) {
  ascii = 0;
  scan = 0;
  if (!dos::key_waiting()) return;
  ascii = static_cast<char>(dos::read_char_no_echo());
  // An extended key takes two reads; left unread, its scan code would pass for the next typed
  // character.
  if (ascii == 0) scan = dos::read_char_no_echo();
}

void READ_KEY(char& key, bool& escape) {
  char ascii = 0;
  int16_t scan = 0;
  POLL_KEYBOARD(ascii, scan);
  if (ascii != 0) {
    if (ascii == 27) {
      key = keys::kEscape;
      escape = true;
    } else {
      key = ascii;
      escape = false;
    }
  } else if (scan > 58) {
    // Cursor up, scan 72, gives index 14 and "U"; scans above 120 are held at 62, "X".
    const int index = std::clamp(scan - 58, 1, 62);
    key = EXTENDED_KEY_TABLE[static_cast<std::size_t>(index - 1)];
    escape = true;
  } else if (scan == 15) {  // Shift-Tab
    key = keys::kShiftTab;
    escape = true;
  } else {
    key = 0;
  }
  if (key == kIgnoredKey) key = 0;
}

void WAIT_KEY(char& key, bool& escape) {
  for (;;) {
    READ_KEY(key, escape);
    if (key != 0 && key != 2) return;
    DELAY(0.05f);
  }
}

void WAIT_KEY(char& key) {
  bool escape = false;
  WAIT_KEY(key, escape);
}

void DELAY(float seconds) {
  if (!(seconds > 0.0f)) return;  // nothing to wait for (NaN included)
  float start = 0;
  CLOCK_SECONDS(start);
  for (;;) {
    float now = 0;
    CLOCK_SECONDS(now);
    // From 86399.5 to 0.2 gives −86399.3, corrected to 0.7; the result stays below one day, so
    // seconds must too.
    float elapsed = now - start;
    // The clock fell back at midnight: the day's length lies between.
    if (elapsed < 0) elapsed += kSecondsPerDay;
    if (elapsed >= seconds) return;
  }
}
