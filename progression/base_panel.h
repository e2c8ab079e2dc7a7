#pragma once
// The common base of the menu's tab screens: the menu start builds each with Init, and
// screens that change what another shows call its ResetPanel.
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/transform.h"

class BasePanel : public engine::Behaviour {
 public:
  virtual void Init() {}
  virtual void ResetPanel() {}
  // Destroys every child object of `container`.
  void DerstorChild(engine::Transform* container);
};

// A stand-in tab screen for screens still to come: a title and nothing else.
class PlaceholderPanel : public BasePanel {};

REGISTER_COMPONENT(PlaceholderPanel, "PlaceholderPanel")
