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
