#pragma once
// Component base classes and the hooks the engine calls on them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"

namespace engine {

class GameObject;
class Transform;
class Collider2D;

namespace detail {
struct ComponentAccess;
using CloneFn = class Component* (*)(const class Component&);
}  // namespace detail

// Base of everything attached to a GameObject. Override only the hooks you use; the engine
// calls them and nothing needs the base version. Update/FixedUpdate/LateUpdate cost nothing
// per frame unless the concrete class overrides them (detected in AddComponent<T>).
class Component : public Object {
 public:
  Component() = default;
  // A copy is a fresh, unattached component with the same field values (Instantiate).
  Component(const Component& o);
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(const std::string& t) const;

  // Behaviours have an enabled flag; other components are always enabled.
  bool enabled() const { return enabled_; }
  // Enabled, on an object active in the hierarchy, awake and not torn down.
  bool isActiveAndEnabled() const { return enabledState_; }
  // Destroy(component) or Destroy(its object) was called; it goes away at the end of the frame.
  bool isDestroying() const;

  // Routines are owned by the component and stopped when its object is deactivated or destroyed.
  // The routine's first step runs inside StartRoutine. Refused (empty handle, logged) on an
  // inactive object.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Convenience forwarding to the owning object.
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter2D(Collider2D& other) {}
  virtual void OnTriggerExit2D(Collider2D& other) {}

 protected:
  // Engine-internal hooks for engine classes (colliders, singletons). Not for game code.
  // Return false to skip Awake and keep the component from ever being enabled.
  virtual bool EngineBeforeAwake() { return true; }
  virtual void EngineEnabledChanged(bool enabled) {}
  virtual void EngineBeforeDestroy() {}

  bool enabled_ = true;

 private:
  friend struct detail::ComponentAccess;
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
  detail::CloneFn clone_ = nullptr;
  std::uint8_t hookFlags_ = 0;
  bool awoken_ = false;
  bool cancelled_ = false;
  bool enabledState_ = false;
  bool started_ = false;
  bool pendingStart_ = false;
  bool destroyMarked_ = false;
  bool tornDown_ = false;
  bool destroyCalled_ = false;
  int routineCount_ = 0;
  std::int32_t listIndex_[3] = {-1, -1, -1};  // position in the update/fixed/late lists
};

// A component with an enabled flag. Disabling calls OnDisable and takes it off the update
// lists; its routines keep running.
class Behaviour : public Component {
 public:
  void SetEnabled(bool on);
};

}  // namespace engine
