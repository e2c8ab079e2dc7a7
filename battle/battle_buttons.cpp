/*
 * Attaches the click handlers once, in Start, to whichever buttons are assigned; an unset one is
 * skipped. The pause and resume handlers look up GamePlayManager::instance at each click instead
 * of keeping it, so they do nothing when there is no battle manager.
 */
#include "battle/battle_buttons.h"

#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "engine/prefab_scene.h"
#include "engine/resources.h"
#include "engine/time.h"

void BattleButtons::Start() {
  // Shared by the pause and settings buttons; once the battle has ended it opens nothing.
  auto open = [] {
    if (auto* gm = GamePlayManager::instance; gm && !gm->ended) gm->OpenSetting(gm->SettingPanel.get());
  };
  if (pauseButton) pauseButton->onClick.AddListener(open);
  if (settingButton) settingButton->onClick.AddListener(open);
  if (resumeButton)
    resumeButton->onClick.AddListener([] {
      if (auto* gm = GamePlayManager::instance) gm->CloseSetting(gm->SettingPanel.get());
    });
  if (statsButton)
    statsButton->onClick.AddListener([this] {
      engine::GameObject* page = statsPage.get();
      if (!page) return;
      battle_util::PlaySE("Stage_Default");
      // Over everything the pause screen holds, the parts it adds when it is built included.
      if (engine::Transform* parent = page->transform()->parent())
        page->transform()->SetSiblingIndex(static_cast<int>(parent->childCount()) - 1);
      page->SetActive(true);
    });
  if (statsBackButton)
    statsBackButton->onClick.AddListener([this] {
      if (statsPage) statsPage->SetActive(false);
    });
  for (auto& b : backButtons) {
    if (!b) continue;
    b->onClick.AddListener([] {
      // Restored before either way out, so a time scale of 0 left by a pause does not carry over
      // into the next screen.
      engine::Time::timeScale = 1.f;
      if (backToStart) {
        backToStart();
        return;
      }
      battle_util::LeaveToMenu();
    });
  }
}
