// The platform stand-ins against the real sandrift-accountd on loopback: purchases through the
// store's sheet, and the remote switch that an operator sets.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "net/tcp_network.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "platform/iap_manager.h"
#include "platform/remote_config.h"
#include "platform/google_sigin_manager.h"
#include "platform/signin_standin.h"
#include "platform/standin_keys.h"
#include "platform/store_standin.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "account_client/service_config.h"
#include "tests/integration/client/accountd.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
using platform::SignInStandIn;
using platform::StoreStandIn;

namespace {

class PlatformService : public ::testing::Test {
 protected:
  void SetUp() override {
    serviceDir = client_it::FreshDir("platform-svc");
    clientDir = client_it::FreshDir("platform-game");
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    // Set before the two reloads, so that settings and preferences are read from this test's empty
    // directory and not from an earlier one.
    engine::Storage::SetDataDir(clientDir);
    engine::Settings::Reload();
    engine::PlayerPrefs::Reload();
    StartService();
    GameServer::SetPorts(QuorvelLogin::DefaultPorts());
    GameServer::Clear();
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();
    engine::GameObject* system = engine::GameObject::Create("System");
    // Keeps the object, and with it the `save` pointer, alive if a scene is loaded.
    engine::DontDestroyOnLoad(system);
    save = system->AddComponent<SaveManager>();
    save->Load();
  }
  void TearDown() override {
    GameServer::Clear();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    GameSecurity::Configure({});
    // The process has to end before its directory is removed.
    service.reset();
    std::filesystem::remove_all(serviceDir);
    std::filesystem::remove_all(clientDir);
  }

  // The built-in service is started with the stand-ins' public keys; so is this one.
  void StartService() {
    // Ends a running process before another starts on the same directory. On the first call there
    // is nothing to end.
    service.reset();
    {
      // The inner block closes both streams, so the key files are completely written before the
      // process is told to read them.
      std::ofstream store(serviceDir / "store.pem");
      store << platform::StoreStandInPublicKeyPem();
      std::ofstream signin(serviceDir / "signin.pem");
      signin << platform::SignInStandInPublicKeyPem();
    }
    service = std::make_unique<client_it::Accountd>(
        serviceDir, "",
        std::vector<std::string>{"--store-public-key", (serviceDir / "store.pem").string(), "--identity-public-key",
                                 (serviceDir / "signin.pem").string(), "--identity-issuer", platform::kIdentityIssuer,
                                 "--identity-audience", platform::kIdentityAudience});
    // The ports belong to the new process, so the game is pointed at it after every start. The
    // device name stays the same across restarts.
    game_client::PointAt(*service, [] { return std::string("device-P"); });
  }

  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }

  void Handshake() { ASSERT_TRUE(game_client::Handshake()); }
  void NewPlayer() {
    ASSERT_TRUE(game_client::NewPlayer());
  }
  std::string Pid() const { return QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid); }
  // The player's coins on the service, from its ledger.
  std::string Ledger() { return service->Admin({"ledger", "--player", Pid()}); }

  IAPManager* Shop() {
    auto* m = engine::GameObject::Create("Shop")->AddComponent<IAPManager>();
    engine::Engine::Step();  // Start registers the products
    return m;
  }
  // A shop that has no reward panel counts as not showing one.
  bool RewardShown(IAPManager* m) { return m->rewardPanel && m->rewardPanel->gameObject()->activeSelf(); }

  std::filesystem::path serviceDir, clientDir;
  std::unique_ptr<client_it::Accountd> service;
  SaveManager* save = nullptr;
};

TEST_F(PlatformService, ConfirmedPurchaseGrantsOnceAndCompletesOnlyAfterTheGrant) {
  NewPlayer();
  IAPManager* shop = Shop();
  ASSERT_TRUE(shop->IsInitialized());
  // Taken before buying, so the checks below measure the change and don't depend on what a new
  // player starts with.
  const int coins = save->saveData.coin;
  shop->OnBuyClick(IAPKeysEnum::www_coin_01);
  ASSERT_TRUE(StoreStandIn::instance().SheetShown());
  StoreStandIn::instance().ConfirmSheet();
  ASSERT_TRUE(shop->pdtCache);
  const std::string order = shop->pdtCache->transactionId;
  // Paid and forwarded, but not complete until the service has granted it.
  ASSERT_EQ(StoreStandIn::instance().Pending().size(), 1u);
  ASSERT_TRUE(Pump([&] { return RewardShown(shop); })) << "no grant";
  EXPECT_EQ(shop->rewardPanel->rewardText->text, "120");
  EXPECT_EQ(save->saveData.coin, coins + 120);
  EXPECT_TRUE(StoreStandIn::instance().Pending().empty());
  // Kept to compare with the ledger after the second forward: equal text means that no row was
  // added.
  const std::string ledger = Ledger();
  EXPECT_NE(ledger.find("purchase www.coin.01"), std::string::npos) << ledger;

  // The same receipt again (a store that offers it once more): refused, nothing granted.
  shop->rewardPanel->Hide();
  const platform::StorePurchase again = *shop->pdtCache;
  IAPManager::Forward(again);
  // The condition is never true, so this runs the engine for the whole second. A refusal changes
  // nothing that could be waited for, so a wrong grant is given time to appear.
  Pump([] { return false; }, 1.0);
  EXPECT_FALSE(RewardShown(shop));
  EXPECT_EQ(save->saveData.coin, coins + 120);
  EXPECT_EQ(Ledger(), ledger) << "granted once";
  EXPECT_EQ(again.transactionId, order);
  EXPECT_TRUE(StoreStandIn::instance().Pending().empty());
}

TEST_F(PlatformService, APurchasePendingAtStartUpIsForwardedAgain) {
  NewPlayer();
  // Paid in an earlier run that ended before the service was told: no listener heard of it.
  StoreStandIn::instance().Initialize({{"www.coin.02", true}}, nullptr);
  // With a null listener nobody forwards the paid purchase, so it stays pending in the store until
  // the shop below starts and is offered it.
  StoreStandIn::instance().InitiatePurchase("www.coin.02");
  StoreStandIn::instance().ConfirmSheet();
  ASSERT_EQ(StoreStandIn::instance().Pending().size(), 1u);
  const int coins = save->saveData.coin;
  IAPManager* shop = Shop();
  ASSERT_TRUE(Pump([&] { return RewardShown(shop); }));
  EXPECT_EQ(save->saveData.coin, coins + 650);
  EXPECT_TRUE(StoreStandIn::instance().Pending().empty());
}

TEST_F(PlatformService, ForgedOrUnknownReceiptsGrantNothing) {
  NewPlayer();
  IAPManager* shop = Shop();
  const int coins = save->saveData.coin;
  // A receipt is JSON nested as text: the receipt holds `Payload`, which holds `json`, which holds
  // the product. A change at the inside therefore has to be written back outwards layer by layer.
  auto forge = [](platform::StorePurchase p, bool badSignature, const std::string& product) {
    auto receipt = nlohmann::ordered_json::parse(p.receipt);
    auto payload = nlohmann::ordered_json::parse(receipt["Payload"].get<std::string>());
    auto data = nlohmann::ordered_json::parse(payload["json"].get<std::string>());
    // The changed text is signed again with the store's own key, so the signature matches and only
    // the unknown product is left as a reason to refuse.
    if (!product.empty()) {
      data["productId"] = product;
      p.productId = product;
      const std::string text = data.dump();
      payload["json"] = text;
      payload["signature"] = GameSecurity::Base64Encode(
          platform::SignPkcs1(platform::StandInPrivateKeyPem(platform::StandInKey::Store), text, false));
    }
    if (badSignature) {
      // Signed by someone else's key.
      payload["signature"] = GameSecurity::Base64Encode(
          platform::SignPkcs1(GameSecurity::RsaGeneratePrivateKeyPem(2048), payload["json"].get<std::string>(), false));
    }
    receipt["Payload"] = payload.dump();
    p.receipt = receipt.dump();
    return p;
  };
  struct Case { const char* why; bool badSignature; std::string product; };
  const Case cases[] = {{"signed by another key", true, ""}, {"a product the service does not sell", false, "www.coin.99"}};
  for (const auto& c : cases) {
    const auto p = forge(StoreStandIn::MakePurchase("www.coin.03"), c.badSignature, c.product);
    IAPManager::Forward(p);
    // Waits the full time, as neither case has a success to wait for.
    Pump([] { return false; }, 1.5);
    EXPECT_FALSE(RewardShown(shop)) << c.why;
    EXPECT_EQ(save->saveData.coin, coins) << c.why;
  }
  EXPECT_EQ(Ledger().find("purchase"), std::string::npos) << Ledger();
}

TEST_F(PlatformService, TheOperatorsSwitchChoosesTheModeOfANewPlayer) {
  struct Case { const char* why; std::vector<std::string> admin; ControlleMode saved; ControlleMode after; };
  const Case cases[] = {
      {"not set: the empty value, mode B", {}, ControlleMode::nothing, ControlleMode::modeB},
      {"Way_Weapon", {"config", "set", "Control_Switch", "Way_Weapon"}, ControlleMode::nothing, ControlleMode::modeA},
      {"another value", {"config", "set", "Control_Switch", "Way_Magic"}, ControlleMode::nothing, ControlleMode::modeB},
      {"a chosen mode stays", {"config", "set", "Control_Switch", "Way_Weapon"}, ControlleMode::modeB, ControlleMode::modeB},
  };
  for (const auto& c : cases) {
    if (!c.admin.empty()) service->Admin(c.admin);
    save->saveData.controlleMode = c.saved;
    bool applied = false;
    RemoteConfig::Create()->Fetch([&] { applied = true; });
    Pump([&] { return applied; }, 20.0);
    EXPECT_TRUE(applied) << c.why;
    EXPECT_EQ(save->saveData.controlleMode, c.after) << c.why;
  }
}

// A token with the stand-in's shape, signed by `privatePem`.
std::string Token(const std::string& privatePem, const std::string& issuer, std::int64_t issuedAt) {
  // The token lives for 3600 seconds from `issuedAt`. One issued at now - 7200 therefore ran out
  // an hour ago.
  nlohmann::ordered_json claims{{"iss", issuer}, {"aud", platform::kIdentityAudience},
                                {"sub", SignInStandIn::SubjectFor("sandy@example.com")},
                                {"email", "sandy@example.com"}, {"name", "Sandy"},
                                {"iat", issuedAt}, {"exp", issuedAt + 3600}};
  // The signature covers the encoded header and claims joined by a dot, exactly as they are sent,
  // so this text must not be built a second time in another form.
  const std::string input = platform::Base64UrlEncode(R"({"alg":"RS256","typ":"JWT"})") + "." +
                            platform::Base64UrlEncode(claims.dump());
  return input + "." + platform::Base64UrlEncode(platform::SignPkcs1(privatePem, input, true));
}

TEST_F(PlatformService, PlatformLoginTakesOnlyValidTokens) {
  Handshake();
  const std::int64_t now = std::time(nullptr);
  const std::string key = platform::StandInPrivateKeyPem(platform::StandInKey::SignIn);
  struct Case { const char* why; std::string token; bool ok; };
  // Each refused token differs from the valid one in a single point: its key, its issuer or its
  // time. A refusal can thus be traced to that one check.
  const Case cases[] = {
      {"signed by another key", Token(GameSecurity::RsaGeneratePrivateKeyPem(2048), platform::kIdentityIssuer, now), false},
      {"another issuer", Token(key, "someone-else", now), false},
      {"past its expiry", Token(key, platform::kIdentityIssuer, now - 7200), false},
      {"valid", Token(key, platform::kIdentityIssuer, now), true},
  };
  for (const auto& c : cases) {
    bool done = false;
    std::string err;
    platform::PlatformLogin(platform::SignInUser{"", "sandy@example.com", "Sandy", c.token}, "en",
                            [&](const std::string& e, const std::string&) { done = true; err = e; });
    ASSERT_TRUE(Pump([&] { return done; })) << c.why;
    // An empty error means the login was accepted, so it has to be empty for the valid token and
    // filled for the others.
    EXPECT_EQ(err.empty(), c.ok) << c.why << ": " << err;
  }
}

TEST_F(PlatformService, LinkingThroughTheDialogShowsTheNameAndSurvivesARestart) {
  NewPlayer();
  const std::string pid = Pid();
  auto* sigin = engine::GameObject::Create("Sigin")->AddComponent<GoogleSiginManager>();
  Json linked;
  bool done = false;
  // Set before GoogleAccess opens the dialog, as submitting the dialog leads to this handler. It
  // passes the signed-in user on to the service and keeps the reply.
  GoogleSiginManager::onLink = [&](const platform::SignInUser& u) {
    platform::PlatformLink(u, [&](const std::string& e, const Json& reply) {
      EXPECT_EQ(e, "");
      linked = reply;
      done = true;
    });
  };
  sigin->GoogleAccess();
  SignInStandIn::instance().SubmitDialog("sandy@example.com", "Sandy Dune");
  ASSERT_TRUE(Pump([&] { return done; }));
  // The handler is static and refers to locals of this test, so it is taken away before they go
  // out of scope.
  GoogleSiginManager::onLink = nullptr;
  EXPECT_EQ(QuorvelLogin::reply::Text(linked, "googleNick"), "Sandy Dune");
  EXPECT_NE(service->Admin({"players", "show", pid}).find("google sandy@example.com"), std::string::npos);

  // The service starts again; the platform account logs the same player in.
  StartService();
  // Drops the session held with the stopped process. The login below then begins with a new
  // handshake.
  GameServer::Clear();
  GameServer::_accessToken.clear();
  Handshake();
  bool in = false;
  // Name and email are left empty, so the account can be found only through the token kept from
  // the dialog.
  platform::PlatformLogin(platform::SignInUser{"", "", "", sigin->IdToken()}, "en",
                          [&](const std::string& e, const std::string&) { EXPECT_EQ(e, ""); in = true; });
  ASSERT_TRUE(Pump([&] { return in; }));
  EXPECT_EQ(Pid(), pid);
}

}  // namespace
