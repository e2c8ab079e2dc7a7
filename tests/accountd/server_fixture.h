#pragma once
// A service on a fresh SQLite store in a temporary folder, driven without a transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "security/crypto.h"
#include "accountd/keys.h"
#include "accountd/metrics.h"
#include "accountd/service.h"
#include "accountd/store.h"
#include "tests/accountd/identity_signer.h"

namespace sandrift::server::testing {

inline std::string TempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("sandrift-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Keys are slow to make (RSA); one set serves every test of a binary.
inline const Keys& SharedKeys() {
  static Keys k = [] {
    auto dir = TempDir("keys");
    Keys keys = LoadOrCreateKeys(dir);
    std::filesystem::remove_all(dir);
    return keys;
  }();
  return k;
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir("svc");
    pool_ = std::make_unique<SqlPool>("sqlite:" + dir_ + "/accounts.db", 2);
    content_ = LoadContent(SANDRIFT_CONTENT_DIR);
    {
      auto l = pool_->acquire();
      Migrate(*l);
      SeedIfEmpty(*l, content_);
    }
    svc_ = std::make_unique<Service>(cfg_, *pool_, SharedKeys(), content_, &metrics_);
    svc_->SetClock([this] { return now_; });
  }
  void TearDown() override {
    svc_.reset();
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  Json Call(Json req, std::int64_t key_idx = 0, const std::string& digest = "") {
    return svc_->HandleRequest(req, key_idx, digest, peer_);
  }

  // A new account; returns the login reply.
  Json NewPlayer(const std::string& device = "device-1") {
    return Call({{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "test"},
                 {"nick", "Player"}, {"device", device}, {"gcm", ""}, {"url", "qlogin"}, {"idx", 1}});
  }

  // A request of a logged-in player: the common head, the fields, the action.
  Json As(const Json& login, const std::string& url, Json fields = Json::object(), bool with_pid = true) {
    Json r;
    r["game"] = "SandriftTest";
    r["accessToken"] = login["accessToken"];
    if (with_pid) r["pid"] = login["pid"];
    for (auto& [k, v] : fields.items()) r[k] = v;
    r["url"] = url;
    r["idx"] = ++idx_;
    return r;
  }

  // Rebuilds the service with `cfg_` as a test changed it.
  void Restart() {
    svc_.reset();
    svc_ = std::make_unique<Service>(cfg_, *pool_, SharedKeys(), content_, &metrics_);
    svc_->SetClock([this] { return now_; });
  }

  std::int64_t Scalar(const std::string& sql, const SqlParams& p = {}) {
    auto l = pool_->acquire();
    auto rows = l->query(sql, p);
    return rows.empty() ? 0 : rows[0].i64(0);
  }
  std::int64_t Coins(const Json& login) {
    return Scalar("SELECT coin FROM players WHERE pid = ?", {std::stoll(login["pid"].get<std::string>())});
  }
  void SetCoins(const Json& login, std::int64_t c) {
    auto l = pool_->acquire();
    l->query("UPDATE players SET coin = ? WHERE pid = ?", {c, std::stoll(login["pid"].get<std::string>())});
  }

  // As if the player had cleared stages up to `stage`.
  void SetStage(const Json& login, std::int64_t stage) {
    auto l = pool_->acquire();
    l->query("UPDATE players SET stage = ? WHERE pid = ?", {stage, std::stoll(login["pid"].get<std::string>())});
  }

  // A counter of /metrics, as the operator reads it.
  double Metric(const std::string& name) const {
    const std::string text = metrics_.render();
    const auto at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 2));
  }

  ServiceConfig cfg_;
  Metrics metrics_;
  std::string dir_;
  std::unique_ptr<SqlPool> pool_;
  Content content_;
  std::unique_ptr<Service> svc_;
  std::int64_t now_ = 1800000000;  // 2027-01-15
  std::string peer_ = "127.0.0.1";
  int idx_ = 1;
};

// A service that trusts a store key of the test's own, and signs receipts with it (SHA-1 with
// RSA, as the store signs purchase data).
class StoreKeyFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    store_key_ = GameSecurity::RsaGeneratePrivateKeyPem(2048);
    cfg_.store_public_key_pem = GameSecurity::RsaPublicKeyPem(store_key_);
    ServiceFixture::SetUp();
  }
  std::string Sign(const std::string& data) {
    BIO* bio = BIO_new_mem_buf(store_key_.data(), static_cast<int>(store_key_.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string sig(len, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    sig.resize(len);
    return GameSecurity::Base64Encode(sig);
  }
  std::string store_key_;
};

// One sign-in provider key for every test of a binary.
inline const IdentitySigner& SharedSigner() {
  static IdentitySigner s;
  return s;
}

// A service that trusts the shared sign-in provider key.
class IdentityFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    cfg_.identity.public_keys_pem = {SharedSigner().PublicPem()};
    ServiceFixture::SetUp();
  }
  std::string Token(const std::string& email) { return SharedSigner().Token(email, now_); }
};

}  // namespace sandrift::server::testing
