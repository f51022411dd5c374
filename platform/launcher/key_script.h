#pragma once
// Key scripts: a text of tokens separated by blanks or line ends that the
// launcher types into the PC's keyboard in place of a person.
//
//   F1 … F10, SHIFT-F1 …, CTRL-F1 …, ALT-F1 …, ESC, ENTER, BKSP, TAB,
//   SHIFT-TAB, UP, DOWN, LEFT, RIGHT, PGUP, PGDN, HOME, END, INS, DEL,
//   CTRL-LEFT, CTRL-RIGHT, ALT-A … ALT-Z     one key each
//   "typed text"                            one key per character
//   WAIT s                                  s seconds of machine time, no key
//   SNAP name                               name.png and name.txt of the screen
//   # comment                               to the end of the line
//
// Every key is the (character, extended scan code) pair that a PC BIOS gives
// for it. Key names, WAIT and SNAP are recognised in either case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"

namespace launcher {

struct ScriptStep {
  enum class Kind { key, wait, snap };
  Kind kind = Kind::key;
  pc::KeyStroke key;       // key
  double wait_s = 0.0;     // wait
  std::string snap_name;   // snap
  int line = 0;            // where it was written, from 1
};

struct ParsedScript {
  std::optional<std::vector<ScriptStep>> steps;  // empty on an error
  std::string error;                             // "line N: …"
};

ParsedScript parse_key_script(std::string_view text);

// The BIOS pair of a named key ("F1", "ctrl-left"), or nothing.
std::optional<pc::KeyStroke> named_key(std::string_view name);
// The BIOS pair that typing a printable ASCII character gives (US layout).
std::optional<pc::KeyStroke> typed_key(char c);

// The longest WAIT a script may ask for.
inline constexpr double kMaxWait_s = 1e6;

}  // namespace launcher
