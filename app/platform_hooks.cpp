#include "app/platform_hooks.h"

#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "platform/advert_manager.h"
#include "skills/skill_panel.h"

namespace app {

void InstallPlatformHooks() {
  SkillPanel::showAdvert = [](const std::string& id) {
    if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(id);
  };
  AdvertManager::reviveAction = [] {
    GamePlayManager* gm = GamePlayManager::instance;
    if (gm && gm->player) gm->player->Revive();
  };
}

void ShowReviveAdvert() {
  if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(AdvertManager::kResurrection);
}

}  // namespace app
