/*
 * Gathers enabled cameras, sprites and UI into a draw list each frame and hands it to the current
 * renderer. The hook added by RenderSystem::Install drives this in the Render phase; with no
 * renderer set, a null one just counts what it receives. The file also holds the camera's
 * conversions between pixels and world units, the stored quit request and the installation of the
 * engine's per-frame services.
 */
#include "engine/render.h"

#include <algorithm>

#include "engine/audio_mixer.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/prefab_scene.h"
#include "engine/sprite.h"
#include "engine/ui/event_system.h"
#include "engine/ui/pad_focus.h"
#include "engine/ui/ui_walk.h"

namespace engine {

namespace detail_render {
struct QuitState {
  bool requested = false;
  int code = 0;
};
QuitState& Quit() {
  static QuitState q;
  return q;
}
}  // namespace detail_render

// Only records the request and returns; a later call replaces the exit code.
void Application::Quit(int exitCode) {
  detail_render::Quit().requested = true;
  detail_render::Quit().code = exitCode;
}
bool Application::quitRequested() { return detail_render::Quit().requested; }
int Application::exitCode() { return detail_render::Quit().code; }
void Application::ResetQuit() { detail_render::Quit() = {}; }

void InstallEngineServices() {
  Engine::AddPhaseHook(FramePhase::Input, &Input::BeginFrame);
  EventSystem::Install();
  PadFocus::Install();
  RenderSystem::Install();
  Audio::Install();
  SceneManager::Install();
}

// An enabled camera tagged MainCamera wins even if it draws to a texture. Otherwise the first
// enabled camera drawing to the screen is used, and the result is null if there is none.
Camera* Camera::main() {
  Camera* first = nullptr;
  for (Camera* c : FindObjectsOfType<Camera>()) {
    if (!c->isActiveAndEnabled()) continue;
    if (c->CompareTag("MainCamera")) return c;
    if (!first && !c->targetTexture) first = c;
  }
  return first;
}

int Camera::pixelWidth() const { return targetTexture ? targetTexture->width : Screen::width; }
int Camera::pixelHeight() const { return targetTexture ? targetTexture->height : Screen::height; }
float Camera::aspect() const { return pixelHeight() > 0 ? float(pixelWidth()) / float(pixelHeight()) : 1.f; }

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  Vector3 cam = transform()->position();
  float h = float(std::max(1, pixelHeight()));
  float upp = 2.f * orthographicSize / h;  // world units per pixel
  return {cam.x + (screen.x - pixelWidth() * 0.5f) * upp, cam.y + (screen.y - h * 0.5f) * upp, screen.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  Vector3 cam = transform()->position();
  float h = float(std::max(1, pixelHeight()));
  // Inverse of the scale above: 1000 / 10 = 100 pixels per unit. A size of zero or less gives 0,
  // which puts every point at the screen centre instead of dividing by zero.
  float ppu = orthographicSize > 0.f ? h / (2.f * orthographicSize) : 0.f;
  return {(world.x - cam.x) * ppu + pixelWidth() * 0.5f, (world.y - cam.y) * ppu + h * 0.5f, world.z};
}

// orthographicSize is half the view's height: size 5 with aspect 1.6 gives a rectangle 16 wide and
// 10 high around the camera.
Rect Camera::WorldView() const {
  Vector3 cam = transform()->position();
  float halfH = orthographicSize, halfW = orthographicSize * aspect();
  return Rect(cam.x - halfW, cam.y - halfH, 2.f * halfW, 2.f * halfH);
}

void NullRenderer::Render(const RenderList& list) {
  ++frames;
  lastSprites = 0;
  // A sprite seen by two cameras counts twice.
  for (const auto& pass : list.cameras) lastSprites += pass.sprites.size();
  lastUi = list.ui.size();
}

namespace detail_render {
Renderer*& Current() {
  static Renderer* r = nullptr;
  return r;
}
}  // namespace detail_render

// Keeps a plain pointer without owning it, so the renderer must outlive its use; null brings back
// the counting fallback.
void RenderSystem::SetRenderer(Renderer* renderer) { detail_render::Current() = renderer; }

Renderer& RenderSystem::Current() {
  static NullRenderer null;
  Renderer* r = detail_render::Current();
  return r ? *r : null;
}

RenderList RenderSystem::BuildRenderList() {
  RenderList list;
  std::vector<Camera*> cams;
  for (Camera* c : FindObjectsOfType<Camera>())
    if (c->isActiveAndEnabled()) cams.push_back(c);
  // Offscreen passes first so their textures are ready for the screen passes that show them.
  std::stable_sort(cams.begin(), cams.end(), [](const Camera* a, const Camera* b) {
    // Depth matters only within each group: screen 0, texture 5, screen -1 become texture 5,
    // screen -1, screen 0.
    if (bool(a->targetTexture) != bool(b->targetTexture)) return bool(a->targetTexture);
    return a->depth < b->depth;
  });
  std::vector<SpriteRenderer*> sprites;
  for (SpriteRenderer* s : FindObjectsOfType<SpriteRenderer>())
    if (s->isActiveAndEnabled() && !s->isDestroying()) sprites.push_back(s);
  for (Camera* cam : cams) {
    CameraPass pass;
    pass.camera = cam;
    pass.target = cam->targetTexture;
    for (SpriteRenderer* s : sprites) {
      // The layer is the only per-camera filter; sprites outside the camera's view are still
      // listed.
      if (!cam->Sees(s->gameObject()->layer)) continue;
      Transform* t = s->transform();
      SpriteDrawItem item;
      // Items point at live components, so the list must not outlast them.
      item.renderer = s;
      item.position = t->position();
      item.rotationZ = t->rotationZ();
      Vector3 ls = t->lossyScale();
      item.scale = {ls.x, ls.y};
      item.sortingOrder = s->sortingOrder;
      pass.sprites.push_back(item);
    }
    // Stable, so sprites with equal sortingOrder keep the order in which they were found.
    std::stable_sort(pass.sprites.begin(), pass.sprites.end(),
                     [](const SpriteDrawItem& a, const SpriteDrawItem& b) { return a.sortingOrder < b.sortingOrder; });
    list.cameras.push_back(std::move(pass));
  }
  std::vector<detail_ui::UiItem> ui;
  detail_ui::CollectUi(ui);
  list.ui.reserve(ui.size());
  for (auto& u : ui) list.ui.push_back(u.draw);
  return list;
}

void RenderSystem::Install() {
  // The renderer is looked up every frame, so a change takes effect at the next render. The list
  // is a temporary that dies after the call, so a renderer must copy whatever it wants to keep.
  Engine::AddPhaseHook(FramePhase::Render, [] { RenderSystem::Current().Render(RenderSystem::BuildRenderList()); });
}

}  // namespace engine
