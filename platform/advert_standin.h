#pragma once
// The desktop advert network: an advert is an overlay that counts a few seconds of real time
// down and has a close button. Closing after the countdown earns a rewarded advert's reward;
// closing early earns nothing. The setting advert_standin_not_loaded makes every load fail,
// so the paths without an advert can be played; advert_standin_seconds sets the countdown.
#include <memory>
#include <string>

#include "engine/object.h"
#include "platform/advert_service.h"

namespace engine {
class GameObject;
}

namespace platform {

class AdvertStandIn : public IAdvertService {
 public:
  static AdvertStandIn& instance();

  void Initialize() override {}
  std::shared_ptr<IAdvert> LoadRewarded(const std::string& unitId, AdvertHandlers handlers) override;
  std::shared_ptr<IAdvert> LoadInterstitial(const std::string& unitId, AdvertHandlers handlers) override;

  // The advert on the screen, for a driver and tests as for the player's pointer.
  bool Showing() const;
  std::string ShowingUnit() const;
  float SecondsLeft() const;
  // Closes it as the close button does (earned only when the countdown has run out).
  void Close();
  // Lets the countdown run out at once and closes: the advert watched to the end.
  void WatchToEnd();

  static float CountdownSeconds();
};

}  // namespace platform
