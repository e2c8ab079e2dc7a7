#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/debug.h"
#include "engine/resources.h"
#include "engine/world_internal.h"

namespace engine {
namespace detail {

void LogHookException(const char* hook, const char* what) {
  Debug::LogError(std::string("exception in ") + hook + ": " + what);
}

// ---- enable state -----------------------------------------------------------------------

void ComponentAccess::AddToLists(Component* c) {
  auto& w = world();
  for (int k = 0; k < 3; ++k) {
    if (!(c->hookFlags_ & (1u << k)) || c->listIndex_[k] >= 0) continue;
    c->listIndex_[k] = static_cast<std::int32_t>(w.lists[k].size());
    w.lists[k].push_back(c);
    w.listOn[k].push_back(c->enabledState_ ? 1 : 0);
  }
}

void ComponentAccess::MarkOnLists(Component* c) {
  auto& w = world();
  for (int k = 0; k < 3; ++k)
    if (c->listIndex_[k] >= 0) w.listOn[k][static_cast<std::size_t>(c->listIndex_[k])] = c->enabledState_ ? 1 : 0;
}

void ComponentAccess::RemoveFromLists(Component* c) {
  auto& w = world();
  for (int k = 0; k < 3; ++k) {
    if (c->listIndex_[k] < 0) continue;
    w.lists[k][static_cast<std::size_t>(c->listIndex_[k])] = nullptr;
    w.listOn[k][static_cast<std::size_t>(c->listIndex_[k])] = 0;
    c->listIndex_[k] = -1;
    w.listsDirty = true;
  }
}

void ComponentAccess::Sync(Component* c) {
  Ref<Component> keep(c);
  GameObject* g = c->gameObject_;
  if (!g) return;
  if (g->activeInHierarchy_ && !c->awoken_ && !c->tornDown_) {
    c->awoken_ = true;
    if (c->EngineBeforeAwake()) {
      Guarded("Awake", [c] { c->Awake(); });
    } else {
      c->cancelled_ = true;
    }
    if (!keep) return;
  }
  bool want = g->activeInHierarchy_ && c->awoken_ && !c->cancelled_ && !c->tornDown_ && c->enabled_;
  if (want && !c->enabledState_) {
    c->enabledState_ = true;
    // Components stay on the update lists from their first enable to their destruction, so
    // toggling never reorders them or makes a frame skip or repeat them.
    AddToLists(c);
    MarkOnLists(c);
    if (!c->started_ && !c->pendingStart_) {
      c->pendingStart_ = true;
      world().pendingStart.emplace_back(c);
    }
    c->EngineEnabledChanged(true);
    if (!keep || !c->enabledState_) return;
    Guarded("OnEnable", [c] { c->OnEnable(); });
  } else if (!want && c->enabledState_) {
    c->enabledState_ = false;
    MarkOnLists(c);
    Guarded("OnDisable", [c] { c->OnDisable(); });
    // A callback may have enabled it again; then it stays registered.
    if (!keep || c->enabledState_) return;
    c->EngineEnabledChanged(false);
  }
}

// Callbacks may add or remove components while a caller loops, so callers walk this copy; entries
// whose component has gone read as null.
std::vector<Ref<Component>> ComponentAccess::Snapshot(const GameObject* g) {
  std::vector<Ref<Component>> out;
  out.reserve(g->components_.size());
  for (auto& c : g->components_) out.emplace_back(c.get());
  return out;
}

void ComponentAccess::CollectSubtree(GameObject* g, std::vector<Ref<GameObject>>& out) {
  out.emplace_back(g);
  for (Transform* c : g->transform_->children_) CollectSubtree(c->gameObject_, out);
}

// An object is dying when it or an ancestor is marked for destruction. Only the direct parent's
// flag is read, so it must be current before the calls descend.
void ComponentAccess::RefreshDying(GameObject* g) {
  Transform* p = g->transform_->parent_;
  bool dying = g->destroyMarked_ || (p && p->gameObject_->dying_);
  g->dying_ = dying;
  for (Transform* c : g->transform_->children_) RefreshDying(c->gameObject_);
}

namespace detail_engine {

// Objects whose activeInHierarchy flips, top-down; unchanged subtrees are not entered.
void CollectFlips(GameObject* g, bool parentActive, std::vector<Ref<GameObject>>& out,
                  std::vector<bool>& nowActive, bool (*isTemplate)(const GameObject*),
                  bool (*current)(const GameObject*)) {
  bool active = g->activeSelf() && parentActive && !isTemplate(g);
  // If the value does not change here, it cannot change below through this object. When a parent
  // is switched off, a child whose activeSelf is false was inactive already, so its subtree is
  // skipped.
  if (active == current(g)) return;
  out.emplace_back(g);
  nowActive.push_back(active);
  for (Transform* c : g->transform()->children()) CollectFlips(c->gameObject(), active, out, nowActive, isTemplate, current);
}

}  // namespace detail_engine

void ComponentAccess::RefreshHierarchy(GameObject* g) {
  if (g->tornDown_) return;
  Transform* p = g->transform_->parent_;
  bool parentActive = p ? p->gameObject_->activeInHierarchy_ : true;
  std::vector<Ref<GameObject>> flips;
  std::vector<bool> nowActive;
  detail_engine::CollectFlips(
      g, parentActive, flips, nowActive, [](const GameObject* o) { return o->template_; },
      [](const GameObject* o) { return o->activeInHierarchy_; });
  if (flips.empty()) return;
  // All flags first, so callbacks see a consistent hierarchy.
  for (std::size_t i = 0; i < flips.size(); ++i) flips[i]->activeInHierarchy_ = nowActive[i];
  for (std::size_t i = 0; i < flips.size(); ++i) {
    GameObject* o = flips[i].get();
    if (!o || o->tornDown_) continue;
    if (!o->activeInHierarchy_) StopRoutinesOf(o);
    for (auto& ref : Snapshot(o))
      if (Component* c = ref.get()) Sync(c);
  }
}

void ComponentAccess::StopRoutinesOf(GameObject* g) {
  for (auto& c : g->components_)
    if (c->routineCount_ > 0) c->StopAllRoutines();
}

void ComponentAccess::LinkChild(Transform* parent, Transform* child) {
  child->parent_ = parent;
  parent->children_.push_back(child);
}

void ComponentAccess::Unlink(GameObject* g) {
  Transform* t = g->transform_.get();
  if (t->parent_) {
    auto& list = t->parent_->children_;
    list.erase(std::find(list.begin(), list.end(), t));
    t->parent_ = nullptr;
  } else {
    auto& roots = world().roots;
    auto it = std::find(roots.begin(), roots.end(), g);
    if (it != roots.end()) roots.erase(it);
  }
}

// ---- destruction ------------------------------------------------------------------------

void ComponentAccess::Teardown(GameObject* g) {
  // Destroys a subtree in stages: flag everything, disable everything, send OnDestroy, sweep up
  // late additions, then unlink and free. A nested call from a callback on an object already torn
  // down returns here.
  if (!g || g->tornDown_) return;
  std::vector<Ref<GameObject>> subtree;
  CollectSubtree(g, subtree);
  std::vector<bool> wasActive;
  for (auto& r : subtree) {
    wasActive.push_back(r->activeInHierarchy_);
    r->tornDown_ = true;
    r->activeInHierarchy_ = false;
  }
  // OnDisable for everything first, then OnDestroy, as one unit.
  for (std::size_t i = 0; i < subtree.size(); ++i) {
    GameObject* o = subtree[i].get();
    if (!o) continue;
    StopRoutinesOf(o);
    for (auto& ref : Snapshot(o)) {
      Component* c = ref.get();
      if (!c) continue;
      // With tornDown_ set, Sync can neither wake nor enable the component; all it can still do is
      // send OnDisable to one that was enabled.
      c->tornDown_ = true;
      Sync(c);
    }
  }
  for (auto& r : subtree) {
    GameObject* o = r.get();
    if (!o) continue;
    for (auto& ref : Snapshot(o)) {
      Component* c = ref.get();
      // OnDestroy pairs with Awake: a component that never woke or was refused gets none, and
      // destroyCalled_ limits it to one call.
      if (!c || !c->awoken_ || c->cancelled_ || c->destroyCalled_) continue;
      c->destroyCalled_ = true;
      c->EngineBeforeDestroy();
      if (ref) Guarded("OnDestroy", [c] { c->OnDestroy(); });
    }
  }
  if (!subtree.front()) return;
  // Objects added under the dying tree by its callbacks go with it.
  std::vector<Ref<GameObject>> now;
  CollectSubtree(g, now);
  for (auto& r : now)
    if (GameObject* o = r.get(); o && !o->tornDown_) Teardown(o);
  Unlink(g);
  FreeTree(g);
}

void ComponentAccess::FreeTree(GameObject* g) {
  // Children go first, and list slots are emptied before the delete, so no update list keeps a
  // pointer to freed memory. The transform needs its own call because it is held in transform_,
  // not in components_.
  for (Transform* c : g->transform_->children_) FreeTree(c->gameObject_);
  for (auto& c : g->components_) {
    RemoveFromLists(c.get());
    if (c->routineCount_ > 0) c->StopAllRoutines();
  }
  RemoveFromLists(g->transform_.get());
  delete g;
}

void ComponentAccess::TeardownComponent(Component* c) {
  if (!c || c->tornDown_) return;
  GameObject* g = c->gameObject_;
  if (!g || g->tornDown_) return;  // goes with its object
  Ref<Component> keep(c);
  c->tornDown_ = true;
  if (c->routineCount_ > 0) c->StopAllRoutines();
  Sync(c);
  if (!keep) return;
  if (c->awoken_ && !c->cancelled_ && !c->destroyCalled_) {
    c->destroyCalled_ = true;
    c->EngineBeforeDestroy();
    if (!keep) return;
    Guarded("OnDestroy", [c] { c->OnDestroy(); });
    if (!keep) return;
  }
  if (c->routineCount_ > 0) c->StopAllRoutines();
  RemoveFromLists(c);
  auto& list = c->gameObject_->components_;
  auto it = std::find_if(list.begin(), list.end(), [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
  if (it != list.end()) list.erase(it);
}

// ---- per-frame passes -------------------------------------------------------------------

void ComponentAccess::RunStartPass() {
  auto& w = world();
  std::vector<Ref<Component>> batch;
  // Swapping the queue out means a component enabled by some Start call waits for the next frame's
  // pass instead of growing this loop.
  batch.swap(w.pendingStart);
  for (auto& ref : batch) {
    Component* c = ref.get();
    if (!c) continue;
    c->pendingStart_ = false;
    if (c->started_) continue;
    if (!c->enabledState_) continue;  // re-queued when it is enabled again
    // A component on its way out is not started but stays queued; once it is freed, its Ref reads
    // null and a later pass drops it.
    if (c->destroyMarked_ || c->gameObject_->dying_) {
      c->pendingStart_ = true;
      w.pendingStart.push_back(ref);
      continue;
    }
    c->started_ = true;
    Guarded("Start", [c] { c->Start(); });
  }
}

void ComponentAccess::RunList(int which) {
  auto& list = world().lists[which];
  const auto& on = world().listOn[which];
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Most entries are off (pooled objects): eight at a time are stepped over while all are.
    // Each read is made when the walk gets there, as an Update may switch later entries.
    while (i + 8 <= n) {
      std::uint64_t eight;
      std::memcpy(&eight, on.data() + i, sizeof eight);
      if (eight != 0) break;
      i += 8;
    }
    if (i >= n) break;
    if (!on[i]) continue;  // disabled (or removed): Skipped would say so
    Component* c = list[i];
    if (!c || Skipped(c)) continue;
    try {
      switch (which) {
        case 0: c->Update(); break;
        case 1: c->FixedUpdate(); break;
        default: c->LateUpdate(); break;
      }
    } catch (const std::exception& e) {
      LogHookException(which == 0 ? "Update" : which == 1 ? "FixedUpdate" : "LateUpdate", e.what());
    } catch (...) {
      LogHookException(which == 0 ? "Update" : which == 1 ? "FixedUpdate" : "LateUpdate", "unknown exception");
    }
  }
}

void ComponentAccess::CompactLists() {
  auto& w = world();
  if (!w.listsDirty) return;
  w.listsDirty = false;
  for (int k = 0; k < 3; ++k) {
    auto& list = w.lists[k];
    auto& on = w.listOn[k];
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i]) continue;
      list[i]->listIndex_[k] = static_cast<std::int32_t>(out);
      on[out] = on[i];
      list[out++] = list[i];
    }
    list.resize(out);
    on.resize(out);
  }
}

// ---- instantiate ------------------------------------------------------------------------

GameObject* ComponentAccess::CloneTree(const GameObject* src, std::unordered_map<const Object*, Object*>& map,
                                       std::vector<RefBase*>& recorded) {
  auto* g = new GameObject(src->name);
  g->tag = src->tag;
  g->layer = src->layer;
  g->activeSelf_ = src->activeSelf_;
  g->transform_->localPosition = src->transform_->localPosition;
  g->transform_->localEulerAngles = src->transform_->localEulerAngles;
  g->transform_->localScale = src->transform_->localScale;
  map[src] = g;
  map[src->transform_.get()] = g->transform_.get();
  for (auto& c : src->components_) {
    if (c->tornDown_) continue;
    Component* copy = nullptr;
    if (c->clone_) {
      auto* outer = g_refRecorder;  // a copy constructor may itself instantiate
      // While the recorder is set, Refs made by the copy constructor are noted in recorded, so
      // InstantiateMapped can redirect them.
      g_refRecorder = &recorded;
      copy = c->clone_(*c);
      g_refRecorder = outer;
    }
    if (!copy) {
      Debug::LogError("Instantiate: a component of " + src->name + " cannot be copied; the copy lacks it");
      continue;
    }
    copy->gameObject_ = g;
    copy->clone_ = c->clone_;
    copy->hookFlags_ = c->hookFlags_;
    g->components_.emplace_back(copy);
    map[c.get()] = copy;
  }
  for (Transform* child : src->transform_->children_) {
    GameObject* cg = CloneTree(child->gameObject_, map, recorded);
    LinkChild(g->transform_.get(), cg->transform_.get());
  }
  return g;
}

GameObject* InstantiateMapped(const GameObject* original, Transform* parent, const Object* find, Object** found,
                              const Vector3* position) {
  if (!original) {
    Debug::LogError("Instantiate: the original is null");
    return nullptr;
  }
  if (ComponentAccess::TornDown(original)) return nullptr;
  std::unordered_map<const Object*, Object*> map;
  std::vector<RefBase*> recorded;
  GameObject* g = ComponentAccess::CloneTree(original, map, recorded);
  // References into the copied tree are redirected to the copy: a Ref to the original's child ends
  // up at that child's clone. A Ref to an object outside the tree is not in the map and keeps its
  // target.
  for (RefBase* r : recorded) {
    auto it = map.find(r->object());
    if (it != map.end()) r->AssignObject(it->second);
  }
  if (find && found) {
    auto it = map.find(find);
    *found = it == map.end() ? nullptr : it->second;
  }
  Ref<GameObject> keep(g);
  if (parent && !ComponentAccess::TornDown(parent->gameObject())) {
    ComponentAccess::LinkChild(parent, g->transform());
  } else {
    world().roots.push_back(g);
  }
  // Placed before Awake, so Awake and OnEnable see the final position.
  if (position) g->transform()->SetPosition(*position);
  ComponentAccess::RefreshDying(g);
  ComponentAccess::RefreshHierarchy(g);
  // Null if a callback destroyed the new object on the spot.
  return keep.get();
}

namespace detail_engine {
void CollectActive(GameObject* g, std::vector<Ref<GameObject>>& out) {
  if (!g->activeInHierarchy()) return;  // nothing below an inactive object is active
  out.emplace_back(g);
  for (Transform* c : g->transform()->children()) CollectActive(c->gameObject(), out);
}
}  // namespace detail_engine

void ForEachActiveObject(const std::function<void(GameObject*)>& fn) {
  std::vector<Ref<GameObject>> all;
  for (GameObject* r : world().roots) detail_engine::CollectActive(r, all);
  for (auto& r : all)
    if (GameObject* g = r.get(); g && g->activeInHierarchy()) fn(g);
}

// ---- frame ------------------------------------------------------------------------------

namespace detail_engine {

void RunHooks(FramePhase phase) {
  auto& w = world();
  // The snapshot's storage is kept from frame to frame (hooks run five times a frame); a hook
  // that somehow runs hooks itself gets a fresh one. Plain pointers do: within a frame hooks
  // are only added or marked removed, and are dropped at its end.
  static std::vector<PhaseHook*> kept;
  static bool inUse = false;
  std::vector<PhaseHook*> own;
  auto& snapshot = inUse ? own : kept;
  const bool outer = !inUse;
  inUse = true;
  for (auto& h : w.hooks)
    if (h->phase == phase && !h->removed) snapshot.push_back(h.get());
  for (PhaseHook* h : snapshot)
    if (!h->removed) Guarded("a frame hook", [h] { h->fn(); });
  snapshot.clear();
  if (outer) inUse = false;
}

// The float seconds are derived afresh from the integer microsecond counters, so float rounding
// does not accumulate from frame to frame.
void PublishTimes() {
  Time::time = static_cast<float>(static_cast<double>(Time::timeMicros) / 1e6);
  Time::unscaledTime = static_cast<float>(static_cast<double>(Time::unscaledTimeMicros) / 1e6);
  Time::fixedTime = static_cast<float>(static_cast<double>(Time::fixedTimeMicros) / 1e6);
  Time::deltaTime = static_cast<float>(static_cast<double>(Time::deltaMicros) / 1e6);
}

void RunDestruction() {
  auto& w = world();
  if (!w.delayed.empty()) {
    std::vector<DelayedDestroy> due;
    // Entries still waiting move to the front and due ones to the back, both in request order. An
    // entry is due once its deadline is equal to or below the current time. Destroy then puts it
    // on the queue handled below, so it goes in this same frame.
    auto it = std::stable_partition(w.delayed.begin(), w.delayed.end(),
                                    [](const DelayedDestroy& d) { return d.deadline > Time::timeMicros; });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(w.delayed.end()));
    w.delayed.erase(it, w.delayed.end());
    for (auto& d : due)
      if (GameObject* g = d.object.get()) Destroy(g);
  }
  // OnDestroy may destroy more; those go in the same frame, within reason.
  for (int round = 0; round < 64 && !w.destroyQueue.empty(); ++round) {
    std::vector<DestroyRequest> batch;
    batch.swap(w.destroyQueue);
    for (auto& req : batch) {
      if (GameObject* g = req.object.get()) {
        ComponentAccess::Teardown(g);
      } else if (Component* c = req.component.get()) {
        ComponentAccess::TeardownComponent(c);
      }
    }
  }
}

void RunFrameBody(std::int64_t dtMicros) {
  if (dtMicros < 0) dtMicros = 0;
  Time::frameCount += 1;
  Time::unscaledTimeMicros += dtMicros;
  Time::unscaledDeltaTime = static_cast<float>(static_cast<double>(dtMicros) / 1e6);
  double scale = Time::timeScale > 0.f ? Time::timeScale : 0.0;
  const std::int64_t cap = std::llround(static_cast<double>(Time::maximumDeltaTime) * 1e6);
  auto& w = world();
  // The rounding remainder is carried, so scaled time does not drift from unscaled × scale.
  double exact = static_cast<double>(dtMicros) * scale + w.scaleCarry;
  std::int64_t scaled = static_cast<std::int64_t>(std::floor(exact));
  w.scaleCarry = exact - static_cast<double>(scaled);
  if (scaled > cap) {
    scaled = cap;
    w.scaleCarry = 0.0;
  }
  Time::deltaMicros = scaled;
  Time::timeMicros += scaled;
  PublishTimes();

  // 1
  RunHooks(FramePhase::Input);
  RunHooks(FramePhase::UIPointer);
  RunHooks(FramePhase::Buttons);

  // 2
  const std::int64_t fixedUs =
      std::max<std::int64_t>(1000, std::llround(static_cast<double>(Time::fixedDeltaTime) * 1e6));
  while (Time::fixedTimeMicros + fixedUs <= Time::timeMicros) {
    Time::fixedTimeMicros += fixedUs;
    Time::inFixedTimeStep = true;
    Time::time = static_cast<float>(static_cast<double>(Time::fixedTimeMicros) / 1e6);
    Time::fixedTime = Time::time;
    Time::deltaTime = static_cast<float>(static_cast<double>(fixedUs) / 1e6);
    std::int64_t frameTime = Time::timeMicros;
    Time::timeMicros = Time::fixedTimeMicros;
    ComponentAccess::RunList(1);
    PhysicsStep();
    RunRoutinePass(WaitKind::FixedUpdate);
    Time::timeMicros = frameTime;
    Time::inFixedTimeStep = false;
    PublishTimes();
  }

  // 3
  ComponentAccess::RunStartPass();
  ComponentAccess::RunList(0);

  // 4
  RunRoutinePass(WaitKind::NextFrame, WaitKind::Seconds, WaitKind::Realtime, WaitKind::Until);

  // 5
  ComponentAccess::RunList(2);
  RunHooks(FramePhase::Render);

  // 6
  RunRoutinePass(WaitKind::EndOfFrame);
  RunHooks(FramePhase::EndOfFrame);

  // 7
  RunDestruction();

  ComponentAccess::CompactLists();
  CompactRoutines();
  std::erase_if(w.hooks, [](const std::shared_ptr<PhaseHook>& h) { return h->removed; });
}

void RunFrame(std::int64_t dtMicros) {
  auto& w = world();
  if (w.stepping) {
    Debug::LogError("Engine::Step called from inside a frame; ignored");
    return;
  }
  w.stepping = true;
  RunFrameBody(dtMicros);
  w.stepping = false;
}

std::int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace detail_engine
}  // namespace detail

void Engine::Step() {
  auto& w = detail::world();
  std::int64_t dt;
  if (w.clock == ClockMode::Fixed60) {
    // Exactly 60 frames per second of clock: 16666 or 16667 µs, never drifting.
    std::int64_t before = w.fixedFrames * 1000000 / 60;
    // Steps are differences of a rounded-down running total: frames end at 16666, 33333 and 50000,
    // giving steps of 16666, 16667 and 16667.
    ++w.fixedFrames;
    dt = w.fixedFrames * 1000000 / 60 - before;
  } else {
    std::int64_t now = detail::detail_engine::NowMicros();
    // With no earlier reading, as after SetClockMode or Reset, the step is a nominal 60th of a
    // second, 16666 µs.
    dt = w.lastRealMicros < 0 ? 1000000 / 60 : now - w.lastRealMicros;
    w.lastRealMicros = now;
  }
  detail::detail_engine::RunFrame(dt);
}

void Engine::Step(std::int64_t dtMicros) { detail::detail_engine::RunFrame(dtMicros); }

void Engine::SetClockMode(ClockMode mode) {
  auto& w = detail::world();
  w.clock = mode;
  w.lastRealMicros = -1;
}

ClockMode Engine::clockMode() { return detail::world().clock; }

Engine::HookId Engine::AddPhaseHook(FramePhase phase, std::function<void()> fn) {
  auto& w = detail::world();
  auto h = std::make_shared<detail::PhaseHook>();
  h->id = ++w.nextHookId;
  h->phase = phase;
  h->fn = std::move(fn);
  w.hooks.push_back(h);
  return h->id;
}

// Only flags the hook, because the hooks may be running at this moment; RunFrameBody erases
// flagged entries when it finishes.
void Engine::RemovePhaseHook(HookId id) {
  for (auto& h : detail::world().hooks)
    if (h->id == id) h->removed = true;
}

std::vector<GameObject*> Engine::Roots() {
  std::vector<GameObject*> out;
  for (GameObject* g : detail::world().roots)
    if (!g->isTemplate()) out.push_back(g);
  return out;
}

void Engine::DestroySceneObjects(bool immediate) {
  for (GameObject* g : Roots()) {
    if (g->isPersistent()) continue;
    if (immediate) {
      DestroyImmediate(g);
    } else {
      Destroy(g);
    }
  }
}

void Engine::Reset() {
  auto& w = detail::world();
  if (w.stepping) {
    Debug::LogError("Engine::Reset called from inside a frame; ignored");
    return;
  }
  for (int round = 0; round < 16 && !w.roots.empty(); ++round) {
    std::vector<Ref<GameObject>> roots(w.roots.begin(), w.roots.end());
    for (auto& r : roots)
      if (GameObject* g = r.get()) detail::ComponentAccess::Teardown(g);
  }
  detail::StopAllRoutinesNow();
  detail::CompactRoutines();
  detail::PhysicsClear();
  for (auto& l : w.lists) l.clear();
  for (auto& l : w.listOn) l.clear();
  w.listsDirty = false;
  w.pendingStart.clear();
  w.destroyQueue.clear();
  w.delayed.clear();
  w.hooks.clear();
  w.fixedFrames = 0;
  w.scaleCarry = 0.0;
  w.lastRealMicros = -1;
  w.clock = ClockMode::Fixed60;
  Time::time = Time::deltaTime = Time::unscaledTime = Time::unscaledDeltaTime = Time::fixedTime = 0.f;
  Time::timeScale = 1.f;
  Time::fixedDeltaTime = 0.02f;
  Time::maximumDeltaTime = 1.f / 3.f;
  Time::frameCount = 0;
  Time::inFixedTimeStep = false;
  Time::timeMicros = Time::unscaledTimeMicros = Time::fixedTimeMicros = Time::deltaMicros = 0;
  Resources::BeginLoadBatch();
}

std::size_t Engine::LiveObjectCount() { return detail::ObjectTable::Get().LiveCount(); }

std::size_t Engine::RoutineCount() { return detail::world().liveRoutines; }

// ---- lifetime calls ---------------------------------------------------------------------

GameObject* Instantiate(const GameObject* original, Transform* parent) {
  return detail::InstantiateMapped(original, parent, nullptr, nullptr);
}

GameObject* Instantiate(const GameObject* original, const Vector3& position, Transform* parent) {
  return detail::InstantiateMapped(original, parent, nullptr, nullptr, &position);
}

void Destroy(GameObject* obj) {
  // The mark turns repeated calls into no-ops, and RefreshDying passes the state to the children
  // at once, though the object itself stays until RunDestruction.
  if (!obj || detail::ComponentAccess::Marked(obj) || detail::ComponentAccess::TornDown(obj)) return;
  detail::ComponentAccess::Marked(obj) = true;
  detail::ComponentAccess::RefreshDying(obj);
  detail::world().destroyQueue.push_back({Ref<GameObject>(obj), {}});
}

void Destroy(Component* component) {
  if (!component) return;
  if (auto* t = dynamic_cast<Transform*>(component)) {
    Debug::LogError("Destroy: a Transform goes only with its object " + t->gameObject()->name);
    return;
  }
  if (detail::ComponentAccess::Marked(component) || detail::ComponentAccess::TornDown(component)) return;
  detail::ComponentAccess::Marked(component) = true;
  detail::world().destroyQueue.push_back({{}, Ref<Component>(component)});
}

void Destroy(GameObject* obj, float delaySeconds) {
  if (!obj) return;
  if (delaySeconds <= 0.f) {
    Destroy(obj);
    return;
  }
  // Measured in scaled time, so the countdown stands still while timeScale is 0. A delay of 1.5
  // requested at 2000000 gives 3500000, and the object goes in the first frame whose clock reaches
  // that. Until then it is not marked as destroying.
  std::int64_t deadline = Time::timeMicros + std::llround(static_cast<double>(delaySeconds) * 1e6);
  detail::world().delayed.push_back({Ref<GameObject>(obj), deadline});
}

void DestroyImmediate(GameObject* obj) { detail::ComponentAccess::Teardown(obj); }

void DestroyImmediate(Component* component) {
  if (!component) return;
  if (dynamic_cast<Transform*>(component)) {
    Debug::LogError("DestroyImmediate: a Transform goes only with its object");
    return;
  }
  detail::ComponentAccess::TeardownComponent(component);
}

void DontDestroyOnLoad(GameObject* obj) {
  if (!obj) return;
  // The flag goes on the root because DestroySceneObjects looks at roots alone, so the whole tree
  // is kept, not just obj.
  detail::ComponentAccess::Persistent(obj->transform()->root()->gameObject()) = true;
}

}  // namespace engine
