#pragma once
// The Controls page of the settings: every battle action with its key and its controller
// button. A click on a key waits for the next key pressed (Esc cancels) and binds it unless
// another action has that key; the page says which one. Reset brings the default keys back.
// Every change is written to the settings file at once.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/input.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

class ControlsPanel : public engine::Behaviour {
 public:
  void Awake() override;
  void OnEnable() override;
  void Update() override;

  // Starts waiting for the key of `action`.
  void Listen(const std::string& action);
  // Binds `key` to the action being listened for and says what came of it.
  void Take(engine::KeyCode key);
  void ResetKeys();
  const std::string& listening() const { return listening_; }
  std::string message() const { return message_ ? message_->text : std::string(); }

 private:
  struct Row {
    std::string action;
    engine::Ref<engine::Text> key;
  };
  void Build();
  void Refresh();
  void Say(const std::string& text);
  std::vector<Row> rows_;
  engine::Ref<engine::Text> message_;
  std::string listening_;
  bool built_ = false;
};

REGISTER_COMPONENT(ControlsPanel, "ControlsPanel")
