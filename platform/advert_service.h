#pragma once
// What the game asks of an advert network: rewarded and interstitial adverts by unit id. The
// desktop build has a stand-in (advert_standin.h); a real network implements the same.
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Every handler runs on the main thread.
struct AdvertHandlers {
  std::function<void()> loaded;
  std::function<void(const std::string&)> failedToLoad;
  std::function<void()> opening;
  std::function<void(const std::string&)> failedToShow;
  std::function<void()> earned;  // rewarded adverts only: watched to the end
  std::function<void()> closed;
};

class IAdvert {
 public:
  virtual ~IAdvert() = default;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
};

class IAdvertService {
 public:
  virtual ~IAdvertService() = default;
  virtual void Initialize() = 0;
  // Creates an advert of the unit and starts loading it.
  virtual std::shared_ptr<IAdvert> LoadRewarded(const std::string& unitId, AdvertHandlers handlers) = 0;
  virtual std::shared_ptr<IAdvert> LoadInterstitial(const std::string& unitId, AdvertHandlers handlers) = 0;
};

}  // namespace platform
