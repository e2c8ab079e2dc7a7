/*
 * Clears a container by destroying the game object of each direct child; a null container is
 * ignored.
 */
#include "progression/base_panel.h"

#include <vector>

#include "engine/engine.h"
#include "engine/game_object.h"

void BasePanel::DerstorChild(engine::Transform* container) {
  if (!container) return;
  // The child list is copied first so that destroying objects cannot disturb the loop.
  std::vector<engine::Transform*> children(container->children().begin(), container->children().end());
  for (engine::Transform* c : children) engine::Destroy(c->gameObject());
}
