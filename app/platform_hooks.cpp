#include "app/platform_hooks.h"

#include "app/login_manager.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "platform/advert_manager.h"
#include "platform/google_sigin_manager.h"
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
  LoginManager::startPlatformSignIn = [] {
    if (GoogleSiginManager* g = GoogleSiginManager::instance) g->GoogleSiginClick();
  };
  LoginManager::platformSignOut = [] {
    if (GoogleSiginManager* g = GoogleSiginManager::instance) g->LogOut();
  };
  GoogleSiginManager::onLogin = [](const platform::SignInUser& user) {
    if (LoginManager* lm = LoginManager::instance) lm->GoogleLogin(user.idToken, user.displayName);
  };
}

void ShowReviveAdvert() {
  if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(AdvertManager::kResurrection);
}

}  // namespace app
