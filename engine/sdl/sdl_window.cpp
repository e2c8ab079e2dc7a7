#include "engine/sdl/sdl_window.h"

#include <algorithm>
#include <cstdlib>

#include "engine/settings.h"

namespace engine::sdl {

namespace detail_sdl_window {

// Used for error messages. An empty variable counts as unset, and the Wayland name is preferred
// over the X11 one.
std::string DisplayName() {
  const char* d = std::getenv("WAYLAND_DISPLAY");
  if (!d || !*d) d = std::getenv("DISPLAY");
  return d && *d ? d : "(none set)";
}

}  // namespace detail_sdl_window

SdlWindow::~SdlWindow() { Close(); }

// Geometry is read from the live window, so it is saved before anything is destroyed. The renderer
// goes before its window, and the null pointers make a second call, such as the destructor's, do
// nothing.
void SdlWindow::Close() {
  if (window_ && options_.rememberGeometry) SaveGeometry();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
}

bool SdlWindow::Open(const WindowOptions& o, std::string* error) {
  options_ = o;
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  // The software renderer presents through the window's own framebuffer (shared memory on
  // X11); left to itself SDL would upload every frame into a GL texture, which on a machine
  // without a GPU is a second software rasteriser as slow as the first.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without a Wayland session, probing it only prints noise before X11 is tried.
  const char* wantedDriver = std::getenv("SDL_VIDEODRIVER");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(wantedDriver && *wantedDriver) && !(wayland && *wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = "cannot open display " + detail_sdl_window::DisplayName() + "; use --headless";
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; a window the player cannot
  // see is a failure unless that driver was asked for or the window is offscreen anyway.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool invisible = driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
  if (invisible && !o.hidden && !(wantedDriver && *wantedDriver)) {
    if (error) *error = "cannot open display " + detail_sdl_window::DisplayName() + "; use --headless";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  int w = o.width, h = o.height;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  bool full = o.fullscreen;
  if (o.rememberGeometry) {
    w = Settings::GetInt("window.width", w);
    h = Settings::GetInt("window.height", h);
    if (Settings::Has("window.x") && Settings::Has("window.y")) {
      x = Settings::GetInt("window.x", 0);
      y = Settings::GetInt("window.y", 0);
    }
    full = o.fullscreen || (!o.windowed && Settings::GetBool("window.fullscreen", false));
  }
  if (o.hidden) full = false;
  // A remembered size from a bigger monitor must not produce an unusable window.
  w = std::clamp(w, 320, 7680);
  h = std::clamp(h, 180, 4320);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  window_ = SDL_CreateWindow(o.title.c_str(), x, y, w, h, flags);
  if (!window_) {
    if (error) *error = "cannot open display " + detail_sdl_window::DisplayName() + "; use --headless";
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 180);
  Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | (o.vsync && !o.hidden ? SDL_RENDERER_PRESENTVSYNC : 0);
  // Offscreen frames are read back; the software renderer reads a hidden window reliably.
  if (!o.hidden) renderer_ = SDL_CreateRenderer(window_, -1, rflags);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) {
    if (error) *error = std::string("cannot draw in a window (") + SDL_GetError() + "); use --headless";
    Close();
    return false;
  }
  SDL_RenderSetLogicalSize(renderer_, o.logicalW, o.logicalH);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  if (full) ToggleFullscreen();
  return true;
}

Letterbox SdlWindow::letterbox() const {
  int w = options_.logicalW, h = options_.logicalH;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
  return Letterbox::Fit(options_.logicalW, options_.logicalH, w, h);
}

// On a high-DPI display the drawable is larger than the window: 1280 points over 2560 pixels turn
// x 100 into 200. Before Open the point comes back unchanged.
PointF SdlWindow::PointsToPixels(float x, float y) const {
  if (!window_ || !renderer_) return {x, y};
  int ww = 1, wh = 1, pw = 1, ph = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  return {x * pw / std::max(1, ww), y * ph / std::max(1, wh)};
}

void SdlWindow::ToggleFullscreen() {
  if (!window_) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (options_.rememberGeometry) {
    Settings::SetBool("window.fullscreen", fullscreen_);
    Settings::Save();
  }
}

void SdlWindow::SaveGeometry() {
  if (!window_ || !options_.rememberGeometry) return;
  // The windowed geometry is what a later start restores; fullscreen is a flag of its own.
  if (!fullscreen_ && !minimized_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED)) {
    int w, h, x, y;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowPosition(window_, &x, &y);
    Settings::SetInt("window.width", w);
    Settings::SetInt("window.height", h);
    Settings::SetInt("window.x", x);
    Settings::SetInt("window.y", y);
  }
  Settings::SetBool("window.fullscreen", fullscreen_);
  Settings::Save();
}

// SDL_QUIT belongs to no window and is taken first; window events must carry this window's id.
void SdlWindow::HandleEvent(const SDL_Event& e) {
  if (e.type == SDL_QUIT) {
    quit_ = true;
    return;
  }
  if (e.type != SDL_WINDOWEVENT || !window_ || e.window.windowID != SDL_GetWindowID(window_)) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN: minimized_ = false; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
    case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
    default: break;
  }
}

void SdlWindow::Present() {
  if (!renderer_) return;
  SDL_RenderPresent(renderer_);
  if (options_.frameCap <= 0) return;
  // Vsync may be off or faster than the cap: sleep the remainder of the frame.
  const std::uint64_t freq = SDL_GetPerformanceFrequency();
  const std::uint64_t frame = freq / std::uint64_t(options_.frameCap);
  std::uint64_t now = SDL_GetPerformanceCounter();
  // Zero means no frame has been shown yet, so the first one is never delayed.
  if (lastPresent_ && now - lastPresent_ < frame) {
    // Whole milliseconds, rounded down: at a cap of 60, 10 ms after the last frame about 6.67 ms
    // remain and 6 are slept. A remainder below one millisecond is not slept at all.
    std::uint64_t waitMs = (frame - (now - lastPresent_)) * 1000 / freq;
    if (waitMs > 0) SDL_Delay(Uint32(waitMs));
    // Read again so the next interval starts after the sleep; the old value would count the sleep
    // as part of the next frame.
    now = SDL_GetPerformanceCounter();
  }
  lastPresent_ = now;
}

}  // namespace engine::sdl
