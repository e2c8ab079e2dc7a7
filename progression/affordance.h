#pragma once
// What a coin price looks like when the balance does not cover it: the control dimmed, and a
// line beneath it that says what is missing ("1,000 needed, 963 held").
#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/math_types.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"

namespace engine {
class GameObject;
}

// Kept on a control that has been shown as unaffordable: its own colour, and the reason line.
class AffordanceMark : public engine::Behaviour {
 public:
  engine::Color original;
  bool dimmed = false;
  engine::Ref<engine::Text> reason;
};

REGISTER_COMPONENT(AffordanceMark, "AffordanceMark")

namespace affordance {

// "1,000 needed, 963 held" in the saved language.
std::string MissingText(std::int64_t price, std::int64_t held);
// Shows `control` as affordable (its own look, no reason) or not (dimmed, `reason` beneath it).
void Show(engine::GameObject* control, bool affordable, const std::string& reason);
// Only the line beneath `control` ("" hides it), for a control that already looks unusable.
void SetReason(engine::GameObject* control, const std::string& reason);
// The reason line shown beneath `control`; "" when none is shown.
std::string ReasonOf(const engine::GameObject* control);
bool Dimmed(const engine::GameObject* control);

}  // namespace affordance
