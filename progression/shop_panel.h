#pragma once
// The gacha screen that hosts one card per pool the service offers, with the shared draw
// results panel and the rates panel; and the coin shop beside it: the day's free coins and the
// buttons of the coin products.
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/coin_products.h"
#include "data/records.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "progression/base_panel.h"
#include "progression/draw_chance_panel.h"
#include "progression/menu_panel.h"

class ShopPanel : public BasePanel {
 public:
  static inline ShopPanel* instance = nullptr;
  static constexpr const char* kCardPrefab = "Perfab/Menu/DrawPoolCard";

  std::vector<std::vector<std::string>> IteamLists;
  engine::Ref<engine::GameObject> DrawEndPanel;
  engine::Ref<engine::Button> CloseButton;
  engine::Ref<engine::Button> CloseBgButton;
  engine::Ref<engine::Transform> drawEndTran;
  engine::Ref<::DrawChancePanel> DrawChancePanel;
  engine::Ref<engine::GameObject> DrawEndPerfab_ImageUp;
  engine::Ref<engine::GameObject> DrawEndPerfab_RawUp;
  engine::Ref<engine::GameObject> DrawEndPerfab_Image;
  engine::Ref<engine::GameObject> DrawEndPerfab_Raw;
  engine::Ref<engine::GameObject> CardPoolPerfab;
  engine::Ref<engine::Transform> CreatPoolTran;
  engine::Ref<PageView> pageView;
  engine::Ref<engine::Text> coinText;
  bool SkillFlag = false;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  void ResetPanel() override;
  // The item record of "Csv/Iteam" number `itemNo`; none (logged) when it has no row.
  std::shared_ptr<ReadCsv::SO_Iteam> FindItem(const std::string& itemNo);

  // The pool descriptions of the cached card-pool reply, in order.
  static std::vector<nlohmann::ordered_json> Pools();

 private:
  void BuildCards();
};

REGISTER_COMPONENT(ShopPanel, "ShopPanel", DrawEndPanel, CloseButton, CloseBgButton, drawEndTran, DrawChancePanel,
                   DrawEndPerfab_ImageUp, DrawEndPerfab_RawUp, DrawEndPerfab_Image, DrawEndPerfab_Raw, CardPoolPerfab,
                   CreatPoolTran, pageView, coinText)

// The coin shop tab: the balance, the free-coin offer and the product buttons.
class CoinShopPanel : public BasePanel {
 public:
  engine::Ref<engine::Text> coinText;
  void OnEnable() override { ResetPanel(); }
  // Also refreshes the gacha screen's balance.
  void ResetPanel() override;
};

REGISTER_COMPONENT(CoinShopPanel, "CoinShopPanel", coinText)

// The day's free coins: three claims, each shown beside a rewarded advert.
class BuyPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> dayRewardText;
  engine::Ref<engine::Button> dayRewardButton;
  engine::Ref<engine::GameObject> dayRewardObj;  // the offer, while claims are left
  engine::Ref<engine::GameObject> dayDoneObj;    // in its place when none are left: "all claimed"
  engine::Ref<engine::Text> nextClaimText;  // when none are left: when the next claims open

  static constexpr int kClaimsPerDay = 3;
  static constexpr int kClaimCoins = 1000;

  void Start() override;
  void OnEnable() override { Refresh(); }
  void Refresh();

  // Sends one claim when any is left today (false otherwise, or while one is outstanding).
  // Only the service's yes adds coins (the balance becomes the one it answers) and spends a
  // claim; a refusal or no answer shows a notice and adds nothing. Either way the claims left
  // become the service's count when it gives one. `done` gets the error text ("" on success).
  static bool ClaimFreeCoins(std::function<void(const std::string& err)> done = nullptr);
  static bool ClaimOutstanding();
  // When the next day's claims open (the service's word when it gave one, else local midnight),
  // and the notice of it: "Next free coins at 00:00".
  static std::time_t NextClaimAt();
  static std::string NextClaimText();

  // The rewarded advert shown with a claim ("Way_FreeCoin"); the platform's advert manager sets it.
  static inline std::function<void(const std::string& placement)> showAdvert;
  static inline std::function<void(const std::string& event)> logEvent;
};

REGISTER_COMPONENT(BuyPanel, "BuyPanel", dayRewardText, dayRewardButton, dayRewardObj, dayDoneObj, nextClaimText)

// A coin product: its price on the label and a purchase on a tap.
class BuyButton : public engine::Behaviour {
 public:
  int iapKey = 0;  // the product: 0..5 for "www.coin.01".."www.coin.06"
  engine::Ref<engine::Button> button;
  engine::Ref<engine::Text> text;
  engine::Ref<engine::Text> amountText;  // the coins the pack holds, from the product table
  engine::Ref<engine::GameObject> bestTag;  // shown on the pack with the most coins for its price

  // "www.coin.01" for key 0.
  std::string ProductId() const;

  // The purchase interface. Until a store is connected both stay empty: the label shows the
  // settings' price and a tap says purchases are unavailable.
  static inline std::function<std::string(int iapKey)> storePrice;
  static inline std::function<void(int iapKey)> startPurchase;

  void Start() override;
  // What the labels show now: the store's price (the table's until a store answers), and the
  // pack's coins as the product table gives them, which is what the service grants.
  std::string PriceText() const;
  std::string AmountText() const;
  // A tap: the purchase starts, or the notice that it cannot. False when it could not start.
  bool Buy();

  // The amount of a price text: "US$4.99" -> 4.99, "NT$1,490" -> 1490; 0 when it has none.
  static double PriceAmount(const std::string& price);
  // The product with the most coins per unit of its table price (the first of equals); empty
  // when no product has a price.
  static std::string BestValue(const std::vector<ReadCsv::CoinProduct>& products);
};

REGISTER_COMPONENT(BuyButton, "BuyButton", iapKey, button, text, amountText, bestTag)

// The menu's notice banner, also when the menu has none (headless tests): the text is logged.
void ShopNotice(const std::string& text);
// Every coin label of the menu: the gacha screen, the coin shop and the character screen.
void ShopRefreshCoins();
