#pragma once
// The keyboard, delivering every key as one character: printable characters
// as themselves, Return 13, Backspace 8, Escape "$", F1 … F10 (also with
// Shift or Ctrl) "1" … "0", the cursor keys "U" "D" "L" "R", PgUp "P",
// PgDn "Q", Home "H", End "E", Ins "+", Del "-", Ctrl-Left "B",
// Ctrl-Right "F", Shift-Tab "T", other extended keys "X". Extended keys
// below F1 (Alt-letters) give no key.
#include <cstdint>
#include <string_view>

// Index (scan code − 58), 1 … 62.
inline constexpr std::string_view EXTENDED_KEY_TABLE =
    "1234567890XXHUPXLXRXEDQ+-12345678901234567890XXXXXXXXXXXBFXXXX";

// Without waiting: the waiting key's character and, after a character 0,
// its extended scan code. No key: 0 and 0.
void POLL_KEYBOARD(char& ascii, int16_t& scan);
// One poll as a key code; no key gives the character 0 (escape unchanged).
// escape tells a code from a function, cursor or Escape key (true) from an
// ordinary character (false).
void READ_KEY(char& key, bool& escape);
// READ_KEY every 0.05 s until it gives a code other than the characters 0
// and 2.
void WAIT_KEY(char& key, bool& escape);
void WAIT_KEY(char& key);
// Busy-waits until the time of day has advanced by the given seconds; a
// delay across midnight still ends after the given time.
void DELAY(float seconds);
