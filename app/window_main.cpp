#include "app/window_main.h"
#include "app/campaign.h"
#include "app/embedded_service.h"
#include "app/key_script.h"
#include "app/pad_script.h"
#include "app/startup_error.h"
#include "app/system_object.h"
#include "battle/battle_keys.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/audio.h"
#include "platform/device.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/sdl/png.h"
#include "engine/sdl/sdl_audio.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/sdl_window.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "ui/language_manager.h"

namespace app {

namespace detail_window_main {

using Clock = std::chrono::steady_clock;

// Everything the window modes share; torn down in reverse order.
struct Session {
  engine::sdl::SdlWindow window;
  engine::sdl::FontLibrary fonts;
  std::unique_ptr<engine::sdl::SdlRenderer> renderer;
  std::unique_ptr<engine::sdl::SdlInput> input;
  engine::sdl::SdlAudioBackend audio;

  ~Session() {
    StopPadScript();  // before the controller subsystem goes
    engine::RenderSystem::SetRenderer(nullptr);
    engine::Input::SetBackend(nullptr);
    engine::Audio::SetBackend(nullptr);
    engine::Engine::Reset();  // components let go of textures and voices first
    renderer.reset();
  }

  // 0 or the exit code after one line on stderr.
  int Open(const Options& o, bool hidden) {
    engine::sdl::WindowOptions wo;
    wo.fullscreen = o.fullscreen;
    wo.windowed = o.windowed;
    wo.hidden = hidden;
    wo.rememberGeometry = !hidden;
    std::string error;
    if (!window.Open(wo, &error)) return Fail(error);
    if (!fonts.Open(&error)) return Fail(error);
    renderer = std::make_unique<engine::sdl::SdlRenderer>(window.renderer(), fonts);
    renderer->SetOutputScale(window.letterbox().scale);
    renderer->SetLanguageSource([] {
      LanguageManager* m = LanguageManager::instance();
      return m ? m->CurrentLanguage() : 1;
    });
    input = std::make_unique<engine::sdl::SdlInput>(window);
    engine::RenderSystem::SetRenderer(renderer.get());
    engine::Input::SetBackend(input.get());
    if (!hidden) {
      // No sound device is not an error: the game plays silently.
      if (audio.Open(&error)) engine::Audio::SetBackend(&audio);
      else engine::Debug::LogWarning(error);
    }
    return 0;
  }

  static int Fail(const std::string& why) {
    std::fprintf(stderr, "sandrift: %s\n", why.c_str());
    return 2;
  }
};

bool LoadStartScene(const Options& o, std::string& scene) {
  if (const StartupError& e = PendingStartupError(); !e.what.empty()) {
    scene = "StartupError";
    return BuildStartupErrorScene(e);
  }
  scene = o.scene.empty() ? (engine::Resources::Exists("Scenes/Login") ? "Login" : "Empty") : o.scene;
  // The menu opened directly (--scene Menu) needs the lasting system object that the login makes.
  if (scene == "Menu") EnsureSystemObject();
  const bool loaded = !engine::Resources::Exists("Scenes/" + scene) && scene == "ArtDemo"
                          ? BuildArtDemoScene()
                          : engine::SceneManager::LoadScene(scene);
  if (loaded) ScheduleKeyScript(o.press);
  if (loaded && !o.pad.empty()) StartPadScript(o.pad);
  return loaded;
}

// Every visible text of the frame, one per line: where it is and what it says, so a script
// can check what a screenshot shows. Then, for the texts on the top screen (drawn after the
// last full-screen picture, which covers what is under it), where their lines were set and the
// rectangle of their parent: "textbox X,Y WxH in X,Y WxH words" (pixels from the top left).
void PrintTexts(const engine::sdl::SdlRenderer* renderer) {
  engine::RenderList list = engine::RenderSystem::BuildRenderList();
  const float H = float(engine::Screen::height);
  auto flat = [](std::string t) {
    std::replace(t.begin(), t.end(), '\n', ' ');
    return t;
  };
  std::size_t top = 0;
  for (std::size_t i = 0; i < list.ui.size(); ++i) {
    const engine::UiDrawItem& item = list.ui[i];
    const auto* text = dynamic_cast<const engine::Text*>(item.graphic);
    if (!text && item.alpha > 0.f && item.graphic && item.graphic->color.a > 0.5f && item.screenRect.width >= engine::Screen::width - 1 &&
        item.screenRect.height >= engine::Screen::height - 1)
      top = i;
    if (!text || text->text.empty() || item.alpha <= 0.f || text->color.a <= 0.f) continue;
    std::printf("text %.0f,%.0f %.0fx%.0f %s\n", item.screenRect.x, H - item.screenRect.y - item.screenRect.height,
                item.screenRect.width, item.screenRect.height, flat(text->text).c_str());
  }
  if (!renderer) return;
  for (std::size_t i = top; i < list.ui.size(); ++i) {
    const engine::UiDrawItem& item = list.ui[i];
    const auto* text = dynamic_cast<const engine::Text*>(item.graphic);
    if (!text || text->text.empty() || item.alpha <= 0.f || text->color.a <= 0.f) continue;
    auto drawn = renderer->drawnTexts().find(item.graphic);
    if (drawn == renderer->drawnTexts().end()) continue;
    engine::Rect parent(0, 0, float(engine::Screen::width), H);
    if (auto* rt = text->gameObject()->GetComponent<engine::RectTransform>())
      if (engine::RectTransform* p = rt->parentRect()) parent = p->screenRect();
    // Inside a scroll view the viewport is what shows it.
    if (item.clipped) parent = item.clip;
    const SDL_FRect& d = drawn->second;
    std::printf("textbox %.0f,%.0f %.0fx%.0f in %.0f,%.0f %.0fx%.0f %s\n", d.x, d.y, d.w, d.h, parent.x,
                H - parent.y - parent.height, parent.width, parent.height, flat(text->text).c_str());
  }
}

// One drawn frame: at a battle speed above 1 that many game frames of the same length, only
// the last one drawn, so that the battle itself is the same at every speed.
void StepFrames(Session& s, std::int64_t dtMicros, bool draw = true) {
  const int steps = BattleKeys::StepsPerFrame();
  for (int i = 1; i <= steps; ++i) {
    engine::RenderSystem::SetRenderer(draw && i == steps ? s.renderer.get() : nullptr);
    if (dtMicros > 0) engine::Engine::Step(dtMicros);
    else engine::Engine::Step();
  }
  engine::RenderSystem::SetRenderer(s.renderer.get());
}

}  // namespace detail_window_main

int RunWindowed(const Options& o) {
  using namespace detail_window_main;
  const auto start = Clock::now();
  Session s;
  if (int code = s.Open(o, false)) return code;
  engine::InstallEngineServices();
  std::string scene;
  if (!LoadStartScene(o, scene)) {
    std::fprintf(stderr, "sandrift: cannot load scene %s (details in the log)\n", scene.c_str());
    return 1;
  }

  auto last = Clock::now();
  bool first = true;
  bool muted = false;
  std::int64_t frames = 0;
  engine::Ref<engine::InputField> editing;  // held across frames: a handle, not a pointer
  SDL_StopTextInput();
  platform::Device::clipboard = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
  while (!s.window.quitRequested() && !engine::Application::quitRequested() && !StopSignalled()) {
    if (s.window.suspended()) {
      // Minimised or in the background: no frames, no sound; the time scale is the game's.
      if (!muted) s.audio.SetMuted(muted = true);
      engine::Application::isFocused = false;
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 100)) {
        std::vector<engine::InputEvent> dropped;
        s.input->Translate(e, dropped);
      }
      last = Clock::now();  // the pause does not count as game time
      continue;
    }
    if (muted) s.audio.SetMuted(muted = false);
    engine::Application::isFocused = true;
    s.renderer->SetOutputScale(s.window.letterbox().scale);
    auto now = Clock::now();
    auto dt = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
    last = now;
    // Frame lengths are the wall clock's, held to a sane range (a stall is not a time jump).
    StepFrames(s, first ? 16667 : std::clamp<std::int64_t>(dt, 1000, 100000));
    // Text input (and the input method's window) only while a field is being edited, placed
    // under that field so candidate lists do not cover it.
    engine::InputField* field = engine::EventSystem::currentSelected();
    if (field != editing.get()) {
      editing = field;
      if (field) SDL_StartTextInput(); else SDL_StopTextInput();
    }
    if (field) {
      if (auto* rt = field->gameObject()->GetComponent<engine::RectTransform>()) {
        engine::Rect r = rt->screenRect();
        s.input->SetTextInputRect(r.x, float(engine::Screen::height) - (r.y + r.height), r.width, r.height);
      }
    }
    s.window.Present();
    if (first) {
      first = false;
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      std::printf("first frame after %lld ms\n", static_cast<long long>(ms));
      std::fflush(stdout);
    }
    ++frames;
    if (o.frames && frames >= *o.frames) break;
  }
  // An error screen leaves the settings and the preferences as they are.
  if (!PendingStartupError().what.empty()) return engine::Application::quitRequested() ? engine::Application::exitCode() : 1;
  s.window.SaveGeometry();
  engine::PlayerPrefs::Save();
  return engine::Application::exitCode();
}

namespace detail_window_main {

bool ParseFrame(const std::string& text, std::int64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoll(text);
  return true;
}

// Writes the canvas as drawn last to `file` and lists its texts.
int WriteShot(Session& s, const std::string& file, std::int64_t frame) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!s.renderer->ReadCanvas(rgba, w, h)) {
    std::fprintf(stderr, "sandrift: cannot read the frame back: %s\n", SDL_GetError());
    return 1;
  }
  std::string error;
  if (!engine::sdl::WritePng(file, rgba, w, h, &error)) {
    std::fprintf(stderr, "sandrift: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s (%dx%d, frame %lld of scene %s)\n", file.c_str(), w, h, static_cast<long long>(frame),
              engine::SceneManager::GetActiveSceneName().c_str());
  PrintTexts(s.renderer.get());
  std::fflush(stdout);
  return 0;
}

}  // namespace detail_window_main

int RunCampaignWindowed(const Options& o) {
  using namespace detail_window_main;
  Session s;
  if (int code = s.Open(o, false)) return code;
  engine::InstallEngineServices();
  int code = 0;
  CampaignDriver* driver = StartCampaign(o, code);
  if (!driver) return code;
  // Pictures asked for by the driver are taken after the frame that asked is drawn.
  std::vector<std::string> wanted;
  int shots = 0;
  if (!o.stepShots.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.stepShots, ec);
    CampaignDriver::shot = [&wanted](const std::string& name) { wanted.push_back(name); };
  }
  // Game frames of 1/60 s at `speed` times the wall clock; the window shows at most one frame
  // in each of its refreshes, and always the frame before a picture.
  const double speed = std::clamp(o.speed, 0.1, 64.0);
  const auto frame = std::chrono::microseconds(static_cast<std::int64_t>(16667.0 / speed));
  const auto refresh = std::chrono::microseconds(16667);
  auto next = Clock::now();
  auto lastShown = Clock::now() - refresh;
  const double cap = 7200.0 * (driver->battles + 1);
  while (!driver->finished()) {
    if (s.window.quitRequested() || engine::Application::quitRequested() || StopSignalled()) {
      driver->Fail(StopSignalled() ? "stopped by a signal" : "the window was closed");
      break;
    }
    const bool show = !wanted.empty() || Clock::now() - lastShown >= refresh;
    s.renderer->SetOutputScale(s.window.letterbox().scale);
    StepFrames(s, 0, show);
    if (show) {
      s.window.Present();
      lastShown = Clock::now();
      for (const std::string& name : wanted) {
        char file[64];
        std::snprintf(file, sizeof file, "%03d-", ++shots);
        if (int c = WriteShot(s, (std::filesystem::path(o.stepShots) / (file + name + ".png")).string(),
                              engine::Time::frameCount))
          return c;
      }
      wanted.clear();
    }
    next = std::max(next + frame, Clock::now() - frame);
    std::this_thread::sleep_until(next);
    if (engine::Time::unscaledTime > cap) {
      driver->Fail("the campaign ran out of time");
      break;
    }
  }
  CampaignDriver::shot = nullptr;
  engine::RenderSystem::SetRenderer(s.renderer.get());
  return FinishCampaign(driver);
}

int RunScreenshot(const Options& o) {
  using namespace detail_window_main;
  Session s;
  if (int code = s.Open(o, true)) return code;
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  engine::InstallEngineServices();
  std::string scene;
  if (!LoadStartScene(o, scene)) {
    std::fprintf(stderr, "sandrift: cannot load scene %s (details in the log)\n", scene.c_str());
    return 1;
  }
  const std::int64_t frames = std::max<std::int64_t>(1, o.frames.value_or(10));
  // The pictures to take: each --shots entry, and the last frame for --screenshot.
  std::map<std::int64_t, std::vector<std::string>> shots;
  {
    std::istringstream in(o.shots);
    std::string entry;
    while (std::getline(in, entry, ',')) {
      const auto at = entry.rfind('@');
      std::int64_t frame = 0;
      if (at == std::string::npos || at == 0 || !ParseFrame(entry.substr(at + 1), frame) || frame < 1 || frame > frames) {
        std::fprintf(stderr, "sandrift: --shots takes FILE@FRAME with 1 <= FRAME <= --frames, not \"%s\"\n", entry.c_str());
        return 2;
      }
      shots[frame].push_back(entry.substr(0, at));
    }
  }
  // Only the frames just before a picture are drawn: the picture is the same, and drawing in
  // software is the slow part of a long run (a battle minutes in).
  constexpr std::int64_t kDrawn = 3;
  auto drawn = [&](std::int64_t frame) {
    if (frame > frames - kDrawn) return true;
    auto it = shots.lower_bound(frame);
    return it != shots.end() && it->first - frame < kDrawn;
  };
  // With --realtime the frames keep to the wall clock, so the service's replies come as in play.
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 1; i <= frames; ++i) {
    StepFrames(s, 0, drawn(i));
    if (o.realtime) std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * i));
    if (StopSignalled()) break;
    if (auto it = shots.find(i); it != shots.end())
      for (const std::string& file : it->second)
        if (int code = WriteShot(s, file, i)) return code;
  }
  if (int code = WriteShot(s, o.screenshot, frames)) return code;
  return 0;
}

}  // namespace app
