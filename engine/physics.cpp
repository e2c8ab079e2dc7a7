#include "engine/physics.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/game_object.h"
#include "engine/world_internal.h"

namespace engine {

Collider2D::Collider2D() : serial_(detail::world().nextColliderSerial++) {}

Collider2D::Collider2D(const Collider2D& o)
    : Behaviour(o), offset(o.offset), isTrigger(o.isTrigger), serial_(detail::world().nextColliderSerial++) {}

void Collider2D::EngineEnabledChanged(bool enabled) {
  if (enabled) {
    detail::PhysicsAdd(this);
  } else {
    detail::PhysicsRemove(this);
  }
}

Rect BoxCollider2D::WorldBounds() const {
  Transform* t = transform();
  Vector3 pos = t->position();
  Vector3 s = t->lossyScale();
  float w = std::fabs(size.x * s.x), h = std::fabs(size.y * s.y);
  float cx = pos.x + offset.x * s.x, cy = pos.y + offset.y * s.y;
  return {cx - w * 0.5f, cy - h * 0.5f, w, h};
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 p) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : detail::world().colliders)
    if (c->OverlapsPoint(p)) out.push_back(c);
  return out;
}

std::size_t Physics2D::ContactCount() {
  std::size_t n = 0;
  for (auto& c : detail::world().contacts)
    if (c.announced) ++n;
  return n;
}

namespace detail {
namespace detail_physics {

struct Box {
  Collider2D* c;
  std::uint64_t serial;
  bool dying;
  float lo[2];
  float hi[2];
};

struct Scratch {
  std::vector<Box> boxes;
  std::vector<Contact> found;
  std::vector<Contact> next;
  std::vector<Contact> ended;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> begun;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

bool KeyLess(const Contact& x, const Contact& y) { return std::tie(x.sa, x.sb) < std::tie(y.sa, y.sb); }

// Tells every component of `self`'s object about `other`, while both still exist and the
// object stays active.
void Raise(const Ref<Collider2D>& self, const Ref<Collider2D>& other, bool enter) {
  Collider2D* s = self.get();
  if (!s || !other) return;
  GameObject* g = s->gameObject();
  if (!g->activeInHierarchy()) return;
  for (auto& ref : ComponentAccess::Snapshot(g)) {
    Component* c = ref.get();
    Collider2D* o = other.get();
    if (!o || !self || !g->activeInHierarchy()) return;
    if (!c) continue;
    if (enter) {
      c->OnTriggerEnter2D(*o);
    } else {
      c->OnTriggerExit2D(*o);
    }
  }
}

void RaisePair(const Ref<Collider2D>& a, const Ref<Collider2D>& b, bool enter) {
  Raise(a, b, enter);
  Raise(b, a, enter);
}

}  // namespace detail_physics

void PhysicsAdd(Collider2D* c) {
  auto& list = world().colliders;
  auto it = std::lower_bound(list.begin(), list.end(), c->serial(),
                             [](Collider2D* x, std::uint64_t s) { return x->serial() < s; });
  if (it != list.end() && *it == c) return;
  list.insert(it, c);
}

void PhysicsRemove(Collider2D* c) {
  auto& w = world();
  auto it = std::lower_bound(w.colliders.begin(), w.colliders.end(), c->serial(),
                             [](Collider2D* x, std::uint64_t s) { return x->serial() < s; });
  if (it != w.colliders.end() && *it == c) w.colliders.erase(it);
  std::vector<Contact> ended;
  std::erase_if(w.contacts, [&](const Contact& k) {
    if (k.a != c && k.b != c) return false;
    if (k.announced) ended.push_back(k);
    return true;
  });
  for (auto& k : ended) detail_physics::RaisePair(k.ra, k.rb, false);
}

void PhysicsClear() {
  auto& w = world();
  w.colliders.clear();
  w.contacts.clear();
}

void PhysicsStep() {
  using namespace detail_physics;
  auto& w = world();
  Scratch& s = scratch();
  s.boxes.clear();
  double sum[2] = {0, 0}, sumSq[2] = {0, 0};
  for (Collider2D* c : w.colliders) {
    Rect r = c->WorldBounds();
    Box b{c, c->serial(), c->isDestroying(), {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}};
    for (int k = 0; k < 2; ++k) {
      double mid = 0.5 * (double(b.lo[k]) + double(b.hi[k]));
      sum[k] += mid;
      sumSq[k] += mid * mid;
    }
    s.boxes.push_back(b);
  }
  // Sweep along the axis the boxes spread most on (lanes spread along x).
  const double n = double(s.boxes.size());
  int axis = 0;
  if (n > 1) {
    double varX = sumSq[0] / n - (sum[0] / n) * (sum[0] / n);
    double varY = sumSq[1] / n - (sum[1] / n) * (sum[1] / n);
    axis = varY > varX ? 1 : 0;
  }
  const int other = 1 - axis;
  std::sort(s.boxes.begin(), s.boxes.end(), [axis](const Box& x, const Box& y) {
    return x.lo[axis] < y.lo[axis] || (x.lo[axis] == y.lo[axis] && x.serial < y.serial);
  });
  s.found.clear();
  for (std::size_t i = 0; i < s.boxes.size(); ++i) {
    const Box& bi = s.boxes[i];
    for (std::size_t j = i + 1; j < s.boxes.size() && s.boxes[j].lo[axis] < bi.hi[axis]; ++j) {
      const Box& bj = s.boxes[j];
      if (!(bi.lo[other] < bj.hi[other] && bj.lo[other] < bi.hi[other])) continue;
      if (bj.c->gameObject() == bi.c->gameObject()) continue;  // an object does not touch itself
      Contact k;
      k.announced = bi.dying || bj.dying;  // used below: may only continue an existing contact
      if (bi.serial < bj.serial) {
        k.sa = bi.serial, k.sb = bj.serial, k.a = bi.c, k.b = bj.c;
      } else {
        k.sa = bj.serial, k.sb = bi.serial, k.a = bj.c, k.b = bi.c;
      }
      s.found.push_back(k);
    }
  }
  std::sort(s.found.begin(), s.found.end(), KeyLess);

  // Diff with the previous step's pairs.
  s.next.clear();
  s.ended.clear();
  s.begun.clear();
  auto& prev = w.contacts;
  std::size_t i = 0, j = 0;
  while (i < prev.size() || j < s.found.size()) {
    if (j == s.found.size() || (i < prev.size() && KeyLess(prev[i], s.found[j]))) {
      if (prev[i].announced) s.ended.push_back(prev[i]);
      ++i;
    } else if (i == prev.size() || KeyLess(s.found[j], prev[i])) {
      // Objects marked for destruction begin no new contacts; their old ones end when they go.
      if (s.found[j].announced) {
        ++j;
        continue;
      }
      Contact k = s.found[j];
      k.ra = k.a;
      k.rb = k.b;
      s.begun.emplace_back(k.sa, k.sb);
      s.next.push_back(std::move(k));
      ++j;
    } else {
      s.next.push_back(prev[i]);
      ++i;
      ++j;
    }
  }
  w.contacts.swap(s.next);

  // Callbacks may change anything; work from copies and re-check each pair before raising.
  std::vector<Contact> ended = s.ended;
  auto begun = s.begun;
  for (auto& k : ended) RaisePair(k.ra, k.rb, false);
  for (auto& key : begun) {
    auto it = std::lower_bound(w.contacts.begin(), w.contacts.end(), key, [](const Contact& x, const auto& kk) {
      return std::tie(x.sa, x.sb) < std::tie(kk.first, kk.second);
    });
    if (it == w.contacts.end() || it->sa != key.first || it->sb != key.second || it->announced) continue;
    it->announced = true;
    Ref<Collider2D> ra = it->ra, rb = it->rb;
    RaisePair(ra, rb, true);
  }
}

}  // namespace detail
}  // namespace engine
