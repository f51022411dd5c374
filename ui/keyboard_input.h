#pragma once
// The keyboard, delivering every key as one character: printable characters
// as themselves, Return 13, Backspace 8, Escape "$", F1 … F10 (also with
// Shift or Ctrl) "1" … "0", the cursor keys "U" "D" "L" "R", PgUp "P",
// PgDn "Q", Home "H", End "E", Ins "+", Del "-", Ctrl-Left "B",
// Ctrl-Right "F", Shift-Tab "T", other extended keys "X". Extended keys
// below F1 (Alt-letters) give no key.
#include <cstdint>
#include <string_view>

// The key codes, for comparing keys by name.
namespace keys {
inline constexpr char kReturn = 13;
inline constexpr char kBackspace = 8;
inline constexpr char kEscape = '$';
inline constexpr char kF1 = '1';
inline constexpr char kF2 = '2';
inline constexpr char kF3 = '3';
inline constexpr char kF4 = '4';
inline constexpr char kF5 = '5';
inline constexpr char kF6 = '6';
inline constexpr char kF7 = '7';
inline constexpr char kF8 = '8';
inline constexpr char kF9 = '9';
inline constexpr char kF10 = '0';
inline constexpr char kUp = 'U';
inline constexpr char kDown = 'D';
inline constexpr char kLeft = 'L';
inline constexpr char kRight = 'R';
inline constexpr char kPageUp = 'P';
inline constexpr char kPageDown = 'Q';
inline constexpr char kHome = 'H';
inline constexpr char kEnd = 'E';
inline constexpr char kInsert = '+';
inline constexpr char kDelete = '-';
inline constexpr char kCtrlLeft = 'B';
inline constexpr char kCtrlRight = 'F';
inline constexpr char kShiftTab = 'T';
inline constexpr char kOtherExtended = 'X';
// F1 … F10 by number 1 … 10.
constexpr char function_key(int n) { return n == 10 ? kF10 : static_cast<char>('0' + n); }
}  // namespace keys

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
