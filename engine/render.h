#pragma once
// What a back end draws each frame. The walker below visits the scene in hierarchy order and
// hands the renderer one list: for every camera (by depth) the sprites it sees, sorted by
// sorting order with hierarchy order breaking ties; then the UI of every canvas in drawing
// order (canvases by sorting order, then hierarchy order). The last item drawn is on top.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"
#include "engine/resources.h"

namespace engine {

class SpriteRenderer;
class Graphic;

// The logical canvas in pixels (the window back end letterboxes it to the window).
struct Screen {
  static inline int width = 1280;
  static inline int height = 720;
};

// Program-wide state the game reads or asks of the shell.
struct Application {
  static void Quit(int exitCode = 0);
  static bool quitRequested();
  static int exitCode();
  static void ResetQuit();
  static inline bool isFocused = true;
  static inline std::string version = "0.1.0";
};

// Adds the per-frame services to the engine's phases, in this order: input (Input phase),
// UI pointer handling and clicks (UIPointer, Buttons), rendering (Render), audio and
// asynchronous scene loads (EndOfFrame). Call once after start-up and after Engine::Reset.
void InstallEngineServices();

class Camera : public Behaviour {
 public:
  float orthographicSize = 5.f;  // half the visible height in world units
  Color backgroundColor{0.1f, 0.1f, 0.12f, 1.f};
  float depth = 0.f;             // cameras draw in increasing depth
  int cullingMask = -1;          // bit per object layer
  // Set: the camera films into this texture instead of the screen (portraits).
  std::shared_ptr<RenderTexture> targetTexture;

  // The first enabled camera tagged "MainCamera", else the first enabled camera.
  static Camera* main();

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  // Screen pixels (origin bottom left, y up) to world, and back; z is kept as given.
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  // Visible world rectangle.
  Rect WorldView() const;
  bool Sees(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1; }
};

REGISTER_COMPONENT(Camera, "Camera", orthographicSize, backgroundColor, depth, cullingMask, targetTexture)

struct SpriteDrawItem {
  const SpriteRenderer* renderer = nullptr;
  Vector3 position;  // world
  float rotationZ = 0.f;
  Vector2 scale{1.f, 1.f};
  int sortingOrder = 0;
};

struct CameraPass {
  const Camera* camera = nullptr;
  std::shared_ptr<RenderTexture> target;  // null: the screen
  std::vector<SpriteDrawItem> sprites;    // back to front
};

struct UiDrawItem {
  const Graphic* graphic = nullptr;
  Rect screenRect;    // pixels, origin bottom left
  float alpha = 1.f;  // canvas group alpha multiplied down the tree
  // Inside a scroll view only the part within its viewport shows (and takes the pointer).
  bool clipped = false;
  Rect clip;  // pixels, origin bottom left
  // Screen pixels per canvas unit of the element (the canvas's scale, the UI scale, the
  // element's own scale): font sizes, outline widths and radii grow by it.
  float scale = 1.f;
};

struct RenderList {
  std::vector<CameraPass> cameras;  // offscreen passes first, then screen cameras by depth
  std::vector<UiDrawItem> ui;       // back to front
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Render(const RenderList& list) = 0;
};

class NullRenderer : public Renderer {
 public:
  void Render(const RenderList& list) override;
  int frames = 0;
  std::size_t lastSprites = 0;
  std::size_t lastUi = 0;
};

class RenderSystem {
 public:
  // Not owned; nullptr returns to the null renderer.
  static void SetRenderer(Renderer* renderer);
  static Renderer& Current();
  static RenderList BuildRenderList();
  // Adds the render call to the engine's render phase (once per Engine::Reset).
  static void Install();
};

}  // namespace engine
