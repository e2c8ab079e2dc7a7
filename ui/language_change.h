#pragma once
// A scene label that shows the text of its key whenever it is shown.
#include <string>

#include "engine/object.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"

class LanguageChange : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> text;  // the label on this object, taken when created
  std::string LanguageKey;

  void Awake() override;
  void OnEnable() override;
  // Fills the label now (after the key changed while shown).
  void Refresh();
};

REGISTER_COMPONENT(LanguageChange, "LanguageChange", LanguageKey)
