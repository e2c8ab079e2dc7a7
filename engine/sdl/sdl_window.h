#pragma once
// The game window: resizable, high-DPI, a fixed 16:9 logical canvas letterboxed inside it,
// fullscreen on F11, size and position kept in the settings file, vsync plus a frame cap.
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "engine/sdl/letterbox.h"

namespace engine::sdl {

struct WindowOptions {
  std::string title = "Sandrift";
  int logicalW = 1280, logicalH = 720;
  int width = 1280, height = 720;  // used when the settings hold no size
  bool fullscreen = false;         // --fullscreen
  bool windowed = false;           // --windowed: overrides a remembered fullscreen
  bool hidden = false;             // offscreen runs (screenshots) never show the window
  bool vsync = true;
  int frameCap = 60;               // frames per second; 0 = no cap
  bool rememberGeometry = true;    // read and write the settings file
};

class SdlWindow {
 public:
  ~SdlWindow();
  // False with a one-line reason ("cannot open display :0; use --headless") when no window
  // can be made.
  bool Open(const WindowOptions& options, std::string* error);
  void Close();

  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  // Where the logical canvas sits in the drawable right now.
  Letterbox letterbox() const;
  // Window event coordinates (points) to drawable pixels.
  PointF PointsToPixels(float x, float y) const;

  void ToggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  // Minimised or without focus: the engine stops stepping frames and mutes.
  bool suspended() const { return minimized_ || !focused_; }
  bool quitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }

  // Window events (size, move, focus, minimise, close); other events are ignored.
  void HandleEvent(const SDL_Event& e);
  // Shows the frame, then waits out the rest of the frame cap.
  void Present();
  void SaveGeometry();

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  WindowOptions options_;
  bool fullscreen_ = false;
  bool minimized_ = false;
  bool focused_ = true;
  bool quit_ = false;
  std::uint64_t lastPresent_ = 0;
};

}  // namespace engine::sdl
