// Registration of the engine's own component types for prefab and scene files. Including the
// headers here links their registrations into every program that loads content.
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/prefab.h"
#include "engine/render.h"
#include "engine/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"

namespace engine {

REGISTER_COMPONENT(Transform, "Transform", localPosition, localEulerAngles, localScale)
REGISTER_COMPONENT(BoxCollider2D, "BoxCollider2D", size, offset, isTrigger)

// States keep the file's order: the first one is the default state.
[[maybe_unused]] inline const bool engine_component_registered_Animator = [] {
  ComponentTypeInfo info;
  info.name = "Animator";
  info.type = typeid(Animator);
  info.add = [](GameObject& g) -> Component* { return g.AddComponent<Animator>(); };
  info.fields = {detail_prefab::MakeField("speed", &Animator::speed),
                 FieldInfo{"states", [](Component& c, const PrefabJson& j, PrefabRefResolver&) {
                             if (!j.is_object()) throw FieldError("expected {\"state\": seconds, ...}");
                             auto& a = static_cast<Animator&>(c);
                             a.ClearStates();
                             for (auto it = j.begin(); it != j.end(); ++it) {
                               if (!it.value().is_number() || it.value().get<float>() < 0.f)
                                 throw FieldError("state " + it.key() + ": expected a length in seconds");
                               a.AddState(it.key(), it.value().get<float>());
                             }
                           }}};
  return ComponentRegistry::Register(std::move(info));
}();

namespace detail_prefab {
// Referenced by the loader so this file is always linked with it.
int BuiltinComponentCount() { return int(ComponentRegistry::Names().size()); }
}  // namespace detail_prefab

}  // namespace engine
