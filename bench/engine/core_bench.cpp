// Frame cost of the engine core: many objects with a trivial Update, and trigger colliders
// in three lanes. Prints the time of one Engine::Step.
#include <benchmark/benchmark.h>

#include "engine/core.h"

namespace core_bench {

// The smallest useful Update, one addition, so the measured time is mostly the engine's cost of
// calling it.
class Spinner : public engine::Behaviour {
 public:
  float angle = 0.f;
  void Update() override { angle += engine::Time::deltaTime; }
};

// Walks along its lane and wraps around, like a monster or a thrown weapon.
class Walker : public engine::Behaviour {
 public:
  float speed = 1.f;
  void Update() override {
    // A reference, so the changes below go straight into the transform.
    auto& p = transform()->localPosition;
    p.x += speed * engine::Time::deltaTime;
    // Subtracting the full width of 40 keeps the overshoot: 20.3 becomes -19.7.
    if (p.x > 20.f) p.x -= 40.f;
    if (p.x < -20.f) p.x += 40.f;
  }
  int contacts = 0;
  void OnTriggerEnter2D(engine::Collider2D&) override { ++contacts; }
};

void BM_TrivialUpdate(benchmark::State& state) {
  engine::Engine::Reset();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) engine::GameObject::Create("o")->AddComponent<Spinner>();
  // One step outside the loop, so first-frame work on new objects is not timed.
  engine::Engine::Step();
  for (auto _ : state) engine::Engine::Step();
  state.counters["objects"] = n;
  engine::Engine::Reset();
}
BENCHMARK(BM_TrivialUpdate)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Objects with no per-frame hook must cost (almost) nothing.
void BM_IdleComponents(benchmark::State& state) {
  engine::Engine::Reset();
  const int n = static_cast<int>(state.range(0));
  // The disabled animators stay in the scene, so the figure shows what mere presence costs.
  for (int i = 0; i < n; ++i) engine::GameObject::Create("o")->AddComponent<engine::Animator>()->SetEnabled(false);
  engine::Engine::Step();
  for (auto _ : state) engine::Engine::Step();
  engine::Engine::Reset();
}
BENCHMARK(BM_IdleComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LaneColliders(benchmark::State& state) {
  engine::Engine::Reset();
  engine::Random::InitState(1);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    auto* g = engine::GameObject::Create(i % 2 ? "Enemy" : "Player");
    // Odd objects are enemies and even ones players. Since lanes go by i % 3, each lane gets both
    // kinds.
    g->tag = i % 2 ? "Enemy" : "Player";
    g->transform()->localPosition = {engine::Random::Range(-20.f, 20.f), static_cast<float>(i % 3) * 2.f};
    auto* box = g->AddComponent<engine::BoxCollider2D>();
    box->size = {0.6f, 0.8f};
    // Enemies walk right and players left, so pairs keep meeting and parting and contacts begin
    // and end throughout the run.
    g->AddComponent<Walker>()->speed = (i % 2 ? 1.f : -1.f) * engine::Random::Range(0.5f, 3.f);
  }
  engine::Engine::Step();
  for (auto _ : state) engine::Engine::Step();
  state.counters["colliders"] = n;
  // Read before Reset empties the scene; it is the count after the last step.
  state.counters["contacts"] = static_cast<double>(engine::Physics2D::ContactCount());
  engine::Engine::Reset();
}
BENCHMARK(BM_LaneColliders)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both loads together: the battle-scale frame.
void BM_BattleFrame(benchmark::State& state) {
  engine::Engine::Reset();
  engine::Random::InitState(2);
  // Ten thousand objects without colliders and one thousand with them, so 11000 updates run per
  // step.
  for (int i = 0; i < 10000; ++i) engine::GameObject::Create("o")->AddComponent<Spinner>();
  for (int i = 0; i < 1000; ++i) {
    auto* g = engine::GameObject::Create("c");
    g->transform()->localPosition = {engine::Random::Range(-20.f, 20.f), static_cast<float>(i % 3) * 2.f};
    g->AddComponent<engine::BoxCollider2D>()->size = {0.6f, 0.8f};
    g->AddComponent<Walker>()->speed = (i % 2 ? 1.f : -1.f) * engine::Random::Range(0.5f, 3.f);
  }
  engine::Engine::Step();
  for (auto _ : state) engine::Engine::Step();
  engine::Engine::Reset();
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMicrosecond);

// Pool traffic: objects leave and rejoin the scene every frame.
void BM_PoolChurn(benchmark::State& state) {
  // The objects are created once and only switched on and off later, so the loop measures
  // activation and not allocation.
  engine::Engine::Reset();
  std::vector<engine::GameObject*> pool;
  for (int i = 0; i < 1000; ++i) {
    auto* g = engine::GameObject::Create("p");
    g->AddComponent<engine::BoxCollider2D>();
    g->AddComponent<Walker>();
    // x runs from -20 to 19 in three rows. That makes 120 different spots for 1000 objects, so
    // many share a place and overlap from the start.
    g->transform()->localPosition = {static_cast<float>(i % 40) - 20.f, static_cast<float>(i % 3) * 2.f};
    pool.push_back(g);
  }
  engine::Engine::Step();
  std::size_t k = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      // k runs on across frames, so each object is toggled once every 20 frames. All start active:
      // after 10 frames 500 are off, after 20 all are, and by frame 40 all are back.
      engine::GameObject* g = pool[k++ % pool.size()];
      g->SetActive(!g->activeSelf());
    }
    engine::Engine::Step();
  }
  engine::Engine::Reset();
}
BENCHMARK(BM_PoolChurn)->Unit(benchmark::kMicrosecond);

}  // namespace core_bench
