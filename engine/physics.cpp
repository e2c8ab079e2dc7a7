#include "engine/physics.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/game_object.h"
#include "engine/world_internal.h"
#include "engine/world_transform.h"

namespace engine {

// Serials only grow, so they give a fixed order among colliders that does not depend on addresses.
Collider2D::Collider2D() : serial_(detail::world().nextColliderSerial++) {}

// The copy needs its own serial, since the sorted list and the contact keys rely on serials being
// distinct. Its contact count starts at zero because no contact refers to it yet.
Collider2D::Collider2D(const Collider2D& o)
    : Behaviour(o), offset(o.offset), isTrigger(o.isTrigger), serial_(detail::world().nextColliderSerial++), contactCount_(0) {}

void Collider2D::EngineEnabledChanged(bool enabled) {
  if (enabled) {
    detail::PhysicsAdd(this);
  } else {
    detail::PhysicsRemove(this);
  }
}

Rect BoxCollider2D::WorldBounds() const {
  const auto world = detail_game_object::WorldOf(gameObject()->transform());
  const Vector3 pos = world.pos, s = world.scale;
  float w = std::fabs(size.x * s.x), h = std::fabs(size.y * s.y);
  float cx = pos.x + offset.x * s.x, cy = pos.y + offset.y * s.y;
  return {cx - w * 0.5f, cy - h * 0.5f, w, h};
}

// Tests the enabled colliders one by one and returns hits in serial order, not by depth or
// distance. The pointers are raw, so use them before anything can destroy a collider.
std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 p) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : detail::world().colliders)
    if (c->OverlapsPoint(p)) out.push_back(c);
  return out;
}

// Leaves out pairs that were found but whose enter callbacks have not started.
std::size_t Physics2D::ContactCount() {
  std::size_t n = 0;
  for (auto& c : detail::world().contacts)
    if (c.announced) ++n;
  return n;
}

namespace detail {
namespace detail_physics {

struct Box {
  float lo[2];
  float hi[2];
  const GameObject* owner;
  std::uint64_t serial;
  bool dying;
};

// Holds handles, since an earlier callback may destroy either collider before this pair is
// reported.
struct Ended {
  Ref<Collider2D> a, b;
};

struct Scratch {
  std::vector<Box> boxes;                        // by collider rank (= serial order)
  std::vector<std::pair<float, std::uint32_t>> order;  // sweep order
  std::uint64_t orderVersion = ~0ull;                  // collider list the order was made for
  int orderAxis = -1;
  std::vector<std::uint64_t> pairs;              // sweep output, (lo rank << 32) | hi rank
  std::vector<std::uint32_t> pairLo, pairHi;     // overlapping pairs by rank, lo < hi
  std::vector<std::uint32_t> bucketStart, sortedHi, cursor;
  std::vector<Contact> next;
  std::vector<Ended> ended;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> begun;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

bool KeyLess(std::uint64_t a1, std::uint64_t b1, std::uint64_t a2, std::uint64_t b2) {
  return a1 < a2 || (a1 == a2 && b1 < b2);
}

// Tells every component of `self`'s object about `other`, while both still exist and the
// object stays active.
void Raise(const Ref<Collider2D>& self, const Ref<Collider2D>& other, bool enter) {
  Collider2D* s = self.get();
  if (!s || !other) return;
  GameObject* g = s->gameObject();
  if (!g->activeInHierarchy()) return;
  // A callback may destroy components, so each handle is resolved again on its turn. A missing
  // component is skipped, while a lost collider or an inactive object ends the whole loop.
  for (auto& ref : ComponentAccess::Snapshot(g)) {
    Component* c = ref.get();
    Collider2D* o = other.get();
    if (!o || !self || !g->activeInHierarchy()) return;
    if (!c) continue;
    if (enter) {
      Guarded("OnTriggerEnter2D", [c, o] { c->OnTriggerEnter2D(*o); });
    } else {
      Guarded("OnTriggerExit2D", [c, o] { c->OnTriggerExit2D(*o); });
    }
  }
}

// The second call checks both handles afresh, so b's side hears nothing if a's callbacks destroyed
// either collider.
void RaisePair(const Ref<Collider2D>& a, const Ref<Collider2D>& b, bool enter) {
  Raise(a, b, enter);
  Raise(b, a, enter);
}

}  // namespace detail_physics

void PhysicsAdd(Collider2D* c) {
  auto& list = world().colliders;
  auto it = std::lower_bound(list.begin(), list.end(), c->serial(),
                             [](Collider2D* x, std::uint64_t s) { return x->serial() < s; });
  // Adding a collider twice changes nothing and leaves the version alone.
  if (it != list.end() && *it == c) return;
  list.insert(it, c);
  ++world().collidersVersion;
}

void PhysicsRemove(Collider2D* c) {
  auto& w = world();
  auto it = std::lower_bound(w.colliders.begin(), w.colliders.end(), c->serial(),
                             [](Collider2D* x, std::uint64_t s) { return x->serial() < s; });
  if (it != w.colliders.end() && *it == c) {
    w.colliders.erase(it);
    ++w.collidersVersion;
  }
  // The count equals the number of contacts naming this collider, so zero saves a scan of the
  // whole contact list.
  if (ComponentAccess::ContactCount(c) == 0) return;
  std::vector<detail_physics::Ended> ended;
  std::erase_if(w.contacts, [&](const Contact& k) {
    if (k.a != c && k.b != c) return false;
    --ComponentAccess::ContactCount(k.a);
    --ComponentAccess::ContactCount(k.b);
    // A pair whose enter was never raised gets no exit either.
    if (k.announced) ended.push_back({k.a, k.b});
    return true;
  });
  // Raised only once erase_if has finished, because a callback may disable another collider and
  // come back into this function.
  for (auto& k : ended) detail_physics::RaisePair(k.a, k.b, false);
}

// Drops everything without exit callbacks. Zeroing the counts keeps them in line with the emptied
// contact list, so a later PhysicsRemove on these colliders returns early.
void PhysicsClear() {
  auto& w = world();
  for (auto& k : w.contacts) {
    ComponentAccess::ContactCount(k.a) = 0;
    ComponentAccess::ContactCount(k.b) = 0;
  }
  w.colliders.clear();
  w.contacts.clear();
}

// Up to this many colliders, testing every pair costs less than sorting for a sweep.
constexpr std::size_t kFewColliders = 40;

void PhysicsStep() {
  using namespace detail_physics;
  auto& w = world();
  Scratch& s = scratch();
  const auto& cols = w.colliders;
  const std::size_t n = cols.size();
  s.boxes.resize(n);
  double sum[2] = {0, 0}, sumSq[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    Collider2D* c = cols[i];
    Rect r = c->WorldBounds();
    Box& b = s.boxes[i];
    // Component::isDestroying's rule, read here without a call: every collider, every step.
    const bool dying = ComponentAccess::Marked(c) || ComponentAccess::TornDown(c) || c->gameObject()->isDestroying();
    b = Box{{r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, c->gameObject(), c->serial(), dying};
    for (int k = 0; k < 2; ++k) {
      double mid = 0.5 * (double(b.lo[k]) + double(b.hi[k]));
      sum[k] += mid;
      sumSq[k] += mid * mid;
    }
  }
  // Sweep along the axis the boxes spread most on (lanes spread along x).
  int axis = 0;
  if (n > 1) {
    double dn = double(n);
    double varX = sumSq[0] / dn - (sum[0] / dn) * (sum[0] / dn);
    double varY = sumSq[1] / dn - (sum[1] / dn) * (sum[1] / dn);
    axis = varY > varX ? 1 : 0;
  }
  const int other = 1 - axis;
  std::size_t m = 0;
  if (n <= kFewColliders) {
    // Few boxes: every pair is tested in rank order, which is the order the sweep's pairs are
    // sorted into below, by the sweep's own rule (the box first on the axis, ties by rank).
    // Which pairs overlap is close to random, so the test has no branches: every pair is
    // written and the count only advances for an overlap. The other axis's test is symmetric.
    s.bucketStart.assign(n + 1, 0);
    s.sortedHi.resize(n * (n - (n > 0 ? 1 : 0)) / 2 + 1);
    std::size_t count = 0;
    for (std::size_t lo = 0; lo < n; ++lo) {
      const Box& a = s.boxes[lo];
      const float aLo = a.lo[axis], aHi = a.hi[axis], aLoO = a.lo[other], aHiO = a.hi[other];
      const std::size_t before = count;
      for (std::size_t hi = lo + 1; hi < n; ++hi) {
        const Box& b = s.boxes[hi];
        const bool aFirst = !(b.lo[axis] < aLo);
        const float firstHi = aFirst ? aHi : b.hi[axis];
        const float secondLo = aFirst ? b.lo[axis] : aLo;
        const bool hit = (secondLo < firstHi) & (aLoO < b.hi[other]) & (b.lo[other] < aHiO) &
                         (a.owner != b.owner);  // an object does not touch itself
        s.sortedHi[count] = static_cast<std::uint32_t>(hi);
        count += hit;
      }
      s.bucketStart[lo + 1] = static_cast<std::uint32_t>(count - before);
    }
    s.sortedHi.resize(count);
    for (std::size_t i = 0; i < n; ++i) s.bucketStart[i + 1] += s.bucketStart[i];
    m = count;
  } else {
    if (s.orderVersion == w.collidersVersion && s.orderAxis == axis && s.order.size() == n) {
      // Boxes move little between steps: last step's order is nearly sorted, and an insertion
      // sort finishes it in about linear time.
      for (auto& e : s.order) e.first = s.boxes[e.second].lo[axis];
      for (std::size_t i = 1; i < n; ++i) {
        auto e = s.order[i];
        std::size_t j = i;
        while (j > 0 && e < s.order[j - 1]) {
          s.order[j] = s.order[j - 1];
          --j;
        }
        s.order[j] = e;
      }
    } else {
      s.order.resize(n);
      for (std::size_t i = 0; i < n; ++i) s.order[i] = {s.boxes[i].lo[axis], static_cast<std::uint32_t>(i)};
      std::sort(s.order.begin(), s.order.end());
      s.orderVersion = w.collidersVersion;
      s.orderAxis = axis;
    }
    // The other-axis test passes at random (lanes), so it is branch-free: every candidate is
    // written and the cursor only advances for overlaps.
    std::size_t count = 0;
    if (s.pairs.size() < 1024) s.pairs.resize(1024);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t bi = s.order[i].second;
      const Box A = s.boxes[bi];
      const float aHi = A.hi[axis], aLoO = A.lo[other], aHiO = A.hi[other];
      for (std::size_t j = i + 1; j < n && s.order[j].first < aHi; ++j) {
        if (count + 1 >= s.pairs.size()) s.pairs.resize(s.pairs.size() * 2);
        const std::uint32_t bj = s.order[j].second;
        const Box& B = s.boxes[bj];
        const bool overlap = (aLoO < B.hi[other]) & (B.lo[other] < aHiO);
        const std::uint32_t lo = bi < bj ? bi : bj, hi = bi < bj ? bj : bi;
        s.pairs[count] = (std::uint64_t(lo) << 32) | hi;
        count += overlap;
      }
    }
    s.pairLo.clear();
    s.pairHi.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t lo = std::uint32_t(s.pairs[k] >> 32), hi = std::uint32_t(s.pairs[k]);
      if (s.boxes[lo].owner == s.boxes[hi].owner) continue;  // an object does not touch itself
      s.pairLo.push_back(lo);
      s.pairHi.push_back(hi);
    }
    // Order the pairs by (lo, hi) rank, which is serial order: counting sort on lo, then the
    // few entries of each bucket by hi.
    m = s.pairLo.size();
    s.bucketStart.assign(n + 1, 0);
    for (std::size_t k = 0; k < m; ++k) ++s.bucketStart[s.pairLo[k] + 1];
    for (std::size_t i = 0; i < n; ++i) s.bucketStart[i + 1] += s.bucketStart[i];
    s.sortedHi.resize(m);
    {
      std::vector<std::uint32_t>& fill = s.pairLo;  // reused as write cursors below
      std::vector<std::uint32_t>& cursor = s.cursor;
      cursor.assign(s.bucketStart.begin(), s.bucketStart.end() - 1);
      for (std::size_t k = 0; k < m; ++k) s.sortedHi[cursor[fill[k]]++] = s.pairHi[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto b = s.sortedHi.begin() + s.bucketStart[i], e = s.sortedHi.begin() + s.bucketStart[i + 1];
      if (e - b > 1) std::sort(b, e);
    }
  }

  // Diff with the previous step's pairs.
  s.next.clear();
  s.ended.clear();
  s.begun.clear();
  const auto& prev = w.contacts;
  std::size_t pi = 0;
  std::size_t lo = 0;
  auto emitEnded = [&](const Contact& k) {
    --ComponentAccess::ContactCount(k.a);
    --ComponentAccess::ContactCount(k.b);
    if (k.announced) s.ended.push_back({k.a, k.b});
  };
  for (std::size_t k = 0; k < m; ++k) {
    while (lo + 1 <= n && s.bucketStart[lo + 1] <= k) ++lo;
    const std::uint32_t hi = s.sortedHi[k];
    const std::uint64_t sa = s.boxes[lo].serial, sb = s.boxes[hi].serial;
    while (pi < prev.size() && KeyLess(prev[pi].sa, prev[pi].sb, sa, sb)) emitEnded(prev[pi++]);
    if (pi < prev.size() && prev[pi].sa == sa && prev[pi].sb == sb) {
      s.next.push_back(prev[pi++]);
      continue;
    }
    // Objects marked for destruction begin no new contacts; their old ones end when they go.
    if (s.boxes[lo].dying || s.boxes[hi].dying) continue;
    Collider2D* ca = cols[lo];
    Collider2D* cb = cols[hi];
    s.next.push_back(Contact{sa, sb, ca, cb, false});
    ++ComponentAccess::ContactCount(ca);
    ++ComponentAccess::ContactCount(cb);
    s.begun.emplace_back(sa, sb);
  }
  while (pi < prev.size()) emitEnded(prev[pi++]);
  w.contacts.swap(s.next);

  // Callbacks may change anything; work from copies and re-check each pair before raising.
  if (s.ended.empty() && s.begun.empty()) return;
  std::vector<Ended> ended;
  ended.swap(s.ended);
  auto begun = s.begun;
  for (auto& k : ended) RaisePair(k.a, k.b, false);
  for (auto& key : begun) {
    auto it = std::lower_bound(w.contacts.begin(), w.contacts.end(), key, [](const Contact& x, const auto& kk) {
      return KeyLess(x.sa, x.sb, kk.first, kk.second);
    });
    if (it == w.contacts.end() || it->sa != key.first || it->sb != key.second || it->announced) continue;
    it->announced = true;
    Ref<Collider2D> ra = it->a, rb = it->b;
    RaisePair(ra, rb, true);
  }
}

}  // namespace detail
}  // namespace engine
