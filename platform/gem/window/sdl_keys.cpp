/*
 * Turns SDL key codes and typed characters into the character and scan code pairs of a PC
 * keyboard. bios_key first rewrites keypad keys as cursor keys, then tries function keys, editing
 * keys and Alt combinations in turn, and the first match wins. Characters go through bios_char
 * instead, so a plain letter yields nothing from bios_key and is not entered twice. No state is
 * kept between calls.
 */
#include "platform/gem/window/sdl_keys.h"

namespace gem {

namespace {

// Scan codes of the US keyboard by character (0: no key of its own).
uint8_t us_scan(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static constexpr uint8_t kFirst[] = {2, 16, 30, 43};
  if (c == ' ') return 57;
  // Keys in a row have consecutive scan codes, so 'e', third in the row that starts at 16, gives
  // 18.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; kRows[r][i] != 0; ++i)
      if (kRows[r][i] == c || kShifted[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
  return 0;
}

pc::KeyStroke extended(int scan) { return pc::KeyStroke{0, static_cast<uint8_t>(scan)}; }

}  // namespace

bool alt_held(uint16_t mod) { return (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0; }

pc::KeyStroke bios_char(uint8_t code) { return pc::KeyStroke{code, us_scan(code)}; }

std::optional<pc::KeyStroke> bios_key(SDL_Keycode sym, uint16_t mod) {
  bool shift = (mod & KMOD_SHIFT) != 0, ctrl = (mod & KMOD_CTRL) != 0, alt = alt_held(mod);

  // The keypad's cursor keys, when Num Lock leaves them cursor keys.
  if ((mod & KMOD_NUM) == 0) {
    // Renaming the key instead of returning lets the modifier rules below apply: Ctrl with keypad
    // 7 becomes Ctrl-Home, 119. Keypad 5 has no cursor key to become and returns at once.
    switch (sym) {
      case SDLK_KP_7: sym = SDLK_HOME; break;
      case SDLK_KP_8: sym = SDLK_UP; break;
      case SDLK_KP_9: sym = SDLK_PAGEUP; break;
      case SDLK_KP_4: sym = SDLK_LEFT; break;
      case SDLK_KP_5: return extended(76);
      case SDLK_KP_6: sym = SDLK_RIGHT; break;
      case SDLK_KP_1: sym = SDLK_END; break;
      case SDLK_KP_2: sym = SDLK_DOWN; break;
      case SDLK_KP_3: sym = SDLK_PAGEDOWN; break;
      case SDLK_KP_0: sym = SDLK_INSERT; break;
      case SDLK_KP_PERIOD: sym = SDLK_DELETE; break;
      default: break;
    }
  }

  // Alt outranks Ctrl, and Ctrl outranks Shift: Alt-Shift-F3 gives 104 + 2 = 106.
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    int i = static_cast<int>(sym - SDLK_F1);
    if (alt) return extended(104 + i);
    if (ctrl) return extended(94 + i);
    if (shift) return extended(84 + i);
    return extended(59 + i);
  }
  // Handled apart because 59 + 10 would be 69, the code Num Lock gives below.
  if (sym == SDLK_F11 || sym == SDLK_F12) {
    int i = sym == SDLK_F11 ? 0 : 1;
    if (alt) return extended(139 + i);
    if (ctrl) return extended(137 + i);
    if (shift) return extended(135 + i);
    return extended(133 + i);
  }

  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return pc::KeyStroke{13, 28};
    case SDLK_ESCAPE: return pc::KeyStroke{27, 1};
    case SDLK_BACKSPACE: return pc::KeyStroke{8, 14};
    case SDLK_TAB: return shift ? extended(15) : pc::KeyStroke{9, 15};
    case SDLK_HOME: return extended(ctrl ? 119 : 71);
    case SDLK_UP: return extended(72);
    case SDLK_PAGEUP: return extended(ctrl ? 132 : 73);
    case SDLK_LEFT: return extended(ctrl ? 115 : 75);
    case SDLK_RIGHT: return extended(ctrl ? 116 : 77);
    case SDLK_END: return extended(ctrl ? 117 : 79);
    case SDLK_DOWN: return extended(80);
    case SDLK_PAGEDOWN: return extended(ctrl ? 118 : 81);
    case SDLK_INSERT: return extended(82);
    case SDLK_DELETE: return extended(83);
    // Keys the program's table gives extended codes of their own, though
    // they type nothing.
    case SDLK_NUMLOCKCLEAR: return extended(69);
    case SDLK_SCROLLLOCK: return extended(70);
    case SDLK_PRINTSCREEN:
      if (ctrl) return extended(114);
      break;
    default: break;
  }

  // Many SDL codes exceed 127, those of the keypad among them; the bound keeps the narrowing to
  // eight bits from turning one into a letter.
  if (alt && sym >= 0 && sym < 128) {
    auto c = static_cast<uint8_t>(sym);
    if (c >= 'a' && c <= 'z') return extended(us_scan(c));
    // Alt with the top row: 1 … 9, 0, -, = give 120 … 131.
    static constexpr char kTopRow[] = "1234567890-=";
    // '0' sits at index 9 and so gives 129.
    for (int i = 0; kTopRow[i] != 0; ++i)
      if (kTopRow[i] == c) return extended(120 + i);
  }
  return std::nullopt;
}

}  // namespace gem
