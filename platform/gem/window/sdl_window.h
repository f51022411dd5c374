#pragma once
// A resizable SDL2 window that shows a ScreenDevice (scaled to the window
// by gem::scale_picture, presented through the window's own surface: no
// renderer, so no OpenGL stack is loaded) and types the keys pressed in it into the PC's
// keyboard buffer as the BIOS would: (character, extended scan code).
// Everything runs on the program's thread: pump() is called from the
// keyboard polls, so the window stays live while the program waits for keys.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/gem/screen_device.h"
#include "platform/pc/keyboard.h"

namespace gem {

// No display to show a window on (none reachable, or only SDL's invisible
// offscreen and dummy drivers, which the user did not ask for).
struct NoDisplay : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SdlWindow {
 public:
  // Opens at the largest size, the picture's aspect kept, that fits the
  // usable area of the display, at most the picture's own size. Throws
  // NoDisplay when there is no display, std::runtime_error when the window
  // cannot be made.
  SdlWindow(ScreenDevice& screen, const std::string& title);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Handles pending window events (keys go into the keyboard buffer) and
  // redraws the window when the screen changed, at most about 60 times a
  // second of host time.
  void pump(pc::Keyboard& keyboard);
  // The user closed the window.
  bool close_requested() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace gem
