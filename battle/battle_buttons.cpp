/*
 * Connects the battle's buttons to their actions once at start; the pause, settings and resume
 * handlers look up the manager at each press, so without one they do nothing.
 */
#include "battle/battle_buttons.h"

#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "engine/prefab_scene.h"
#include "engine/resources.h"
#include "engine/time.h"

void BattleButtons::Start() {
  auto open = [] {
    if (auto* gm = GamePlayManager::instance; gm && !gm->ended) gm->OpenSetting(gm->SettingPanel.get());
  };
  if (pauseButton) pauseButton->onClick.AddListener(open);
  if (settingButton) settingButton->onClick.AddListener(open);
  if (resumeButton)
    resumeButton->onClick.AddListener([] {
      if (auto* gm = GamePlayManager::instance) gm->CloseSetting(gm->SettingPanel.get());
    });
  for (auto& b : backButtons) {
    if (!b) continue;
    b->onClick.AddListener([] {
      // The time scale is global, so leaving a paused battle without this would carry the stopped
      // clock into the next scene.
      engine::Time::timeScale = 1.f;
      if (backToStart) {
        backToStart();
        return;
      }
      battle_util::LeaveToMenu();
    });
  }
}
