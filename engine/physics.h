#pragma once
// Trigger colliders. Every fixed step a sort-and-sweep broad phase over active, enabled
// colliders finds overlapping boxes; pairs that appeared raise OnTriggerEnter2D and pairs that
// vanished raise OnTriggerExit2D on every component of both objects (lower collider serial
// first; ends before begins). Disabling a collider, or deactivating or destroying its object,
// ends its contacts at once; the components of an object that is going inactive are not told.
// Boxes are axis-aligned: z rotation is ignored, scale applies.
#include <cstdint>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

class Collider2D : public Behaviour {
 public:
  Collider2D();
  Collider2D(const Collider2D& o);
  Vector2 offset{};
  bool isTrigger = true;  // every contact is a trigger; kept for game code that sets it

  // World-space bounds used by the broad phase.
  virtual Rect WorldBounds() const = 0;
  // Creation order; orders contact callbacks.
  std::uint64_t serial() const { return serial_; }
  bool OverlapsPoint(Vector2 p) const { return WorldBounds().Contains(p); }

 protected:
  void EngineEnabledChanged(bool enabled) override;

 private:
  friend struct detail::ComponentAccess;
  std::uint64_t serial_;
  int contactCount_ = 0;  // entries in the contact set, so removal skips the search when 0
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size{1.f, 1.f};
  Rect WorldBounds() const override;
};

struct Physics2D {
  // Active, enabled colliders whose box contains the point, in serial order.
  static std::vector<Collider2D*> OverlapPointAll(Vector2 p);
  static std::size_t ContactCount();
};

}  // namespace engine
