#pragma once
// Rewarded adverts for five placements and one interstitial, over the advert network of the
// platform (the desktop stand-in unless another is set).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "platform/advert_service.h"

class AdvertManager : public engine::Behaviour {
 public:
  static inline AdvertManager* instance = nullptr;

  static constexpr const char* kResurrection = "Way_resurrection";
  static constexpr const char* kRedraw = "Way_Redraw";
  static constexpr const char* kTakeAll = "Way_TakeAll";
  static constexpr const char* kFreeDraw = "Way_FreeDraw";
  static constexpr const char* kFreeCoin = "Way_FreeCoin";
  // In the order they are loaded.
  static const std::vector<std::string>& Placements();

  std::map<std::string, std::shared_ptr<platform::IAdvert>> rewardedAd;
  std::shared_ptr<platform::IAdvert> interstitial;
  std::map<std::string, std::function<void()>> CloseFunc;

  // The network; the stand-in unless a real provider or a test sets one.
  static inline std::function<platform::IAdvertService*()> serviceFactory;
  // The battle's revive: game over panel hidden, full HP, HP checks on, the revive window
  // (the program sets it; the battle is not a dependency of this library).
  static inline std::function<void()> reviveAction;

  // A load that fails is tried again after kRetryFirstSeconds, doubling up to kRetryMaxSeconds
  // of real time, until one loads.
  static constexpr double kRetryFirstSeconds = 5.0;
  static constexpr double kRetryMaxSeconds = 300.0;
  static constexpr const char* kInterstitial = "interstitial";
  static double RetryDelay(int failures);

  void Init();
  void Update() override;
  void OnDestroy() override;
  // The failed loads waiting for their next try (placement or kInterstitial → its time).
  const std::map<std::string, double>& RetriesDue() const { return retryDue_; }
  // Shows the placement's advert when it is loaded; otherwise does nothing.
  void RedrawToWatchAd(const std::string& id);
  void InterstitialToWatchAd();
  // Menu returns between interstitials for that many rewarded adverts earned today.
  static int InterstitialInterval(int adCount);

  // Earned-reward handlers.
  void CountAdvert();
  void ReviveReward();

 private:
  platform::IAdvertService* service_ = nullptr;
  std::shared_ptr<platform::IAdvert> CreateRewarded(const std::string& id);
  std::shared_ptr<platform::IAdvert> CreateInterstitial();
  void LoadFailed(const std::string& id);
  void Loaded(const std::string& id);
  std::map<std::string, int> failures_;
  std::map<std::string, double> retryDue_;
};
