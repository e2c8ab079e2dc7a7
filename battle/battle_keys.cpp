#include "battle/battle_keys.h"

#include <algorithm>

#include "battle/game_play_manager.h"
#include "persistence/save_manager.h"
#include "battle/teach_manager.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui/modal.h"

namespace detail_battle_keys {

void Press(engine::Button* b) {
  if (b && b->interactable && b->gameObject()->activeInHierarchy()) b->onClick.Invoke();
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

void BattleKeys::PressLane(int lane) {
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || lane < 0 || lane >= static_cast<int>(gm->PlayerButtons.size())) return;
  detail_battle_keys::Press(gm->PlayerButtons[lane].get());
}

void BattleKeys::Update() {
  using engine::Input;
  using engine::KeyCode;
  GamePlayManager* gm = GamePlayManager::instance;
  if (!gm || !gm->ready || gm->ended) return;
  if (keysTakenFrame == engine::Time::frameCount) return;

  engine::GameObject* panel = pausePanel ? pausePanel.get() : gm->SettingPanel.get();
  const bool pauseShown = panel && panel->activeSelf();
  // A screen shown over the battle owns the keys; the pause screen's own key closes it.
  if (engine::Modal::KeysBlockedFor(gameObject()) &&
      !(pauseShown && engine::Modal::Top() && engine::Modal::Top()->gameObject() == panel))
    return;
  if (Input::GetKeyDown(KeyCode::Escape) || Input::GetKeyDown(KeyCode::P)) {
    if (pauseShown) gm->CloseSetting(panel);
    else if (engine::Time::timeScale > 0.f) gm->OpenSetting(panel);
    return;
  }
  if (pauseShown) return;
  if (Input::GetKeyDown(speedKey)) CycleSpeed();
  // While the guide holds the game for a hint, the keys of the buttons it asks for count as
  // their clicks; otherwise nothing while a screen holds the game.
  const TeachManager::Wait hint = TeachManager::instance ? TeachManager::instance->waiting() : TeachManager::Wait::nothing;
  if (hint == TeachManager::Wait::first) {
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space) || Input::GetKeyDown(KeyCode::KeypadEnter))
      detail_battle_keys::Press(TeachManager::instance->firstButton.get());
    return;
  }
  if (engine::Time::timeScale == 0.f && hint == TeachManager::Wait::nothing) return;

  static constexpr KeyCode kSkill[] = {KeyCode::Alpha1, KeyCode::Alpha2, KeyCode::Alpha3, KeyCode::Alpha4,
                                       KeyCode::Alpha5};
  for (int i = 0; i < 5; ++i)
    if (Input::GetKeyDown(kSkill[i]) && i < static_cast<int>(gm->SkillButtonLists.size()) && gm->SkillButtonLists[i])
      detail_battle_keys::Press(gm->SkillButtonLists[i]->IteanButton.get());

  if (Input::GetKeyDown(KeyCode::Q)) PressLane(0);
  if (Input::GetKeyDown(KeyCode::W)) PressLane(1);
  if (Input::GetKeyDown(KeyCode::E)) PressLane(2);
  const int lane = gm->player ? gm->player->Lane() : 1;
  if (Input::GetKeyDown(KeyCode::UpArrow)) PressLane(std::max(lane - 1, 0));
  if (Input::GetKeyDown(KeyCode::DownArrow)) PressLane(std::min(lane + 1, 2));
  if (engine::Time::timeScale == 0.f) return;  // the guide's hint: only its buttons
  if (Input::GetKeyDown(KeyCode::B)) detail_battle_keys::Press(gm->BuffButton.get());
  if (devKeys && devBuffShortcut && Input::GetKeyDown(KeyCode::K)) devBuffShortcut();
}
