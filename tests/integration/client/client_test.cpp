// The game's client of the account service against the real sandrift-accountd on loopback,
// driven through the engine's frames.
#include <gtest/gtest.h>

#include "tests/integration/common/game_client.h"
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "engine/engine.h"
#include "engine/storage.h"
#include "net/tcp_network.h"
#include "engine/game_object.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "account_client/service_config.h"
#include "tests/integration/client/accountd.h"
#include "tests/accountd/identity_signer.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;

namespace client_it {

// Holds what one request's callback delivered. `called` is kept apart from `err` and `text`
// because both can be empty on a success. A text callback never touches `json`, which then stays
// null.
struct Answer {
  bool called = false;
  std::string err;
  std::string text;
  Json json;
};

// Each test runs once per store named by the parameter, against a service of its own. A usual test
// calls NewPlayer, which does the handshake and the login, and then sends each request through
// Await, which steps frames until the callback has filled an Answer. The client keeps its state in
// statics and singletons, so SetUp has to wipe it before a test can count on starting signed out.
class ClientTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    mainThread = std::this_thread::get_id();
    if (GetParam() == "postgres") {
      // GTEST_SKIP returns from SetUp at this point, before the service exists, so TearDown has to
      // cope with a null `service`.
      if (PgBaseUrl().empty()) GTEST_SKIP() << "SANDRIFT_TEST_PG_URL is not set (tools/pg_cluster.sh start)";
      pgUrl = FreshPgDatabase();
    }
    serviceDir = FreshDir("svc");
    clientDir = FreshDir("game");
    // The private half stays in the test for SignReceipt; the service is handed only the public
    // half, written to store.pem below.
    storePem = GameSecurity::RsaGeneratePrivateKeyPem(2048);
    {
      // The inner block closes the stream, so the whole key is on disk before the service is given
      // its path.
      std::ofstream pub(serviceDir / "store.pem");
      pub << GameSecurity::RsaPublicKeyPem(storePem);
    }
    {
      std::ofstream id(serviceDir / "identity.pem");
      id << Signer().PublicPem();
    }
    // Started only after both key files are written. An empty pgUrl selects the SQLite store,
    // which Sql() later opens as accounts.db in the same directory.
    service = std::make_unique<Accountd>(serviceDir, pgUrl,
                                         std::vector<std::string>{"--store-public-key", (serviceDir / "store.pem").string(),
                                                                  "--identity-public-key", (serviceDir / "identity.pem").string()});
    engine::Engine::Reset();
    // A real service answers in wall-clock time, so the frames follow the real clock here.
    // TearDown puts Fixed60 back.
    engine::Engine::SetClockMode(engine::ClockMode::Realtime);
    engine::Storage::SetDataDir(clientDir);
    // Reloaded after the data directory has changed, so that a "log" entry saved by an earlier
    // test cannot sign this one in.
    engine::PlayerPrefs::Reload();
    device = "device-A";

    // The lambda reads the member when it is called, so a test that assigns `device` changes the
    // device its later requests report.
    game_client::PointAt(*service, [this] { return device; });
    GameServer::SetPorts(QuorvelLogin::DefaultPorts());
    GameServer::Clear();
    // A token left from an earlier test would carry GuardsAnswerBeforeAnyLogin past the very
    // checks it wants to see fail.
    GameServer::_accessToken.clear();
    GameServer::setGame("SandriftTest", "0.1.0");
    MjSave::Reset();
  }

  void TearDown() override {
    // After a skipped SetUp there is no service and no directory to clean up.
    if (!service) return;
    GameServer::Clear();
    engine::Engine::Reset();
    engine::Engine::SetClockMode(engine::ClockMode::Fixed60);
    GameSecurity::Configure({});
    // The service goes before its directory, because its key files and its SQLite database live
    // there.
    service.reset();
    std::filesystem::remove_all(serviceDir);
    std::filesystem::remove_all(clientDir);
  }

  // The sign-in provider of these tests.
  static const sandrift::server::testing::IdentitySigner& Signer() {
    // One signer serves the whole run, so the public key SetUp writes to identity.pem matches the
    // tokens IdToken makes.
    static sandrift::server::testing::IdentitySigner s;
    return s;
  }
  static std::string IdToken(const std::string& email) {
    return Signer().Token(email, static_cast<std::int64_t>(std::time(nullptr)));
  }

  // Steps frames until `done` or the wall-clock bound.
  bool Pump(const std::function<bool()>& done, double seconds = 30) { return game_client::Pump(done, seconds); }

  // Builds a callback that records the error and the text and checks the thread it runs on. It
  // holds the Answer by reference, so the Answer has to outlive the request.
  QuorvelLogin::QuorvelProfileCallback Text(Answer& a) {
    return [this, &a](const std::string& e, const std::string& m) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread) << "callbacks run on the main thread";
      a.called = true;
      a.err = e;
      a.text = m;
    };
  }
  // The same for operations that answer with JSON. A null `json` after the call means that no data
  // was delivered, which the purchase tests use to recognise a refusal.
  QuorvelLogin::QuorvelJsonCallback JsonCb(Answer& a) {
    return [this, &a](const std::string& e, const Json& m) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread) << "callbacks run on the main thread";
      a.called = true;
      a.err = e;
      a.json = m;
    };
  }

  // Issues the request through `start` and then steps frames until the callback has run. A timeout
  // marks the test as failed but does not stop it: the caller gets an Answer with `called` false
  // and empty strings.
  Answer Await(const std::function<void(Answer&)>& start, double seconds = 40) {
    Answer a;
    start(a);
    EXPECT_TRUE(Pump([&] { return a.called; }, seconds)) << "no answer in time";
    return a;
  }

  // Fetches the service's public key first and only then starts the key exchange, whose end shows
  // in `keyDone`. A failed ASSERT leaves just this helper, so the calling test goes on to its next
  // line.
  void Handshake() {
    Answer key = Await([&](Answer& a) { GameServer::instance().updatePKey(Text(a)); });
    ASSERT_EQ(key.err, "");
    auto* tcp = QuorvelConnection::TcpNetwork::instance();
    tcp->setkey();
    ASSERT_TRUE(Pump([&] { return tcp->keyDone; })) << "the handshake did not finish";
  }

  // Logs in as a new player and fills the profile store as the login screen does.
  void NewPlayer(const std::string& nick = "Sandy") {
    Handshake();
    Answer a = Await([&](Answer& x) { GameServer::instance().qlogin(nick, "en", Text(x)); });
    ASSERT_EQ(a.err, "");
    // Requests carry this id, and the service compares it with the signed-in player:
    // DataOperationsAndTheirReplyShapes puts a wrong one here and gets "Access denied".
    MjSave::instance().playerID = GameServer::instance().playerInfo().pid;
  }

  // Base64 SHA-1/RSA signature over the receipt text, as the store signs purchases.
  std::string SignReceipt(const std::string& data) const {
    // The BIO reads straight from storePem without copying it, and can be freed as soon as the key
    // has been parsed.
    BIO* bio = BIO_new_mem_buf(storePem.data(), static_cast<int>(storePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    std::string sig;
    // With a null output buffer EVP_DigestSign only reports the space needed, 256 bytes for the
    // 2048-bit key. If the key or a step up to here fails, `sig` stays empty and the service sees
    // an unsigned receipt.
    if (key && EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1) {
      sig.resize(len);
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
      // The second call sets `len` to the bytes really written, which may be fewer than the size
      // first reported.
      sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return GameSecurity::Base64Encode(sig);
  }

  // The client shows ids in dotted groups, while the SQL statements and the admin commands take
  // bare digits: "123.456.789" becomes "123456789".
  std::string Pid() const { return QuorvelLogin::UndottedPid(GameServer::instance().playerInfo().pid); }

  // Changes the service's store from the outside, for states a test cannot reach in time.
  void Sql(const std::string& sql) {
    if (!pgUrl.empty()) {
      PGconn* c = PQconnectdb(pgUrl.c_str());
      ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
      PGresult* r = PQexec(c, sql.c_str());
      // PGRES_COMMAND_OK is the status of a statement that returns no rows, so this helper suits
      // INSERT and UPDATE; a SELECT would be reported as a failure.
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c) << "\n" << sql;
      PQclear(r);
      PQfinish(c);
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((serviceDir / "accounts.db").c_str(), &db), SQLITE_OK);
    // The running service has the same file open. Waiting up to 5000 ms for its lock avoids an
    // immediate SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
    // `err` is still null after a success, and sqlite3_free accepts null.
    sqlite3_free(err);
    sqlite3_close(db);
  }

  static std::string FreshPgDatabase() { return sandrift::it_common::FreshPgDatabase("sandrift_client_"); }

  // Puts a mail straight into the store, which allows rewards other than coins. The reward is a
  // comma-separated text: "1,Potion,2.9" is an item reward that adds two potions on collection,
  // and "2,cat,1" is a pet.
  void InsertMail(const std::string& subject, const std::string& reward) {
    Sql("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) VALUES (" + Pid() +
        ", 'Ops', 0, '" + subject + "', 'body', '', '" + reward + "', " + std::to_string(std::time(nullptr)) + ")");
  }

  // The thread that ran SetUp; the callbacks made by Text and JsonCb compare themselves with it.
  std::thread::id mainThread;
  // serviceDir holds the service's key files and SQLite database, clientDir the preferences and
  // files of the game.
  std::filesystem::path serviceDir, clientDir;
  std::unique_ptr<Accountd> service;
  std::string device;
  // Private key in PEM form, made anew for each test.
  std::string storePem;
  std::string pgUrl;  // empty: SQLite  // the store's signing key, as the platform's purchase service holds it
};

// Runs without a handshake or a login, so each call has to be stopped by the client's own checks.
TEST_P(ClientTest, GuardsAnswerBeforeAnyLogin) {
  auto& gs = GameServer::instance();
  struct Case { const char* text; std::function<void(Answer&)> call; };
  const std::vector<Case> cases = {
      {"GameServer.getMail : No access token", [&](Answer& a) { gs.getMail(Text(a)); }},
      {"GameServer.updateMail : No access token",
       [&](Answer& a) { gs.updateMail(1, QuorvelLogin::MailAction::SetRead, Text(a)); }},
      {"GameServer.getQnA : No access token", [&](Answer& a) { gs.getQnA(Text(a)); }},
      {"GameServer.sendQnA : No access token", [&](Answer& a) { gs.sendQnA("hello", Text(a)); }},
  };
  for (const auto& c : cases) {
    // No frames are stepped here: the callback has to run inside the call itself.
    Answer a;
    c.call(a);
    EXPECT_TRUE(a.called) << "a guard answers at once";
    EXPECT_EQ(a.err, c.text);
  }
  GameServer::gameID.clear();
  Answer login;
  gs.qlogin("Nobody", "en", Text(login));
  EXPECT_EQ(login.err, "GameServer.login : Game ID not set");
  // Token and game id are both missing now. The error names the game id, so that check comes
  // before the one for the token.
  Answer mail;
  gs.getMail(Text(mail));
  EXPECT_EQ(mail.err, "GameServer.getMail : Game ID not set");
}

// Walks one client through the ways to sign in, in an order that matters: the first login creates
// the account and the stored entry that the later steps use.
TEST_P(ClientTest, LoginsNewStoredPasswordAndPlatform) {
  Handshake();
  auto* saveObject = engine::GameObject::Create("SaveManager");
  auto* save = saveObject->AddComponent<SaveManager>();
  // Values a new account would not have. The checks after the login can then tell that the
  // service's totals replaced them.
  save->saveData.coin = 777777;
  save->saveData.ClearStage = 42;
  auto& gs = GameServer::instance();
  Answer first = Await([&](Answer& a) { gs.qlogin("Sandy", "en", Text(a)); });
  ASSERT_EQ(first.err, "");
  EXPECT_EQ(first.text, "en");
  // Taken by value, because later logins replace the current player and the checks below still
  // need the first one's id and password.
  const auto info = gs.playerInfo();
  EXPECT_TRUE(std::regex_match(info.pid, std::regex(R"(\d{3}\.\d{3}\.\d{3})"))) << info.pid;
  EXPECT_EQ(info.nick, "Sandy");
  EXPECT_FALSE(GameServer::AccessToken().empty());
  EXPECT_FALSE(info.pass.empty()) << "a new account is told its password";
  EXPECT_TRUE(info.canCheckin);
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("log"));
  EXPECT_EQ(save->saveData.coin, QuorvelLogin::reply::Int(gs.playerStats(), "coin")) << "the service's totals win";
  EXPECT_EQ(save->saveData.ClearStage, QuorvelLogin::reply::Int(gs.playerStats(), "Stage"));
  // Local time can be up to 14 hours away from UTC, so a bound of 15 hours accepts every time zone
  // and still catches a wrong date.
  auto drift = std::chrono::abs(gs.ServerTime() - std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  EXPECT_LT(drift, std::chrono::hours(15)) << "the service clock is a plausible local time";

  // The app starts again: the stored entry logs the same player in without a password.
  GameServer::Clear();
  // Only the state in memory is dropped. The "log" entry in PlayerPrefs stays, and rlogin with an
  // empty first argument relies on it.
  GameServer::_accessToken.clear();
  Answer stored = Await([&](Answer& a) { GameServer::instance().rlogin("", "en", Text(a)); });
  EXPECT_EQ(stored.err, "");
  EXPECT_EQ(GameServer::instance().playerInfo().pid, info.pid);

  // The same entry on another device is refused.
  device = "device-B";
  Answer other = Await([&](Answer& a) { GameServer::instance().rlogin("", "en", Text(a)); });
  EXPECT_EQ(other.err, "Device not matched");

  // Id and password work from any device.
  Answer withPass = Await([&](Answer& a) {
    // The id and the password travel as one string without a separator: nine digits, then the
    // password.
    GameServer::instance().rlogin(QuorvelLogin::UndottedPid(info.pid) + info.pass, "zh", Text(a));
  });
  EXPECT_EQ(withPass.err, "");
  EXPECT_EQ(GameServer::instance().playerInfo().pid, info.pid);
  Answer wrongPass = Await([&](Answer& a) {
    GameServer::instance().rlogin(QuorvelLogin::UndottedPid(info.pid) + "not-it", "zh", Text(a));
  });
  EXPECT_EQ(wrongPass.err, "Incorrect ID/Password");

  // Platform sign-in: a new account the first time, the same one the next time; each login
  // replaces the previous player's profile. The e-mail comes from the signed token.
  Answer g1 = Await([&](Answer& a) { GameServer::instance().loginGoogle("ja", IdToken("sandy@example.org"), "Sandy G", Text(a)); });
  ASSERT_EQ(g1.err, "");
  auto googlePid = GameServer::instance().playerInfo().pid;
  EXPECT_NE(googlePid, info.pid);
  EXPECT_EQ(GameServer::instance().playerInfo().googleID, "sandy@example.org");
  EXPECT_EQ(GameServer::instance()._pGpgInfo.name, "Sandy G");
  EXPECT_EQ(GameServer::instance()._pGpgInfo.id, "sandy@example.org");
  Answer g2 = Await([&](Answer& a) { GameServer::instance().loginGoogle("ja", IdToken("sandy@example.org"), "Sandy G", Text(a)); });
  EXPECT_EQ(g2.err, "");
  EXPECT_EQ(GameServer::instance().playerInfo().pid, googlePid);
  // A token that is not the provider's signs nobody in.
  sandrift::server::testing::IdentitySigner stranger(1024);
  // The e-mail is the same and the time is current, but another signer made the token, so knowing
  // a player's address is not enough to sign in.
  Answer forged = Await([&](Answer& a) {
    GameServer::instance().loginGoogle("ja", stranger.Token("sandy@example.org", std::time(nullptr)), "Sandy G", Text(a));
  });
  EXPECT_EQ(forged.err, "Invalid identity token");
}

TEST_P(ClientTest, CheckinStateOfTheLoginReply) {
  NewPlayer();
  auto& gs = GameServer::instance();
  // The day comes from the service's clock, since the test machine may already be on another date.
  // The first ten characters of the record time are the date.
  const std::string today = QuorvelLogin::reply::FormatRecordTime(gs.ServerTime()).substr(0, 10);
  struct Case { int row; std::string day; bool canCheckin; int next; };
  // The next row is the current one plus one, and row 7 wraps to 1. A row above 0 blocks a
  // check-in only when its day is today, so row 3 is refused with today's date and allowed with an
  // empty one.
  const Case cases[] = {
      {0, today, true, 1},  // row 0 may always check in
      {3, today, false, 4},
      {3, "", true, 4},
      {7, "", true, 1},
  };
  for (const auto& c : cases) {
    Sql("UPDATE players SET checkin_row = " + std::to_string(c.row) + ", checkin_day = '" + c.day +
        "' WHERE pid = " + Pid());
    // The client learns its check-in state from a login reply, so each changed row needs a new
    // login before it can be checked.
    Answer a = Await([&](Answer& x) { gs.rlogin("", "en", Text(x)); });
    ASSERT_EQ(a.err, "");
    EXPECT_EQ(gs.playerInfo().checkinRow, c.row);
    EXPECT_EQ(gs.playerInfo().canCheckin, c.canCheckin) << c.row << " " << c.day;
    EXPECT_EQ(gs.playerInfo().nextCheckin, c.next) << c.row;
  }
}

TEST_P(ClientTest, DataOperationsAndTheirReplyShapes) {
  NewPlayer();
  auto& gs = GameServer::instance();

  Answer items = Await([&](Answer& a) { gs.LoadItem_Server(GameServer::kCatalogueAccount, JsonCb(a)); });
  EXPECT_EQ(items.err, "");
  ASSERT_TRUE(items.json.is_object());
  ASSERT_FALSE(items.json.empty());
  EXPECT_TRUE(items.json.begin()->is_array()) << "the first member lists the entries";
  EXPECT_FALSE(items.json.begin()->empty()) << "the catalogue has items";

  Answer charas = Await([&](Answer& a) { gs.LoadCharater_Server(GameServer::kCatalogueAccount, JsonCb(a)); });
  ASSERT_TRUE(charas.json.is_object() && !charas.json.empty());
  EXPECT_TRUE(charas.json.begin()->is_array());

  Answer pools = Await([&](Answer& a) { gs.LoadCardPool_Server(JsonCb(a)); });
  ASSERT_TRUE(pools.json.is_object() && !pools.json.empty());
  ASSERT_TRUE(pools.json.begin()->is_array());
  ASSERT_FALSE(pools.json.begin()->empty()) << "the service ships its pools";
  // The pool name is read from the service's own list, so the draw below does not depend on a
  // fixed name.
  std::string pool = QuorvelLogin::reply::Text(pools.json.begin()->at(0), "Type");

  Answer saved = Await([&](Answer& a) { gs.SaveStage_Server(3, JsonCb(a)); });
  EXPECT_EQ(saved.err, "");
  Answer stage = Await([&](Answer& a) { gs.LoadStage_Server(JsonCb(a)); });
  EXPECT_EQ(QuorvelLogin::reply::Int(stage.json, "Stage"), 3);

  int coins = QuorvelLogin::reply::Int(gs.playerStats(), "coin");
  // The argument is the new total, not the amount to add: a player with 100 coins sends 150 and
  // reads 150 back.
  Answer coin = Await([&](Answer& a) { gs.AddCoin_Server(coins + 50, JsonCb(a)); });
  EXPECT_EQ(QuorvelLogin::reply::Int(coin.json, "coin"), coins + 50);

  // A free draw: a new player cannot pay for one.
  Answer draw = Await([&](Answer& a) { gs.DrawTest(0, 1, pool, JsonCb(a)); });
  EXPECT_EQ(draw.err, "");
  ASSERT_TRUE(draw.json.is_object() && !draw.json.empty());
  EXPECT_TRUE(draw.json.begin()->is_array()) << "the first member lists the drawn numbers";

  Answer ad = Await([&](Answer& a) { gs.GetADCoin(Text(a)); });
  EXPECT_EQ(ad.err, "");
  EXPECT_EQ(ad.text, "") << "an object reply has no text value";

  Answer google = Await([&](Answer& a) { gs.GoogleIdUpdate_Server(IdToken("linked@example.org"), "Linked", JsonCb(a)); });
  EXPECT_EQ(google.err, "");
  EXPECT_EQ(QuorvelLogin::reply::Text(google.json, "googleID"), "linked@example.org");
  Answer lang = Await([&](Answer& a) { gs.Languagedate_Server("English", JsonCb(a)); });
  EXPECT_EQ(lang.err, "");
  EXPECT_EQ(QuorvelLogin::reply::Text(lang.json, "lang"), "English");

  // Purchases: the service's refusals reach the caller.
  Answer unknown = Await([&](Answer& a) { gs.IAP(QuorvelLogin::IAPProduct::gem, "o-1", "no.such.sku", "{}", "", "", JsonCb(a)); });
  EXPECT_EQ(unknown.err, "Unknown product");
  EXPECT_TRUE(unknown.json.is_null());

  // Errors of the pass-through shapes never reach the callback; the listener hears them.
  std::vector<std::string> heard;
  gs.AddSwallowedErrorListener([&](const std::string& op, const std::string& e) { heard.push_back(op + ": " + e); });
  Answer silent;
  MjSave::instance().playerID = "999.999.999";  // not this player: the service refuses
  gs.AddCoin_Server(1, JsonCb(silent));
  EXPECT_TRUE(Pump([&] { return !heard.empty(); }));
  // The condition is never true, so this just steps frames for 0.3 seconds, giving a late callback
  // or a second report time to show up.
  Pump([] { return false; }, 0.3);
  EXPECT_FALSE(silent.called);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "AddCoin_Server: Access denied");
  // Without the right id the calls below could be refused for the wrong player instead of for the
  // operation itself.
  MjSave::instance().playerID = gs.playerInfo().pid;

  // Operations the service refuses to players: only the listener hears about them.
  struct Refused { const char* op; std::function<void(Answer&)> call; };
  const std::vector<Refused> refused = {
      {"AddItem", [&](Answer& a) { gs.AddItem("Bow", 1, Text(a)); }},
      {"AddItemBase", [&](Answer& a) { gs.AddItemBase("Bow", 1, Text(a)); }},
      {"Test", [&](Answer& a) { gs.Test(Text(a)); }},
      {"SaveCharaterBase_Server", [&](Answer& a) { gs.SaveCharaterBase_Server("1", JsonCb(a)); }},
      {"LevelUp_Server", [&](Answer& a) { gs.LevelUp_Server(1, "1", JsonCb(a)); }},
  };
  for (const auto& r : refused) {
    // Emptied for each operation, so that heard[0] belongs to the call just made.
    heard.clear();
    Answer a;
    r.call(a);
    EXPECT_TRUE(Pump([&] { return !heard.empty(); })) << r.op;
    EXPECT_FALSE(a.called) << r.op << " errors are only logged";
    ASSERT_FALSE(heard.empty());
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // report begins with the operation's name.
    EXPECT_EQ(heard[0].rfind(std::string(r.op) + ": ", 0), 0u) << heard[0];
  }
}

TEST_P(ClientTest, PurchaseOutcomes) {
  NewPlayer();
  auto& gs = GameServer::instance();
  // The signature covers this exact text, so the same string has to be signed and sent; a changed
  // space would already break it.
  const std::string receipt = R"({"orderId":"GPA.1","productId":"www.coin.01","purchaseState":0})";
  struct Case { const char* name; std::string signature; std::string err; bool granted; };
  // The order counts. The second case needs the first to have used up the receipt. The third sends
  // that used receipt unsigned and gets "Invalid receipt", which shows that the signature is
  // checked before reuse.
  const Case cases[] = {
      {"signed by the store", SignReceipt(receipt), "", true},
      {"the same receipt again", SignReceipt(receipt), "Receipt already used", false},
      {"not signed", "", "Invalid receipt", false},
  };
  int coins = QuorvelLogin::reply::Int(gs.playerStats(), "coin");
  for (const auto& c : cases) {
    Answer a = Await([&](Answer& x) {
      gs.IAP(QuorvelLogin::IAPProduct::gem, "GPA.1", "www.coin.01", receipt, c.signature, "", JsonCb(x));
    });
    EXPECT_EQ(a.err, c.err) << c.name;
    EXPECT_EQ(!a.json.is_null(), c.granted) << c.name;
    if (c.granted) {
      EXPECT_EQ(QuorvelLogin::reply::Text(a.json, "result"), "Success");
      // The product is worth 120 coins, and the reply carries the new total rather than the amount
      // added.
      EXPECT_EQ(QuorvelLogin::reply::Int(a.json, "coin"), coins + 120);
    }
  }
  // A "result" other than "Success" without an error cannot come from this service; the unit
  // tests cover that outcome on a canned reply.
}

TEST_P(ClientTest, MailboxAndSupportThread) {
  NewPlayer();
  auto& gs = GameServer::instance();
  service->Admin({"mail", "send", "--to", Pid(), "--subject", "Coins", "--message", "for you", "--coins", "50"});
  InsertMail("Potions", "1,Potion,2.9");
  InsertMail("Pet", "2,cat,1");

  Answer list = Await([&](Answer& a) { gs.getMail(Text(a)); });
  ASSERT_EQ(list.err, "");
  const size_t mailboxSize = gs.Mail().size();
  // A lower bound, since a new player's mailbox may hold other mail besides the three sent here.
  ASSERT_GE(mailboxSize, 3u);
  // Searches again on each call, because the client's list changes with every fetch and delete. A
  // missing subject throws, as there is no mail to return a reference to.
  auto find = [&](const std::string& subject) -> const QuorvelLogin::Mail& {
    for (auto& m : gs.Mail())
      if (m.subject == subject) return m;
    throw std::runtime_error("no mail " + subject);
  };
  // The ids are copied out as numbers, so they stay usable after the list has changed.
  const int coinMail = find("Coins").mid, itemMail = find("Potions").mid, petMail = find("Pet").mid;
  EXPECT_EQ(find("Coins").reward.rewardType, 0);
  EXPECT_DOUBLE_EQ(find("Coins").reward.amount, 50);
  EXPECT_EQ(find("Potions").reward.item, "Potion");

  Answer read = Await([&](Answer& a) { gs.updateMail(coinMail, QuorvelLogin::MailAction::SetRead, Text(a)); });
  EXPECT_EQ(read.err, "");
  // Read without another getMail: a successful update changes the client's own copy as well.
  EXPECT_TRUE(find("Coins").isRead);

  Answer coin = Await([&](Answer& a) { gs.updateMail(coinMail, QuorvelLogin::MailAction::CollectAttachment, Text(a)); });
  EXPECT_EQ(coin.err, "");
  EXPECT_TRUE(find("Coins").isCollected);
  Answer again = Await([&](Answer& a) { gs.updateMail(coinMail, QuorvelLogin::MailAction::CollectAttachment, Text(a)); });
  EXPECT_FALSE(again.err.empty()) << "an attachment is collected once";

  int before = QuorvelLogin::reply::Int(gs._itemList, "Potion");
  Answer item = Await([&](Answer& a) { gs.updateMail(itemMail, QuorvelLogin::MailAction::CollectAttachment, Text(a)); });
  EXPECT_EQ(item.err, "");
  // The amount 2.9 loses its fraction, so two potions are added, not three.
  EXPECT_EQ(QuorvelLogin::reply::Int(gs._itemList, "Potion"), before + 2);

  size_t pets = gs._petList.size();
  Answer pet = Await([&](Answer& a) { gs.updateMail(petMail, QuorvelLogin::MailAction::CollectAttachment, Text(a)); });
  EXPECT_EQ(pet.err, "");
  EXPECT_EQ(gs._petList.size(), pets + 1) << "the pet goes to the front of the list";

  Answer del = Await([&](Answer& a) { gs.updateMail(itemMail, QuorvelLogin::MailAction::Delete, Text(a)); });
  EXPECT_EQ(del.err, "");
  EXPECT_EQ(gs.Mail().size(), mailboxSize - 1);
  Await([&](Answer& a) { gs.getMail(Text(a)); });
  EXPECT_EQ(gs.Mail().size(), mailboxSize - 1) << "the service forgot the deleted mail too";

  // The quotes and the line break have to survive the JSON and the hash unchanged; the thread read
  // back below is compared with the same text.
  Answer ask = Await([&](Answer& a) { gs.sendQnA("How do I \"draw\"?\nThanks", Text(a)); });
  EXPECT_EQ(ask.err, "") << "the hash over game id and token is accepted";
  service->Admin({"qna", "answer", "--to", Pid(), "--message", "Tap the pool."});
  Answer thread = Await([&](Answer& a) { gs.getQnA(Text(a)); });
  EXPECT_EQ(thread.err, "");
  // The thread runs from oldest to newest: the player's question at 0, the operator's answer at 1.
  ASSERT_EQ(gs.QnA().size(), 2u);
  EXPECT_EQ(gs.QnA()[0].message, "How do I \"draw\"?\nThanks");
  EXPECT_TRUE(gs.QnA()[0].isQuery);
  EXPECT_EQ(gs.QnA()[1].message, "Tap the pool.");
  EXPECT_FALSE(gs.QnA()[1].isQuery);
}

TEST_P(ClientTest, CloudSaveRoundTripAndServerClock) {
  NewPlayer();
  auto& gs = GameServer::instance();
  int coins = QuorvelLogin::reply::Int(gs.playerStats(), "coin");
  Answer checkin;
  QuorvelLogin::Reward reward;
  // This callback has a third parameter for the reward, so Text() does not fit and the Answer is
  // filled by hand.
  gs.checkIn(false, [&](const std::string& e, const std::string& m, const QuorvelLogin::Reward& r) {
    checkin.called = true;
    checkin.err = e;
    checkin.text = m;
    reward = r;
  });
  ASSERT_TRUE(Pump([&] { return checkin.called; }));
  EXPECT_EQ(checkin.err, "");
  EXPECT_EQ(gs.playerInfo().checkinRow, 1);
  EXPECT_EQ(gs.playerInfo().nextCheckin, 2);
  EXPECT_EQ(reward.rewardType, 0);
  EXPECT_EQ(reward.rewardEnum, 0) << "currency 0 is coins";
  EXPECT_DOUBLE_EQ(reward.amount, 100);
  EXPECT_FALSE(gs.playerInfo().canCheckin);
  EXPECT_EQ(QuorvelLogin::reply::Int(gs.playerStats(), "coin"), coins + 100) << "the coin reward is credited";

  // The quotes, braces and colon show that the save comes back exactly as it was sent, not
  // reformatted as JSON.
  Answer up = Await([&](Answer& a) { gs.uploadSave("progress:{\"stage\":3}", Text(a)); });
  EXPECT_EQ(up.err, "");
  Answer down = Await([&](Answer& a) { gs.downloadSave(Text(a)); });
  EXPECT_EQ(down.err, "");
  EXPECT_EQ(down.text, "progress:{\"stage\":3}");
  Answer clock = Await([&](Answer& a) { gs.LoadServerTime(Text(a)); });
  EXPECT_EQ(clock.err, "");
  EXPECT_TRUE(QuorvelLogin::reply::ParseClock(clock.text).has_value()) << clock.text;
}

TEST_P(ClientTest, NoReplyGivesEmptyResultsNotAHang) {
  NewPlayer();
  auto& gs = GameServer::instance();
  // Stopped only after the login, so the client still holds a token and its guards let the
  // requests through to the network.
  service->Stop();

  // The bound is above Await's usual 40 seconds, because the request ends only when the client
  // itself gives up.
  Answer items = Await([&](Answer& a) { gs.LoadItem_Server(GameServer::kCatalogueAccount, JsonCb(a)); }, 60);
  EXPECT_EQ(items.err, "");
  EXPECT_EQ(items.json, Json::object()) << "no reply passes through as a reply without data";

  // A mail placed in the cache by hand makes the later check count: the list can only be empty if
  // the failed fetch cleared it.
  gs.mailCache.push_back(QuorvelLogin::Mail{});
  Answer mail = Await([&](Answer& a) { gs.getMail(Text(a)); }, 60);
  EXPECT_EQ(mail.err, "");
  EXPECT_TRUE(gs.Mail().empty()) << "an empty mailbox";

  Answer iap = Await([&](Answer& a) { gs.IAP(QuorvelLogin::IAPProduct::gem, "o", "s", "r", "g", "", JsonCb(a)); }, 60);
  EXPECT_EQ(iap.err, "");
  EXPECT_TRUE(iap.json.is_null());

  Answer login = Await([&](Answer& a) { gs.rlogin("", "en", Text(a)); }, 60);
  EXPECT_EQ(login.err, "Failed to parse server time");
  // The token of the earlier login is gone too, so a failed login leaves nobody signed in.
  EXPECT_EQ(GameServer::AccessToken(), "");

  Answer key = Await([&](Answer& a) { gs.updatePKey(Text(a)); }, 60);
  EXPECT_FALSE(key.err.empty()) << "the key fetch fails instead of waiting for ever";
}

// The last argument puts the store's name into the test name, as in
// Store/ClientTest.PurchaseOutcomes/sqlite, so a filter can pick one store.
INSTANTIATE_TEST_SUITE_P(Store, ClientTest, ::testing::Values(std::string("sqlite"), std::string("postgres")),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace client_it
