// Rules of the account service that the client's requests rely on: login throttling, and the
// replies of paid and granting actions.
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace sandrift::server {
namespace {

using testing::ServiceFixture;

// The same account written in the forms the id field accepts all count towards one limit.
TEST_F(ServiceFixture, FailedLoginsCountPerAccountWhateverTheIdSpelling) {
  Json first = NewPlayer();
  const std::string pid = first["pid"];
  const std::string dotted = pid.substr(0, 3) + "." + pid.substr(3, 3) + "." + pid.substr(6);
  const std::string spellings[] = {
      pid, dotted, "." + pid, pid.substr(0, 1) + "." + pid.substr(1), pid.substr(0, 4) + ".." + pid.substr(4),
      pid + ".",
  };
  ASSERT_GE(std::size(spellings), static_cast<std::size_t>(cfg_.login_fail_per_account));
  for (int i = 0; i < cfg_.login_fail_per_account; ++i) {
    SCOPED_TRACE(spellings[i]);
    EXPECT_EQ(Call({{"id", spellings[i]}, {"pass", "wrong"}, {"device", "d"}, {"url", "qlogin"}})["error"],
              "Incorrect ID/Password");
  }
  for (const auto& id : {pid, dotted, spellings[5]}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Call({{"id", id}, {"pass", first["pass"]}, {"device", "d"}, {"url", "qlogin"}})["error"],
              "Too many attempts");
  }
  // Another account from the same address is not held back by these failures.
  Json other = NewPlayer("e");
  EXPECT_FALSE(Call({{"id", other["pid"]}, {"pass", other["pass"]}, {"device", "e"}, {"url", "qlogin"}}).contains("error"));
}

}  // namespace
}  // namespace sandrift::server

namespace sandrift::server {
namespace {

// Buys with receipts signed by the test's store key.
class StorePurchases : public testing::StoreKeyFixture {
 protected:
  Json Buy(const Json& login, const std::string& receipt) {
    Json data = Json::parse(receipt);
    return Call(As(login, "newiap-gp",
                   {{"product", "gem"}, {"sku", data.value("productId", "")}, {"orderID", data.value("orderId", "")},
                    {"receipt", receipt}, {"signature", Sign(receipt)}},
                   false));
  }
};

// Each purchase pays once, in whatever signed text it arrives, and only once it is paid for.
TEST_F(StorePurchases, APurchasePaysOnceAndOnlyWhenCompleted) {
  Json me = NewPlayer();
  Json other = NewPlayer("b");
  struct Case {
    const char* name;
    bool mine;
    std::string receipt;
    const char* error;  // nullptr: 650 coins granted
  };
  const Case cases[] = {
      {"pending purchase", true, R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"t7","purchaseState":2})",
       "Purchase not completed"},
      {"cancelled purchase", true, R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"t7","purchaseState":1})",
       "Purchase not completed"},
      {"completed purchase", true,
       R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"t7","purchaseState":0,"acknowledged":false})", nullptr},
      {"same order signed again", true,
       R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"t7","purchaseState":0,"acknowledged":true})",
       "Receipt already used"},
      {"same order by another player", false,
       R"({"orderId":"GPA.7","productId":"www.coin.02","purchaseToken":"t7","purchaseState":0})", "Receipt already used"},
      {"purchase without an order id", true, R"({"productId":"www.coin.02","purchaseToken":"t8"})", nullptr},
      {"same token signed again", true, R"({"productId":"www.coin.02","purchaseToken":"t8","acknowledged":true})",
       "Receipt already used"},
      {"another order", false, R"({"orderId":"GPA.9","productId":"www.coin.02","purchaseToken":"t9"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = Buy(c.mine ? me : other, c.receipt);
    if (c.error) {
      EXPECT_EQ(r["error"], c.error) << r.dump();
    } else {
      EXPECT_EQ(r["result"], "Success") << r.dump();
      EXPECT_EQ(r["gem"], 650);
    }
  }
  EXPECT_EQ(Coins(me), 1300);
  EXPECT_EQ(Coins(other), 650);
}

}  // namespace
}  // namespace sandrift::server
