// The store stand-in's sheet and receipts, and the purchase manager's side of them.
#include <gtest/gtest.h>

#include "platform/iap_manager.h"
#include "platform/standin_keys.h"
#include "platform/store_standin.h"
#include "security/crypto.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform::StoreStandIn;

// The store is one shared instance, so the fixture registers its own listener with it and takes
// that listener away again after each test.
class Store : public platform_test::PlatformFixture {
 protected:
  // A listener that records what the store tells it and keeps purchases pending.
  struct Recorder : platform::IStoreListener {
    std::vector<std::string> failed;
    std::vector<platform::StorePurchase> purchases;
    bool ready = false;
    void OnInitialized() override { ready = true; }
    void OnInitializeFailed(const std::string&) override {}
    // Answering Pending leaves the purchase with the store until ConfirmPendingPurchase is called,
    // which the redelivery test depends on.
    platform::PurchaseProcessingResult ProcessPurchase(const platform::StorePurchase& p) override {
      purchases.push_back(p);
      return platform::PurchaseProcessingResult::Pending;
    }
    void OnPurchaseFailed(const std::string& id, const std::string& reason) override { failed.push_back(id + " " + reason); }
  };
  // The recorder is a member of this fixture. Left registered, it would be a dangling pointer in
  // the store for the next test.
  void TearDown() override {
    StoreStandIn::instance().RemoveListener(&recorder);
    PlatformFixture::TearDown();
  }
  // Stands for a start of the app. Calling it again with the same recorder makes the store offer
  // its unconfirmed purchases once more.
  void Ready() { StoreStandIn::instance().Initialize({{"www.coin.01", true}, {"www.coin.02", true}}, &recorder); }
  Recorder recorder;
};

TEST_F(Store, ConfirmedSheetYieldsASignedReceiptThatStaysPendingUntilConfirmed) {
  engine::Settings::SetString("store_price_www.coin.02", "€5,49");
  Ready();
  ASSERT_TRUE(recorder.ready);
  EXPECT_EQ(StoreStandIn::instance().LocalizedPrice("www.coin.02"), "€5,49");
  EXPECT_EQ(StoreStandIn::instance().LocalizedPrice("www.coin.09"), "") << "a product it does not sell";
  StoreStandIn::instance().InitiatePurchase("www.coin.02");
  ASSERT_TRUE(StoreStandIn::instance().SheetShown());
  StoreStandIn::instance().ConfirmSheet();
  ASSERT_EQ(recorder.purchases.size(), 1u);
  // Copied rather than referenced: the later Ready() adds to the vector, which may move its
  // elements.
  const platform::StorePurchase p = recorder.purchases[0];
  auto receipt = nlohmann::json::parse(p.receipt);
  EXPECT_EQ(receipt["TransactionID"], p.transactionId);
  // The receipt is nested text: Payload is a string holding JSON, and its json field is again a
  // string holding the purchase. Each layer needs its own parse.
  auto payload = nlohmann::json::parse(receipt["Payload"].get<std::string>());
  // The signature covers these exact bytes, so the text is kept as it came. Parsing and writing it
  // out again could change order or spacing and break the check.
  const std::string data = payload["json"];
  auto purchase = nlohmann::json::parse(data);
  EXPECT_EQ(purchase["productId"], "www.coin.02");
  EXPECT_EQ(purchase["orderId"], p.transactionId);
  EXPECT_EQ(purchase["purchaseState"], 0);
  EXPECT_TRUE(platform::VerifyPkcs1(platform::StoreStandInPublicKeyPem(), data,
                                    GameSecurity::Base64Decode(payload["signature"].get<std::string>()), false))
      << "SHA-1 with RSA over the purchase data, as the account service checks it";

  ASSERT_EQ(StoreStandIn::instance().Pending().size(), 1u);
  // A new start offers the purchase again until it is confirmed.
  Ready();
  // The same transaction comes again, making two deliveries of one purchase. A listener must
  // therefore be ready to see a transactionId twice.
  EXPECT_EQ(recorder.purchases.size(), 2u);
  EXPECT_EQ(recorder.purchases[1].transactionId, p.transactionId);
  StoreStandIn::instance().ConfirmPendingPurchase(p.transactionId);
  EXPECT_TRUE(StoreStandIn::instance().Pending().empty());
  Ready();
  // The count stays at two: after the confirmation a further start offers nothing.
  EXPECT_EQ(recorder.purchases.size(), 2u);
}

TEST_F(Store, CancelAndRefusedProductsTakeNothing) {
  // Set before Ready() so that the store already refuses the product when it starts.
  engine::Settings::SetString("store_standin_unavailable", "www.coin.01");
  Ready();
  StoreStandIn::instance().InitiatePurchase("www.coin.02");
  StoreStandIn::instance().CancelSheet();
  StoreStandIn::instance().InitiatePurchase("www.coin.01");
  // A refused product fails at once, without a sheet for the user to answer.
  EXPECT_FALSE(StoreStandIn::instance().SheetShown());
  EXPECT_EQ(recorder.failed, (std::vector<std::string>{"www.coin.02 UserCancelled", "www.coin.01 ProductUnavailable"}));
  EXPECT_TRUE(recorder.purchases.empty());
  EXPECT_TRUE(StoreStandIn::instance().Pending().empty());
}

TEST_F(Store, BuyingBeforeTheStoreIsReadyDoesNothing) {
  // The factory is static, so it is set back at the end for the tests that follow.
  IAPManager::storeFactory = [] { return nullptr; };  // a store that never answers
  auto* m = engine::GameObject::Create("Shop")->AddComponent<IAPManager>();
  // Lets the component start, so the tap below meets a manager that has had its chance to
  // initialize.
  Frames(1);
  m->OnBuyClick(IAPKeysEnum::www_coin_01);
  EXPECT_FALSE(m->IsInitialized());
  EXPECT_FALSE(StoreStandIn::instance().SheetShown());
  IAPManager::storeFactory = nullptr;
  EXPECT_EQ(m->IapKeys.at(IAPKeysEnum::www_coin_06), "www.coin.06");
  EXPECT_EQ(IAPKeyFromName("www_coin_03"), IAPKeysEnum::www_coin_03);
  EXPECT_FALSE(IAPKeyFromName("www_coin_07"));
}

}  // namespace
