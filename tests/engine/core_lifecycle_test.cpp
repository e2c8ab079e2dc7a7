// Component hooks, the frame order, Start timing and destruction while lists are iterated.
#include "tests/engine/core_fixture.h"

#include <stdexcept>

#include "engine/debug.h"
#include "engine/world_internal.h"

namespace core_lifecycle_test {

using namespace core_test;
using engine::Destroy;
using engine::Engine;
using engine::GameObject;
using engine::Ref;

// The base fixture's TearDown also fails a test if objects or routines survive Engine::Reset, so
// each test here checks for leaks as well.
class CoreLifecycle : public CoreTest {};

TEST_F(CoreLifecycle, AwakeAndOnEnableRunInsideAddComponentStartWaitsForNextStep) {
  auto* p = MakeProbe("a");
  EXPECT_EQ(Joined(Log()), "a.Awake a.OnEnable");
  // Drops the creation hooks, so that Log()[0] below is the first entry of the first frame.
  Log().clear();
  Engine::Step();
  Engine::Step();
  EXPECT_EQ(Joined(Only(".Start")), "a.Start") << "Start runs once";
  EXPECT_EQ(p->calls["Update"], 2);
  EXPECT_EQ(Log()[0], "a.Start") << "Start precedes the first Update";
}

TEST_F(CoreLifecycle, InactiveObjectAwakesOnFirstActivation) {
  auto* g = GameObject::Create("g");
  g->SetActive(false);
  // With no label given the Probe logs under its object's name, hence "g." in the log.
  auto* p = g->AddComponent<Probe>();
  Engine::Step();
  EXPECT_TRUE(Log().empty());
  g->SetActive(true);
  EXPECT_EQ(Joined(Log()), "g.Awake g.OnEnable");
  g->SetActive(false);
  // Awake belongs to the first activation and is not repeated, while OnEnable follows every one:
  // two activations and one deactivation give the counts 1, 2 and 1.
  g->SetActive(true);
  EXPECT_EQ(p->calls["Awake"], 1);
  EXPECT_EQ(p->calls["OnEnable"], 2);
  EXPECT_EQ(p->calls["OnDisable"], 1);
}

// Where a component is created decides the frame of its Start: the Start pass of the frame
// runs after phase 1 and 2, so creation there starts in the same frame; creation during
// Update or later waits for the next frame.
TEST_F(CoreLifecycle, StartFrameDependsOnWhereTheComponentWasCreated) {
  struct Case {
    const char* where;
    int expectedStartFrame;  // created in frame 2
  };
  const Case cases[] = {{"Input", 2}, {"FixedUpdate", 2}, {"Update", 3}, {"LateUpdate", 3}, {"EndOfFrame", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // The fixture resets between tests, not between table rows. Each case needs its own reset so
    // that frames are counted from the start again and the hooks of the previous case are gone.
    Engine::Reset();
    int startFrame = 0, updatesInCreationFrame = 0;
    bool created = false;
    // Creation waits for frame 2 because the host gets no FixedUpdate in frame 1: fixed steps come
    // before the Start pass, and a component that has not started is left out of them. The flag
    // keeps it to one creation even if a hook runs again in that frame.
    auto make = [&] {
      if (created || engine::Time::frameCount != 2) return;
      created = true;
      auto* p = MakeProbe("late");
      p->actions["Start"] = [&](Probe&) { startFrame = engine::Time::frameCount; };
      p->actions["Update"] = [&](Probe&) {
        if (engine::Time::frameCount == 2) ++updatesInCreationFrame;
      };
    };
    auto* host = MakeProbe("host");
    std::string where = c.where;
    if (where == "Input") Engine::AddPhaseHook(engine::FramePhase::Input, make);
    if (where == "EndOfFrame") Engine::AddPhaseHook(engine::FramePhase::EndOfFrame, make);
    if (where == "FixedUpdate" || where == "Update" || where == "LateUpdate") host->actions[where] = [&](Probe&) { make(); };
    for (int i = 0; i < 3; ++i) Engine::Step(20000);  // one fixed step each
    EXPECT_TRUE(created);
    EXPECT_EQ(startFrame, c.expectedStartFrame);
    // A component that starts in the creation frame also gets that frame's Update, so Start in
    // frame 2 means one Update there and Start in frame 3 means none.
    EXPECT_EQ(updatesInCreationFrame, c.expectedStartFrame == 2 ? 1 : 0);
  }
}

TEST_F(CoreLifecycle, FrameRunsThePhasesInOrder) {
  auto* a = MakeProbe("a");
  a->gameObject()->AddComponent<engine::BoxCollider2D>();
  auto* b = MakeProbe("b");
  b->gameObject()->AddComponent<engine::BoxCollider2D>();
  // Far enough away that the first step makes no contact; that step just gets a and b started, so
  // both receive FixedUpdate in the frame under test.
  b->transform()->localPosition = {5.f, 0.f};
  Engine::Step(20000);
  b->transform()->localPosition = {0.5f, 0.f};  // overlaps a from the next physics step
  MakeProbe("c");  // starts in the next frame
  Engine::AddPhaseHook(engine::FramePhase::Input, [] { Log().push_back("Input"); });
  Engine::AddPhaseHook(engine::FramePhase::UIPointer, [] { Log().push_back("UIPointer"); });
  Engine::AddPhaseHook(engine::FramePhase::Buttons, [] { Log().push_back("Buttons"); });
  Engine::AddPhaseHook(engine::FramePhase::Render, [] { Log().push_back("Render"); });
  Engine::AddPhaseHook(engine::FramePhase::EndOfFrame, [] { Log().push_back("EndOfFrameHook"); });
  struct Waiter {
    // The name is taken by value because a coroutine keeps its parameters in its own frame. A
    // reference would point at a temporary string that is gone before the routine resumes.
    static engine::Routine Run(engine::WaitFor w, std::string name) {
      co_await w;
      Log().push_back(name);
    }
  };
  // Started in an order unlike the expected one, so each wait must resume in its own phase. The
  // 0.01 s wait is shorter than the 0.02 s frame and falls due in the same phase as NextFrame,
  // where start order decides.
  a->StartRoutine(Waiter::Run(engine::WaitEndOfFrame(), "endOfFrameRoutine"));
  a->StartRoutine(Waiter::Run(engine::WaitSeconds(0.01f), "secondsRoutine"));
  a->StartRoutine(Waiter::Run(engine::NextFrame(), "nextFrameRoutine"));
  a->StartRoutine(Waiter::Run(engine::WaitFixedUpdate(), "fixedRoutine"));
  // Destruction is deferred, so a still takes part in the rest of the frame: its end-of-frame
  // routine resumes before its OnDisable.
  a->actions["LateUpdate"] = [](Probe& p) { Destroy(p.gameObject()); };
  Log().clear();
  Engine::Step(20000);
  const std::vector<std::string> expected = {
      "Input", "UIPointer", "Buttons",
      // the fixed step: FixedUpdate (started components only), contacts, physics-step routines
      "a.FixedUpdate", "b.FixedUpdate", "a.Enter:b", "b.Enter:a", "fixedRoutine",
      // Start pass, then Update
      "c.Start", "a.Update", "b.Update", "c.Update",
      // routines resume in start order
      "secondsRoutine", "nextFrameRoutine",
      "a.LateUpdate", "b.LateUpdate", "c.LateUpdate", "Render",
      "endOfFrameRoutine", "EndOfFrameHook",
      // deferred destruction: the other side hears the contact end
      "a.OnDisable", "b.Exit:a", "a.OnDestroy"};
  EXPECT_EQ(Joined(Log()), Joined(expected));
}

// Neither Quiet nor the collider overrides a per-frame hook, so the three lists stay empty even
// after a Step. The Probe is entered during AddComponent, without waiting for a frame.
TEST_F(CoreLifecycle, OnlyOverridingClassesAreOnTheUpdateLists) {
  auto* g = GameObject::Create("g");
  g->AddComponent<Quiet>();
  g->AddComponent<engine::BoxCollider2D>();
  Engine::Step();
  auto& w = engine::detail::world();
  EXPECT_TRUE(w.lists[0].empty());
  EXPECT_TRUE(w.lists[1].empty());
  EXPECT_TRUE(w.lists[2].empty());
  g->AddComponent<Probe>();
  EXPECT_EQ(w.lists[0].size(), 1u);
}

TEST_F(CoreLifecycle, DisablingABehaviourStopsItsUpdatesAndDelaysStart) {
  auto* p = MakeProbe("a");
  // AddComponent has already enabled the probe, which is why this produces the one OnDisable
  // counted below.
  p->SetEnabled(false);
  Steps(3);
  EXPECT_EQ(p->calls["Start"], 0) << "Start waits until the component is enabled";
  EXPECT_EQ(p->calls["Update"], 0);
  EXPECT_EQ(p->calls["OnDisable"], 1);
  p->SetEnabled(true);
  // The first of these frames runs the delayed Start and an Update, the second another Update,
  // which makes 1 and 2.
  Steps(2);
  EXPECT_EQ(p->calls["Start"], 1);
  EXPECT_EQ(p->calls["Update"], 2);
}

// In one frame's Update, a component destroys or deactivates another (or itself). The target
// is skipped from then on; every other component is updated exactly once.
TEST_F(CoreLifecycle, ChangesDuringUpdateNeitherSkipNorRepeatOthers) {
  enum class Act { DestroySelf, DestroyNext, DestroyPrevious, DestroyParent, DeactivateNext, DisableNext, DestroyImmediateNext };
  struct Case {
    const char* name;
    Act act;
    int targetUpdates;  // Update calls of the target in that frame
  };
  // Updates run in creation order: parent, before, actor, after, bystander. When the actor acts,
  // parent and before have had their Update and count 1, while after has not and must count 0. The
  // actor itself is in the middle of its call and counts 1.
  const Case cases[] = {
      {"destroy self", Act::DestroySelf, 1},         {"destroy a later one", Act::DestroyNext, 0},
      {"destroy an earlier one", Act::DestroyPrevious, 1}, {"destroy own parent", Act::DestroyParent, 1},
      {"deactivate a later one", Act::DeactivateNext, 0}, {"disable a later one", Act::DisableNext, 0},
      {"destroy immediately a later one", Act::DestroyImmediateNext, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    Log().clear();
    auto* parent = MakeProbe("parent");
    auto* before = MakeProbe("before");
    auto* actor = MakeProbe("actor", parent->transform());
    auto* after = MakeProbe("after");
    MakeProbe("bystander");
    Engine::Step();
    Ref<Probe> target;
    switch (c.act) {
      case Act::DestroySelf: target = actor; break;
      case Act::DestroyPrevious: target = before; break;
      case Act::DestroyParent: target = parent; break;
      default: target = after; break;
    }
    // Copied now because the target may be gone by the time the log is counted.
    const std::string targetLabel = target->label;
    Act act = c.act;
    actor->actions["Update"] = [act, &target](Probe& self) {
      Probe* t = target.get();
      switch (act) {
        case Act::DeactivateNext: t->gameObject()->SetActive(false); break;
        case Act::DisableNext: t->SetEnabled(false); break;
        case Act::DestroyImmediateNext: engine::DestroyImmediate(t->gameObject()); break;
        default: Destroy(t->gameObject()); break;
      }
      // self is still valid here in every case: destroying the actor or its parent is deferred to
      // the end of the frame, and the immediate destruction hits another object.
      self.actions.erase("Update");
    };
    Log().clear();
    Engine::Step();
    // The leading dot matters: a plain "Update" suffix would also match FixedUpdate and LateUpdate
    // entries.
    auto updates = Only(".Update");
    auto count = [&](const std::string& who) { return std::count(updates.begin(), updates.end(), who + ".Update"); };
    EXPECT_EQ(count("bystander"), 1);
    EXPECT_EQ(count("actor"), 1);
    EXPECT_EQ(count(targetLabel), c.targetUpdates);
    for (std::string name : {"parent", "before", "after"}) {
      if (name != targetLabel) {
        EXPECT_EQ(count(name), 1) << name;
      }
    }
  }
}

TEST_F(CoreLifecycle, DestroyIsDeferredAndCallsOnDisableThenOnDestroyOnce) {
  auto* parent = MakeProbe("parent");
  auto* child = MakeProbe("child", parent->transform());
  Ref<GameObject> parentRef = parent->gameObject();
  Ref<Probe> childRef = child;
  Engine::Step();
  Log().clear();
  Destroy(parent->gameObject());
  // The second request for the same object must change nothing; the log below would otherwise show
  // hooks twice.
  Destroy(parent->gameObject());
  EXPECT_TRUE(parentRef) << "still there until the end of the frame";
  // Marking the parent marks the whole subtree at once, although the child was not passed to
  // Destroy.
  EXPECT_TRUE(child->isDestroying());
  Engine::Step();
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  // Teardown takes two passes over the tree, OnDisable for parent and child first and OnDestroy
  // for both after that.
  EXPECT_EQ(Joined(Log()), "parent.OnDisable child.OnDisable parent.OnDestroy child.OnDestroy")
      << "marked objects are not updated; each hook once";
  EXPECT_EQ(Engine::LiveObjectCount(), 0u);
}

TEST_F(CoreLifecycle, DestroyingAComponentKeepsItsObject) {
  auto* p = MakeProbe("a");
  auto* q = p->gameObject()->AddComponent<Quiet>();
  Ref<Probe> pr = p;
  Ref<Quiet> qr = q;
  Destroy(p);
  Engine::Step();
  EXPECT_FALSE(pr);
  EXPECT_TRUE(qr);
  EXPECT_EQ(qr->gameObject()->GetComponent<Probe>(), nullptr);
}

TEST_F(CoreLifecycle, DelayedDestroyUsesScaledTime) {
  auto* p = MakeProbe("a");
  Ref<GameObject> g = p->gameObject();
  Destroy(p->gameObject(), 1.0f);
  engine::Time::timeScale = 0.5f;
  // At 60 frames a second and half speed each step adds 1/120 s: 119 steps give 0.992 s, just
  // short of the delay, and 121 give 1.008 s, just past it.
  Steps(119);
  EXPECT_TRUE(g) << "1 s of scaled time takes 2 s at half speed";
  Steps(2);
  EXPECT_FALSE(g);
}

TEST_F(CoreLifecycle, RefReadsEmptyOnceItsTargetIsGoneEvenWhenTheSlotIsReused) {
  auto* a = GameObject::Create("a");
  Ref<GameObject> ra = a;
  Ref<engine::Transform> rt = a->transform();
  // Takes effect without a Step, and the transform goes with its object, so both Refs must read
  // empty at once.
  engine::DestroyImmediate(a);
  EXPECT_FALSE(ra);
  EXPECT_EQ(ra.get(), nullptr);
  EXPECT_FALSE(rt);
  auto* b = GameObject::Create("b");  // likely takes the freed slot
  EXPECT_FALSE(ra);
  // A new Ref to b resolves, so the old one reads empty because it belongs to the earlier
  // occupant, not because the slot is unusable.
  EXPECT_EQ(Ref<GameObject>(b).get(), b);
  Ref<GameObject> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
}

// Teardown is re-entered from within: while the parent is being destroyed, the child's OnDisable
// destroys that same parent again and hangs a new object under the dying child. The new object has
// to go down with the tree, so no root and no live object may be left.
TEST_F(CoreLifecycle, CallbacksMayDestroyAndCreateDuringTeardown) {
  auto* parent = MakeProbe("parent");
  auto* child = MakeProbe("child", parent->transform());
  // OnDisable of the child destroys its parent immediately and makes a new object.
  child->actions["OnDisable"] = [](Probe& self) {
    engine::DestroyImmediate(self.transform()->parent()->gameObject());
    MakeProbe("phoenix", self.transform());
  };
  Engine::Step();
  Destroy(parent->gameObject());
  Engine::Step();
  EXPECT_EQ(Engine::Roots().size(), 0u);
  EXPECT_EQ(Engine::LiveObjectCount(), 0u);
}

TEST_F(CoreLifecycle, ComponentsAddedDuringAwakeAreWokenToo) {
  auto* g = GameObject::Create("g");
  g->SetActive(false);
  auto* p = g->AddComponent<Probe>("first");
  // The object is already active while the first Awake runs, so the second probe gets its Awake
  // and OnEnable inside AddComponent. The first one's OnEnable comes after its own Awake has
  // returned, which puts it last in the log.
  p->actions["Awake"] = [](Probe& self) { self.gameObject()->AddComponent<Probe>("second"); };
  g->SetActive(true);
  EXPECT_EQ(Joined(Log()), "first.Awake second.Awake second.OnEnable first.OnEnable");
}

TEST_F(CoreLifecycle, SceneObjectsGoButPersistentOnesStay) {
  auto* keep = GameObject::Create("system");
  auto* child = GameObject::Create("child", keep->transform());
  // Called on the child to show that the whole tree is kept: the check below looks at the root.
  engine::DontDestroyOnLoad(child);  // applies to its root
  auto* scene = GameObject::Create("scene");
  Ref<GameObject> k = keep, s = scene;
  Engine::DestroySceneObjects();
  // The scene object is looked at after a full frame, when deferred destruction has been carried
  // out.
  Engine::Step();
  EXPECT_TRUE(k);
  EXPECT_FALSE(s);
}

}  // namespace core_lifecycle_test

namespace core_lifecycle_test {

TEST_F(CoreLifecycle, AThrowingHookIsLoggedAndTheFrameGoesOn) {
  std::vector<std::string> lines;
  engine::Debug::SetStderr(false);
  // The sink writes into a local vector, so it must be removed before the test returns. That
  // happens ahead of the ASSERT below, which would leave the function early on failure.
  engine::Debug::SetSink([&](engine::LogLevel, const std::string& l) { lines.push_back(l); });
  auto* bad = MakeProbe("bad");
  auto* good = MakeProbe("good");
  bad->actions["Update"] = [](Probe&) { throw std::runtime_error("broken"); };
  Steps(3);
  engine::Debug::SetSink({});
  engine::Debug::SetStderr(true);
  EXPECT_EQ(good->calls["Update"], 3);
  // Probe counts a call before it runs the action, so 3 shows that the throwing component is still
  // updated each frame and not switched off after its first exception.
  EXPECT_EQ(bad->calls["Update"], 3);
  // One line for each of the three throws; being fatal, this check also guards the access to
  // lines[0].
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("exception in Update: broken"), std::string::npos) << lines[0];
}

}  // namespace core_lifecycle_test
