#include "ui/language_change.h"

#include "engine/game_object.h"
#include "ui/language_manager.h"

void LanguageChange::Awake() {
  if (!text) text = gameObject()->GetComponent<engine::Text>();
}

void LanguageChange::OnEnable() { Refresh(); }

void LanguageChange::Refresh() {
  // An empty key leaves whatever the scene put in the label.
  if (LanguageKey.empty()) return;
  if (engine::Text* label = text.get()) label->text = LanguageManager::Text(LanguageKey);
}
