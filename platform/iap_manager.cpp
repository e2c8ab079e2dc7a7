/*
 * Sells coin packs and turns a finished purchase into coins. Start registers the products and
 * waits: m_StoreController stays null until the store calls OnInitialized, and purchases are
 * refused until then. A purchase comes back through ProcessPurchase, and Forward sends its receipt
 * to the account service. The reply shows the reward, adds the coins to the save, refreshes the
 * panels and, last, confirms the purchase with the store.
 */
#include "platform/iap_manager.h"

#include <nlohmann/json.hpp>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/transform.h"
#include "persistence/save_manager.h"
#include "platform/overlay_ui.h"
#include "platform/store_standin.h"
#include "account_client/game_server.h"

namespace detail_iap {

using Json = nlohmann::json;

// Strings come back without quotes, other values as JSON text: for {"n": 5} the key "n" gives "5".
// A missing key or a value that is no object gives an empty string.
std::string Member(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return {};
  const Json& v = j[key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

void Log(const std::string& text) { engine::Debug::Log(text); }

// The reward panel made when the scene brings none: amount and an OK button.
IAPReward* MakeRewardPanel() {
  engine::GameObject* root = platform::overlay::MakeRoot("IAPReward");
  engine::Transform* panel = platform::overlay::MakePanel(root->transform(), {520, 300});
  platform::overlay::MakeLabel(panel, "Title", platform::overlay::Text("Store_Reward_Title"), 30, {480, 50}, {0, 90},
                               engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  auto* amount = platform::overlay::MakeLabel(panel, "Amount", "", 48, {480, 70}, {0, 15},
                                              engine::Color{1.f, 0.9f, 0.4f, 1.f});
  auto* reward = root->AddComponent<IAPReward>();
  reward->rewardText = engine::Ref<engine::Text>(amount);
  // The button keeps a Ref, not the bare pointer, so a click after the panel is gone does nothing.
  engine::Ref<IAPReward> self(reward);
  platform::overlay::MakeButton(panel, "OK", platform::overlay::Text("Store_Reward_OK"), {200, 64}, {0, -95}, [self] {
    if (IAPReward* r = self.get()) r->Hide();
  });
  // Built hidden; Show activates it once the amount is known.
  root->SetActive(false);
  return reward;
}

}  // namespace detail_iap

std::optional<IAPKeysEnum> IAPKeyFromName(const std::string& name) {
  // Names count from 1 and the enum from 0: k = 2 builds "www_coin_03" and gives the enumerator
  // with value 2. Other names give nullopt.
  for (int k = 0; k < 6; ++k)
    if (name == "www_coin_0" + std::to_string(k + 1)) return static_cast<IAPKeysEnum>(k);
  return std::nullopt;
}

void IAPReward::Show(int coin) {
  if (rewardText) rewardText->text = std::to_string(coin);
  gameObject()->SetActive(true);
}

void IAPReward::Hide() { gameObject()->SetActive(false); }

void IAPManager::Start() {
  instance = this;
  // The stand-in needs no service initialisation of its own: it is ready at once.
  for (int k = 1; k <= 6; ++k) IapKeys[static_cast<IAPKeysEnum>(k - 1)] = "www.coin.0" + std::to_string(k);
  std::vector<platform::StoreProduct> products;
  for (const auto& [key, id] : IapKeys) products.push_back({id, true});
  platform::IStoreController* store = storeFactory ? storeFactory() : &platform::StoreStandIn::instance();
  // Set before Initialize, because the store may call OnInitialized from inside it, and that
  // copies this pointer.
  pendingController_ = store;
  if (store) store->Initialize(std::move(products), this);
}

void IAPManager::OnDestroy() {
  // Unregisters whether or not the store ever became ready, so it keeps no pointer to a destroyed
  // listener.
  if (pendingController_) pendingController_->RemoveListener(this);
  if (instance == this) instance = nullptr;
}

std::string IAPManager::GetPrice(IAPKeysEnum iapKeys) const {
  auto it = IapKeys.find(iapKeys);
  if (!m_StoreController || it == IapKeys.end()) return {};
  return m_StoreController->LocalizedPrice(it->second);
}

// Tests the two pointers, not isInited: a null from extensionsFactory keeps purchases off even
// after OnInitialized.
bool IAPManager::IsInitialized() const { return m_StoreController && m_StoreExtensionProvider; }

void IAPManager::OnBuyClick(IAPKeysEnum iapKeys) {
  detail_iap::Log("購買");
  if (!IsInitialized()) {
    detail_iap::Log("初始化沒完成喔!");
    return;
  }
  auto it = IapKeys.find(iapKeys);
  // A key outside the map becomes an empty id and is refused below along with unavailable
  // products.
  const std::string id = it == IapKeys.end() ? std::string() : it->second;
  if (id.empty() || !m_StoreController->AvailableToPurchase(id)) {
    detail_iap::Log("購買失敗 " + m_StoreController->StoreSpecificId(id) + "可能是無效的");
    return;
  }
  detail_iap::Log("開始購買: " + id);
  m_StoreController->InitiatePurchase(id);
}

void IAPManager::HandleRestored(bool result) {
  isRestore = result;
  detail_iap::Log(std::string("restore: ") + (result ? "true" : "false"));
}

void IAPManager::OnInitialized() {
  m_StoreController = pendingController_;
  m_StoreExtensionProvider = extensionsFactory ? extensionsFactory() : &platform::StoreStandIn::instance();
  isInited = true;
}

void IAPManager::OnInitializeFailed(const std::string& error) { detail_iap::Log("初始化失敗, 原因:" + error); }

void IAPManager::OnInitializeFailed(const std::string& error, const std::string& message) {
  detail_iap::Log("初始化失敗, 原因:" + error + " " + message);
}

void IAPManager::OnPurchaseFailed(const std::string& productId, const std::string& reason) {
  detail_iap::Log("購買失敗, Product: '" + productId + "', 原因: " + reason);
}

platform::PurchaseProcessingResult IAPManager::ProcessPurchase(const platform::StorePurchase& purchase) {
  pdtCache = purchase;
  Forward(purchase);
  // Completed only once the account service has granted it (or refused it for good): a grant
  // that fails on the way leaves the purchase with the store, to be forwarded again.
  return platform::PurchaseProcessingResult::Pending;
}

// Compares whole strings with the service's error text. If the service's wording changes, the
// refusal no longer counts as final and the purchase stays pending.
bool IAPManager::FinalRefusal(const std::string& err) {
  return err == "Receipt already used" || err == "Invalid receipt" || err == "Unknown product" ||
         err == "Purchase not completed";
}

// The receipt is JSON within JSON: "Payload" is a string that, in the signed form, itself parses
// to an object with "json" and "signature".
void IAPManager::Forward(const platform::StorePurchase& purchase, bool payloadIsReceipt) {
  using detail_iap::Json;
  // Parsing without exceptions: malformed text gives a discarded value, for which Member returns
  // an empty string, so a broken receipt is sent with empty data instead of throwing here.
  const Json receipt = Json::parse(purchase.receipt, nullptr, false);
  const std::string payload = detail_iap::Member(receipt, "Payload");
  std::string data, signature;
  if (payloadIsReceipt) {
    data = payload;
  } else {
    const Json inner = Json::parse(payload, nullptr, false);
    data = detail_iap::Member(inner, "json");
    signature = detail_iap::Member(inner, "signature");
  }
  // Copied for the callback, since the purchase reference may no longer be valid when the reply
  // arrives.
  const std::string transactionId = purchase.transactionId;
  QuorvelLogin::GameServer::instance().IAP(
      QuorvelLogin::IAPProduct::gem, transactionId, purchase.productId, data, signature, "",
      [transactionId](const std::string& err, const Json& reply) {
        // Looked up when the reply arrives, not captured, because the manager may have been
        // destroyed or replaced meanwhile.
        platform::IStoreController* store =
            instance && instance->m_StoreController ? instance->m_StoreController : &platform::StoreStandIn::instance();
        if (!err.empty() || !reply.is_object()) {
          detail_iap::Log("IAP: " + (err.empty() ? std::string("no grant") : err));
          // Other errors leave the purchase unconfirmed. An empty error with a reply that is no
          // object also lands here and is not final.
          if (FinalRefusal(err)) store->ConfirmPendingPurchase(transactionId);
          return;
        }
        detail_iap::Log(std::to_string(reply.size()));
        // Checked for a number first, as get<int> on a string would throw; a missing or
        // non-numeric "gem" counts as 0.
        const int gem = reply.contains("gem") && reply["gem"].is_number() ? reply["gem"].get<int>() : 0;
        if (instance) {
          // Made on the first grant that finds no panel, then reused for later ones.
          if (!instance->rewardPanel) instance->rewardPanel = engine::Ref<IAPReward>(detail_iap::MakeRewardPanel());
          if (IAPReward* panel = instance->rewardPanel.get()) panel->Show(gem);
        }
        // Adds to the saved balance: 120 coins and a grant of 60 are saved as 180.
        if (SaveManager* save = SaveManager::instance) save->SaveCoin(save->saveData.coin + gem);
        if (refreshPanels) refreshPanels();
        // Comes after the save; confirming earlier would close the purchase with the store before
        // the coins were recorded.
        store->ConfirmPendingPurchase(transactionId);
      });
}
