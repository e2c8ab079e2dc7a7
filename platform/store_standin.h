#pragma once
// The desktop store: a purchase sheet over the game (product, price, Confirm / Cancel). A
// confirmed purchase gets a receipt signed with the stand-in's store key and stays pending, in
// a file of the data dir, until the game confirms its delivery; pending purchases are offered
// again on the next start.
#include <optional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "platform/store_service.h"

namespace engine {
class GameObject;
}

namespace platform {

class StoreStandIn : public IStoreController, public IStoreExtensions {
 public:
  static StoreStandIn& instance();

  static constexpr const char* kPendingFile = "store-standin-pending.json";

  void Initialize(std::vector<StoreProduct> products, IStoreListener* listener) override;
  std::string LocalizedPrice(const std::string& productId) const override;
  bool AvailableToPurchase(const std::string& productId) const override;
  std::string StoreSpecificId(const std::string& productId) const override;
  void InitiatePurchase(const std::string& productId) override;
  void ConfirmPendingPurchase(const std::string& transactionId) override;
  void RemoveListener(IStoreListener* listener) override;
  void RestoreTransactions(std::function<void(bool)> done) override;

  // The sheet, for a driver and tests as for the player's pointer.
  bool SheetShown() const;
  std::string SheetProduct() const { return sheetProduct_; }
  void ConfirmSheet();
  void CancelSheet();

  // Purchases paid for and not yet delivered, as kept in the data dir.
  std::vector<StorePurchase> Pending() const;

  // The signed receipt the stand-in issues for a purchase (also for tests of the service).
  static StorePurchase MakePurchase(const std::string& productId);

 private:
  void ShowSheet(const std::string& productId);
  void CloseSheet();
  void SavePending(const std::vector<StorePurchase>& list) const;
  std::vector<StoreProduct> products_;
  IStoreListener* listener_ = nullptr;
  engine::Ref<engine::GameObject> sheet_;
  std::string sheetProduct_;
};

// Setting names: store_price_<product id> (the price text), store_standin_unavailable (a
// comma-separated list of product ids the store refuses to sell).
std::string StorePriceSettingKey(const std::string& productId);

}  // namespace platform
