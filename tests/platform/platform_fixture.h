/*
 * Gives each platform test its own small world and the means to watch it. SetUp resets the engine,
 * points storage at an emptied directory and then puts the save, the language and the analytics
 * components on one system object. Tests advance time with Frames and read back the events through
 * Primary and Secondary. The component pointers belong to the engine, so they are not valid after
 * TearDown.
 */
#pragma once
// A fresh data dir and engine with the persistent system object of the platform tests: the
// save, the analytics manager and the text table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "persistence/save_manager.h"
#include "platform/record_point.h"
#include "ui/language_manager.h"

namespace platform_test {

// Removes everything already under that name, so a test that calls SetUp again loses its earlier
// files.
inline std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::path(SANDRIFT_BINARY_DIR) / "tmp" / ("platform-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The JSON lines of a sink file; empty when there is none.
inline std::vector<nlohmann::ordered_json> Lines(const std::filesystem::path& file) {
  std::vector<nlohmann::ordered_json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::ordered_json::parse(line));
  return out;
}

class PlatformFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, which would create nested directories;
    // "Suite/0" becomes "Suite_0".
    for (char& c : name)
      if (c == '/') c = '_';
    dir = FreshDir(name);
    engine::Engine::Reset();
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    // The data directory must be set before the two reloads, so that they read from it.
    engine::Storage::SetDataDir(dir);
    engine::Settings::Reload();
    engine::PlayerPrefs::Reload();
    system = engine::GameObject::Create("System");
    engine::DontDestroyOnLoad(system);
    save = system->AddComponent<SaveManager>();
    save->Load();
    system->AddComponent<LanguageManager>()->Init();
    analytics = system->AddComponent<RecordPointManager>();
    analytics->AnalyticsInit();
  }
  void TearDown() override { engine::Engine::Reset(); }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::Step();
  }
  // Reads the file anew on each call, so a copy taken earlier does not show later events.
  std::vector<nlohmann::ordered_json> Primary() const { return Lines(dir / "analytics-primary.jsonl"); }
  std::vector<nlohmann::ordered_json> Secondary() const { return Lines(dir / "analytics-secondary.jsonl"); }

  std::filesystem::path dir;
  engine::GameObject* system = nullptr;
  SaveManager* save = nullptr;
  RecordPointManager* analytics = nullptr;
};

}  // namespace platform_test
