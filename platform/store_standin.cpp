#include "platform/store_standin.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "data/coin_products.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/graphic.h"
#include "platform/overlay_ui.h"
#include "platform/standin_keys.h"
#include "security/crypto.h"

namespace platform {

namespace detail_store_standin {

using Json = nlohmann::ordered_json;

// The price the product table gives, as a store console would be set up from it.
std::string DefaultPrice(const std::string& id) {
  auto p = ReadCsv::FindCoinProduct(id);
  return p ? p->price : std::string();
}

// Two lowercase digits per byte, high half first, so 0x3f becomes "3f". The loop variable is
// unsigned because a negative char would index outside the digits.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// "SDS.1234-5678-9012-34567", in the look of a store order number.
std::string NewOrderId() {
  // Seventeen random bytes give one decimal digit each (byte 57 gives '7'), cut into groups of 4,
  // 4, 4 and 5.
  std::string d;
  for (unsigned char c : GameSecurity::RandomBytes(17)) d += static_cast<char>('0' + c % 10);
  return "SDS." + d.substr(0, 4) + "-" + d.substr(4, 4) + "-" + d.substr(8, 4) + "-" + d.substr(12, 5);
}

// What the pack holds, from the product table the shop's card and the service's grant read.
std::string ProductText(const std::string& id) {
  auto p = ReadCsv::FindCoinProduct(id);
  if (!p) return id;
  std::string text = overlay::Text("Store_Product_coins");
  const auto at = text.find("{0}");
  const std::string n = std::to_string(p->coins);
  return at == std::string::npos ? n + " " + text : text.replace(at, 3, n);
}

std::filesystem::path PendingPath() { return engine::Storage::DataDir() / StoreStandIn::kPendingFile; }

}  // namespace detail_store_standin

using namespace detail_store_standin;

std::string StorePriceSettingKey(const std::string& productId) { return "store_price_" + productId; }

StoreStandIn& StoreStandIn::instance() {
  static StoreStandIn store;
  return store;
}

void StoreStandIn::Initialize(std::vector<StoreProduct> products, IStoreListener* listener) {
  products_ = std::move(products);
  listener_ = listener;
  // Asking for the key here also creates it on first use. Without a key no receipt could be
  // signed, so the store reports failure before anything can be bought.
  if (StandInPrivateKeyPem(StandInKey::Store).empty()) {
    if (listener_) listener_->OnInitializeFailed("PurchasingUnavailable");
    return;
  }
  if (!listener_) return;
  listener_->OnInitialized();
  // A store hands every purchase not yet confirmed to the app again when it starts.
  for (const auto& p : Pending()) {
    // The listener may detach itself while handling a purchase, so it is tested again in each
    // round. The loop runs over a copy read from the file, which lets ConfirmPendingPurchase
    // rewrite that file meanwhile.
    if (!listener_) break;
    if (listener_->ProcessPurchase(p) == PurchaseProcessingResult::Complete) ConfirmPendingPurchase(p.transactionId);
  }
}

std::string StoreStandIn::LocalizedPrice(const std::string& productId) const {
  // Only products given to Initialize have a price; before that call the list is empty and so is
  // the answer.
  if (std::none_of(products_.begin(), products_.end(), [&](const StoreProduct& p) { return p.id == productId; }))
    return {};
  return engine::Settings::GetString(StorePriceSettingKey(productId), DefaultPrice(productId));
}

bool StoreStandIn::AvailableToPurchase(const std::string& productId) const {
  if (std::none_of(products_.begin(), products_.end(), [&](const StoreProduct& p) { return p.id == productId; }))
    return false;
  // Commas are put around both the list and the id so that only whole ids match: with "a,bc" the
  // search for ",b," in ",a,bc," finds nothing. A space after a comma in the setting counts as
  // part of the id.
  const std::string refused = "," + engine::Settings::GetString("store_standin_unavailable") + ",";
  return refused.find("," + productId + ",") == std::string::npos;
}

std::string StoreStandIn::StoreSpecificId(const std::string& productId) const { return productId; }

void StoreStandIn::InitiatePurchase(const std::string& productId) {
  // There is one sheet and one sheetProduct_, so a second request is refused while the first is
  // open.
  if (SheetShown()) {
    if (listener_) listener_->OnPurchaseFailed(productId, "ExistingPurchasePending");
    return;
  }
  if (!AvailableToPurchase(productId)) {
    if (listener_) listener_->OnPurchaseFailed(productId, "ProductUnavailable");
    return;
  }
  ShowSheet(productId);
}

// Builds the receipt from the inside out: purchase data as JSON text, that text and its signature
// in the payload, and the payload as text in the receipt. It stores nothing; ConfirmSheet does
// that.
StorePurchase StoreStandIn::MakePurchase(const std::string& productId) {
  const std::string order = NewOrderId();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  Json data;
  data["orderId"] = order;
  data["packageName"] = "sandrift";
  data["productId"] = productId;
  data["purchaseTime"] = ms;
  data["purchaseState"] = 0;
  data["purchaseToken"] = Hex(GameSecurity::RandomBytes(24));
  // Dumped once, because the signature covers these exact bytes and the same string goes into the
  // payload. Dumping the data again with another key order or spacing would not match the
  // signature.
  const std::string json = data.dump();
  const std::string sig = SignPkcs1(StandInPrivateKeyPem(StandInKey::Store), json, false);
  Json payload;
  payload["json"] = json;
  // If signing fails the receipt is still built, with an empty signature.
  payload["signature"] = sig.empty() ? std::string() : GameSecurity::Base64Encode(sig);
  Json receipt;
  receipt["Store"] = "StandInStore";
  receipt["TransactionID"] = order;
  receipt["Payload"] = payload.dump();
  return StorePurchase{productId, order, receipt.dump()};
}

// An unknown or already confirmed id removes nothing, and the file is then left unwritten.
void StoreStandIn::ConfirmPendingPurchase(const std::string& transactionId) {
  auto list = Pending();
  const auto before = list.size();
  std::erase_if(list, [&](const StorePurchase& p) { return p.transactionId == transactionId; });
  if (list.size() != before) SavePending(list);
}

void StoreStandIn::RemoveListener(IStoreListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

void StoreStandIn::RestoreTransactions(std::function<void(bool)> done) {
  // Consumables are never restored; the store only says that it answered.
  if (done) done(true);
}

// A file that cannot be read or has no "pending" array counts as no purchases. Entries without a
// transaction id are dropped, since ConfirmPendingPurchase finds them by that id.
std::vector<StorePurchase> StoreStandIn::Pending() const {
  std::vector<StorePurchase> out;
  auto j = engine::Storage::ReadJsonObject(PendingPath());
  if (!j || !j->contains("pending") || !(*j)["pending"].is_array()) return out;
  for (const auto& e : (*j)["pending"]) {
    if (!e.is_object()) continue;
    StorePurchase p{e.value("productId", ""), e.value("transactionId", ""), e.value("receipt", "")};
    if (!p.transactionId.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Replaces the whole list, so callers start from Pending() and pass back everything that should
// remain. A failed write is logged and not reported to the caller.
void StoreStandIn::SavePending(const std::vector<StorePurchase>& list) const {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& p : list)
    arr.push_back({{"productId", p.productId}, {"transactionId", p.transactionId}, {"receipt", p.receipt}});
  engine::Storage::EnsureDataDir();
  if (!engine::Storage::WriteJsonObject(PendingPath(), nlohmann::json{{"pending", arr}}, 0600))
    engine::Debug::LogError("store stand-in: the pending purchases could not be written");
}

bool StoreStandIn::SheetShown() const { return static_cast<bool>(sheet_); }

void StoreStandIn::ShowSheet(const std::string& productId) {
  sheetProduct_ = productId;
  engine::GameObject* root = overlay::MakeRoot("StoreSheet");
  sheet_ = engine::Ref<engine::GameObject>(root);
  engine::Transform* panel = overlay::MakePanel(root->transform(), {620, 380});
  overlay::MakeLabel(panel, "Title", overlay::Text("Store_Sheet_Title"), 32, {560, 50}, {0, 140},
                     engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  overlay::MakeLabel(panel, "Product", ProductText(productId), 30, {560, 50}, {0, 70});
  overlay::MakeLabel(panel, "Price", LocalizedPrice(productId), 36, {560, 56}, {0, 5},
                     engine::Color{1.f, 0.9f, 0.4f, 1.f});
  overlay::MakeLabel(panel, "Note", overlay::Text("Store_Sheet_Note"), 20, {560, 36}, {0, -55},
                     engine::Color{0.8f, 0.75f, 0.68f, 1.f});
  overlay::MakeButton(panel, "Cancel", overlay::Text("Store_Cancel"), {220, 70}, {-130, -130}, [] {
    StoreStandIn::instance().CancelSheet();
  });
  overlay::MakeButton(panel, "Confirm", overlay::Text("Store_Confirm"), {220, 70}, {130, -130}, [] {
    StoreStandIn::instance().ConfirmSheet();
  });
}

void StoreStandIn::CloseSheet() {
  if (engine::GameObject* s = sheet_.get()) engine::Destroy(s);
  sheet_ = nullptr;
}

void StoreStandIn::ConfirmSheet() {
  if (!SheetShown()) return;
  // The sheet is closed before the listener is called, so the game can start another purchase from
  // inside its callback without getting ExistingPurchasePending.
  const std::string productId = sheetProduct_;
  CloseSheet();
  StorePurchase p = MakePurchase(productId);
  // Kept before the game hears of it: a crash from here on leaves it to be delivered next start.
  auto list = Pending();
  list.push_back(p);
  SavePending(list);
  // With no listener, or when it answers Pending, the purchase stays in the file and is offered
  // again by the next Initialize.
  if (listener_ && listener_->ProcessPurchase(p) == PurchaseProcessingResult::Complete)
    ConfirmPendingPurchase(p.transactionId);
}

void StoreStandIn::CancelSheet() {
  if (!SheetShown()) return;
  const std::string productId = sheetProduct_;
  CloseSheet();
  if (listener_) listener_->OnPurchaseFailed(productId, "UserCancelled");
}

}  // namespace platform
