#pragma once
// The frame loop and object lifetime. One engine per process; every call is on the main thread.
//
// Engine::Step() runs one frame in this order:
//   1 phase hooks Input, UIPointer, Buttons (registered by the input and UI systems)
//   2 fixed steps of fixedDeltaTime of scaled time (none at time scale 0), each:
//     FixedUpdate, trigger contacts (ends, then begins), routines waiting for WaitFixedUpdate
//   3 Start of components enabled since the last Start pass, then Update
//   4 routines waiting for NextFrame / WaitSeconds / WaitRealtime / WaitUntil
//   5 LateUpdate, then phase hook Render
//   6 routines waiting for WaitEndOfFrame, then phase hook EndOfFrame
//   7 deferred destruction (Destroy calls, expired Destroy(obj, delay))
#include <cstdint>
#include <functional>
#include <type_traits>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/object.h"
#include "engine/time.h"

namespace engine {

enum class FramePhase { Input, UIPointer, Buttons, Render, EndOfFrame };
enum class ClockMode { Fixed60, Realtime };

class Engine {
 public:
  // One frame; the clock mode decides its length (Fixed60: exactly 1/60 s, without drift).
  static void Step();
  // One frame of the given unscaled length (tests).
  static void Step(std::int64_t dtMicros);
  static void SetClockMode(ClockMode mode);
  static ClockMode clockMode();

  // Hooks run in registration order within their phase; the id removes one. A hook may add
  // or remove hooks while it runs (changes apply from the next frame).
  using HookId = std::uint64_t;
  static HookId AddPhaseHook(FramePhase phase, std::function<void()> fn);
  static void RemovePhaseHook(HookId id);

  // Root objects of the scene in order (templates excluded; persistent ones included).
  static std::vector<GameObject*> Roots();
  // Destroys (deferred, or at once) every root not marked DontDestroyOnLoad, nor a template.
  static void DestroySceneObjects(bool immediate = false);

  // Ends every object, routine, contact and hook and zeroes the clock (tests, shutdown).
  static void Reset();

  static std::size_t LiveObjectCount();  // GameObjects and components
  static std::size_t RoutineCount();     // routines started and not yet finished or stopped
};

// Deep copy of a hierarchy with all components. Ref fields that point inside the copied tree
// point at the copies; others stay. Awake/OnEnable of the copies run before it returns.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr);
GameObject* Instantiate(const GameObject* original, const Vector3& position, Transform* parent = nullptr);
// Copies the component's object and returns the matching component of the copy.
template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* originalComponent, Transform* parent = nullptr);

// Deferred to the end of the frame; until then the object is there, marked and skipped by
// updates. OnDisable/OnDestroy run when it goes.
void Destroy(GameObject* obj);
void Destroy(Component* component);
// Marks the object once `delaySeconds` of scaled time have passed.
void Destroy(GameObject* obj, float delaySeconds);
void DestroyImmediate(GameObject* obj);
void DestroyImmediate(Component* component);
// Keeps the object's root across scene changes.
void DontDestroyOnLoad(GameObject* obj);

namespace detail {
GameObject* InstantiateMapped(const GameObject* original, Transform* parent, const Object* find, Object** found,
                              const Vector3* position = nullptr);
void ForEachActiveObject(const std::function<void(GameObject*)>& fn);
}  // namespace detail

template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* originalComponent, Transform* parent) {
  if (!originalComponent) return nullptr;
  Object* found = nullptr;
  detail::InstantiateMapped(originalComponent->gameObject(), parent, originalComponent, &found);
  return static_cast<T*>(found);
}

template <class T>
T* FindObjectOfType() {
  T* result = nullptr;
  detail::ForEachActiveObject([&](GameObject* g) {
    if (!result) result = g->GetComponent<T>();
  });
  return result;
}

template <class T>
std::vector<T*> FindObjectsOfType() {
  std::vector<T*> out;
  detail::ForEachActiveObject([&](GameObject* g) {
    for (T* t : g->GetComponents<T>()) out.push_back(t);
  });
  return out;
}

}  // namespace engine
