// Routines: first step, waits under time scales, ownership and stopping, nesting, order.
#include <stdexcept>

#include "tests/engine/core_fixture.h"

namespace core_routine_test {

using namespace core_test;
using engine::Engine;
using engine::Routine;
using engine::Time;

// Sets a flag when the coroutine frame holding it is destroyed.
struct FrameGuard {
  // Points into a Track owned by the test, so that Track must outlive the coroutine frame; tests
  // whose routine may still be waiting at the end therefore reset the engine first.
  bool* destroyed;
  ~FrameGuard() { *destroyed = true; }
};

struct Track {
  int steps = 0;
  int resumedFrame = -1;
  bool frameDestroyed = false;
};

// The guard is constructed before the wait, so the flag is set both when the body finishes and
// when the suspended frame is destroyed. steps reads 1 while waiting and 2 afterwards.
Routine WaitOnce(engine::WaitFor wait, Track* t) {
  FrameGuard g{&t->frameDestroyed};
  ++t->steps;
  co_await wait;
  ++t->steps;
  t->resumedFrame = Time::frameCount;
}

// Ends only by being stopped. The first step happens inside StartRoutine, so after n frames steps
// is n + 1.
Routine Forever(Track* t) {
  FrameGuard g{&t->frameDestroyed};
  for (;;) {
    ++t->steps;
    co_await engine::NextFrame();
  }
}

class CoreRoutine : public CoreTest {};

TEST_F(CoreRoutine, FirstStepRunsInsideStartRoutine) {
  auto* p = MakeProbe("a");
  Track t;
  auto h = p->StartRoutine(WaitOnce(engine::NextFrame(), &t));
  EXPECT_TRUE(h);
  EXPECT_EQ(t.steps, 1);
  Engine::Step();
  EXPECT_EQ(t.steps, 2);
  EXPECT_TRUE(t.frameDestroyed) << "a finished routine is freed";
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

// One wait started before frame 1 at 60 frames per second; which frame resumes it.
TEST_F(CoreRoutine, WaitsFollowTheirClock) {
  struct Case {
    const char* name;
    float scale;
    engine::WaitFor (*make)(float);
    float seconds;
    int expectedFrame;  // -1: not within 600 frames
  };
  // The scaled clock advances by scale / 60 seconds a frame: at 0.5 one second takes 120 frames,
  // at 2 it takes 30, at 0 it never passes. Real-time waits ignore the scale. A wait of 0 s still
  // suspends and resumes on frame 1.
  const Case cases[] = {
      {"scaled 1 s at scale 1", 1.f, engine::WaitSeconds, 1.f, 60},
      {"scaled 1 s at scale 0.5", 0.5f, engine::WaitSeconds, 1.f, 120},
      {"scaled 1 s at scale 2", 2.f, engine::WaitSeconds, 1.f, 30},
      {"scaled 1 s at scale 0", 0.f, engine::WaitSeconds, 1.f, -1},
      {"real 1 s at scale 0", 0.f, engine::WaitRealtime, 1.f, 60},
      {"real 1 s at scale 0.5", 0.5f, engine::WaitRealtime, 1.f, 60},
      {"scaled 0 s", 1.f, engine::WaitSeconds, 0.f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    Time::timeScale = c.scale;
    auto* p = MakeProbe("a");
    Track t;
    p->StartRoutine(WaitOnce(c.make(c.seconds), &t));
    for (int i = 0; i < 600 && t.resumedFrame < 0; ++i) Engine::Step();
    EXPECT_EQ(t.resumedFrame, c.expectedFrame);
    Engine::Reset();
    EXPECT_TRUE(t.frameDestroyed);
  }
}

TEST_F(CoreRoutine, FixedUpdateWaitsNeedAPhysicsStep) {
  auto* p = MakeProbe("a");
  Track t;
  Time::timeScale = 0.f;
  p->StartRoutine(WaitOnce(engine::WaitFixedUpdate(), &t));
  Engine::Step(20000);
  EXPECT_EQ(t.resumedFrame, -1) << "no physics step while paused";
  Time::timeScale = 1.f;
  Engine::Step(10000);
  EXPECT_EQ(t.resumedFrame, -1) << "10 ms is less than one fixed step";
  // The two 10 ms frames add up to one 20 ms fixed step, which falls in frame 3 because the paused
  // frame counted as frame 1.
  Engine::Step(10000);
  EXPECT_EQ(t.resumedFrame, 3);
}

Routine WaitTimes(engine::WaitFor (*make)(), int times, Track* t) {
  FrameGuard g{&t->frameDestroyed};
  for (int i = 0; i < times; ++i) {
    co_await make();
    ++t->steps;
    t->resumedFrame = Time::frameCount;
  }
}

// A pass is passed over when no routine waits for it: routines stopped, finished or resumed
// while waiting must not leave a later waiter of the same kind unresumed.
TEST_F(CoreRoutine, EveryWaiterOfAKindIsResumedAfterOthersLeftIt) {
  struct Case {
    const char* name;
    engine::WaitFor (*make)();
  };
  const Case cases[] = {
      {"next frame", engine::NextFrame},
      {"end of frame", engine::WaitEndOfFrame},
      {"fixed update", engine::WaitFixedUpdate},
      {"a tenth of a second", [] { return engine::WaitSeconds(0.1f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    auto* p = MakeProbe("a");
    Track stopped, finished, later;
    // A hundred rounds cannot finish within the 8 frames below, so this routine is still waiting
    // when it is stopped. Those frames last about 133 ms, enough for one 0.1 s wait.
    auto h = p->StartRoutine(WaitTimes(c.make, 100, &stopped));
    p->StartRoutine(WaitTimes(c.make, 1, &finished));
    Steps(8);
    EXPECT_EQ(finished.steps, 1);
    EXPECT_GE(stopped.steps, 1);
    p->StopRoutine(h);
    EXPECT_TRUE(stopped.frameDestroyed);
    const int begun = Time::frameCount;
    p->StartRoutine(WaitTimes(c.make, 3, &later));
    Steps(30);
    EXPECT_EQ(later.steps, 3) << "each wait of the later routine is resumed";
    EXPECT_GT(later.resumedFrame, begun);
    EXPECT_EQ(Engine::RoutineCount(), 0u);
  }
}

// Timed waits are looked at only once one may be due: a short wait begun after a long one,
// from Update or from another routine, still ends on its own frame.
TEST_F(CoreRoutine, AShortTimedWaitBegunAfterALongOneEndsOnTime) {
  auto* p = MakeProbe("a");
  Track longWait, fromUpdate, fromRoutine;
  p->StartRoutine(WaitOnce(engine::WaitSeconds(2.f), &longWait));
  p->actions["Update"] = [&](Probe& self) {
    if (Time::frameCount == 10) self.StartRoutine(WaitOnce(engine::WaitSeconds(0.1f), &fromUpdate));
  };
  // The Track comes in as a parameter because parameters are copied into the coroutine frame,
  // whereas captures would stay in the lambda object.
  auto chain = [](Track* t) -> Routine {
    co_await engine::WaitSeconds(0.5f);
    co_await engine::WaitSeconds(0.05f);
    t->resumedFrame = Time::frameCount;
  };
  p->StartRoutine(chain(&fromRoutine));
  Steps(130);
  // At 60 frames per second 0.1 s is 6 frames, so 10 + 6 = 16; 0.5 s and 0.05 s are 30 + 3 = 33; 2
  // s is 120.
  EXPECT_EQ(fromUpdate.resumedFrame, 16);
  EXPECT_EQ(fromRoutine.resumedFrame, 33);
  EXPECT_EQ(longWait.resumedFrame, 120);
}

TEST_F(CoreRoutine, WaitUntilIsTestedAfterUpdate) {
  auto* p = MakeProbe("a");
  bool flag = false;
  p->actions["Update"] = [&](Probe&) {
    if (Time::frameCount == 3) flag = true;
  };
  Track t;
  auto cond = engine::WaitUntil([&] { return flag; });
  p->StartRoutine(WaitOnce(std::move(cond), &t));
  Steps(5);
  // Frame 3 and not 4: the flag set in Update is seen by the test of the same frame.
  EXPECT_EQ(t.resumedFrame, 3);
}

// What happens to a running routine when its owner changes.
TEST_F(CoreRoutine, RoutinesStopWithTheirObjectNotWithTheComponent) {
  enum class Act { DisableComponent, DeactivateObject, DeactivateParent, DestroyObject, DestroyComponent, StopHandle, StopAll, DestroyImmediate };
  struct Case {
    const char* name;
    Act act;
    bool stops;
  };
  const Case cases[] = {
      {"disable the component", Act::DisableComponent, false},
      {"deactivate the object", Act::DeactivateObject, true},
      {"deactivate the parent", Act::DeactivateParent, true},
      {"destroy the object", Act::DestroyObject, true},
      {"destroy the component", Act::DestroyComponent, true},
      {"StopRoutine", Act::StopHandle, true},
      {"StopAllRoutines", Act::StopAll, true},
      {"DestroyImmediate", Act::DestroyImmediate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    auto* parent = engine::GameObject::Create("parent");
    auto* p = MakeProbe("a", parent->transform());
    Track t;
    auto h = p->StartRoutine(Forever(&t));
    Steps(2);
    // One step inside StartRoutine plus two frames. The later numbers build on this 3: 3 + 3 = 6
    // if the routine survives, at most 4 if a deferred destroy lets one more frame through.
    ASSERT_EQ(t.steps, 3);
    switch (c.act) {
      case Act::DisableComponent: p->SetEnabled(false); break;
      case Act::DeactivateObject: p->gameObject()->SetActive(false); break;
      case Act::DeactivateParent: parent->SetActive(false); break;
      case Act::DestroyObject: engine::Destroy(p->gameObject()); break;
      case Act::DestroyComponent: engine::Destroy(p); break;
      case Act::StopHandle: p->StopRoutine(h); break;
      case Act::StopAll: p->StopAllRoutines(); break;
      case Act::DestroyImmediate: engine::DestroyImmediate(p->gameObject()); break;
    }
    Steps(3);
    if (c.stops) {
      EXPECT_TRUE(t.frameDestroyed);
      EXPECT_LE(t.steps, 4) << "at most the frame of a deferred destroy";
    } else {
      EXPECT_FALSE(t.frameDestroyed);
      EXPECT_EQ(t.steps, 6);
    }
    if (c.act == Act::DeactivateObject || c.act == Act::DeactivateParent) {
      // Both calls are made so that either case ends with the object active: one had switched off
      // the object, the other its parent. Neither act destroys anything, so p is still valid here.
      parent->SetActive(true);
      p->gameObject()->SetActive(true);
      int before = t.steps;
      Steps(2);
      EXPECT_EQ(t.steps, before) << "a stopped routine does not come back on reactivation";
    }
    Engine::Reset();  // before `t` goes
  }
}

Routine SelfDeactivating(engine::Component* owner, Track* t) {
  FrameGuard g{&t->frameDestroyed};
  co_await engine::NextFrame();
  owner->gameObject()->SetActive(false);  // stops this very routine
  ++t->steps;                             // the rest of this step still runs
  // The routine was stopped while running, so its frame can be destroyed only once it suspends
  // here; the second increment is not reached and steps stays 1.
  co_await engine::NextFrame();
  ++t->steps;
}

TEST_F(CoreRoutine, ARoutineMayStopItselfMidStep) {
  auto* p = MakeProbe("a");
  Track t;
  p->StartRoutine(SelfDeactivating(p, &t));
  Steps(3);
  EXPECT_EQ(t.steps, 1);
  EXPECT_TRUE(t.frameDestroyed);
}

Routine Child(std::vector<std::string>* log, Track* t) {
  FrameGuard g{&t->frameDestroyed};
  log->push_back("child start " + std::to_string(Time::frameCount));
  co_await engine::NextFrame();
  log->push_back("child end " + std::to_string(Time::frameCount));
}

// Awaiting a Routine runs the child at once, so both starts are logged in frame 0, and the parent
// goes on in the same frame the child ends, 1. Its own NextFrame then takes it to frame 2.
Routine Parent(std::vector<std::string>* log, Track* childTrack) {
  log->push_back("parent start " + std::to_string(Time::frameCount));
  co_await Child(log, childTrack);
  log->push_back("parent after child " + std::to_string(Time::frameCount));
  co_await engine::NextFrame();
  log->push_back("parent end " + std::to_string(Time::frameCount));
}

TEST_F(CoreRoutine, NestedRoutineResumesItsParentWhenItEnds) {
  auto* p = MakeProbe("a");
  std::vector<std::string> log;
  Track child;
  p->StartRoutine(Parent(&log, &child));
  Steps(3);
  EXPECT_EQ(Joined(log), "parent start 0 child start 0 child end 1 parent after child 1 parent end 2");
  EXPECT_TRUE(child.frameDestroyed);
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

TEST_F(CoreRoutine, StoppingAParentDestroysTheWaitingChild) {
  auto* p = MakeProbe("a");
  std::vector<std::string> log;
  Track child;
  auto h = p->StartRoutine(Parent(&log, &child));
  p->StopRoutine(h);
  // Checked before any Step: stopping the parent frees the nested child straight away, not at the
  // next frame.
  EXPECT_TRUE(child.frameDestroyed);
  Steps(2);
  EXPECT_EQ(Joined(log), "parent start 0 child start 0");
}

// name is taken by value so that the string lives in the coroutine frame; a reference to the
// caller's temporary would dangle after the first await.
Routine Named(std::string name, std::vector<std::string>* log, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    co_await engine::NextFrame();
    log->push_back(name);
  }
}

TEST_F(CoreRoutine, RoutinesResumeInStartOrderAndOncePerPass) {
  auto* a = MakeProbe("a");
  auto* b = MakeProbe("b");
  std::vector<std::string> log;
  b->StartRoutine(Named("1", &log, 3));
  a->StartRoutine(Named("2", &log, 1));
  b->StartRoutine(Named("3", &log, 3));
  Steps(3);
  // The order follows the StartRoutine calls, not the owners, although a was created before b.
  // Routine 2 has one round, so the later passes give only 1 and 3.
  EXPECT_EQ(Joined(log), "1 2 3 1 3 1 3");
}

TEST_F(CoreRoutine, RoutineStartedDuringAPassWaitsForTheNextOne) {
  auto* a = MakeProbe("a");
  std::vector<std::string> log;
  struct Starter {
    static Routine Run(engine::Component* owner, std::vector<std::string>* log) {
      // Brings the StartRoutine call below inside a pass over the waiting routines. The inner
      // routine runs up to its own NextFrame within that call, and the pass already under way must
      // not resume it.
      co_await engine::NextFrame();
      log->push_back("outer " + std::to_string(Time::frameCount));
      owner->StartRoutine(Named("inner", log, 1));
    }
  };
  a->StartRoutine(Starter::Run(a, &log));
  Steps(3);
  EXPECT_EQ(Joined(log), "outer 1 inner");
  EXPECT_EQ(log.size(), 2u);
}

Routine Throws() {
  co_await engine::NextFrame();
  throw std::runtime_error("boom");
}

TEST_F(CoreRoutine, AnEscapingExceptionStopsOnlyThatRoutine) {
  auto* p = MakeProbe("a");
  Track t;
  p->StartRoutine(Throws());
  p->StartRoutine(Forever(&t));
  Steps(3);
  // One step at the start plus 3 frames, so the neighbour on the same component missed none,
  // although the throwing routine was started ahead of it.
  EXPECT_EQ(t.steps, 4);
  EXPECT_EQ(Engine::RoutineCount(), 1u);
  Engine::Reset();  // before `t` goes
}

TEST_F(CoreRoutine, StartRoutineOnAnInactiveObjectIsRefused) {
  auto* p = MakeProbe("a");
  p->gameObject()->SetActive(false);
  Track t;
  auto h = p->StartRoutine(WaitOnce(engine::NextFrame(), &t));
  EXPECT_FALSE(h);
  // Zero steps shows that calling WaitOnce runs nothing by itself: the body waits for
  // StartRoutine, which here declines and returns a handle that tests false.
  EXPECT_EQ(t.steps, 0);
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

TEST_F(CoreRoutine, TimeScaleChangeAppliesFromTheNextFrame) {
  auto* p = MakeProbe("a");
  std::vector<float> deltas;
  p->actions["Update"] = [&](Probe&) {
    deltas.push_back(Time::deltaTime);
    if (Time::frameCount == 2) Time::timeScale = 0.f;
  };
  Steps(4);
  // Four entries also show that Update keeps running at scale 0. Entry i belongs to frame i + 1,
  // so deltas[1] is the frame that changed the scale.
  ASSERT_EQ(deltas.size(), 4u);
  EXPECT_GT(deltas[1], 0.f) << "the frame that sets the scale keeps its delta";
  EXPECT_EQ(deltas[2], 0.f);
  EXPECT_EQ(deltas[3], 0.f);
}

}  // namespace core_routine_test
