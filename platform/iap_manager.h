#pragma once
// Coin packs bought through the store: the products, the purchase, the forwarding of the
// receipt to the account service, and the reward panel.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "platform/store_service.h"
#include "account_client/records.h"

enum class IAPKeysEnum : int { www_coin_01 = 0, www_coin_02 = 1, www_coin_03 = 2, www_coin_04 = 3, www_coin_05 = 4, www_coin_06 = 5 };

// "www_coin_03" → IAPKeysEnum::www_coin_03.
std::optional<IAPKeysEnum> IAPKeyFromName(const std::string& name);

class IAPReward : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> rewardText;
  void Show(int coin);
  void Hide();
};

class IAPManager : public engine::Behaviour, public platform::IStoreListener {
 public:
  static inline IAPManager* instance = nullptr;

  std::map<IAPKeysEnum, std::string> IapKeys;
  platform::IStoreController* m_StoreController = nullptr;
  platform::IStoreExtensions* m_StoreExtensionProvider = nullptr;
  bool isInited = false;
  bool isRestore = false;
  std::optional<platform::StorePurchase> pdtCache;
  // The reward panel; one is made over the screen when the scene has none.
  engine::Ref<IAPReward> rewardPanel;

  // The store the manager registers with; the desktop stand-in unless a test or a real
  // provider sets another.
  static inline std::function<platform::IStoreController*()> storeFactory;
  static inline std::function<platform::IStoreExtensions*()> extensionsFactory;
  // The shop and character panels refresh their coin displays (the menu sets it).
  static inline std::function<void()> refreshPanels;

  void Start() override;
  void OnDestroy() override;

  std::string GetPrice(IAPKeysEnum iapKeys) const;
  void OnBuyClick(IAPKeysEnum iapKeys);
  bool IsInitialized() const;
  void HandleRestored(bool result);

  void OnInitialized() override;
  void OnInitializeFailed(const std::string& error) override;
  void OnInitializeFailed(const std::string& error, const std::string& message);
  platform::PurchaseProcessingResult ProcessPurchase(const platform::StorePurchase& purchase) override;
  void OnPurchaseFailed(const std::string& productId, const std::string& reason) override;

  // Sends the purchase's receipt to the account service. `payloadIsReceipt`: the store's
  // "Payload" is itself the receipt (sent without a signature); the purchase path uses the
  // signed form.
  static void Forward(const platform::StorePurchase& purchase, bool payloadIsReceipt = false);
  // Refusals after which the receipt can never pay: the store purchase is completed without a
  // grant. Anything else (no reply, a failure on the way) leaves it pending for the next start.
  static bool FinalRefusal(const std::string& err);

 private:
  platform::IStoreController* pendingController_ = nullptr;  // the store until it says it is ready
};

REGISTER_COMPONENT(IAPReward, "IAPReward", rewardText)
REGISTER_COMPONENT(IAPManager, "IAPManager", rewardPanel)
