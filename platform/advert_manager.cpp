/*
 * Tries to keep one advert loaded per placement and shows it on request, with failed loads retried
 * from Update. Init creates the adverts; their handlers come back through `instance` to Loaded,
 * LoadFailed, the reward methods and CloseFunc, which loads the next advert once one closes.
 * Earned adverts are counted in SaveManager's day record, and that count spaces out the
 * interstitials.
 */
#include "platform/advert_manager.h"

#include <cfenv>
#include <algorithm>
#include <cmath>

#include "engine/debug.h"
#include "engine/time.h"
#include "engine/settings.h"
#include "persistence/save_manager.h"
#include "platform/advert_standin.h"

namespace detail_advert_manager {

// Unit ids are settings of the build: advert_unit_<placement>, advert_unit_interstitial.
std::string UnitId(const std::string& placement) {
  // For Way_Redraw the setting is advert_unit_Way_Redraw, with standin-Way_Redraw as the fallback.
  return engine::Settings::GetString("advert_unit_" + placement, "standin-" + placement);
}

}  // namespace detail_advert_manager

const std::vector<std::string>& AdvertManager::Placements() {
  static const std::vector<std::string> list = {kResurrection, kRedraw, kTakeAll, kFreeDraw, kFreeCoin};
  return list;
}

int AdvertManager::InterstitialInterval(int adCount) {
  // Halves go to the even neighbour: 2.5 → 2, 3.5 → 4, 4.5 → 4.
  const int saved = std::fegetround();
  // nearbyint follows the current rounding mode, so the mode is set for this one call and then put
  // back. Counts 0 to 5 give 2, 2, 3, 4, 4, 4.
  std::fesetround(FE_TONEAREST);
  const int n = static_cast<int>(std::nearbyint(2.0 + adCount * 0.5));
  std::fesetround(saved);
  return n;
}

void AdvertManager::Init() {
  instance = this;
  service_ = serviceFactory ? serviceFactory() : &platform::AdvertStandIn::instance();
  if (!service_) return;
  service_->Initialize();
  for (const std::string& id : Placements())
    CloseFunc[id] = [this, id] { rewardedAd[id] = CreateRewarded(id); };
  for (const std::string& id : Placements()) rewardedAd[id] = CreateRewarded(id);
  // Loaded once at start-up and not reloaded after it closes (only after a failed load).
  interstitial = CreateInterstitial();
}

std::shared_ptr<platform::IAdvert> AdvertManager::CreateInterstitial() {
  platform::AdvertHandlers h;
  h.loaded = [] {
    engine::Debug::Log("interstitial loaded");
    if (instance) instance->Loaded(kInterstitial);
  };
  h.failedToLoad = [](const std::string& e) {
    engine::Debug::Log("interstitial failed to load: " + e);
    if (instance) instance->LoadFailed(kInterstitial);
  };
  h.opening = [] { engine::Debug::Log("interstitial opening"); };
  h.failedToShow = [](const std::string& e) { engine::Debug::Log("interstitial failed to show: " + e); };
  return service_->LoadInterstitial(detail_advert_manager::UnitId(kInterstitial), std::move(h));
}

double AdvertManager::RetryDelay(int failures) {
  double d = kRetryFirstSeconds;
  // One failure gives 5 seconds, then 10, 20, 40, 80 and 160; the seventh reaches 320 and is cut
  // to 300.
  for (int i = 1; i < failures && d < kRetryMaxSeconds; ++i) d *= 2;
  return std::min(d, kRetryMaxSeconds);
}

void AdvertManager::LoadFailed(const std::string& id) {
  const int n = ++failures_[id];
  // Unscaled time keeps running while an advert holds the time scale at 0.
  retryDue_[id] = engine::Time::unscaledTime + RetryDelay(n);
}

void AdvertManager::Loaded(const std::string& id) {
  // Forgetting the count makes the next failure start again at the shortest delay.
  failures_.erase(id);
  retryDue_.erase(id);
}

void AdvertManager::Update() {
  if (!service_ || retryDue_.empty()) return;
  const double now = engine::Time::unscaledTime;
  // Collected first because the loop below erases entries, and a load that fails at once adds one
  // back.
  std::vector<std::string> due;
  for (const auto& [id, at] : retryDue_)
    if (at <= now) due.push_back(id);
  for (const std::string& id : due) {
    retryDue_.erase(id);  // a failure of this try schedules the next
    if (id == kInterstitial) interstitial = CreateInterstitial();
    else rewardedAd[id] = CreateRewarded(id);
  }
}

void AdvertManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

std::shared_ptr<platform::IAdvert> AdvertManager::CreateRewarded(const std::string& id) {
  platform::AdvertHandlers h;
  h.loaded = [id] {
    engine::Debug::Log("advert loaded: " + id);
    if (instance) instance->Loaded(id);
  };
  h.failedToLoad = [id](const std::string& e) {
    engine::Debug::Log("advert failed to load: " + id + " " + e);
    if (instance) instance->LoadFailed(id);
  };
  h.opening = [id] { engine::Debug::Log("advert opening: " + id); };
  h.failedToShow = [id](const std::string& e) { engine::Debug::Log("advert failed to show: " + id + " " + e); };
  // The handlers reach the manager through `instance`: the advert may outlive this object.
  if (id == kResurrection)
    h.earned = [] { if (instance) instance->ReviveReward(); };
  else
    h.earned = [] { if (instance) instance->CountAdvert(); };
  h.closed = [id] {
    if (!instance) return;
    // Looked up when the advert closes, so a replaced CloseFunc entry takes effect for adverts
    // already loaded.
    auto it = instance->CloseFunc.find(id);
    if (it != instance->CloseFunc.end() && it->second) it->second();
  };
  return service_->LoadRewarded(detail_advert_manager::UnitId(id), std::move(h));
}

void AdvertManager::RedrawToWatchAd(const std::string& id) {
  auto it = rewardedAd.find(id);
  if (it == rewardedAd.end() || !it->second || !it->second->IsLoaded()) return;
  it->second->Show();
}

void AdvertManager::InterstitialToWatchAd() {
  SaveManager* save = SaveManager::instance;
  if (!save) return;
  // Counted before the test, whether or not an advert is ready: with no rewarded adverts today the
  // interval is 2, so the second, fourth and sixth calls may show one.
  save->daySave.PageADCount += 1;
  save->Save();
  const int n = InterstitialInterval(save->daySave.AdCount);
  if (n > 0 && save->daySave.PageADCount % n == 0 && interstitial && interstitial->IsLoaded()) interstitial->Show();
}

void AdvertManager::CountAdvert() {
  if (SaveManager* save = SaveManager::instance) {
    save->daySave.AdCount += 1;
    save->Save();
  }
}

void AdvertManager::ReviveReward() {
  if (reviveAction) reviveAction();
  CountAdvert();
}
