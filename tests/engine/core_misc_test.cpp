// Transform hierarchy, component lookup, time, singletons, random numbers, animator.
#include <set>

#include "tests/engine/core_fixture.h"

namespace core_misc_test {

using namespace core_test;
using engine::Engine;
using engine::GameObject;
using engine::Time;
using engine::Transform;
using engine::Vector3;

// Checks engine basics on small scenes built in code: the transform tree and its searches,
// component lookup, clocks, singletons, seeded random numbers, animator states and phase hooks. A
// test builds objects, acts on them directly or runs frames with Engine::Step or Steps, then
// compares what the engine reports. Clock, random sequence and scene are global, so tests that
// build a scene per table row call Engine::Reset first, and pointers from one row must not be used
// in the next.
class CoreMisc : public CoreTest {
 protected:
  static std::string ChildNames(Transform* t) {
    std::string s;
    for (int i = 0; i < t->childCount(); ++i) s += t->GetChild(i)->gameObject()->name;
    return s;
  }
};

TEST_F(CoreMisc, SiblingOrderOperations) {
  struct Case {
    const char* name;
    std::function<void(Transform* a, Transform* b, Transform* c, Transform* d)> op;
    const char* order;
  };
  // A move takes the child out before putting it back, so d set to index 1 turns abcd into adbc.
  // Indexes out of range are clamped: 99 makes a the last child and -5 makes d the first.
  const Case cases[] = {
      {"as it was made", [](auto*, auto*, auto*, auto*) {}, "abcd"},
      {"first sibling", [](auto*, auto*, auto* c, auto*) { c->SetAsFirstSibling(); }, "cabd"},
      {"last sibling", [](auto* a, auto*, auto*, auto*) { a->SetAsLastSibling(); }, "bcda"},
      {"index 1", [](auto*, auto*, auto*, auto* d) { d->SetSiblingIndex(1); }, "adbc"},
      {"index past the end", [](auto* a, auto*, auto*, auto*) { a->SetSiblingIndex(99); }, "bcda"},
      {"negative index", [](auto*, auto*, auto*, auto* d) { d->SetSiblingIndex(-5); }, "dabc"},
      {"reparent to the same parent keeps place", [](auto* a, auto* b, auto*, auto*) { b->SetParent(a->parent()); }, "abcd"},
      {"leave and come back goes last", [](auto* a, auto*, auto*, auto*) {
         auto* p = a->parent();
         a->SetParent(nullptr);
         a->SetParent(p);
       }, "bcda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    auto* root = GameObject::Create("root")->transform();
    Transform* t[4];
    for (int i = 0; i < 4; ++i) t[i] = GameObject::Create(std::string(1, char('a' + i)), root)->transform();
    c.op(t[0], t[1], t[2], t[3]);
    EXPECT_EQ(ChildNames(root), c.order);
    // The index a child reports must agree with its place in the parent's list, which the name
    // check alone would not show.
    for (int i = 0; i < root->childCount(); ++i) EXPECT_EQ(root->GetChild(i)->GetSiblingIndex(), i);
  }
}

// With world values kept, the offset (2, 4) from the parent is turned back to (4, -2) and halved
// to (2, -1). With local values kept, (12, 4) is doubled to (24, 8), turned to (-8, 24) and moved
// by 10 to (2, 24).
TEST_F(CoreMisc, SetParentKeepsWorldOrLocalValues) {
  struct Case {
    bool worldStays;
    Vector3 expectedLocal;
    Vector3 expectedWorld;
  };
  // The parent sits at (10, 0), scaled 2 and turned 90°; the child starts at (12, 4) at the root.
  const Case cases[] = {{true, {2.f, -1.f, 0.f}, {12.f, 4.f, 0.f}}, {false, {12.f, 4.f, 0.f}, {2.f, 24.f, 0.f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worldStays ? "world stays" : "local stays");
    Engine::Reset();
    auto* parent = GameObject::Create("parent")->transform();
    parent->localPosition = {10.f, 0.f};
    parent->localScale = {2.f, 2.f, 1.f};
    parent->localEulerAngles.z = 90.f;
    auto* child = GameObject::Create("child")->transform();
    child->localPosition = {12.f, 4.f};
    child->SetParent(parent, c.worldStays);
    EXPECT_NEAR(child->localPosition.x, c.expectedLocal.x, 1e-4);
    EXPECT_NEAR(child->localPosition.y, c.expectedLocal.y, 1e-4);
    EXPECT_NEAR(child->position().x, c.expectedWorld.x, 1e-4);
    EXPECT_NEAR(child->position().y, c.expectedWorld.y, 1e-4);
    // SetPosition takes a world position, so it has to undo the parent's move, turn and scale to
    // find the local one.
    child->SetPosition({0.f, 0.f});
    EXPECT_NEAR(child->position().x, 0.f, 1e-4);
    EXPECT_NEAR(child->position().y, 0.f, 1e-4);
  }
}

// b is already below a, so accepting it as a's parent would close a loop that a walk up the tree
// could not leave. The refused call changes neither link.
TEST_F(CoreMisc, SetParentRefusesACycle) {
  auto* a = GameObject::Create("a")->transform();
  auto* b = GameObject::Create("b", a)->transform();
  a->SetParent(b);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->parent(), a);
}

// Transform::Find follows the path from the direct children, so "Button" alone, a grandchild of
// Canvas, gives null. GameObject::Find searches the scene by bare name or by a path that begins at
// the root object.
TEST_F(CoreMisc, FindWalksPathsAndSceneSearchSkipsInactive) {
  auto* ui = GameObject::Create("Canvas");
  auto* panel = GameObject::Create("Panel", ui->transform());
  auto* button = GameObject::Create("Button", panel->transform());
  struct Case {
    const char* path;
    GameObject* expected;
  };
  const Case cases[] = {{"Panel/Button", button}, {"Panel", panel}, {"Panel/Nope", nullptr}, {"Button", nullptr}};
  for (const auto& c : cases) {
    Transform* t = ui->transform()->Find(c.path);
    EXPECT_EQ(t ? t->gameObject() : nullptr, c.expected) << c.path;
  }
  EXPECT_EQ(GameObject::Find("Button"), button);
  EXPECT_EQ(GameObject::Find("Canvas/Panel/Button"), button);
  panel->SetActive(false);
  EXPECT_EQ(ui->transform()->Find("Panel/Button")->gameObject(), button) << "transform paths include inactive objects";
  EXPECT_EQ(GameObject::Find("Button"), nullptr);
  EXPECT_FALSE(button->activeInHierarchy());
  EXPECT_TRUE(button->activeSelf());
}

// The chain is root (Probe), mid (q1), leaf (q2). The upward search starts at the object itself,
// and a lookup by a base type such as Behaviour also matches.
TEST_F(CoreMisc, ComponentLookupAcrossTheHierarchy) {
  auto* root = GameObject::Create("root");
  auto* mid = GameObject::Create("mid", root->transform());
  auto* leaf = GameObject::Create("leaf", mid->transform());
  auto* q1 = mid->AddComponent<Quiet>();
  auto* q2 = leaf->AddComponent<Quiet>();
  auto* top = root->AddComponent<Probe>("top");
  EXPECT_EQ(root->GetComponentInChildren<Quiet>(), q1);
  EXPECT_EQ(root->GetComponentsInChildren<Quiet>().size(), 2u);
  EXPECT_EQ(leaf->GetComponentInParent<Probe>(), top);
  EXPECT_EQ(leaf->GetComponentInParent<Quiet>(), q2) << "self first";
  EXPECT_EQ(leaf->GetComponent<engine::Behaviour>(), q2);
  EXPECT_EQ(root->GetComponent<Transform>(), root->transform());
  // Both Quiet components sit at or below mid, so this hides them from the default searches;
  // passing true includes them again.
  mid->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Quiet>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Quiet>(true), q1);
  EXPECT_EQ(root->GetComponentsInChildren<Quiet>(true).size(), 2u);
  EXPECT_EQ(engine::FindObjectOfType<Quiet>(), nullptr);
}

// A fixed step is 20 ms, so a 40 ms frame holds 2 and the same frame at half speed holds 1. The
// cap of a third of a second applies after scaling: 1 s at scale 3 still gives 1/3 s, which holds
// 16 whole steps.
TEST_F(CoreMisc, DeltaTimeIsScaledAndCapped) {
  struct Case {
    std::int64_t frameMicros;
    float scale;
    float expectedDelta;
    int expectedFixedSteps;
  };
  const Case cases[] = {
      {16667, 1.f, 0.016667f, 0},   {40000, 1.f, 0.04f, 2},        {40000, 0.5f, 0.02f, 1},
      {1000000, 1.f, 1.f / 3.f, 16}, {1000000, 0.f, 0.f, 0},       {1000000, 3.f, 1.f / 3.f, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameMicros) + " us at " + std::to_string(c.scale));
    Engine::Reset();
    auto* p = MakeProbe("p");
    Engine::Step(0);  // start it
    Time::timeScale = c.scale;
    p->calls.clear();
    Engine::Step(c.frameMicros);
    EXPECT_NEAR(Time::deltaTime, c.expectedDelta, 1e-6);
    EXPECT_NEAR(Time::unscaledDeltaTime, c.frameMicros / 1e6, 1e-6) << "unscaled time is not capped";
    EXPECT_EQ(p->calls["FixedUpdate"], c.expectedFixedSteps);
  }
}

// A sixtieth of a second is 16666.67 µs, so the clock has to carry the fraction: whole frames of
// 16666 µs would end 400 µs short after 600 frames.
TEST_F(CoreMisc, FixedClockRunsSixtyFramesASecondWithoutDrift) {
  Steps(600);
  EXPECT_EQ(Time::unscaledTimeMicros, 10'000'000);
  EXPECT_EQ(Time::timeMicros, 10'000'000);
  EXPECT_EQ(Time::fixedTimeMicros, 10'000'000);
  EXPECT_EQ(Time::frameCount, 600);
  Time::timeScale = 0.3f;
  Steps(600);
  EXPECT_NEAR(static_cast<double>(Time::timeMicros), 13'000'000.0, 1.0);
}

class Manager : public engine::Singleton<Manager> {
 public:
  int awakes = 0;
  void Awake() override { ++awakes; }
};

TEST_F(CoreMisc, SecondSingletonDestroysItsOwnObject) {
  auto* first = GameObject::Create("first")->AddComponent<Manager>();
  EXPECT_EQ(Manager::instance(), first);
  auto* secondObj = GameObject::Create("second");
  auto* second = secondObj->AddComponent<Manager>();
  // A Ref turns false once its object is gone, so it can still be tested after the Step that
  // removes the duplicate. The raw pointer second must not be read after that Step.
  engine::Ref<GameObject> secondRef = secondObj;
  EXPECT_EQ(second->awakes, 0) << "the copy's Awake does not run";
  EXPECT_EQ(Manager::instance(), first);
  Engine::Step();
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(Manager::instance(), first);
  // Destroying the holder has to clear the instance, or third would be taken for a duplicate.
  engine::DestroyImmediate(first->gameObject());
  EXPECT_EQ(Manager::instance(), nullptr);
  auto* third = GameObject::Create("third")->AddComponent<Manager>();
  EXPECT_EQ(Manager::instance(), third);
}

TEST_F(CoreMisc, RandomIsRepeatableForASeedAndStaysInRange) {
  auto draw = [] {
    std::vector<int> v;
    for (int i = 0; i < 50; ++i) v.push_back(engine::Random::Range(0, 100));
    return v;
  };
  engine::Random::InitState(1234);
  auto a = draw();
  engine::Random::InitState(1234);
  EXPECT_EQ(draw(), a);
  engine::Random::InitState(1235);
  EXPECT_NE(draw(), a);
  // Pinned: the sequence for a seed must not change between builds or machines.
  engine::Random::InitState(42);
  std::vector<int> pinned;
  for (int i = 0; i < 5; ++i) pinned.push_back(engine::Random::Range(0, 100));
  EXPECT_EQ(pinned, (std::vector<int>{41, 96, 0, 53, 65}));

  struct Case {
    int lo, hi;
  };
  // {-5, 5} must yield the ten values -5 to 4. The reversed {10, 3} has nothing to choose from and
  // gives 10.
  const Case cases[] = {{0, 1}, {0, 3}, {-5, 5}, {0, 100}, {7, 7}, {10, 3}};
  for (const auto& c : cases) {
    std::set<int> seen;
    // With 2000 draws the chance of missing one of 100 values is tiny, and the seed set above
    // makes the outcome the same on each run.
    for (int i = 0; i < 2000; ++i) seen.insert(engine::Random::Range(c.lo, c.hi));
    if (c.hi <= c.lo) {
      EXPECT_EQ(seen, std::set<int>{c.lo}) << "empty range gives min";
      continue;
    }
    EXPECT_EQ(*seen.begin(), c.lo);
    EXPECT_EQ(*seen.rbegin(), c.hi - 1) << "max is exclusive";
    EXPECT_EQ(static_cast<int>(seen.size()), c.hi - c.lo);
  }
  for (int i = 0; i < 2000; ++i) {
    float f = engine::Random::Range(1.f, 2.f);
    ASSERT_GE(f, 1.f);
    ASSERT_LE(f, 2.f);
    float v = engine::Random::value();
    ASSERT_GE(v, 0.f);
    ASSERT_LE(v, 1.f);
  }
}

// The first state added becomes the default. A trigger named after a state switches to that state
// and is used up by doing so.
TEST_F(CoreMisc, AnimatorTriggersStatesAndLengths) {
  auto* anim = GameObject::Create("monster")->AddComponent<engine::Animator>();
  anim->AddState("walk", 1.0f);
  anim->AddState("attack", 0.5f);
  anim->AddState("die", 0.8f);
  EXPECT_EQ(anim->currentState(), "walk");
  anim->SetTrigger("attack");
  EXPECT_EQ(anim->currentState(), "attack");
  EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo().length, 0.5f);
  EXPECT_FALSE(anim->GetTrigger("attack")) << "consumed by the transition";
  Steps(15);  // 0.25 s
  EXPECT_NEAR(anim->normalizedTime(), 0.5f, 1e-3);
  // 31 frames in total are about 0.517 s, just past the 0.5 s length; 30 would land right on the
  // end and depend on rounding.
  Steps(16);
  EXPECT_EQ(anim->currentState(), "walk") << "a one-shot state returns to the default";
  anim->SetTrigger("jump");
  EXPECT_TRUE(anim->GetTrigger("jump")) << "no such state: the trigger stays set";
  anim->ResetTrigger("jump");
  EXPECT_FALSE(anim->GetTrigger("jump"));
  anim->SetBool("run", true);
  anim->SetFloat("speed", 2.5f);
  EXPECT_TRUE(anim->GetBool("run"));
  EXPECT_FLOAT_EQ(anim->GetFloat("speed"), 2.5f);
  EXPECT_FALSE(anim->GetBool("missing"));
  Steps(120);
  EXPECT_EQ(anim->currentState(), "walk") << "the default state loops";
  anim->Play("nope");
  EXPECT_EQ(anim->currentState(), "walk");
}

// The first hook changes the hook list while the engine is going through it. The removed hook must
// be skipped although its turn was still to come, and the added one must not join the pass under
// way, so one Step records just 1.
TEST_F(CoreMisc, PhaseHooksCanBeRemovedWhileRunning) {
  std::vector<int> calls;
  // The first hook captures this by reference and reads it when it runs, by which time the second
  // registration has filled it in.
  Engine::HookId second = 0;
  Engine::AddPhaseHook(engine::FramePhase::Input, [&] {
    calls.push_back(1);
    Engine::RemovePhaseHook(second);
    Engine::AddPhaseHook(engine::FramePhase::Input, [&] { calls.push_back(3); });
  });
  second = Engine::AddPhaseHook(engine::FramePhase::Input, [&] { calls.push_back(2); });
  Engine::Step();
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

}  // namespace core_misc_test
