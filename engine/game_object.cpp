/*
 * Gives engine objects their handle identity, attaches components to game objects, and keeps the
 * hierarchy and its world-space math. Each object takes a table slot on construction and frees it
 * on destruction. An object without a parent is listed in the world's roots, otherwise in its
 * parent's children. Whatever changes the tree or a state flag updates the link or flag first,
 * then calls ComponentAccess to bring the derived state in line. Transforms store local values,
 * and world values are worked out through WorldOf on request.
 */
#include "engine/game_object.h"

#include <algorithm>
#include <cmath>

#include "engine/debug.h"
#include "engine/world_internal.h"
#include "engine/world_transform.h"

namespace engine {

// ---- identity ---------------------------------------------------------------------------

namespace detail {

// The slot freed last is reused first, so the table grows only when no free slot is left.
std::uint32_t ObjectTable::Acquire(Object* obj) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[slot].ptr = obj;
  return slot;
}

// Raising the generation makes old handles fail to match. If slot 5 is freed at generation 3 it
// moves to 4, so a handle holding (5, 3) does not match the slot's next object.
void ObjectTable::Release(std::uint32_t slot) {
  ObjectSlot& s = slots_[slot];
  s.ptr = nullptr;
  if (++s.generation == 0) s.generation = 1;  // 0 means "empty handle"
  free_.push_back(slot);
}

}  // namespace detail

Object::Object() {
  auto& t = detail::ObjectTable::Get();
  slot_ = t.Acquire(this);
  generation_ = t.GenerationOf(slot_);
}

// A copy gets a slot of its own. Sharing the source's slot would release it twice and let one
// handle stand for two objects.
Object::Object(const Object&) : Object() {}

Object::~Object() { detail::ObjectTable::Get().Release(slot_); }

// ---- components -------------------------------------------------------------------------

Component::Component(const Component& o) : Object(o), enabled_(o.enabled_) {}

Component::~Component() = default;

// Attach sets the owner after the component's constructor has returned, so a constructor gets null
// here.
Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

const std::string& Component::name() const {
  // Static because the method returns a reference, which must outlive the call.
  static const std::string empty;
  return gameObject_ ? gameObject_->name : empty;
}

const std::string& Component::tag() const {
  static const std::string empty;
  return gameObject_ ? gameObject_->tag : empty;
}

bool Component::CompareTag(const std::string& t) const { return gameObject_ && gameObject_->tag == t; }

bool Component::isDestroying() const {
  return destroyMarked_ || tornDown_ || (gameObject_ && gameObject_->isDestroying());
}

// On a component that is not attached yet only the flag changes; Attach runs Sync later.
void Behaviour::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (gameObject()) detail::ComponentAccess::Sync(this);
}

// ---- game objects -----------------------------------------------------------------------

GameObject::GameObject(std::string n) : name(std::move(n)), transform_(new Transform) {
  // The transform is not in components_ and does not pass through Attach, so its owner is set
  // here.
  transform_->gameObject_ = this;
}

GameObject::~GameObject() {
  // Components go before the transform, so their destructors can still reach it.
  components_.clear();
  transform_.reset();
}

GameObject* GameObject::Create(std::string name, Transform* parent) {
  auto* g = new GameObject(std::move(name));
  if (parent) {
    detail::ComponentAccess::LinkChild(parent, g->transform());
  } else {
    detail::world().roots.push_back(g);
  }
  // Both refreshes depend on the ancestors, so they must follow the linking above.
  // activeInHierarchy_ starts out false.
  detail::ComponentAccess::RefreshDying(g);
  detail::ComponentAccess::RefreshHierarchy(g);
  return g;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  detail::ComponentAccess::RefreshHierarchy(this);
}

// Just the root's flag counts; a mark on a child has no effect while it sits under an unmarked
// root.
bool GameObject::isPersistent() const {
  const Transform* t = transform_.get();
  while (t->parent()) t = t->parent();
  return t->gameObject()->persistent_;
}

// One marked ancestor is enough, so moving an object out of a template's tree can change the
// answer.
bool GameObject::isTemplate() const {
  for (const Transform* t = transform_.get(); t; t = t->parent())
    if (t->gameObject()->template_) return true;
  return false;
}

void GameObject::SetAsTemplate(bool on) {
  if (template_ == on) return;
  template_ = on;
  detail::ComponentAccess::RefreshHierarchy(this);
}

// Takes ownership of the component. Owner, clone function, hook flags and list entry are all in
// place before Sync, so anything it triggers meets a fully attached component.
void GameObject::Attach(Component* c, detail::CloneFn clone, std::uint8_t hookFlags) {
  c->gameObject_ = this;
  c->clone_ = clone;
  c->hookFlags_ = hookFlags;
  components_.emplace_back(c);
  detail::ComponentAccess::Sync(c);
}

// Returns a snapshot, so the caller may add components while walking it. Unlike GetComponents it
// also holds torn-down ones; the Transform is in neither list of components.
std::vector<Component*> GameObject::GetAllComponents() const {
  std::vector<Component*> out;
  out.reserve(components_.size());
  for (auto& c : components_) out.push_back(c.get());
  return out;
}

namespace detail_game_object {

// Depth-first, parent before children. An inactive object ends the search of its whole branch, and
// a non-null `found` stops the remaining calls.
void FindByName(GameObject* g, std::string_view name, GameObject*& found) {
  if (found || !g->activeInHierarchy()) return;
  if (g->name == name) {
    found = g;
    return;
  }
  for (Transform* c : g->transform()->children()) FindByName(c->gameObject(), name, found);
}

void CollectTagged(GameObject* g, std::string_view tag, std::vector<GameObject*>& out) {
  if (!g->activeInHierarchy()) return;
  if (g->tag == tag) out.push_back(g);
  for (Transform* c : g->transform()->children()) CollectTagged(c->gameObject(), tag, out);
}

}  // namespace detail_game_object

GameObject* GameObject::Find(std::string_view path) {
  auto& w = detail::world();
  // Without a slash the name may sit at any depth; with one, the first segment must name a root.
  if (path.find('/') == std::string_view::npos) {
    GameObject* found = nullptr;
    for (GameObject* r : w.roots) detail_game_object::FindByName(r, path, found);
    return found;
  }
  // "/UI/Menu" becomes first "UI" and rest "Menu". "/UI" leaves rest empty and so matches roots
  // alone.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (GameObject* r : w.roots) {
    if (r->name != first || !r->activeInHierarchy()) continue;
    Transform* t = rest.empty() ? r->transform() : r->transform()->Find(rest);
    // Transform::Find ignores activity, so the target is checked here. On a miss the loop goes on,
    // as several roots may share a name.
    if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
  }
  return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  for (GameObject* r : detail::world().roots) detail_game_object::CollectTagged(r, tag, out);
  return out;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

// ---- transform --------------------------------------------------------------------------

namespace detail_game_object {

// A zero scale yields 0 instead of infinity or NaN.
float SafeDiv(float a, float b) { return b != 0.f ? a / b : 0.f; }

// Undoes position, then rotation, then scale, the reverse of TransformPoint. With position 10,
// scale 2 and no rotation, world x 16 gives 6, then local 3.
Vector3 Inverse(const TRS& w, const Vector3& world) {
  Vector3 d = Rotate(world - w.pos, -w.rot);
  return {SafeDiv(d.x, w.scale.x), SafeDiv(d.y, w.scale.y), SafeDiv(d.z, w.scale.z)};
}

}  // namespace detail_game_object

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// An object counts as its own child, which SetParent relies on to refuse parenting an object to
// itself.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // A cycle would make every walk up the parents, such as root(), loop forever.
  if (parent && parent->IsChildOf(this)) {
    Debug::LogError("SetParent: " + gameObject()->name + " cannot move under its own descendant");
    return;
  }
  detail_game_object::TRS w;
  // Must be read before Unlink, while the old parent chain still determines the world values.
  if (worldPositionStays) w = detail_game_object::WorldOf(this);
  GameObject* g = gameObject();
  detail::ComponentAccess::Unlink(g);
  if (parent) {
    detail::ComponentAccess::LinkChild(parent, this);
  } else {
    detail::world().roots.push_back(g);
  }
  // Without this step the local values stay and the object shifts with its new parent. With it, a
  // world rotation of 90 under a parent at 30 becomes local 60, and world scale 2 under 4 becomes
  // 0.5. An axis where the parent's scale is 0 cannot be kept and gets local 0.
  if (worldPositionStays) {
    if (parent) {
      detail_game_object::TRS pw = detail_game_object::WorldOf(parent);
      localPosition = detail_game_object::Inverse(pw, w.pos);
      localEulerAngles.z = w.rot - pw.rot;
      localScale = {detail_game_object::SafeDiv(w.scale.x, pw.scale.x),
                    detail_game_object::SafeDiv(w.scale.y, pw.scale.y),
                    detail_game_object::SafeDiv(w.scale.z, pw.scale.z)};
    } else {
      localPosition = w.pos;
      localEulerAngles.z = w.rot;
      localScale = w.scale;
    }
  }
  // The move may have taken the object into or out of a dying, inactive or template branch.
  detail::ComponentAccess::RefreshDying(g);
  detail::ComponentAccess::RefreshHierarchy(g);
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) {
    Debug::LogError("GetChild: index " + std::to_string(index) + " out of range under " + gameObject()->name);
    return nullptr;
  }
  return children_[static_cast<std::size_t>(index)];
}

namespace detail_game_object {

// Roots are siblings too; both kinds of list are handled alike.
template <class List, class Item>
void MoveInList(List& list, Item item, int index) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the erase, so the index counts places among the other items: moving A to 1 in
  // [A, B, C] gives [B, A, C].
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, item);
}

}  // namespace detail_game_object

int Transform::GetSiblingIndex() const {
  if (parent_) {
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return static_cast<int>(it - parent_->children_.begin());
  }
  auto& roots = detail::world().roots;
  auto it = std::find(roots.begin(), roots.end(), gameObject());
  return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (parent_) {
    detail_game_object::MoveInList(parent_->children_, this, index);
  } else {
    detail_game_object::MoveInList(detail::world().roots, gameObject(), index);
  }
}

// MoveInList clamps the huge index to the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Each segment is matched against direct children, inactive ones included. The first match is
// final: if two children are named "A", "A/B" looks in the first one only. An empty path returns
// this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Skips leading, doubled and trailing slashes, so "a//b/" equals "a/b".
    if (seg.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->gameObject()->name == seg) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
  }
  return const_cast<Transform*>(t);
}

Vector3 Transform::position() const { return detail_game_object::WorldOf(this).pos; }

// Stores the local position that lands on `world` under the present parent; a later move of the
// parent carries the object along.
void Transform::SetPosition(const Vector3& world) {
  localPosition = parent_ ? detail_game_object::Inverse(detail_game_object::WorldOf(parent_), world) : world;
}

float Transform::rotationZ() const { return detail_game_object::WorldOf(this).rot; }

void Transform::SetRotationZ(float worldDegrees) {
  localEulerAngles.z = parent_ ? worldDegrees - detail_game_object::WorldOf(parent_).rot : worldDegrees;
}

Vector3 Transform::lossyScale() const { return detail_game_object::WorldOf(this).scale; }

// Calls WorldOf once for both values, where position() and lossyScale() would call it twice.
void Transform::GetWorldPositionAndScale(Vector3& position, Vector3& scale) const {
  auto w = detail_game_object::WorldOf(this);
  position = w.pos;
  scale = w.scale;
}

// Scale, then rotation, then position; the order matters, and Inverse undoes it step by step.
Vector3 Transform::TransformPoint(const Vector3& local) const {
  auto w = detail_game_object::WorldOf(this);
  return w.pos + detail_game_object::Rotate(Vector3::Scale(w.scale, local), w.rot);
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  return detail_game_object::Inverse(detail_game_object::WorldOf(this), world);
}

}  // namespace engine
