// CPU time per frame of a scene with 300 sprites and 200 text labels at 1280x720, and the time
// from start to the first drawn frame. Runs on SDL's dummy video driver unless one is chosen
// (SDL_VIDEODRIVER=x11 under a display measures a real window).
#include <benchmark/benchmark.h>

#include "bench/smoke.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/sdl_window.h"
#include "engine/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace {

using namespace engine::sdl;

struct Bench {
  SdlWindow window;
  FontLibrary fonts;
  std::unique_ptr<SdlRenderer> renderer;
  std::vector<engine::Text*> labels;

  bool Open() {
    WindowOptions o;
    o.hidden = true;
    o.rememberGeometry = false;
    std::string error;
    if (!window.Open(o, &error) || !fonts.Open(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    renderer = std::make_unique<SdlRenderer>(window.renderer(), fonts);
    engine::RenderSystem::SetRenderer(renderer.get());
    engine::RenderSystem::Install();
    return true;
  }

  void BuildScene() {
    engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
    auto* cam = engine::GameObject::Create("Camera")->AddComponent<engine::Camera>();
    cam->orthographicSize = 5;
    const char* sprites[] = {"Image/Enemy/Enemy_1", "Image/Enemy/Enemy_3", "Image/Enemy/Enemy_9",
                             "Image/Iteam/Iteam_1001", "Image/Iteam/Iteam_3001", "Image/UI/Circle"};
    const char* states[] = {"idle", "walk", "attack", "hit"};
    for (int i = 0; i < 300; ++i) {
      auto* g = engine::GameObject::Create("S" + std::to_string(i));
      g->transform()->localPosition = {-8.5f + (i % 30) * 0.58f, -4.5f + (i / 30) * 0.95f, 0};
      auto* sr = g->AddComponent<engine::SpriteRenderer>();
      sr->sprite = engine::Resources::LoadSprite(sprites[i % 6]);
      sr->size = {0.8f, 0.8f};
      g->AddComponent<engine::Animator>()->AddState(states[i % 4], 0.5f + 0.1f * (i % 5));
    }
    auto* canvas = engine::GameObject::Create("Canvas");
    auto* crt = canvas->AddComponent<engine::RectTransform>();
    crt->anchorMin = {0, 0};
    crt->anchorMax = {1, 1};
    crt->sizeDelta = {0, 0};
    canvas->AddComponent<engine::Canvas>();
    const char* words[] = {"HP 340", "翠綠草原", "魔王の玉座", "12.50K", "-1,234", "Lv 5"};
    for (int i = 0; i < 200; ++i) {
      auto* g = engine::GameObject::Create("T" + std::to_string(i), canvas->transform());
      auto* rt = g->AddComponent<engine::RectTransform>();
      rt->anchorMin = rt->anchorMax = {0, 0};
      rt->sizeDelta = {120, 30};
      rt->anchoredPosition = {70.f + (i % 10) * 125, 20.f + (i / 10) * 34};
      auto* t = g->AddComponent<engine::Text>();
      t->text = words[i % 6];
      t->fontSize = 20;
      labels.push_back(t);
    }
  }
};

Bench* g_bench = nullptr;

// Building the render list and issuing every draw: the game's own CPU cost of a frame. The
// renderer queues the draws; rasterising them (a GPU's work with an accelerated renderer) is
// left out of the timing.
void BM_FrameSubmit(benchmark::State& state) {
  for (auto _ : state) {
    engine::Engine::Step();
    state.PauseTiming();
    SDL_RenderFlush(g_bench->window.renderer());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameSubmit)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(60));

// The same with the rasteriser's work included (the software renderer rasterises on the CPU,
// so this is an upper bound; a GPU renderer moves it off the CPU).
void BM_FrameWithRasterise(benchmark::State& state) {
  for (auto _ : state) {
    engine::Engine::Step();
    SDL_RenderPresent(g_bench->window.renderer());
  }
}
BENCHMARK(BM_FrameWithRasterise)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

// A quarter of the labels change their text every frame (counters, damage numbers).
void BM_FrameChangingLabels(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) g_bench->labels[size_t(i)]->text = std::to_string(n++ % 5000);
    engine::Engine::Step();
    state.PauseTiming();
    SDL_RenderFlush(g_bench->window.renderer());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameChangingLabels)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(60));

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto start = std::chrono::steady_clock::now();
  Bench bench;
  if (!bench.Open()) return 2;
  engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
  bench.BuildScene();
  engine::Engine::Step();
  SDL_RenderPresent(bench.window.renderer());
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("start to first drawn frame (300 sprites, 200 labels, 1280x720): %.1f ms (target < 1000 ms)\n", ms);
  std::printf("frame target: under 4 ms of CPU per frame on one core\n");
  g_bench = &bench;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  engine::RenderSystem::SetRenderer(nullptr);
  engine::Engine::Reset();
  return 0;
}
