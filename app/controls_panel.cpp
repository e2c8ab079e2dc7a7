/*
 * Builds a two-column page of battle actions in code and runs the rebinding of their keys. Build
 * keeps a Ref to the text of each key button, and Refresh rewrites those texts from
 * BattleKeys::Bindings(). listening_ carries the state: empty means idle, otherwise it names the
 * action that waits for a key. A click enters through Listen, Update passes the next key press to
 * Take, and Take ends the wait, tries the binding and reports through Say.
 */
#include "app/controls_panel.h"

#include "battle/battle_keys.h"
#include "engine/ui/modal.h"
#include "engine/ui/rect_transform.h"
#include "ui/audio_manager.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/ui_build.h"

namespace detail_controls_panel {

void Click(const char* se) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(se);
}

// Works on its own copy of the text and replaces the first occurrence of each token; a token the
// translation leaves out is skipped.
std::string Fill(std::string text, const std::string& action, engine::KeyCode key) {
  auto put = [&text](const std::string& token, const std::string& with) {
    if (size_t at = text.find(token); at != std::string::npos) text.replace(at, token.size(), with);
  };
  put("{action}", LanguageManager::Text(BattleKeys::ActionLabelKey(action)));
  put("{key}", engine::KeyName(key));
  return text;
}

// A key without a name shows a dash, so the button is not left blank.
std::string KeyText(engine::KeyCode k) {
  const std::string name = engine::KeyName(k);
  return name.empty() ? "—" : name;
}

}  // namespace detail_controls_panel

void ControlsPanel::Awake() {
  engine::MakeModal(gameObject());
  Build();
}

void ControlsPanel::Build() {
  // A second pass would add every widget and row again.
  if (built_) return;
  built_ = true;
  using engine::Vector2;
  engine::Transform* root = gameObject()->transform();
  engine::GameObject* backdrop = uibuild::Panel(root, "Backdrop", {0.f, 0.f}, {0.f, 0.f}, uibuild::Hex("#000000a0"), 0.f);
  uibuild::Fill(backdrop);
  engine::GameObject* box = uibuild::Panel(root, "Box", {1120.f, 700.f}, {0.f, 0.f}, uibuild::Hex("#2b2f3aff"));
  engine::Transform* b = box->transform();
  uibuild::KeyLabel(b, "Title", "Setting_controls", {1000.f, 56.f}, {0.f, 305.f}, 32);
  uibuild::KeyLabel(b, "Hint", "Controls_hint", {1000.f, 36.f}, {0.f, 262.f}, 20, engine::TextAnchor::MiddleCenter,
                    uibuild::Hex("#d8d8d8ff"));
  const auto& actions = BattleKeys::Bindings().actions();
  // Rounds up so that an odd count puts the extra action on the left: 15 actions give (15 + 1) / 2
  // = 8, so 8 rows and 7. With no actions it is 0, but then the loop that divides by it does not
  // run.
  const int perColumn = static_cast<int>((actions.size() + 1) / 2);
  for (int col = 0; col < 2; ++col) {
    const float cx = col == 0 ? -280.f : 280.f;
    uibuild::KeyLabel(b, "KeyHeader", "Controls_key", {130.f, 32.f}, {cx + 70.f, 220.f}, 20);
    uibuild::KeyLabel(b, "PadHeader", "Controls_pad", {130.f, 32.f}, {cx + 200.f, 220.f}, 20);
  }
  for (size_t i = 0; i < actions.size(); ++i) {
    const std::string action = actions[i].id;
    // With 8 per column, action 9 falls in column 1, row 1, at y = 170 - 52 = 118. The eighth row
    // ends up at -194; a ninth would land at -246, on top of the message line at -240.
    const int col = static_cast<int>(i) / perColumn, row = static_cast<int>(i) % perColumn;
    const float cx = col == 0 ? -280.f : 280.f, y = 170.f - 52.f * static_cast<float>(row);
    uibuild::KeyLabel(b, "Label_" + action, BattleKeys::ActionLabelKey(action), {230.f, 44.f}, {cx - 135.f, y}, 22,
                      engine::TextAnchor::MiddleLeft);
    engine::Button* key = uibuild::Button(b, "Key_" + action, "", "", {130.f, 44.f}, {cx + 70.f, y},
                                          uibuild::Hex("#4a5a78ff"), 22);
    // The action is captured by value because the local string is gone after this pass of the
    // loop, long before a click.
    key->onClick.AddListener([this, action] { Listen(action); });
    const engine::PadButton pad = BattleKeys::PadButtonOf(action);
    uibuild::Label(b, "Pad_" + action, pad == engine::PadButton::None ? "—" : engine::PadButtonName(pad),
                   {130.f, 44.f}, {cx + 200.f, y}, 20, engine::TextAnchor::MiddleCenter, uibuild::Hex("#b8c4d8ff"));
    // If the button has no Label child or no Text on it, the row keeps an empty Ref and Refresh
    // passes over it.
    auto* label = key->transform()->Find("Label");
    rows_.push_back({action, engine::Ref<engine::Text>(label ? label->gameObject()->GetComponent<engine::Text>() : nullptr)});
  }
  message_ = engine::Ref<engine::Text>(uibuild::Label(b, "Message", "", {1040.f, 40.f}, {0.f, -240.f}, 22,
                                                      engine::TextAnchor::MiddleCenter, uibuild::Hex("#ffd966ff")));
  engine::Button* reset = uibuild::Button(b, "ResetButton", "Controls_reset", "", {260.f, 56.f}, {-150.f, -300.f});
  reset->onClick.AddListener([this] { ResetKeys(); });
  engine::Button* close = uibuild::Button(b, "CloseButton", "menu_close", "", {220.f, 56.f}, {150.f, -300.f});
  // The close handler holds a Ref and tests it before use, rather than relying on a raw pointer to
  // the page.
  engine::Ref<engine::GameObject> self(gameObject());
  close->onClick.AddListener([self] {
    detail_controls_panel::Click("Home_page_button_Close");
    if (self) self->SetActive(false);
  });
}

void ControlsPanel::OnEnable() {
  // A wait left over from closing the page in the middle of a rebind is dropped here, so the first
  // key pressed after reopening is not bound by surprise.
  listening_.clear();
  Say("");
  Refresh();
}

void ControlsPanel::Refresh() {
  engine::KeyBindings& keys = BattleKeys::Bindings();
  for (Row& r : rows_)
    if (r.key) r.key->text = r.action == listening_ ? "…" : detail_controls_panel::KeyText(keys.Key(r.action));
}

void ControlsPanel::Say(const std::string& text) {
  if (message_) message_->text = text;
}

// Clicking another key during a wait simply moves the wait to that action, and Refresh gives the
// earlier row its key name back. No key is known yet, so Fill gets KeyCode::None.
void ControlsPanel::Listen(const std::string& action) {
  detail_controls_panel::Click("Home_page_button_Default");
  listening_ = action;
  Say(detail_controls_panel::Fill(LanguageManager::Text("Controls_press"), action, engine::KeyCode::None));
  Refresh();
}

void ControlsPanel::Take(engine::KeyCode key) {
  if (listening_.empty()) return;
  // The name is copied before listening_ is cleared, since Bind and the messages still need it.
  // Clearing first also ends the wait whatever the outcome: after a refused key the player has to
  // click the row again.
  const std::string action = listening_;
  listening_.clear();
  engine::KeyBindings& keys = BattleKeys::Bindings();
  const auto r = keys.Bind(action, key);
  using Outcome = engine::KeyBindings::Outcome;
  // The message names the action that already holds the key (heldBy), not the one being bound.
  if (r.outcome == Outcome::taken)
    Say(detail_controls_panel::Fill(LanguageManager::Text("Controls_taken"), r.heldBy, key));
  else if (r.outcome == Outcome::reserved)
    Say(detail_controls_panel::Fill(LanguageManager::Text("Controls_reserved"), action, key));
  else if (r.ok()) {
    // Only a successful binding reaches the settings file.
    keys.Save();
    Say(detail_controls_panel::Fill(LanguageManager::Text("Controls_bound"), action, key));
  }
  Refresh();
}

void ControlsPanel::ResetKeys() {
  detail_controls_panel::Click("Home_page_button_Default");
  // A reset also cancels a pending wait, otherwise the next key press would change the fresh
  // defaults.
  listening_.clear();
  BattleKeys::Bindings().Reset();
  BattleKeys::Bindings().Save();
  Say(LanguageManager::Text("Controls_reset_done"));
  Refresh();
}

void ControlsPanel::Update() {
  if (listening_.empty()) return;
  for (const engine::InputEvent& e : engine::Input::Events()) {
    // Auto-repeat is ignored, so a key held down since before the click does not count as the
    // answer.
    if (e.type != engine::InputEvent::Type::KeyDown || e.repeat) continue;
    // Tested before Take, so Escape cancels the wait and is not offered to Bind.
    if (e.key == engine::KeyCode::Escape) {
      // Esc leaves the key as it was.
      listening_.clear();
      Say("");
      Refresh();
      return;
    }
    Take(e.key);
    // One press ends the wait; further events of the same frame must not be taken.
    return;
  }
}

SANDRIFT_LANGUAGE_KEYS(controls_page, "the Controls page", "Setting_controls", "Controls_hint", "Controls_key",
                       "Controls_pad", "Controls_skill1", "Controls_skill2", "Controls_skill3", "Controls_skill4",
                       "Controls_skill5", "Controls_lane1", "Controls_lane2", "Controls_lane3", "Controls_lane_up",
                       "Controls_lane_down", "Controls_buff", "Controls_buff_redraw", "Controls_buff_take_all",
                       "Controls_pause", "Controls_speed", "Controls_press", "Controls_taken", "Controls_reserved",
                       "Controls_bound", "Controls_reset", "Controls_reset_done");
