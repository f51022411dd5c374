// The keys of the window as BIOS pairs, and the window itself on SDL's
// display-less driver.
#include "platform/gem/window/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/gem/screen_device.h"
#include "platform/gem/window/sdl_window.h"

namespace {

// Table-driven checks of how SDL keys become BIOS pairs, first through the mapping functions alone
// and then through a window. Each KeyCase holds one key press and the pair it must give; the
// parameterised test feeds sym and mod to bios_key and compares both halves. Keys that type text
// must give no pair there, because bios_char makes theirs from the character code. The last test
// sends both kinds through the event queue and the window's pump into a keyboard.
struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  uint16_t mod;
  uint8_t ascii, scan;
};

class BiosKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BiosKey, GivesThePairOfThePcBios) {
  const KeyCase& c = GetParam();
  std::optional<pc::KeyStroke> k = gem::bios_key(c.sym, c.mod);
  // Stops this case when there is no pair, since the lines below dereference the optional.
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->ascii, c.ascii);
  EXPECT_EQ(k->scan, c.scan);
}

constexpr uint16_t kShift = KMOD_LSHIFT, kCtrl = KMOD_LCTRL, kAlt = KMOD_LALT, kNum = KMOD_NUM;

// Modifiers select a different scan code for the same key: F1 gives 59 plain, 84 with Shift and
// 104 with Alt. Keypad 8 without Num Lock acts as the Up arrow, 72. The case names become part of
// the test names, so they must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKey,
    ::testing::Values(KeyCase{"Enter", SDLK_RETURN, 0, 13, 28}, KeyCase{"KeypadEnter", SDLK_KP_ENTER, kNum, 13, 28},
                      KeyCase{"Esc", SDLK_ESCAPE, 0, 27, 1}, KeyCase{"Backspace", SDLK_BACKSPACE, 0, 8, 14},
                      KeyCase{"Tab", SDLK_TAB, 0, 9, 15}, KeyCase{"ShiftTab", SDLK_TAB, kShift, 0, 15},
                      KeyCase{"F1", SDLK_F1, 0, 0, 59}, KeyCase{"F10", SDLK_F10, 0, 0, 68},
                      KeyCase{"ShiftF1", SDLK_F1, kShift, 0, 84}, KeyCase{"ShiftF10", SDLK_F10, kShift, 0, 93},
                      KeyCase{"CtrlF3", SDLK_F3, kCtrl, 0, 96}, KeyCase{"AltF1", SDLK_F1, kAlt, 0, 104},
                      KeyCase{"AltF10", SDLK_F10, kAlt, 0, 113}, KeyCase{"Home", SDLK_HOME, 0, 0, 71},
                      KeyCase{"Up", SDLK_UP, 0, 0, 72}, KeyCase{"PgUp", SDLK_PAGEUP, 0, 0, 73},
                      KeyCase{"Left", SDLK_LEFT, 0, 0, 75}, KeyCase{"Right", SDLK_RIGHT, 0, 0, 77},
                      KeyCase{"End", SDLK_END, 0, 0, 79}, KeyCase{"Down", SDLK_DOWN, 0, 0, 80},
                      KeyCase{"PgDn", SDLK_PAGEDOWN, 0, 0, 81}, KeyCase{"Ins", SDLK_INSERT, 0, 0, 82},
                      KeyCase{"Del", SDLK_DELETE, 0, 0, 83}, KeyCase{"CtrlLeft", SDLK_LEFT, kCtrl, 0, 115},
                      KeyCase{"CtrlRight", SDLK_RIGHT, kCtrl, 0, 116}, KeyCase{"CtrlEnd", SDLK_END, kCtrl, 0, 117},
                      KeyCase{"CtrlPgDn", SDLK_PAGEDOWN, kCtrl, 0, 118},
                      KeyCase{"CtrlHome", SDLK_HOME, kCtrl, 0, 119}, KeyCase{"AltA", SDLK_a, kAlt, 0, 30},
                      KeyCase{"AltX", SDLK_x, kAlt, 0, 45}, KeyCase{"AltQ", SDLK_q, kAlt, 0, 16},
                      KeyCase{"Alt1", SDLK_1, kAlt, 0, 120}, KeyCase{"KeypadUpNoNumLock", SDLK_KP_8, 0, 0, 72},
                      KeyCase{"KeypadDelNoNumLock", SDLK_KP_PERIOD, 0, 0, 83},
                      KeyCase{"Keypad5NoNumLock", SDLK_KP_5, 0, 0, 76},
                      KeyCase{"NumLock", SDLK_NUMLOCKCLEAR, 0, 0, 69},
                      KeyCase{"ScrollLock", SDLK_SCROLLLOCK, 0, 0, 70},
                      KeyCase{"CtrlPrtSc", SDLK_PRINTSCREEN, kCtrl, 0, 114}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(BiosKeyText, KeysThatTypeTextGiveNoPairOfTheirOwn) {
  // Keypad 8 needs Num Lock here: without it the key is an arrow and does give a pair.
  for (SDL_Keycode sym : {SDLK_a, SDLK_1, SDLK_SPACE, SDLK_MINUS, SDLK_KP_8, SDLK_LSHIFT, SDLK_CAPSLOCK, SDLK_PRINTSCREEN})
    EXPECT_FALSE(gem::bios_key(sym, sym == SDLK_KP_8 ? kNum : 0).has_value()) << sym;
  // AltGr types characters; it is not Alt.
  EXPECT_FALSE(gem::bios_key(SDLK_q, KMOD_RALT | KMOD_MODE).has_value());
}

TEST(BiosKeyText, TypedCharactersCarryTheirUsScanCode) {
  struct Case {
    uint8_t code, scan;
  };
  // Shifted and unshifted characters of one key share its scan code, as '1' and '!' both give 2.
  // Code 130 has no key on the US layout, so its scan is 0.
  for (Case c : {Case{'a', 30}, Case{'A', 30}, Case{'q', 16}, Case{'Q', 16}, Case{'1', 2}, Case{'!', 2},
                 Case{'0', 11}, Case{' ', 57}, Case{'/', 53}, Case{'?', 53}, Case{'$', 5}, Case{'\\', 43},
                 Case{'~', 41}, Case{130, 0}}) {
    pc::KeyStroke k = gem::bios_char(c.code);
    EXPECT_EQ(k.ascii, c.code);
    EXPECT_EQ(k.scan, c.scan) << static_cast<int>(c.code);
  }
}

// The window on SDL's dummy video driver: keys pushed as SDL events come
// out of the keyboard as BIOS pairs, Alt-letters without their text.
TEST(SdlWindowDummy, TypesKeysIntoTheKeyboard) {
  // Must come before the window is built, because SDL reads the hint when its video subsystem
  // starts.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  gem::ScreenDevice screen;
  std::unique_ptr<gem::SdlWindow> window;
  try {
    window = std::make_unique<gem::SdlWindow>(screen, "test");
  } catch (const std::runtime_error& e) {
    // Leaves the test here, so the null window is never used below.
    GTEST_SKIP() << e.what();
  }
  auto key = [](SDL_Keycode sym, uint16_t mod, Uint32 type) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    // SDL copies the event into its queue, so the local may go out of scope.
    SDL_PushEvent(&e);
  };
  auto text = [](const char* s) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // Copying at most size - 1 bytes leaves the last zero from the memset as terminator.
    std::strncpy(e.text.text, s, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  };
  key(SDLK_F2, 0, SDL_KEYDOWN);
  key(SDLK_q, 0, SDL_KEYDOWN);
  text("q");
  // The Alt press alone must yield {0, 45}; the text event after it must add nothing, nor must the
  // release.
  key(SDLK_x, kAlt, SDL_KEYDOWN);
  text("x");
  key(SDLK_x, kAlt, SDL_KEYUP);
  // Two UTF-8 bytes must arrive as one character.
  text("\xC3\xA9");  // é, code 130
  key(SDLK_RETURN, 0, SDL_KEYDOWN);
  pc::Keyboard keyboard;
  // One call has to drain all eight queued events.
  window->pump(keyboard);
  std::vector<std::pair<int, int>> got;
  while (keyboard.has_key()) {
    pc::KeyStroke k = keyboard.pop();
    got.emplace_back(k.ascii, k.scan);
  }
  // Comparing the whole list also catches extra, missing or reordered keys.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 60}, {'q', 16}, {0, 45}, {130, 0}, {13, 28}}));
  // Checked before the quit event too, so the later true can only come from that event.
  EXPECT_FALSE(window->close_requested());
  SDL_Event quit;
  std::memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  window->pump(keyboard);
  EXPECT_TRUE(window->close_requested());
}

}  // namespace
