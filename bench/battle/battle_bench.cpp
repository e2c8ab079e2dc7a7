// Figures for the battle: game seconds simulated per wall second for whole stages headless,
// peak memory, and the frame cost with 90 monsters and 60 shots on the field (null renderer,
// and the SDL renderer in a hidden window when a display is there).
#include <benchmark/benchmark.h>

#include "bench/smoke.h"
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "battle/autoplay.h"
#include "battle/battle_content.h"
#include "battle/battle_trace.h"
#include "battle/game_play_manager.h"
#include "data/read_csv.h"
#include "engine/audio_mixer.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/prefab_scene.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_click.h"
#include "persistence/save_manager.h"
#ifdef SANDRIFT_BENCH_SDL
#include "engine/sdl/fonts.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/sdl_window.h"
#endif

namespace {

// Linux reports ru_maxrss in kilobytes, so 204800 becomes 200. It is the peak of the whole
// process, so a later stage's figure also covers the stages run before it.
double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// The battle as `sandrift --battle N` starts it, with the shipped content.
bool StartBattle(int stage, bool draw, uint64_t seed) {
  engine::Engine::Reset();
  // A new run, as a fresh start: nothing of the last battle's presses is still on its way.
  engine::Input::Reset();
  engine::ui_click::Reset();
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  if (draw) {
    engine::InstallEngineServices();
  } else {
    engine::Engine::AddPhaseHook(engine::FramePhase::Input, &engine::Input::BeginFrame);
    engine::EventSystem::Install();
    engine::Audio::Install();
    engine::SceneManager::Install();
  }
  engine::Time::timeScale = 1.f;
  engine::Debug::SetStderr(false);
  engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  auto dir = std::filesystem::path(SANDRIFT_BINARY_DIR) / "battle_bench_data";
  std::filesystem::create_directories(dir);
  engine::Storage::SetDataDir(dir);
  engine::Random::InitState(seed);
  engine::GameObject* system = engine::GameObject::Create("System");
  engine::DontDestroyOnLoad(system);
  SaveManager* save = system->AddComponent<SaveManager>();
  save->Load();
  const char* items[] = {"箭矢", "火球", "長槍", "史萊姆", "水矛"};
  for (int i = 0; i < 5; ++i)
    if (auto it = LoadIteamAsset(items[i])) save->skillIteams[i] = *it;
  auto chars = ReadCsv::MyReadCSV::Read("Csv/Charater");
  if (!chars || chars->size() < 2) return false;
  save->TargetCharater = (*chars)[1];
  save->targetCharaterLevel = 1;
  GamePlayManager::requestedStage = stage;
  BattleTrace::ResetStats();
  if (!engine::SceneManager::LoadScene("GamePlay")) return false;
  for (int i = 0; i < 600; ++i) {
    engine::Engine::Step();
    if (GamePlayManager::instance && GamePlayManager::instance->ready) return true;
  }
  return false;
}

void BM_FullStageHeadless(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  double game = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!StartBattle(stage, false, 1)) {
      state.SkipWithError("battle set-up failed");
      return;
    }
    engine::GameObject::Create("Autoplay")->AddComponent<BattleAutoplay>();
    const float t0 = engine::Time::time;
    state.ResumeTiming();
    // A separate clock, because the ratio below needs the seconds of the stage itself. A stage
    // that does not end is cut off when game time reaches 3600.
    auto start = std::chrono::steady_clock::now();
    while (!GamePlayManager::instance->ended && engine::Time::time < 3600.f) engine::Engine::Step();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game += engine::Time::time - t0;
  }
  // For example, 900 game seconds played in 3 wall seconds give 300.
  state.counters["game_s_per_wall_s"] = game / wall;
  state.counters["game_seconds"] = game / state.iterations();
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_FullStageHeadless)->Arg(0)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

// Keeps 90 monsters and 60 shots on the field, then times single frames.
// `afterFrame` runs outside the timing unless `timeAfterFrame`.
void FieldFrames(benchmark::State& state, bool draw, void (*afterFrame)() = nullptr, bool timeAfterFrame = false) {
  if (!StartBattle(0, draw, 2)) {
    state.SkipWithError("battle set-up failed");
    return;
  }
  GamePlayManager& gm = *GamePlayManager::instance;
  gm.mudekiFlag = true;
  gm.SkillNoCost = true;
  gm.StopRoutine(gm.timeCountHandle);
  int monsters = 0, shots = 0;
  for (auto _ : state) {
    state.PauseTiming();
    monsters = shots = 0;
    for (auto& lane : gm.EnemyPoints)
      for (engine::Transform* c : lane->children()) {
        if (c->gameObject()->CompareTag("Enemy")) ++monsters;
        else if (c->gameObject()->CompareTag("Player")) ++shots;
        for (engine::Transform* m : c->children()) monsters += m->gameObject()->CompareTag("Enemy") ? 1 : 0;
      }
    for (auto& rec : gm.enemyTmpList) {
      engine::Transform* pool = GamePlayManager::FindPool(gm.iteamGround_Enemy.get(), rec->name);
      while (monsters < 90 && pool && pool->childCount() > 0) {
        engine::GameObject* m = pool->GetChild(0)->gameObject();
        m->transform()->SetParent(gm.EnemyPoints[monsters % 3].get(), false);
        m->SetActive(true);
        ++monsters;
      }
    }
    for (int lane = 0; shots < 60; ++lane) {
      gm.LaneA(lane % 3);
      gm.Skill = gm.SkillButtonLists[lane % 2]->iteamData;
      gm.SetSkill();
      ++shots;
    }
    state.ResumeTiming();
    engine::Engine::Step();
    if (afterFrame && timeAfterFrame) {
      afterFrame();
    } else if (afterFrame) {
      state.PauseTiming();
      afterFrame();
      state.ResumeTiming();
    }
  }
  state.counters["monsters"] = monsters;
  state.counters["shots"] = shots;
}

void BM_FrameNullRenderer(benchmark::State& state) { FieldFrames(state, true); }
BENCHMARK(BM_FrameNullRenderer)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(600));

#ifdef SANDRIFT_BENCH_SDL
// A global because afterFrame is a plain function pointer, and a lambda that captures the window
// could not be converted to one.
SDL_Renderer* g_windowRenderer = nullptr;

// The game's own CPU cost of a frame in a window: building the draw list and issuing every
// draw. Rasterising the queued draws (a GPU's work with an accelerated renderer, the CPU's on
// the software one) is left out; sdl_frame_bench measures it.
void BM_FrameInWindow(benchmark::State& state) {
  engine::sdl::SdlWindow window;
  engine::sdl::FontLibrary fonts;
  engine::sdl::WindowOptions o;
  o.hidden = true;
  o.vsync = false;
  o.frameCap = 0;
  o.rememberGeometry = false;
  std::string error;
  if (!window.Open(o, &error) || !fonts.Open(&error)) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  auto renderer = std::make_unique<engine::sdl::SdlRenderer>(window.renderer(), fonts);
  engine::RenderSystem::SetRenderer(renderer.get());
  g_windowRenderer = window.renderer();
  FieldFrames(state, true, [] { SDL_RenderFlush(g_windowRenderer); });
  engine::RenderSystem::SetRenderer(nullptr);
}
BENCHMARK(BM_FrameInWindow)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(600));

// The whole frame as a machine without a GPU shows it: the draw list, the draws, and SDL's
// software renderer rasterising them into the window.
void BM_FrameSoftwareRasterised(benchmark::State& state) {
  engine::sdl::SdlWindow window;
  engine::sdl::FontLibrary fonts;
  engine::sdl::WindowOptions o;
  o.hidden = true;  // a hidden window always gets the software renderer
  o.vsync = false;
  o.frameCap = 0;
  o.rememberGeometry = false;
  std::string error;
  if (!window.Open(o, &error) || !fonts.Open(&error)) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(window.renderer(), &info);
  state.SetLabel(info.name ? info.name : "?");
  auto renderer = std::make_unique<engine::sdl::SdlRenderer>(window.renderer(), fonts);
  renderer->SetOutputScale(window.letterbox().scale);
  engine::RenderSystem::SetRenderer(renderer.get());
  g_windowRenderer = window.renderer();
  FieldFrames(state, true, [] { SDL_RenderPresent(g_windowRenderer); }, true);
  engine::RenderSystem::SetRenderer(nullptr);
}
BENCHMARK(BM_FrameSoftwareRasterised)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(300));
#endif

}  // namespace

BENCHMARK_MAIN();
