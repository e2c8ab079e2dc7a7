#pragma once
// Engine-internal state shared by the core's .cpp files. Not for game code.
#include <coroutine>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/physics.h"
#include "engine/routine.h"

namespace engine::detail {

struct RoutineState {
  std::uint64_t id = 0;
  Component* owner = nullptr;
  Routine::Handle root{};
  std::coroutine_handle<> leaf{};
  WaitKind kind = WaitKind::None;
  std::int64_t deadline = 0;
  int frame = 0;
  std::uint64_t serial = 0;
  std::function<bool()> predicate;
  bool running = false;
  bool stopRequested = false;
  bool done = false;
  bool finished = false;
};

// A touching pair. The pointers stay valid: disabling or destroying a collider removes its
// contacts first.
struct Contact {
  std::uint64_t sa = 0, sb = 0;  // serials, sa < sb
  Collider2D* a = nullptr;
  Collider2D* b = nullptr;
  bool announced = false;  // begin has been raised
};

struct PhaseHook {
  std::uint64_t id;
  FramePhase phase;
  std::function<void()> fn;
  bool removed = false;
};

struct DestroyRequest {
  Ref<GameObject> object;
  Ref<Component> component;
};

struct DelayedDestroy {
  Ref<GameObject> object;
  std::int64_t deadline;
};

struct World {
  std::vector<GameObject*> roots;
  std::vector<Component*> lists[3];  // update, fixed, late
  // Beside each list: whether the entry is enabled, so that a pass steps over the many
  // disabled entries (pooled objects) without touching their memory.
  std::vector<std::uint8_t> listOn[3];
  bool listsDirty = false;
  std::vector<Ref<Component>> pendingStart;
  std::vector<DestroyRequest> destroyQueue;
  std::vector<DelayedDestroy> delayed;

  std::vector<std::unique_ptr<RoutineState>> routines;
  std::unordered_map<std::uint64_t, RoutineState*> routineById;
  std::uint64_t nextRoutineId = 0;
  std::uint64_t passSerial = 1;
  std::size_t liveRoutines = 0;
  // Live routines waiting, by WaitKind: a pass no routine waits for is not walked.
  std::size_t waiting[8] = {};
  std::size_t finishedSinceCompact = 0;
  // No WaitSeconds routine is due before this (a bound: it may be earlier than the earliest).
  std::int64_t secondsBound = 0;

  std::vector<Collider2D*> colliders;  // enabled, by serial
  std::vector<Contact> contacts;       // by (sa, sb)
  std::uint64_t nextColliderSerial = 1;
  std::uint64_t collidersVersion = 0;  // bumped when the enabled set changes

  std::vector<std::shared_ptr<PhaseHook>> hooks;
  std::uint64_t nextHookId = 0;

  ClockMode clock = ClockMode::Fixed60;
  bool stepping = false;
  std::int64_t fixedFrames = 0;
  double scaleCarry = 0.0;
  std::int64_t lastRealMicros = -1;
};

// Inline: every pass asks for it many times a frame.
inline World& world() {
  static World w;
  return w;
}

// Game code failing in a hook is logged and the frame goes on, as one faulty component must not
// stop the others.
void LogHookException(const char* hook, const char* what);
template <class F>
inline void Guarded(const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogHookException(hook, e.what());
  } catch (...) {
    LogHookException(hook, "unknown exception");
  }
}

struct ComponentAccess {
  // Brings the component's awake/enabled state in line with its object and flags, calling
  // Awake, OnEnable or OnDisable as needed. Safe to call from any callback.
  static void Sync(Component* c);
  // Recomputes activeInHierarchy below `g` and runs the hooks that change implies.
  static void RefreshHierarchy(GameObject* g);
  static void RefreshDying(GameObject* g);
  static void Teardown(GameObject* g);
  static void TeardownComponent(Component* c);
  static void FreeTree(GameObject* g);
  static void StopRoutinesOf(GameObject* g);
  static void AddToLists(Component* c);
  static void RemoveFromLists(Component* c);
  static void MarkOnLists(Component* c);  // copies enabledState_ beside its list entries
  static void LinkChild(Transform* parent, Transform* child);  // no hooks
  static void Unlink(GameObject* g);
  static bool Skipped(const Component* c) {
    return !c->enabledState_ || !c->started_ || c->destroyMarked_ || c->gameObject_->dying_;
  }
  static GameObject* CloneTree(const GameObject* src, std::unordered_map<const Object*, Object*>& map,
                               std::vector<RefBase*>& recorded);
  static void RunStartPass();
  static void RunList(int which);
  static void CompactLists();
  static std::vector<Ref<Component>> Snapshot(const GameObject* g);
  static void CollectSubtree(GameObject* g, std::vector<Ref<GameObject>>& out);
  static bool& Dying(GameObject* g) { return g->dying_; }
  static bool& Marked(GameObject* g) { return g->destroyMarked_; }
  static bool& Marked(Component* c) { return c->destroyMarked_; }
  static bool TornDown(const GameObject* g) { return g->tornDown_; }
  static bool TornDown(const Component* c) { return c->tornDown_; }
  static bool& Persistent(GameObject* g) { return g->persistent_; }
  static int& RoutineCount(Component* c) { return c->routineCount_; }
  static int& ContactCount(Collider2D* c) { return c->contactCount_; }
};

// Routine scheduler.
void ResumeRoutine(RoutineState* r);
void FinishRoutine(RoutineState* r);
void RunRoutinePass(WaitKind a, WaitKind b = WaitKind::None, WaitKind c = WaitKind::None, WaitKind d = WaitKind::None);
void CompactRoutines();
void StopAllRoutinesNow();

// Physics.
void PhysicsStep();
void PhysicsRemove(Collider2D* c);
void PhysicsAdd(Collider2D* c);
void PhysicsClear();

}  // namespace engine::detail
