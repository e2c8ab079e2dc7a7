#pragma once
// Runs a test once on SQLite and once on PostgreSQL (skipped without the test cluster).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>

#include "tests/accountd/identity_signer.h"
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
    {
      std::ofstream id(dir_ + "/identity.pem");
      id << Signer().PublicPem();
    }
    std::vector<std::string> args{"--identity-public-key", dir_ + "/identity.pem"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    svc_ = std::make_unique<Accountd>(dir_, db_, args);
  }
  void TearDown() override {
    svc_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The sign-in provider these services trust.
  static const server::testing::IdentitySigner& Signer() {
    static server::testing::IdentitySigner s;
    return s;
  }
  static std::string IdToken(const std::string& email) {
    return Signer().Token(email, static_cast<std::int64_t>(std::time(nullptr)));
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
