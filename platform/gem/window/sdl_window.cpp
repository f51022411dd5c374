#include "platform/gem/window/sdl_window.h"

#include <SDL.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/gem/mono_font.h"
#include "platform/gem/picture_scale.h"
#include "platform/gem/window/sdl_keys.h"

namespace gem {

namespace {

constexpr uint64_t kFrameInterval_ms = 16;  // about 60 redraws a second

// The characters of a UTF-8 text, one Unicode character at a time.
template <typename Visit>
void for_each_utf8(const char* s, Visit visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    char32_t ch = 0;
    int more = 0;
    if (*p < 0x80) {
      ch = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      ch = *p & 0x1F;
      more = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      ch = *p & 0x0F;
      more = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      ch = *p & 0x07;
      more = 3;
    } else {
      ++p;  // a stray continuation byte
      continue;
    }
    ++p;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) ch = (ch << 6) | (*p & 0x3F);
    if (more == 0) visit(ch);
  }
}

}  // namespace

struct SdlWindow::Impl {
  explicit Impl(ScreenDevice& s) : screen(s) {}
  ~Impl() {
    if (window) SDL_DestroyWindow(window);
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void key_down(const SDL_Keysym& key, pc::Keyboard& keyboard) {
    auto mod = static_cast<uint16_t>(key.mod);
    std::optional<pc::KeyStroke> stroke = bios_key(key.sym, mod);
    // Alt with a character key gives its own pair; the text that the host
    // may still send for it is not typed.
    swallow_text = alt_held(mod) && key.sym > 0 && key.sym < 128;
    if (stroke) keyboard.push(*stroke);
  }

  void text_input(const char* utf8, pc::Keyboard& keyboard) {
    if (swallow_text) {
      swallow_text = false;
      return;
    }
    for_each_utf8(utf8, [&](char32_t ch) {
      uint8_t code = code_of(ch);
      if (code != 0) keyboard.push(bios_char(code));
    });
  }

  // The picture scaled by our own rule into the window's surface, with
  // dark bars where the window's aspect differs.
  void redraw() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);  // anew: a resize replaces it
    if (!surface) return;
    const FitRect r = fit_picture(screen.width_px(), screen.height_px(), surface->w, surface->h);
    // Made here, not beside the blit: GCC 12 at -O3 otherwise takes the
    // rectangle for a pointer into r that outlives it (-Wdangling-pointer).
    SDL_Rect to{r.x, r.y, r.width, r.height};
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 32, 32, 32));
    if (r.width > 0 && r.height > 0) {
      const std::vector<uint32_t>& pixels = screen.pixels();
      const uint32_t* picture = pixels.data();
      if (r.width != screen.width_px() || r.height != screen.height_px()) {
        scale_picture(pixels, screen.width_px(), screen.height_px(), scaled, r.width, r.height);
        picture = scaled.data();
      }
      SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture), r.width, r.height, 32,
                                                             r.width * static_cast<int>(sizeof(uint32_t)),
                                                             SDL_PIXELFORMAT_RGB888);
      if (from) {
        SDL_BlitSurface(from, nullptr, surface, &to);  // 1:1, only the pixel format converted
        SDL_FreeSurface(from);
      }
    }
    SDL_UpdateWindowSurface(window);
    shown_generation = screen.generation();
    exposed = false;
  }

  ScreenDevice& screen;
  bool video_started = false;
  SDL_Window* window = nullptr;
  std::vector<uint32_t> scaled;
  uint64_t shown_generation = std::numeric_limits<uint64_t>::max();
  uint64_t last_frame_ms = 0;
  bool exposed = true;
  bool swallow_text = false;
  bool close_requested = false;
};

SdlWindow::SdlWindow(ScreenDevice& screen, const std::string& title) : impl_(std::make_unique<Impl>(screen)) {
  // The window surface as plain memory: without this SDL would put it in a
  // texture of its 2D renderer and load an OpenGL stack for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment's SDL_VIDEODRIVER, or set by a test
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw NoDisplay(SDL_GetError());
  impl_->video_started = true;
  // SDL falls back on drivers that show nothing; only a user who names one
  // gets it.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy" || driver.empty()) && !(asked && *asked)) {
    throw NoDisplay("only SDL's \"" + driver + "\" video driver");
  }
  // The usable area of the first display, less room for the title bar and
  // borders that the window manager adds.
  constexpr int kDecorationW = 16, kDecorationH = 48;
  int area_w = screen.width_px(), area_h = screen.height_px();
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    area_w = usable.w - kDecorationW;
    area_h = usable.h - kDecorationH;
  }
  FitRect size = window_size_for(screen.width_px(), screen.height_px(), area_w, area_h);
  impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE);
  if (!impl_->window) throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
  if (!SDL_GetWindowSurface(impl_->window)) {
    throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  SDL_StartTextInput();
  impl_->redraw();
  impl_->last_frame_ms = SDL_GetTicks64();
}

SdlWindow::~SdlWindow() = default;

void SdlWindow::pump(pc::Keyboard& keyboard) {
  Impl& w = *impl_;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        w.close_requested = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) w.exposed = true;
        break;
      case SDL_KEYDOWN:
        w.key_down(e.key.keysym, keyboard);
        break;
      case SDL_KEYUP:
        w.swallow_text = false;
        break;
      case SDL_TEXTINPUT:
        w.text_input(e.text.text, keyboard);
        break;
      default:
        break;
    }
  }
  if (w.shown_generation == w.screen.generation() && !w.exposed) return;
  uint64_t now = SDL_GetTicks64();
  if (now - w.last_frame_ms < kFrameInterval_ms) return;
  w.last_frame_ms = now;
  w.redraw();
}

bool SdlWindow::close_requested() const { return impl_->close_requested; }

}  // namespace gem
