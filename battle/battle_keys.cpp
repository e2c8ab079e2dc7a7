#include "battle/battle_keys.h"

#include "battle/game_play_manager.h"
#include "battle/teach_manager.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui/modal.h"

namespace detail_battle_keys {

void Press(engine::Button* b) {
  if (b && b->interactable && b->gameObject()->activeInHierarchy()) b->onClick.Invoke();
}

}  // namespace detail_battle_keys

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
  if (Input::GetKeyDown(KeyCode::Tab)) gameSpeed = gameSpeed > 1.f ? 1.f : 2.f;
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
