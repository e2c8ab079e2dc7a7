#pragma once
// What the game asks of an in-app purchase store. The desktop build has a stand-in
// (store_standin.h); a real store would implement the same two interfaces.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct StoreProduct {
  std::string id;
  bool consumable = true;
};

// One purchase the store has taken the player's money for. `receipt` is the store's JSON
// receipt: {"Store", "TransactionID", "Payload"} where "Payload" is itself JSON holding the
// signed purchase data as "json" and its signature as "signature".
struct StorePurchase {
  std::string productId;
  std::string transactionId;
  std::string receipt;
};

enum class PurchaseProcessingResult { Complete, Pending };

class IStoreListener {
 public:
  virtual ~IStoreListener() = default;
  virtual void OnInitialized() = 0;
  virtual void OnInitializeFailed(const std::string& error) = 0;
  // Called for every purchase the store holds as not yet completed: new ones, and at start-up
  // those left over from an earlier run. Pending keeps it until ConfirmPendingPurchase.
  virtual PurchaseProcessingResult ProcessPurchase(const StorePurchase& purchase) = 0;
  virtual void OnPurchaseFailed(const std::string& productId, const std::string& reason) = 0;
};

class IStoreController {
 public:
  virtual ~IStoreController() = default;
  virtual void Initialize(std::vector<StoreProduct> products, IStoreListener* listener) = 0;
  // The store's price text of the product; empty when it does not sell it.
  virtual std::string LocalizedPrice(const std::string& productId) const = 0;
  virtual bool AvailableToPurchase(const std::string& productId) const = 0;
  // The product's store-specific id (what the store calls it in its own logs).
  virtual std::string StoreSpecificId(const std::string& productId) const = 0;
  virtual void InitiatePurchase(const std::string& productId) = 0;
  // The purchase is delivered: the store consumes it and offers it no more.
  virtual void ConfirmPendingPurchase(const std::string& transactionId) = 0;
  // Detaches a listener that is going away.
  virtual void RemoveListener(IStoreListener* listener) = 0;
};

class IStoreExtensions {
 public:
  virtual ~IStoreExtensions() = default;
  virtual void RestoreTransactions(std::function<void(bool)> done) = 0;
};

}  // namespace platform
