#pragma once
// Managers reached through a static instance:
//   class SoundManager : public engine::Singleton<SoundManager> { ... };
//   SoundManager::instance()->Play(...);
// The first awake copy is the instance; a later copy destroys its own object before its Awake
// runs (its Awake, OnEnable, Start and OnDestroy are never called). instance() is nullptr once
// the first copy is destroyed.
#include "engine/component.h"
#include "engine/engine.h"

namespace engine {

template <class T>
class Singleton : public Behaviour {
 public:
  static T* instance() { return instance_.get(); }

 protected:
  bool EngineBeforeAwake() override {
    T* current = instance_.get();
    if (current && current != static_cast<T*>(this) && !current->isDestroying()) {
      Destroy(gameObject());
      return false;
    }
    instance_ = static_cast<T*>(this);
    return true;
  }

 private:
  static inline Ref<T> instance_;
};

}  // namespace engine
