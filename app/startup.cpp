/*
 * Prepares the program's folders and stores, runs the loop without a window, and takes everything
 * down again. StartUp fixes the data folder and log first, so that later steps can report, then
 * the content root that scene lookups need. RunHeadless relies on StartUp having succeeded and
 * calls ShutDown itself. Failures go to stderr and become exit code 1.
 */
#include "app/startup.h"

#include "app/embedded_service.h"
#include "app/key_script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/random.h"
#include "base/program_paths.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "ui/display_prefs.h"
#include "engine/storage.h"

namespace app {
namespace fs = std::filesystem;

namespace detail_startup {

// The first match wins: the option, a non-empty environment variable, a content folder below the
// working directory, the installed data, then the built-in default. A folder named explicitly is
// not tested here; StartUp checks whichever comes back.
fs::path ContentDir(const Options& o) {
  if (!o.contentDir.empty()) return o.contentDir;
  if (const char* env = std::getenv("SANDRIFT_CONTENT_DIR"); env && *env) return env;
  std::error_code ec;
  if (fs::is_directory("content/Scenes", ec)) return fs::current_path() / "content";
  if (auto installed = base::InstalledData("sandrift", "content"); !installed.empty()) return installed;
  return SANDRIFT_DEFAULT_CONTENT_DIR;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "sandrift: %s\n", why.c_str());
  return 1;
}

}  // namespace detail_startup

int StartUp(const Options& o) {
  if (!o.dataDir.empty()) engine::Storage::SetDataDir(o.dataDir);
  const fs::path data = engine::Storage::DataDir();
  std::error_code ec;
  if (!engine::Storage::EnsureDataDir() || !fs::is_directory(data, ec)) return detail_startup::Fail("cannot use the data folder " + data.string());
  if (!engine::Debug::SetLogFile(data / "sandrift.log"))
    engine::Debug::LogWarning("cannot open " + (data / "sandrift.log").string() + "; logging to stderr only");

  const fs::path content = detail_startup::ContentDir(o);
  if (!fs::is_directory(content, ec)) return detail_startup::Fail("content folder not found: " + content.string());
  engine::Resources::SetContentRoot(content);

  // A missing scene ends a headless run here, before the stores are read.
  if (o.headless) {
    const std::string scene = o.scene.empty() ? StartScene() : o.scene;
    if (!engine::Resources::IsSafePath("Scenes/" + scene) || !engine::Resources::Resolve("Scenes/" + scene, {".json"}))
      return detail_startup::Fail("scene not found: " + (content / "Scenes" / (scene + ".json")).string());
  }

  // Tests whether a seed was given, not its value, so a seed of 0 counts.
  if (o.seed) engine::Random::InitState(*o.seed);
  engine::Application::version = SANDRIFT_VERSION;

  // Read both stores now so an unreadable one is moved aside and reported at start-up.
  engine::Settings::All();
  engine::PlayerPrefs::HasKey("");
  DisplayPrefs::ApplySaved();
  engine::Debug::Log("sandrift " + engine::Application::version + " starting; data " + data.string() + ", content " +
                     content.string());
  return 0;
}

void LinkSceneComponents();

std::string StartScene() {
  LinkSceneComponents();
  return engine::Resources::Exists("Scenes/Login") ? "Login" : "Empty";
}

int RunHeadless(const Options& o) {
  engine::Engine::SetClockMode(o.realtime ? engine::ClockMode::Realtime : engine::ClockMode::Fixed60);
  engine::InstallEngineServices();
  const std::string scene = o.scene.empty() ? StartScene() : o.scene;
  if (!engine::SceneManager::LoadScene(scene))
    return detail_startup::Fail("cannot load scene " + scene + " (details in the log)");
  ScheduleKeyScript(o.press);

  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  const auto frame = std::chrono::microseconds(16667);
  int64_t stepped = 0;
  while (!o.frames || stepped < *o.frames) {
    engine::Engine::Step();
    ++stepped;
    if (engine::Application::quitRequested() || StopSignalled()) break;
    if (o.realtime) {
      // Advances from the previous deadline, not from now, so a slow frame is made up for: after
      // one of 20 ms, the next has about 13.3 ms left.
      next += frame;
      std::this_thread::sleep_until(next);
    }
  }
  engine::Debug::Log("headless run ended after " + std::to_string(stepped) + " frames in scene " +
                     engine::SceneManager::GetActiveSceneName());
  ShutDown();
  return engine::Application::exitCode();
}

void ShutDown() {
  // Scenes go before the engine and the resources they use; the log file is released last so that
  // the earlier steps can still write to it.
  engine::SceneManager::Reset();
  engine::Engine::Reset();
  engine::Resources::UnloadAll();
  engine::Debug::SetLogFile({});
}

int NoWindow(const Options&) {
  return detail_startup::Fail("this build has no window back end; run with --headless");
}

}  // namespace app
