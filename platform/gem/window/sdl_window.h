#pragma once
// A resizable SDL2 window that shows a ScreenDevice (software rendering,
// scaled to the window) and types the keys pressed in it into the PC's
// keyboard buffer as the BIOS would: (character, extended scan code).
// Everything runs on the program's thread: pump() is called from the
// keyboard polls, so the window stays live while the program waits for keys.
#include <memory>
#include <string>

#include "platform/gem/screen_device.h"
#include "platform/pc/keyboard.h"

namespace gem {

class SdlWindow {
 public:
  // Throws std::runtime_error when no display can be opened.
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
