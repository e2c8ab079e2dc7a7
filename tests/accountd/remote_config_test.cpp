// Remote configuration values in the service's store and the body the HTTP port serves.
#include <gtest/gtest.h>

#include <filesystem>

#include "accountd/remote_config.h"
#include "accountd/sql.h"
#include "accountd/store.h"

using namespace sandrift::server;

namespace {

class RemoteConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the file name, so tests do not share a store.
    const std::string file = ::testing::TempDir() + "/remote-config-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // SQLite keeps its write-ahead log and shared memory beside the database; all three go, so no
    // values remain from an earlier run.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    // Two connections let a test hold one while RemoteConfigBody, which is given the pool, can
    // still take another.
    pool = std::make_unique<SqlPool>("sqlite:" + file, 2);
    Migrate(*pool->acquire());
  }
  std::unique_ptr<SqlPool> pool;
};

TEST_F(RemoteConfigStore, SetOverwriteUnsetAndTheServedBody) {
  {
    // The block gives the connection back before the bodies are read.
    auto c = pool->acquire();
    SetRemoteConfig(*c, "Control_Switch", "Way_Weapon", 1);
    SetRemoteConfig(*c, "Control_Switch", "Way_Magic", 2);  // a second set replaces the value
    SetRemoteConfig(*c, "Other", "", 3);                    // an empty value is a value
  }
  // An empty name asks for every value. A well-formed name that is not set gives an empty config,
  // not an error.
  EXPECT_EQ(RemoteConfigBody(*pool, ""), (nlohmann::json{{"config", {{"Control_Switch", "Way_Magic"}, {"Other", ""}}}}));
  EXPECT_EQ(RemoteConfigBody(*pool, "Control_Switch"), (nlohmann::json{{"config", {{"Control_Switch", "Way_Magic"}}}}));
  EXPECT_EQ(RemoteConfigBody(*pool, "Missing"), (nlohmann::json{{"config", nlohmann::json::object()}}));
  {
    auto c = pool->acquire();
    // The result tells whether there was a value to remove, so the second call returns false.
    EXPECT_TRUE(UnsetRemoteConfig(*c, "Control_Switch"));
    EXPECT_FALSE(UnsetRemoteConfig(*c, "Control_Switch"));
  }
  EXPECT_EQ(RemoteConfigBody(*pool, ""), (nlohmann::json{{"config", {{"Other", ""}}}}));
}

TEST_F(RemoteConfigStore, RefusesNamesAndValuesOutsideTheRules) {
  struct Case { const char* why; std::string name; std::string value; };
  const Case cases[] = {
      {"empty name", "", "x"},
      {"space in the name", "Control Switch", "x"},
      {"quote in the name", "a'b", "x"},
      {"name too long", std::string(65, 'a'), "x"},
      {"value too long", "Control_Switch", std::string(1025, 'v')},
      {"value not UTF-8", "Control_Switch", std::string("\xff\xfe")},
  };
  auto c = pool->acquire();
  // Each case breaks one rule and keeps the other field valid, so the throw can only come from the
  // rule named.
  for (const auto& k : cases) EXPECT_THROW(SetRemoteConfig(*c, k.name, k.value, 1), std::runtime_error) << k.why;
  // A refused set must leave nothing behind.
  EXPECT_TRUE(RemoteConfigValues(*c).empty());
  // Reading checks the name too: the space gives an error body instead of the empty config of an
  // unset name.
  EXPECT_TRUE(RemoteConfigBody(*pool, "bad key").contains("error"));
}

}  // namespace
