#pragma once
// How the keys of the host keyboard reach the program: as the (character,
// extended scan code) pairs a PC BIOS gives. Typed characters come from the
// window's text input (so the host's layout is honoured) and get the scan
// code of their key on a US keyboard; keys that type nothing come from the
// key presses.
#include <SDL.h>

#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

namespace gem {

// The pair for a key press that types no text: Enter, Esc, Backspace, Tab,
// the function, cursor and editing keys (with Shift, Ctrl or Alt as the BIOS
// counts them), Alt with a letter or digit, Num Lock, Scroll Lock and
// Ctrl-PrtSc. Empty for keys whose character arrives as text, and for keys
// the BIOS does not report.
std::optional<pc::KeyStroke> bios_key(SDL_Keycode sym, uint16_t mod);

// The pair for a typed character (a code of the PC's character set).
pc::KeyStroke bios_char(uint8_t code);

// Alt held (AltGr, which types characters, is not Alt).
bool alt_held(uint16_t mod);

}  // namespace gem
