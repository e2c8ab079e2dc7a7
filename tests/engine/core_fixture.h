#pragma once
// Shared by the engine core tests: a clean engine per test and a probe component that logs
// its hooks and can run an action inside any of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core.h"

namespace core_test {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& e : v) s += (s.empty() ? "" : " ") + e;
  return s;
}

// Logs "<label>.<Hook>" and runs actions[hook] if set.
class Probe : public engine::Behaviour {
 public:
  Probe() = default;
  explicit Probe(std::string l) : label(std::move(l)) {}
  std::string label;  // the object's name when empty
  std::map<std::string, std::function<void(Probe&)>> actions;
  std::map<std::string, int> calls;

  void Awake() override { Hit("Awake"); }
  void OnEnable() override { Hit("OnEnable"); }
  void Start() override { Hit("Start"); }
  void Update() override { Hit("Update"); }
  void FixedUpdate() override { Hit("FixedUpdate"); }
  void LateUpdate() override { Hit("LateUpdate"); }
  void OnDisable() override { Hit("OnDisable"); }
  void OnDestroy() override { Hit("OnDestroy"); }
  void OnTriggerEnter2D(engine::Collider2D& other) override { Hit("Enter:" + other.gameObject()->name); }
  void OnTriggerExit2D(engine::Collider2D& other) override { Hit("Exit:" + other.gameObject()->name); }

 private:
  void Hit(const std::string& hook) {
    ++calls[hook];
    Log().push_back((label.empty() ? name() : label) + "." + hook);
    auto it = actions.find(hook);
    if (it != actions.end() && it->second) {
      auto fn = it->second;  // the action may erase itself
      fn(*this);
    }
  }
};

// A behaviour with no per-frame hooks.
class Quiet : public engine::Behaviour {};

inline Probe* MakeProbe(const std::string& name, engine::Transform* parent = nullptr) {
  auto* g = engine::GameObject::Create(name, parent);
  return g->AddComponent<Probe>(name);
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    Log().clear();
  }
  void TearDown() override {
    engine::Engine::Reset();
    Log().clear();
    EXPECT_EQ(engine::Engine::LiveObjectCount(), 0u) << "objects outlived Engine::Reset";
    EXPECT_EQ(engine::Engine::RoutineCount(), 0u) << "routines outlived Engine::Reset";
  }
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::Step();
  }
  // Log entries with the given hook suffix only, e.g. Only(".Update").
  static std::vector<std::string> Only(const std::string& suffix) {
    std::vector<std::string> out;
    for (auto& e : Log())
      if (e.size() >= suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(e);
    return out;
  }
};

}  // namespace core_test
