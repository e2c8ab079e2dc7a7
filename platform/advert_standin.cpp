#include "platform/advert_standin.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "platform/overlay_ui.h"

namespace platform {

namespace detail_advert_standin {

// Must be owned by a shared_ptr, because Show calls shared_from_this to give the overlay its own
// share.
class StandInAdvert : public IAdvert, public std::enable_shared_from_this<StandInAdvert> {
 public:
  StandInAdvert(std::string unit, bool rewarded, AdvertHandlers h)
      : unit_(std::move(unit)), rewarded_(rewarded), handlers_(std::move(h)) {}
  bool IsLoaded() const override { return loaded_; }
  void Show() override;
  void Load();

  std::string unit_;
  bool rewarded_;
  AdvertHandlers handlers_;
  bool loaded_ = false;
};

// The advert on the screen: its countdown in real time (the game is paused under it).
class AdvertOverlay : public engine::Behaviour {
 public:
  std::shared_ptr<StandInAdvert> advert;
  float left = 0;
  float savedTimeScale = 1;
  engine::Ref<engine::Text> countdown;
  bool closing = false;

  void Update() override {
    left = std::max(0.f, left - engine::Time::unscaledDeltaTime);
    // What the game set meanwhile (a panel closed under the advert, a scene started) is what
    // comes back when the advert closes, not the pause it was opened over.
    if (engine::Time::timeScale != 0.f) savedTimeScale = engine::Time::timeScale;
    engine::Time::timeScale = 0.f;
    Refresh();
  }
  void Refresh() {
    if (!countdown) return;
    if (left > 0) {
      std::string t = overlay::Text(advert && advert->rewarded_ ? "Advert_Countdown" : "Advert_Skip_Countdown");
      const std::string n = std::to_string(static_cast<int>(std::ceil(left)));
      const auto at = t.find("{0}");
      countdown->text = at == std::string::npos ? t + " " + n : t.replace(at, 3, n);
    } else {
      countdown->text = overlay::Text(advert && advert->rewarded_ ? "Advert_Done" : "Advert_Can_Close");
    }
  }
  void Close() {
    if (closing) return;
    closing = true;
    std::shared_ptr<StandInAdvert> a = std::move(advert);
    const bool watched = left <= 0;
    // The time scale comes back before the handlers run: a reward may start the game again.
    engine::Time::timeScale = savedTimeScale;
    engine::Destroy(gameObject());
    if (!a) return;
    if (a->rewarded_ && watched && a->handlers_.earned) a->handlers_.earned();
    if (a->handlers_.closed) a->handlers_.closed();
  }
};

// The overlay on the screen, or empty when there is none; Show, Close and the query methods all go
// by this one reference.
engine::Ref<AdvertOverlay>& Current() {
  static engine::Ref<AdvertOverlay> current;
  return current;
}

// Completes synchronously, so loaded or failedToLoad runs before LoadRewarded or LoadInterstitial
// has returned the advert to its caller.
void StandInAdvert::Load() {
  if (engine::Settings::GetBool("advert_standin_not_loaded", false)) {
    if (handlers_.failedToLoad) handlers_.failedToLoad("No fill");
    return;
  }
  loaded_ = true;
  if (handlers_.loaded) handlers_.loaded();
}

void StandInAdvert::Show() {
  if (!loaded_) {
    if (handlers_.failedToShow) handlers_.failedToShow("Ad not loaded");
    return;
  }
  if (Current()) {
    if (handlers_.failedToShow) handlers_.failedToShow("Another advert is showing");
    return;
  }
  loaded_ = false;  // an advert is shown once
  engine::GameObject* root = overlay::MakeRoot("AdvertStandIn");
  // A platform's advert covers the whole window, the game's own loading screens too: under one
  // (an interstitial on the way back to the menu) its close button could not be reached, and the
  // game it pauses could not finish loading.
  root->GetComponent<engine::Canvas>()->sortingOrder = overlay::kAdvertSortingOrder;
  engine::Transform* panel = overlay::MakePanel(root->transform(), {900, 520});
  overlay::MakeLabel(panel, "Title", overlay::Text("Advert_Title"), 34, {840, 60}, {0, 190},
                     engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  {
    engine::GameObject* art = engine::GameObject::Create("Art", panel);
    auto* r = art->AddComponent<engine::RectTransform>();
    r->sizeDelta = {180, 180};
    r->anchoredPosition = {0, 50};
    auto* img = art->AddComponent<engine::Image>();
    // The game's own emblem stands for the advert's picture.
    if (engine::Resources::Exists("Image/UI/Emblem")) img->sprite = engine::Resources::LoadSprite("Image/UI/Emblem");
    img->preserveAspect = true;
    img->raycastTarget = false;
  }
  auto* counter = overlay::MakeLabel(panel, "Countdown", "", 28, {840, 50}, {0, -90});
  auto* o = root->AddComponent<AdvertOverlay>();
  o->advert = shared_from_this();
  o->left = AdvertStandIn::CountdownSeconds();
  o->savedTimeScale = engine::Time::timeScale;
  o->countdown = engine::Ref<engine::Text>(counter);
  o->Refresh();
  engine::Time::timeScale = 0.f;
  Current() = engine::Ref<AdvertOverlay>(o);
  overlay::MakeButton(panel, "Close", overlay::Text("Advert_Close"), {220, 70}, {0, -185}, [] {
    AdvertStandIn::instance().Close();
  });
  if (handlers_.opening) handlers_.opening();
}

}  // namespace detail_advert_standin

using namespace detail_advert_standin;

AdvertStandIn& AdvertStandIn::instance() {
  static AdvertStandIn service;
  return service;
}

float AdvertStandIn::CountdownSeconds() {
  // Limits the setting to 0 to 60 seconds: 90 becomes 60. At 0 the advert counts as watched from
  // the start.
  return std::clamp(engine::Settings::GetFloat("advert_standin_seconds", 5.f), 0.f, 60.f);
}

std::shared_ptr<IAdvert> AdvertStandIn::LoadRewarded(const std::string& unitId, AdvertHandlers handlers) {
  auto a = std::make_shared<StandInAdvert>(unitId, true, std::move(handlers));
  // A separate step after construction, so the handlers run on an advert that already has its
  // shared owner.
  a->Load();
  return a;
}

std::shared_ptr<IAdvert> AdvertStandIn::LoadInterstitial(const std::string& unitId, AdvertHandlers handlers) {
  auto a = std::make_shared<StandInAdvert>(unitId, false, std::move(handlers));
  a->Load();
  return a;
}

bool AdvertStandIn::Showing() const { return static_cast<bool>(Current()); }

std::string AdvertStandIn::ShowingUnit() const {
  AdvertOverlay* o = Current().get();
  // Empty when no advert is showing.
  return o && o->advert ? o->advert->unit_ : std::string();
}

float AdvertStandIn::SecondsLeft() const {
  AdvertOverlay* o = Current().get();
  return o ? o->left : 0.f;
}

void AdvertStandIn::Close() {
  if (AdvertOverlay* o = Current().get()) {
    // Emptied before the handlers run: one of them may show another advert, which Show would
    // refuse while this reference is set.
    Current() = nullptr;
    o->Close();
  }
}

void AdvertStandIn::WatchToEnd() {
  // Close judges the advert by the time left, so zero here makes it count as watched; with nothing
  // showing, both steps do nothing.
  if (AdvertOverlay* o = Current().get()) o->left = 0;
  Close();
}

}  // namespace platform
