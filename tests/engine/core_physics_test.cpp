// Trigger contacts: begin/end exactly once, every way a contact can end, order, broad phase.
#include <algorithm>
#include <set>
#include <utility>

#include "tests/engine/core_fixture.h"

namespace core_physics_test {

using namespace core_test;
using engine::BoxCollider2D;
using engine::Engine;

// The contact tests place boxes with Body, advance with Fixed, then read callback counts or
// ContactCount. BruteForcePairs is the independent reference that ContactCount must equal.
class CorePhysics : public CoreTest {
 protected:
  // A probe with a unit box at x.
  static Probe* Body(const std::string& name, float x, float y = 0.f) {
    auto* p = MakeProbe(name);
    p->gameObject()->AddComponent<BoxCollider2D>();
    p->transform()->localPosition = {x, y};
    return p;
  }
  // Overlapping pairs among live, enabled colliders, counted the slow way.
  static std::size_t BruteForcePairs() {
    // Colliders waiting for a deferred destroy are left out along with disabled and inactive ones,
    // so the comparison also holds while such objects still exist.
    std::vector<BoxCollider2D*> live;
    for (auto* b : engine::FindObjectsOfType<BoxCollider2D>())
      if (b->isActiveAndEnabled() && !b->isDestroying()) live.push_back(b);
    std::size_t n = 0;
    // Starting j after i counts each unordered pair once. Three mutually overlapping boxes on
    // separate objects give 3; two colliders on one object give none.
    for (std::size_t i = 0; i < live.size(); ++i)
      for (std::size_t j = i + 1; j < live.size(); ++j)
        if (live[i]->gameObject() != live[j]->gameObject() && live[i]->WorldBounds().Overlaps(live[j]->WorldBounds())) ++n;
    return n;
  }
  // The argument of Step is in microseconds: 20000 is 20 ms, one fixed step at time scale 1, so
  // Fixed(n) gives n physics steps. At scale 0 the frames pass without one.
  static void Fixed(int n = 1) {
    for (int i = 0; i < n; ++i) Engine::Step(20000);
  }
};

// Three steps of overlap must produce a single begin before each case ends the contact. Disabling
// or destroying only a collider leaves that object's probe active, so both sides still hear the
// end, unlike deactivating or destroying the whole object.
TEST_F(CorePhysics, ContactEndsExactlyOnceWhicheverWayItEnds) {
  enum class End { MoveApart, DeactivateA, DeactivateB, DisableColliderA, DisableColliderB, DestroyA, DestroyB, DestroyColliderA, DeactivateParentOfA };
  struct Case {
    const char* name;
    End end;
    int exitsOnA;  // the side that caused it hears the end only while it stays active
    int exitsOnB;
  };
  const Case cases[] = {
      {"move apart", End::MoveApart, 1, 1},
      {"deactivate A", End::DeactivateA, 0, 1},
      {"deactivate B", End::DeactivateB, 1, 0},
      {"disable A's collider", End::DisableColliderA, 1, 1},
      {"disable B's collider", End::DisableColliderB, 1, 1},
      {"destroy A", End::DestroyA, 0, 1},
      {"destroy B", End::DestroyB, 1, 0},
      {"destroy A's collider", End::DestroyColliderA, 1, 1},
      {"deactivate A's parent", End::DeactivateParentOfA, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    auto* parent = engine::GameObject::Create("parent");
    auto* a = Body("A", 0.f);
    a->transform()->SetParent(parent->transform());
    auto* b = Body("B", 3.f);
    Fixed();
    b->transform()->localPosition = {0.5f, 0.f};
    Fixed(3);
    EXPECT_EQ(a->calls["Enter:B"], 1);
    EXPECT_EQ(b->calls["Enter:A"], 1);
    EXPECT_EQ(engine::Physics2D::ContactCount(), 1u);
    // The ends are counted in locals because some cases destroy A or B, after which a->calls or
    // b->calls could no longer be read.
    int exitsA = 0, exitsB = 0;
    a->actions["Exit:B"] = [&](Probe&) { ++exitsA; };
    b->actions["Exit:A"] = [&](Probe&) { ++exitsB; };
    switch (c.end) {
      case End::MoveApart: b->transform()->localPosition = {3.f, 0.f}; break;
      case End::DeactivateA: a->gameObject()->SetActive(false); break;
      case End::DeactivateB: b->gameObject()->SetActive(false); break;
      case End::DisableColliderA: a->GetComponent<BoxCollider2D>()->SetEnabled(false); break;
      case End::DisableColliderB: b->GetComponent<BoxCollider2D>()->SetEnabled(false); break;
      case End::DestroyA: engine::Destroy(a->gameObject()); break;
      case End::DestroyB: engine::Destroy(b->gameObject()); break;
      case End::DestroyColliderA: engine::Destroy(a->GetComponent<BoxCollider2D>()); break;
      case End::DeactivateParentOfA: parent->SetActive(false); break;
    }
    // Three steps rather than one: a deferred destroy gets time to finish, and an end reported
    // twice would show up as a count of 2.
    Fixed(3);
    EXPECT_EQ(exitsA, c.exitsOnA);
    EXPECT_EQ(exitsB, c.exitsOnB);
    EXPECT_EQ(engine::Physics2D::ContactCount(), 0u);
    Engine::Reset();  // before the counters go
  }
}

// B stays active throughout, so its counters record the whole sequence: first begin, the end when
// A goes inactive, second begin once A is back.
TEST_F(CorePhysics, ContactBeginsAgainAfterReactivation) {
  auto* a = Body("A", 0.f);
  auto* b = Body("B", 0.5f);
  Fixed();
  a->gameObject()->SetActive(false);
  Fixed();
  a->gameObject()->SetActive(true);
  Fixed();
  EXPECT_EQ(b->calls["Enter:A"], 2);
  EXPECT_EQ(b->calls["Exit:A"], 1);
}

TEST_F(CorePhysics, CallbacksComeInColliderOrderEndsBeforeBegins) {
  auto* a = Body("A", 0.f);
  auto* b = Body("B", 0.5f);
  auto* c = Body("C", 10.f);
  Fixed();
  Log().clear();
  // B leaves A and meets C in the same step.
  b->transform()->localPosition = {10.5f, 0.f};
  Fixed();
  auto contacts = Log();
  std::erase_if(contacts, [](const std::string& e) { return e.find("Enter") == std::string::npos && e.find("Exit") == std::string::npos; });
  // Ends come before begins, and inside a pair the collider created first is told first: A before
  // B for the end, B before C for the begin.
  EXPECT_EQ(Joined(contacts), "A.Exit:B B.Exit:A B.Enter:C C.Enter:B");
  (void)a;
  (void)c;
}

TEST_F(CorePhysics, NoContactsWhilePaused) {
  auto* a = Body("A", 0.f);
  Body("B", 0.5f);
  // The boxes already overlap, yet with time stopped no physics step runs and the contact goes
  // unnoticed; one step after the scale returns to 1 is enough to report it.
  engine::Time::timeScale = 0.f;
  Fixed(5);
  EXPECT_EQ(a->calls["Enter:B"], 0);
  engine::Time::timeScale = 1.f;
  Fixed();
  EXPECT_EQ(a->calls["Enter:B"], 1);
}

// A, B and C all overlap, so the action runs while other contacts are in play. Later steps must
// agree with the brute-force result: with B destroyed, for example, only A and C are left and
// ContactCount must be 1.
TEST_F(CorePhysics, CallbackMayDestroyOrDisableEitherSide) {
  struct Case {
    const char* name;
    std::function<void(Probe& self, engine::Collider2D& other)> act;
  };
  const Case cases[] = {
      {"destroy other now", [](Probe&, engine::Collider2D& o) { engine::DestroyImmediate(o.gameObject()); }},
      {"destroy self now", [](Probe& s, engine::Collider2D&) { engine::DestroyImmediate(s.gameObject()); }},
      {"deactivate other", [](Probe&, engine::Collider2D& o) { o.gameObject()->SetActive(false); }},
      {"disable own collider", [](Probe& s, engine::Collider2D&) { s.GetComponent<BoxCollider2D>()->SetEnabled(false); }},
      {"destroy other later", [](Probe&, engine::Collider2D& o) { engine::Destroy(o.gameObject()); }},
      {"disable own collider, and enable it again on the end", [](Probe& s, engine::Collider2D&) {
         s.actions["Exit:B"] = [](Probe& self) { self.GetComponent<BoxCollider2D>()->SetEnabled(true); };
         s.GetComponent<BoxCollider2D>()->SetEnabled(false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    auto* a = Body("A", 0.f);
    // One case destroys A itself, so the raw pointer may dangle after the steps; the Ref tests
    // false once the object is gone.
    engine::Ref<Probe> aRef = a;
    Body("B", 0.5f);
    Body("C", 0.25f);
    auto act = c.act;
    a->actions["Enter:B"] = [act](Probe& self) {
      self.actions.erase("Enter:B");  // once; the next steps must settle on the true contacts
      auto* other = engine::GameObject::Find("B");
      if (other) act(self, *other->GetComponent<BoxCollider2D>());
    };
    Fixed(3);
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    if (aRef) {
      EXPECT_LE(aRef->calls["Exit:B"], aRef->calls["Enter:B"]) << "no end without a begin";
    }
  }
}

// The broad phase must find exactly the pairs a brute-force test finds, whatever the layout:
// the sweep for many colliders and the pair by pair test for a few.
TEST_F(CorePhysics, BroadPhaseMatchesBruteForce) {
  for (int count : {300, 12}) {
    SCOPED_TRACE(count);
    engine::Random::InitState(7);
    // The width shrinks with the count to keep the density equal: 300 boxes over -20 to 20 and 12
    // over -0.8 to 0.8 are both 7.5 per unit, so the small layout still produces overlaps.
    const float spread = 20.f * static_cast<float>(count) / 300.f;
    std::vector<engine::GameObject*> objs;
    for (int i = 0; i < count; ++i) {
      auto* g = engine::GameObject::Create("o" + std::to_string(i));
      auto* box = g->AddComponent<BoxCollider2D>();
      box->size = {engine::Random::Range(0.1f, 2.f), engine::Random::Range(0.1f, 2.f)};
      box->offset = {engine::Random::Range(-0.5f, 0.5f), 0.f};
      g->transform()->localPosition = {engine::Random::Range(-spread, spread), static_cast<float>(engine::Random::Range(0, 3)) * 1.5f};
      g->transform()->localScale = {engine::Random::Range(0.5f, 2.f), 1.f, 1.f};
      objs.push_back(g);
    }
    Fixed();
    // Guards against a layout without overlaps, where the comparison below would pass as 0 equals
    // 0.
    EXPECT_GT(BruteForcePairs(), 0u);
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    // Spread along y instead, so the sweep runs on the other axis.
    for (auto* g : objs) {
      // Swapping x and y in position, size, offset and scale mirrors the layout across the
      // diagonal, so the same boxes overlap as before while the long axis changes.
      auto p = g->transform()->localPosition;
      g->transform()->localPosition = {p.y, p.x};
      auto* box = g->GetComponent<BoxCollider2D>();
      box->size = {box->size.y, box->size.x};
      box->offset = {0.f, box->offset.x};
      g->transform()->localScale = {1.f, g->transform()->localScale.x, 1.f};
    }
    Fixed();
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    // Switching colliders off and on between steps keeps the set exact too.
    for (std::size_t i = 0; i < objs.size(); i += 2) objs[i]->GetComponent<BoxCollider2D>()->SetEnabled(false);
    for (std::size_t i = 0; i < objs.size(); i += 3) objs[i]->SetActive(false);
    // No step runs between the switches and this check, so ending these contacts must not wait for
    // the next physics step. Indices such as 6 are hit by both loops.
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs()) << "ended at once";
    Fixed();
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    for (std::size_t i = 0; i < objs.size(); i += 2) objs[i]->GetComponent<BoxCollider2D>()->SetEnabled(true);
    Fixed();
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    for (std::size_t i = 0; i < objs.size(); i += 3) objs[i]->SetActive(true);
    for (std::size_t i = 0; i < objs.size(); i += 5) engine::Destroy(objs[i]);
    Fixed();
    EXPECT_EQ(engine::Physics2D::ContactCount(), BruteForcePairs());
    // Clears the scene for the next count, since the loop has no Engine::Reset; the pointers at
    // multiples of 5 are stale by now and must be skipped.
    for (std::size_t i = 0; i < objs.size(); ++i)
      if (i % 5 != 0) engine::Destroy(objs[i]);  // every fifth went above
    Fixed();
  }
}

TEST_F(CorePhysics, BoxFollowsWorldPositionScaleAndOffset) {
  auto* parent = engine::GameObject::Create("parent");
  parent->transform()->localPosition = {10.f, 0.f};
  parent->transform()->localScale = {2.f, 2.f, 1.f};
  auto* g = engine::GameObject::Create("g", parent->transform());
  g->transform()->localPosition = {1.f, 1.f};
  auto* box = g->AddComponent<BoxCollider2D>();
  box->size = {1.f, 2.f};
  box->offset = {0.5f, 0.f};
  // Read without a step, so the bounds must come from the current transforms. Centre x is 10 + 2 *
  // 1 for the object plus 2 * 0.5 for the scaled offset, 13; y is 2 * 1 = 2; the size 1 by 2
  // doubles to 2 by 4.
  engine::Rect r = box->WorldBounds();
  EXPECT_FLOAT_EQ(r.center().x, 13.f);
  EXPECT_FLOAT_EQ(r.center().y, 2.f);
  EXPECT_FLOAT_EQ(r.width, 2.f);
  EXPECT_FLOAT_EQ(r.height, 4.f);
}

}  // namespace core_physics_test

namespace core_physics_test {

// The game's pool pattern inside a contact: the shot hits, goes inactive and back under its
// pool; it is handed out again later and must meet the monster afresh.
TEST_F(CorePhysics, PooledShotReturnsInsideItsOwnContactAndComesBack) {
  auto* pool = engine::GameObject::Create("shot物件池");
  auto* monster = Body("monster", 0.f);
  auto* shot = Body("shot", 5.f);
  int hits = 0;
  shot->actions["Enter:monster"] = [&hits, pool](Probe& self) {
    ++hits;
    self.gameObject()->SetActive(false);
    self.transform()->SetParent(pool->transform(), false);
  };
  Fixed();
  for (int round = 1; round <= 3; ++round) {
    // Hand out the first idle child and place it on the monster.
    engine::Transform* idle = pool->transform()->childCount() ? pool->transform()->GetChild(0) : shot->transform();
    // In round 1 this is the shot itself; afterwards it is the child that the callback put into
    // the pool. Detaching it empties the pool, so the child count of 1 below proves that it came
    // back.
    idle->SetParent(nullptr);
    idle->localPosition = {0.2f, 0.f};
    idle->gameObject()->SetActive(true);
    Fixed(2);
    EXPECT_EQ(hits, round);
    EXPECT_EQ(monster->calls["Enter:shot"], round);
    EXPECT_EQ(monster->calls["Exit:shot"], round) << "the monster hears the shot leave";
    EXPECT_EQ(shot->calls["Exit:monster"], 0) << "the inactive shot is not told";
    EXPECT_EQ(pool->transform()->childCount(), 1);
  }
}

}  // namespace core_physics_test
