#pragma once
// The game program started headless in a fresh data dir, for tests that load its real scenes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/options.h"
#include "app/startup.h"
#include "engine/engine.h"
#include "engine/prefab_scene.h"
#include "engine/render.h"

namespace headless_game {

// Start-up on the shipped content with a new data dir (its path in `dir`), the clock at 1/60 s
// a frame and the engine's services installed.
inline ::testing::AssertionResult Start(const std::string& tag, std::filesystem::path& dir) {
  std::string tmpl = (std::filesystem::temp_directory_path() / ("sandrift-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return ::testing::AssertionFailure() << "no temporary folder";
  dir = tmpl;
  app::Options o;
  o.headless = true;
  o.contentDir = SANDRIFT_CONTENT_DIR;
  o.dataDir = dir.string();
  if (int code = app::StartUp(o); code != 0) return ::testing::AssertionFailure() << "start-up ended with " << code;
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  engine::InstallEngineServices();
  return ::testing::AssertionSuccess();
}

// Ends every object and scene and removes the data dir.
inline void Stop(const std::filesystem::path& dir) {
  engine::Engine::Reset();
  engine::SceneManager::Reset();
  std::filesystem::remove_all(dir);
}

}  // namespace headless_game
