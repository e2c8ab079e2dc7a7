#pragma once
// Runs a test once on SQLite and once on PostgreSQL (skipped without the test cluster).
#include <gtest/gtest.h>

#include <memory>

#include "wire.h"

namespace sandrift::wiretest {

class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      if (PgBaseUrl().empty())
        GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set; start a cluster with tools/pg_cluster.sh start";
      db_ = FreshPgDatabase();
    }
    dir_ = TempDir("svc");
    svc_ = std::make_unique<Accountd>(dir_, db_, extra_);
  }
  void TearDown() override {
    svc_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  WireClient NewClient() { return WireClient(svc_->tcp(), svc_->http(), svc_->KeysFile()); }
  // The store the process uses, for checks from the outside.
  std::string StoreUrl() const { return db_.empty() ? "sqlite:" + dir_ + "/accounts.db" : db_; }

  std::string dir_, db_;
  std::vector<std::string> extra_;  // options for the service, set before SetUp
  std::unique_ptr<Accountd> svc_;
};

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& i) { return i.param; }

}  // namespace sandrift::wiretest
