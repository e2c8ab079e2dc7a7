#pragma once
// Scene objects. The engine owns every GameObject; create them with GameObject::Create or
// Instantiate and end them with Destroy. Keep Ref<GameObject> across frames.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"

namespace engine {

namespace detail {
enum HookFlag : std::uint8_t { kHookUpdate = 1, kHookFixed = 2, kHookLate = 4 };

// A hook the class declares itself (any access) puts it on that per-frame list. When the
// override is not accessible from here it is assumed to exist.
template <class T>
constexpr bool OverridesUpdate() {
  if constexpr (requires { &T::Update; }) return !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
  return true;
}
template <class T>
constexpr bool OverridesFixedUpdate() {
  if constexpr (requires { &T::FixedUpdate; })
    return !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
  return true;
}
template <class T>
constexpr bool OverridesLateUpdate() {
  if constexpr (requires { &T::LateUpdate; })
    return !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>;
  return true;
}

template <class T>
constexpr std::uint8_t HookFlagsOf() {
  std::uint8_t f = 0;
  if (OverridesUpdate<T>()) f |= kHookUpdate;
  if (OverridesFixedUpdate<T>()) f |= kHookFixed;
  if (OverridesLateUpdate<T>()) f |= kHookLate;
  return f;
}

template <class T>
Component* CloneComponent(const Component& src) {
  if constexpr (std::is_copy_constructible_v<T>) {
    return new T(static_cast<const T&>(src));
  } else {
    return nullptr;  // logged by Instantiate; the copy lacks this component
  }
}

struct ComponentAccess;
}  // namespace detail

class GameObject : public Object {
 public:
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;

  // A new active object at the scene root, or under `parent`.
  static GameObject* Create(std::string name = "GameObject", Transform* parent = nullptr);
  // Scene search among active objects: a name anywhere, or a path "root/child/…".
  static GameObject* Find(std::string_view nameOrPath);
  // All active objects with the tag, in hierarchy order.
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
  static GameObject* FindWithTag(std::string_view tag);

  ~GameObject() override;

  Transform* transform() const { return transform_.get(); }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  bool CompareTag(std::string_view t) const { return tag == t; }
  // Destroy() was called on it or an ancestor; it goes away at the end of the frame.
  bool isDestroying() const { return dying_; }
  // Kept when scenes change (DontDestroyOnLoad marks the root).
  bool isPersistent() const;
  // A template (prefab held in memory) is never awake, updated or found, whatever its
  // activeSelf; Instantiate copies of it behave normally.
  bool isTemplate() const;
  void SetAsTemplate(bool on);

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    static_assert(!std::is_same_v<T, Transform>, "every object already has a Transform");
    T* c = new T(std::forward<Args>(args)...);
    Attach(c, &detail::CloneComponent<T>, detail::HookFlagsOf<T>());
    return c;
  }

  template <class T>
  T* GetComponent() const {
    if constexpr (std::is_same_v<T, Transform>) {
      return transform_.get();
    } else {
      for (auto& c : components_)
        if (!c->tornDown_)
          if (T* t = dynamic_cast<T*>(c.get())) return t;
      return nullptr;
    }
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    if constexpr (std::is_same_v<T, Transform>) {
      out.push_back(transform_.get());
    } else {
      for (auto& c : components_)
        if (!c->tornDown_)
          if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  // Self first, then children depth-first in sibling order; inactive objects only on request.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
      if (T* t = ObjectOf(child)->template GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  // Self first, then ancestors.
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const {
    for (const GameObject* g = this; g; g = g->transform_->parent() ? ObjectOf(g->transform_->parent()) : nullptr) {
      if (!includeInactive && !g->activeInHierarchy_) continue;
      if (T* t = g->GetComponent<T>()) return t;
    }
    return nullptr;
  }

  // Components in attach order, including ones marked for destruction.
  std::vector<Component*> GetAllComponents() const;
  // Calls `f` with each component GetComponent would consider, in attach order, without a list.
  template <class F>
  void ForEachComponent(F&& f) const {
    for (auto& c : components_)
      if (!c->tornDown_) f(c.get());
  }

 private:
  friend struct detail::ComponentAccess;
  friend class Transform;
  explicit GameObject(std::string name);
  static GameObject* ObjectOf(const Transform* t) { return t->gameObject(); }
  void Attach(Component* c, detail::CloneFn clone, std::uint8_t hookFlags);

  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (T* t : GetComponents<T>()) out.push_back(t);
    for (Transform* child : transform_->children())
      ObjectOf(child)->template CollectInChildren<T>(out, includeInactive);
  }

  std::unique_ptr<Transform> transform_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroyMarked_ = false;  // Destroy() called on this object itself
  bool dying_ = false;          // it or an ancestor is marked
  bool persistent_ = false;
  bool template_ = false;
  bool tornDown_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponents() const {
  return gameObject_ ? gameObject_->GetComponents<T>() : std::vector<T*>{};
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentsInChildren<T>(includeInactive) : std::vector<T*>{};
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentInParent<T>(includeInactive) : nullptr;
}

// Finds components of a type among active objects, in hierarchy order.
template <class T>
T* FindObjectOfType();
template <class T>
std::vector<T*> FindObjectsOfType();

}  // namespace engine
