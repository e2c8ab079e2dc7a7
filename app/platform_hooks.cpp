#include "app/platform_hooks.h"

#include "app/end_panels.h"
#include "app/login_manager.h"
#include "app/setting_panel.h"
#include "battle/battle_util.h"
#include "battle/game_play_manager.h"
#include "battle/player.h"
#include "platform/advert_manager.h"
#include "platform/google_sigin_manager.h"
#include "platform/iap_manager.h"
#include "platform/record_point.h"
#include "progression/shop_panel.h"
#include "skills/skill_panel.h"

namespace app {

namespace {

// The game-over panel's wait for the revive advert: told once, rewarded or not.
std::function<void(bool)>& PendingRevive() {
  static std::function<void(bool)> pending;
  return pending;
}

void SettleRevive(bool rewarded) {
  auto done = std::move(PendingRevive());
  PendingRevive() = nullptr;
  if (done) done(rewarded);
}

}  // namespace

void InstallPlatformHooks() {
  SkillPanel::showAdvert = [](const std::string& id) {
    if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(id);
  };
  // The advert's reward revives through the panel that asked for it; a revive with no panel
  // waiting (a developer key) revives the player directly.
  AdvertManager::reviveAction = [] {
    if (PendingRevive()) {
      SettleRevive(true);
      return;
    }
    GamePlayManager* gm = GamePlayManager::instance;
    if (gm && gm->player) gm->player->Revive();
  };
  GameOverPanel::showReviveAdvert = [](const std::string& placement, std::function<void(bool)> done) {
    AdvertManager* ads = AdvertManager::instance;
    auto it = ads ? ads->rewardedAd.find(placement) : decltype(ads->rewardedAd.end()){};
    if (!ads || it == ads->rewardedAd.end() || !it->second || !it->second->IsLoaded()) {
      done(false);  // no advert to show: the panel comes back and the player chooses again
      return;
    }
    PendingRevive() = std::move(done);
    auto& close = ads->CloseFunc[placement];
    if (!close) close = [] {};
    auto reload = close;
    close = [reload] {
      SettleRevive(false);  // closed before the end: no revive
      reload();
    };
    ads->RedrawToWatchAd(placement);
  };
  BuyPanel::showAdvert = [](const std::string& placement) {
    if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(placement);
  };
  BuyPanel::logEvent = [](const std::string& event) { RecordPointManager::LogEvent(event); };
  // The shop's products are the store's: its prices and its purchase sheet.
  BuyButton::storePrice = [](int key) {
    IAPManager* iap = IAPManager::instance;
    return iap ? iap->GetPrice(static_cast<IAPKeysEnum>(key)) : std::string();
  };
  BuyButton::startPurchase = [](int key) {
    if (IAPManager* iap = IAPManager::instance) iap->OnBuyClick(static_cast<IAPKeysEnum>(key));
  };
  IAPManager::refreshPanels = [] { ShopRefreshCoins(); };
  // Giving up from the pause screen is a way back to the menu: an interstitial opportunity.
  GamePlaySettingPanel::onGiveUp = [] {
    engine::Time::timeScale = 1.f;
    if (AdvertManager* ads = AdvertManager::instance) ads->InterstitialToWatchAd();
    battle_util::LeaveToMenu();
  };
  GameOverPanel::interstitialToWatchAd = [] {
    if (AdvertManager* ads = AdvertManager::instance) ads->InterstitialToWatchAd();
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
  // The settings' link: the sign-in, then the link request with the signed-in account.
  SettingPanel::startPlatformLink = [] {
    if (GoogleSiginManager* g = GoogleSiginManager::instance) g->GoogleAccess();
  };
  GoogleSiginManager::onLink = [](const platform::SignInUser& user) {
    if (SettingPanel* sp = SettingPanel::instance) sp->GoogleAccess(user.idToken, user.displayName);
    else platform::PlatformLink(user, nullptr);
  };
}

void ShowReviveAdvert() {
  if (AdvertManager* ads = AdvertManager::instance) ads->RedrawToWatchAd(AdvertManager::kResurrection);
}

}  // namespace app
