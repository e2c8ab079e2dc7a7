#pragma once
// One gacha pool card: single, ten and hundred draws for coins, the day's free single draw, the
// rates, and the pool's draw history; its draws play into the shop's shared results panel.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "account_client/records.h"
#include "progression/draw_reveal.h"

class ShopPanel;

// The draw request and what it does to the local balance, for the cards and for a driver that
// draws without the screen. One draw request is outstanding at a time.
struct GachaDraw {
  using Done = std::function<void(const std::string& err, const std::vector<int>& numbers)>;

  static constexpr int kSinglePrice = 100;
  static constexpr int kTenPrice = 980;
  static constexpr int kHundredPrice = 9500;
  // The service's refusal of a free draw it has already given today.
  static constexpr const char* kNoFreeDrawLeft = "No free draw left today";

  // 100, 980 or 9500; 0 for another count.
  static int Price(int draws);
  static int Coins();
  static bool FreeDrawLeft(const std::string& poolType);
  // A single draw is free while the pool's free draw is left; otherwise the coins must cover it.
  static bool CanAfford(const std::string& poolType, int draws);
  static bool Outstanding();

  // Sends the draw: the coins (or the free draw) are taken at once. When the service draws, the
  // balance becomes the one its reply holds; when it refuses or does not answer, the coins come
  // back (a free draw comes back too) and the balance is set again from the service. `done` gets the error ("" on success)
  // and the drawn numbers. False (nothing sent) when busy, unaffordable or not 1, 10 or 100.
  static bool Send(const std::string& poolType, int draws, bool paid, Done done);
  // The choice the card's buttons make: the free single draw while one is left, else paid.
  static bool Draw(const std::string& poolType, int draws, Done done);

  // Sets the local balance to the service's (the service answers any lower total with its own).
  static void SyncCoins();
};

class DrawPoolPanel : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Button>> draw;  // 0 single, 1 ten, 2 hundred
  engine::Ref<engine::Button> chanceButton;
  engine::Ref<engine::Text> TypeText;
  engine::Ref<engine::Image> image;
  engine::Ref<engine::RawImage> rawImage;
  engine::Ref<engine::Text> AdCount;
  engine::Ref<engine::GameObject> OneDraw;
  std::vector<std::string> pickNOs;
  engine::Ref<engine::Transform> drawEndTran;
  engine::Ref<engine::GameObject> drawEndPerfab_ImageUp;
  engine::Ref<engine::GameObject> drawEndPerfab_RawUp;
  engine::Ref<engine::GameObject> drawEndPerfab_Image;
  engine::Ref<engine::GameObject> drawEndPerfab_Raw;
  engine::Ref<engine::ScrollRect> scrollRect;
  float scrollSpeed = 50.f;
  bool isScrolling = false;

  // The pool's draw history from the service.
  engine::Ref<engine::Button> historyButton;
  engine::Ref<engine::GameObject> historyPanel;
  engine::Ref<engine::Transform> historyTran;
  engine::Ref<engine::GameObject> historyRow;
  engine::Ref<engine::Button> historyClose;

  QuorvelLogin::Json pool;
  engine::Ref<ShopPanel> shop;

  // Called after a results routine reloaded the screens (tests and the driver wait on it).
  static inline std::function<void(const std::vector<int>& numbers)> onResultsShown;

  void Init(const QuorvelLogin::Json& pool);
  void DrawFunction(int coinFlag, int DrawMax, const QuorvelLogin::Json& pool);
  void Update() override;

  // The buttons as the player meets them.
  void SingleDraw();
  void PaidDraw(int draws);
  void OpenChance();
  void OpenHistory();
  // The free-draw counter and the paid-draw marker.
  void FreeDrawDisplay();
  // Draw buttons are not usable while a draw is outstanding.
  void RefreshButtons();

  bool ShowingResults() const { return showing_; }

  // One line of a history record: "time  pool  results  coins".
  static std::string HistoryLine(const QuorvelLogin::Json& record);

 private:
  std::string PoolType() const;
  void OnReply(const std::vector<int>& numbers);
  engine::Routine Results(std::vector<int> numbers);
  bool showing_ = false;
  draw_reveal::Owned owned_;  // what the player had when the draw was sent
};

REGISTER_COMPONENT(DrawPoolPanel, "DrawPoolPanel", draw, chanceButton, TypeText, image, rawImage, AdCount, OneDraw,
                   historyButton, historyPanel, historyTran, historyRow, historyClose)

// The results panel: hiding it stops a running results routine and empties its list.
class DrawSult : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> tran;
  void OnDisable() override;
};

REGISTER_COMPONENT(DrawSult, "DrawSult", tran)
