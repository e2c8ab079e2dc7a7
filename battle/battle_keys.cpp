#include "battle/battle_keys.h"

#include <algorithm>

#include "battle/game_play_manager.h"
#include "persistence/save_manager.h"
#include "battle/teach_manager.h"
#include "engine/settings.h"
#include "engine/time.h"
#include "engine/ui/modal.h"
#include "engine/ui/pad_focus.h"

namespace detail_battle_keys {

void Press(engine::Button* b) {
  // A null, non-interactable or hidden button swallows the key, so the keyboard cannot do what the
  // button refuses.
  if (b && b->interactable && b->gameObject()->activeInHierarchy()) b->onClick.Invoke();
}

using engine::KeyCode;
using engine::PadButton;

struct ActionRow {
  const char* id;
  KeyCode key;
  PadButton pad;
};

// The order of the Controls page. "speed" is here so the speed control reads its key from the
// table like the others.
constexpr ActionRow kActions[] = {
    {"skill1", KeyCode::Alpha1, PadButton::A},        {"skill2", KeyCode::Alpha2, PadButton::B},
    {"skill3", KeyCode::Alpha3, PadButton::X},        {"skill4", KeyCode::Alpha4, PadButton::Y},
    {"skill5", KeyCode::Alpha5, PadButton::RightShoulder},
    // The controller names the lanes outright (top, middle, bottom), so the lane the player
    // stands in can be pressed too (a throw into it in mode B, the guide's first lane hint).
    {"lane1", KeyCode::Q, PadButton::DpadUp},         {"lane2", KeyCode::W, PadButton::DpadRight},
    {"lane3", KeyCode::E, PadButton::DpadDown},       {"lane_up", KeyCode::UpArrow, PadButton::None},
    {"lane_down", KeyCode::DownArrow, PadButton::None},
    {"buff", KeyCode::B, PadButton::LeftShoulder},    {"buff_redraw", KeyCode::R, PadButton::None},
    {"buff_take_all", KeyCode::T, PadButton::None},   {"pause", KeyCode::P, PadButton::Start},
    {"speed", KeyCode::Tab, PadButton::Back},
};

// The skill slots' actions: the table's first five rows.
constexpr const char* kSkills[] = {"skill1", "skill2", "skill3", "skill4", "skill5"};
static_assert(std::string_view(kActions[0].id) == "skill1" && std::string_view(kActions[4].id) == "skill5");

struct Table {
  engine::KeyBindings bindings;
  unsigned fileStamp = 0;  // engine::Settings::FileStamp() of the file read
  bool loaded = false;
};

Table& TheTable() {
  static Table t{[] {
    std::vector<engine::KeyBindings::Action> actions;
    for (const ActionRow& a : kActions) actions.push_back({a.id, a.key});
    // Esc always pauses and F11 switches the window; the tutorial's confirm keys stay free
    // to bind, they only count while the guide waits for its first button.
    return engine::KeyBindings(std::move(actions), {KeyCode::Escape, KeyCode::F11});
  }(), 0, false};
  return t;
}

}  // namespace detail_battle_keys

int BattleKeys::StepsPerFrame() {
  const GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !gm->ready || gm->ended || engine::Time::timeScale <= 0.f) return 1;
  return std::clamp(gameSpeed, 1, kMaxSpeed);
}

void BattleKeys::Awake() {
  // The speed the player left the last battle at (a bad stored number plays at 1x).
  const SaveManager* save = SaveManager::instance;
  const int kept = save ? save->saveData.gameSpeed : 1;
  gameSpeed = kept >= 1 && kept <= kMaxSpeed ? kept : 1;
}

void BattleKeys::Start() {
  if (speedButton) speedButton->onClick.AddListener([this] { CycleSpeed(); });
  ShowSpeed();
}

void BattleKeys::ShowSpeed() {
  if (speedText) speedText->text = std::to_string(gameSpeed) + "\u00d7";
}

void BattleKeys::CycleSpeed() {
  gameSpeed = NextSpeed(gameSpeed);
  ShowSpeed();
  if (SaveManager* save = SaveManager::instance; save && save->saveData.gameSpeed != gameSpeed) {
    save->saveData.gameSpeed = gameSpeed;
    save->Save();
  }
}

engine::KeyBindings& BattleKeys::Bindings() {
  auto& t = detail_battle_keys::TheTable();
  const unsigned stamp = engine::Settings::FileStamp();
  if (!t.loaded || t.fileStamp != stamp) {
    t.bindings.Load();
    t.fileStamp = stamp;
    t.loaded = true;
  }
  return t.bindings;
}

std::string BattleKeys::ActionLabelKey(std::string_view action) { return "Controls_" + std::string(action); }

engine::PadButton BattleKeys::PadButtonOf(std::string_view action) {
  for (const auto& a : detail_battle_keys::kActions)
    if (a.id == action) return a.pad;
  return engine::PadButton::None;
}

bool BattleKeys::Pressed(std::string_view action) {
  const engine::PadButton pad = PadButtonOf(action);
  return Bindings().Down(action) || (pad != engine::PadButton::None && engine::Input::GetPadButtonDown(pad));
}

std::string BattleKeys::Shown(std::string_view action) {
  const engine::PadButton pad = PadButtonOf(action);
  if (engine::Input::lastDevice() == engine::InputDevice::Pad && pad != engine::PadButton::None)
    return engine::PadButtonName(pad);
  return engine::KeyName(Bindings().Key(action));
}

std::string BattleKeys::FillKeys(std::string text) {
  auto join = [](std::initializer_list<const char*> actions) {
    std::string out;
    for (const char* a : actions)
      if (std::string s = Shown(a); !s.empty()) out += (out.empty() ? "" : "/") + s;
    return out;
  };
  auto replace = [&text](const std::string& token, const std::string& with) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
      text.replace(at, token.size(), with);
  };
  replace("{lanes}", join({"lane1", "lane2", "lane3"}));
  replace("{skills}", join({"skill1", "skill2", "skill3", "skill4", "skill5"}));
  for (size_t at = text.find("{key:"); at != std::string::npos; at = text.find("{key:", at)) {
    const size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    const std::string shown = Shown(text.substr(at + 5, end - at - 5));
    text.replace(at, end - at + 1, shown);
    at += shown.size();
  }
  return text;
}

void BattleKeys::PressLane(int lane) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || lane < 0 || lane >= static_cast<int>(gm->PlayerButtons.size())) return;
  detail_battle_keys::Press(gm->PlayerButtons[lane].get());
}

void BattleKeys::ShowKeyBadges(GamePlayManager& gm) {
  // What the badges show follows from the device used last and the skills' keys alone; compared
  // every frame, so without building their texts.
  BadgeSource now{engine::Input::lastDevice() == engine::InputDevice::Pad, {}};
  const engine::KeyBindings& table = Bindings();
  for (size_t i = 0; i < now.keys.size(); ++i) now.keys[i] = table.KeyAt(i);
  if (badges_ && *badges_ == now) return;
  badges_ = now;
  for (size_t i = 0; i < gm.SkillButtonLists.size() && i < 5; ++i) {
    if (!gm.SkillButtonLists[i]) continue;
    if (engine::Transform* badge = gm.SkillButtonLists[i]->transform()->Find("Key"))
      if (auto* t = badge->gameObject()->GetComponent<engine::Text>()) t->text = Shown(detail_battle_keys::kSkills[i]);
  }
}

void BattleKeys::Update() {
  using engine::Input;
  using engine::KeyCode;
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !gm->ready || gm->ended) return;
  ShowKeyBadges(*gm);
  if (keysTakenFrame == engine::Time::frameCount) return;

  engine::GameObject* panel = pausePanel ? pausePanel.get() : gm->SettingPanel.get();
  const bool pauseShown = panel && panel->activeSelf();
  // A screen shown over the battle owns the keys; the pause screen's own key closes it.
  if (engine::Modal::KeysBlockedFor(gameObject()) &&
      !(pauseShown && engine::Modal::Top() && engine::Modal::Top()->gameObject() == panel))
    return;
  // Most frames nothing went down; every check below reads a press of this frame.
  const bool anyDown = Input::anyKeyDown() || Input::anyPadButtonDown();
  if (anyDown && (Input::GetKeyDown(KeyCode::Escape) || Pressed("pause"))) {
    if (pauseShown) gm->CloseSetting(panel);
    else if (engine::Time::timeScale > 0.f) gm->OpenSetting(panel);
    return;
  }
  if (pauseShown) return;
  // The battle's own controls have the controller; the focus is for the screens over it.
  engine::PadFocus::Claim();
  if (!anyDown) return;
  if (Pressed("speed")) CycleSpeed();
  // While the guide holds the game for a hint, the keys of the buttons it asks for count as
  // their clicks; otherwise nothing while a screen holds the game.
  const TeachManager::Wait hint = TeachManager::instance ? TeachManager::instance->waiting() : TeachManager::Wait::nothing;
  if (hint == TeachManager::Wait::first) {
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space) ||
        Input::GetKeyDown(KeyCode::KeypadEnter) || Input::GetPadButtonDown(engine::PadButton::A))
      detail_battle_keys::Press(TeachManager::instance->firstButton.get());
    return;
  }
  if (engine::Time::timeScale == 0.f && hint == TeachManager::Wait::nothing) return;

  for (int i = 0; i < 5; ++i)
    if (Pressed(detail_battle_keys::kSkills[i]) && i < static_cast<int>(gm->SkillButtonLists.size()) && gm->SkillButtonLists[i])
      detail_battle_keys::Press(gm->SkillButtonLists[i]->IteanButton.get());

  if (Pressed("lane1")) PressLane(0);
  if (Pressed("lane2")) PressLane(1);
  if (Pressed("lane3")) PressLane(2);
  const int lane = gm->player ? gm->player->Lane() : 1;
  if (Pressed("lane_up")) PressLane(std::max(lane - 1, 0));
  if (Pressed("lane_down")) PressLane(std::min(lane + 1, 2));
  if (engine::Time::timeScale == 0.f) return;  // the guide's hint: only its buttons
  if (Pressed("buff")) detail_battle_keys::Press(gm->BuffButton.get());
  if (devKeys && devBuffShortcut && Input::GetKeyDown(KeyCode::K)) devBuffShortcut();
}
