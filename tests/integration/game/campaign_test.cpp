// The game program played end to end by its headless campaign driver, with the built-in account
// service (or a stand-alone one) on loopback: progress on the service, in the save and in the step
// lines agree and follow the account; start-up faults leave the player at a screen with a notice;
// the platform flows (sign-in, purchase) and the analytics sinks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/integration/common/accountd_process.h"

namespace campaign_it {
namespace fs = std::filesystem;
using Json = nlohmann::json;
using sandrift::it_common::Shell;
using sandrift::it_common::Spawn;

fs::path FreshDir(const std::string& tag) { return sandrift::it_common::FreshDir("sandrift-campaign-" + tag); }

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}


struct GameRun {
  std::vector<Json> lines;
  int code = -1;  // -1: killed at the deadline
  double seconds = 0;
  const Json& last() const {
    static const Json none;
    return lines.empty() ? none : lines.back();
  }
  std::vector<Json> Action(const std::string& a) const {
    std::vector<Json> out;
    for (const auto& l : lines)
      if (l.value("action", "") == a) out.push_back(l);
    return out;
  }
  std::string Dump() const {
    std::string s = "exit " + std::to_string(code) + "\n";
    for (const auto& l : lines) s += l.dump() + "\n";
    return s;
  }
};

// `sandrift --headless --campaign N ...` on `dir`, killed after `ms`.
GameRun Campaign(const fs::path& dir, std::vector<std::string> extra, int ms = 60000) {
  std::vector<std::string> args{SANDRIFT_EXE, "--headless", "--data-dir", dir.string(), "--content", SANDRIFT_CONTENT_DIR};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto start = std::chrono::steady_clock::now();
  auto child = Spawn(args);
  GameRun r;
  std::string buf, line;
  auto left = [&] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                start + std::chrono::milliseconds(ms) - std::chrono::steady_clock::now())
                                .count());
  };
  while (left() > 0 && sandrift::it_common::ReadLine(child.out, buf, line, left())) {
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded()) r.lines.push_back(std::move(j));
  }
  ::close(child.out);
  for (;;) {
    int st = 0;
    if (::waitpid(child.pid, &st, WNOHANG) == child.pid) {
      r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (left() <= 0) {
      sandrift::it_common::KillProcess(child.pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// "key value" lines of `admin players show`.
std::map<std::string, std::string> ServicePlayer(const fs::path& serviceDir, const std::string& pid) {
  auto [out, rc] = Shell(sandrift::it_common::AccountdBinary() + " admin --data " + serviceDir.string() +
                         " players show " + pid);
  EXPECT_EQ(rc, 0) << out;
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    const auto sp = l.find(' ');
    if (sp != std::string::npos && !m.count(l.substr(0, sp))) m[l.substr(0, sp)] = l.substr(sp + 1);
  }
  return m;
}

Json SaveRecord(const fs::path& dir) {
  Json j = Json::parse(ReadText(dir / "Save" / "TEST.es3"), nullptr, false);
  return j.is_object() && j.contains("Save") ? j["Save"] : Json();
}

// The settings a game needs to talk to a service of its own: the service's message keys.
void UseServiceKeys(const fs::path& dataDir, const Json& keys) {
  Json settings{{"post_data_key", keys["post_data_key"]}, {"post_data_iv", keys["post_data_iv"]}, {"hash_key", keys["hash_key"]}};
  std::ofstream(dataDir / "settings.json") << settings.dump() << "\n";
}

// Tutorial and one stage with the default loadout: the run every case below starts from.
class PlayedDir : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    played_ = FreshDir("played");
    first_ = Campaign(played_, {"--campaign", "1", "--seed", "1", "--default-loadout", "--account-file",
                                (played_ / "account").string()});
  }
  static void TearDownTestSuite() { fs::remove_all(played_); }
  void SetUp() override {
    ASSERT_EQ(first_.code, 0) << first_.Dump();
    ASSERT_FALSE(first_.Action("new_account").empty()) << first_.Dump();
  }
  // A copy of the played data dir for a case that changes it.
  fs::path Copy(const std::string& tag) {
    fs::path d = FreshDir(tag);
    fs::copy(played_, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return d;
  }
  static inline fs::path played_;
  static inline GameRun first_;
};

TEST_F(PlayedDir, ProgressOnTheServiceEqualsTheSaveAndFollowsTheAccount) {
  ASSERT_EQ(first_.Action("tutorial").size(), 1u) << first_.Dump();
  ASSERT_EQ(first_.Action("battle").size(), 1u) << first_.Dump();
  const Json& last = first_.last();
  const std::string pid = last["pid"].get<std::string>();
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(last["coins_local"], last["coins_service"]) << first_.Dump();
  EXPECT_GE(last["ClearStage"].get<int>(), 0) << "the tutorial counts as passed";

  const fs::path copy = Copy("progress");
  auto player = ServicePlayer(copy / "service", pid);
  const Json save = SaveRecord(copy);
  EXPECT_EQ(player["coin"], std::to_string(save["coin"].get<int>()));
  EXPECT_EQ(player["stage"], std::to_string(save["ClearStage"].get<int>()));
  EXPECT_EQ(save["coin"], last["coins_local"]);
  EXPECT_EQ(save["ClearStage"], last["ClearStage"]);

  // A restart on the same data dir: logged in automatically, the same progress.
  GameRun again = Campaign(copy, {"--campaign", "1", "--seed", "2", "--default-loadout"});
  ASSERT_EQ(again.code, 0) << again.Dump();
  ASSERT_FALSE(again.lines.empty());
  const Json& in = again.lines.front();
  EXPECT_EQ(in["action"], "auto_login") << again.Dump();
  EXPECT_EQ(in["pid"], pid);
  EXPECT_EQ(in["ClearStage"], last["ClearStage"]);
  EXPECT_EQ(in["coins_local"], last["coins_local"]);
  EXPECT_EQ(in["coins_service"], last["coins_service"]);
  EXPECT_TRUE(again.Action("tutorial").empty()) << "a returning player does not see the tutorial again";

  // The same account from another machine: its id and password typed into the login panel, against
  // the service holding it (now on its own, as the first game has ended).
  const std::string account = ReadText(played_ / "account");
  EXPECT_EQ(fs::status(played_ / "account").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  const auto colon = account.find(':');
  ASSERT_NE(colon, std::string::npos) << account;
  const std::string id = account.substr(0, colon);
  std::string pass = account.substr(colon + 1);
  while (!pass.empty() && pass.back() == '\n') pass.pop_back();
  EXPECT_EQ(id, first_.Action("new_account")[0]["account_id"].dump());

  const fs::path serviceDir = FreshDir("service");
  fs::copy(copy / "service", serviceDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  auto svc = Spawn({sandrift::it_common::AccountdBinary(), "--data", serviceDir.string(), "--tcp-port", "0",
                    "--http-port", "0", "--content", SANDRIFT_CONTENT_DIR, "--log-level", "warn"});
  int tcp = 0, http = 0;
  ASSERT_TRUE(sandrift::it_common::WaitForPorts(svc.out, tcp, http, 30000));
  const auto progress = ServicePlayer(serviceDir, pid);
  const fs::path other = FreshDir("other");
  UseServiceKeys(other, Json::parse(ReadText(serviceDir / "keys.json")));
  struct Case {
    const char* what;
    std::string password;
    bool in;
  };
  for (const Case& c : {Case{"a wrong password", pass + "x", false}, Case{"the right password", pass, true}}) {
    SCOPED_TRACE(c.what);
    ::setenv("SANDRIFT_LOGIN_PASSWORD", c.password.c_str(), 1);
    GameRun r = Campaign(other, {"--campaign", "1", "--default-loadout", "--service",
                             "127.0.0.1:" + std::to_string(tcp) + ":" + std::to_string(http), "--login", id});
    ::unsetenv("SANDRIFT_LOGIN_PASSWORD");
    ASSERT_FALSE(r.lines.empty()) << r.Dump();
    if (c.in) {
      EXPECT_EQ(r.code, 0) << r.Dump();
      EXPECT_EQ(r.lines.front()["action"], "id_login") << r.Dump();
      EXPECT_EQ(r.lines.front()["pid"], pid);
      EXPECT_EQ(std::to_string(r.lines.front()["ClearStage"].get<int>()), progress.at("stage"));
      EXPECT_EQ(std::to_string(r.lines.front()["coins_service"].get<int>()), progress.at("coin"));
    } else {
      EXPECT_EQ(r.code, 3) << r.Dump();
      EXPECT_EQ(r.last()["action"], "error");
      EXPECT_EQ(r.last()["scene"], "Login");
      EXPECT_NE(r.last()["error"].get<std::string>().find("login failed: "), std::string::npos) << r.Dump();
      // The id/password panel stays open with its own login and back buttons.
      const Json save = SaveRecord(other);
      EXPECT_TRUE(save.is_null() || (save.value("coin", 0) == 0 && save.value("ClearStage", 0) <= 0))
          << "a refused login brings no progress: " << save.dump();
    }
  }
  EXPECT_EQ(sandrift::it_common::TermProcess(svc.pid, 10000), 0);
  ::close(svc.out);
  for (const auto& d : {copy, serviceDir, other}) fs::remove_all(d);
}

// A listener that takes each connection, reads what comes, answers half a reply and hangs up.
class HangUpServer {
 public:
  HangUpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        pollfd q{c, POLLIN, 0};
        char buf[4096];
        if (::poll(&q, 1, 500) > 0) [[maybe_unused]] auto n = ::read(c, buf, sizeof buf);
        const char half[] = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"key\":\"";
        [[maybe_unused]] auto w = ::write(c, half, sizeof half - 1);
        ::close(c);
        ++accepted;
      }
    });
  }
  ~HangUpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::atomic<int> accepted{0};

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A service that cannot be reached or hangs up mid-reply: the login screen with its three buttons
// and a notice saying so, and the run ends instead of waiting.
TEST(CampaignStartUp, AServiceThatIsDownOrHangsUpLeavesTheLoginButtonsAndANotice) {
  HangUpServer hangUp;
  const std::string fake = "127.0.0.1:" + std::to_string(hangUp.port()) + ":" + std::to_string(hangUp.port());
  for (const auto& [what, service] : std::vector<std::pair<std::string, std::string>>{
           {"nothing listens", "127.0.0.1:1:2"}, {"the service hangs up mid-reply", fake}}) {
    SCOPED_TRACE(what);
    const fs::path dir = FreshDir("down");
    UseServiceKeys(dir, {{"post_data_key", std::string(43, 'A') + "="}, {"post_data_iv", std::string(43, 'A') + "="},
                         {"hash_key", std::string(22, 'k')}});
    GameRun r = Campaign(dir, {"--campaign", "1", "--service", service}, 45000);
    EXPECT_EQ(r.code, 3) << r.Dump();
    EXPECT_EQ(r.last()["action"], "error") << r.Dump();
    EXPECT_EQ(r.last()["scene"], "Login");
    EXPECT_EQ(r.last()["login_buttons"], true) << "the player can try again";
    EXPECT_NE(r.last()["error"].get<std::string>().find("login failed: "), std::string::npos) << r.Dump();
    EXPECT_GT(r.last()["error"].get<std::string>().size(), std::string("login failed: ").size()) << "a notice text";
    EXPECT_NE(ReadText(dir / "sandrift.log").find("notice: "), std::string::npos) << "the notice is logged";
    fs::remove_all(dir);
  }
  EXPECT_GT(hangUp.accepted.load(), 0) << "the game never reached the fake service";
}

TEST_F(PlayedDir, AStoredLoginTheServiceNoLongerHasLeavesTheLoginButtonsAndKeepsTheSave) {
  const fs::path dir = Copy("forgotten");
  const std::string before = ReadText(dir / "Save" / "TEST.es3");
  for (const char* f : {"accounts.db", "accounts.db-wal", "accounts.db-shm"}) fs::remove(dir / "service" / f);
  GameRun r = Campaign(dir, {"--campaign", "1", "--default-loadout"}, 45000);
  EXPECT_EQ(r.code, 3) << r.Dump();
  EXPECT_EQ(r.last()["action"], "error") << r.Dump();
  EXPECT_EQ(r.last()["scene"], "Login");
  EXPECT_EQ(r.last()["login_buttons"], true);
  EXPECT_NE(r.last()["error"].get<std::string>().find("login failed: "), std::string::npos);
  EXPECT_EQ(ReadText(dir / "Save" / "TEST.es3"), before) << "the save was changed by a failed login";
  fs::remove_all(dir);
}

TEST_F(PlayedDir, ASaveSlotNamingAMissingItemOpensTheMenuWithANoticeAndKeepsTheSave) {
  const fs::path dir = Copy("missing-item");
  Json doc = Json::parse(ReadText(dir / "Save" / "TEST.es3"));
  Json& slots = doc["Save"]["skillItemList"];
  ASSERT_TRUE(slots.is_array());
  while (slots.size() < 5) slots.push_back("");
  int free = -1;
  for (int i = 0; i < 5 && free < 0; ++i)
    if (slots[size_t(i)] == "") free = i;
  ASSERT_GE(free, 0) << "the default loadout fills every slot";
  slots[size_t(free)] = "NoSuchItem";
  std::ofstream(dir / "Save" / "TEST.es3") << doc.dump(2) << "\n";
  const Json before = doc["Save"];

  GameRun r = Campaign(dir, {"--campaign", "1", "--default-loadout"}, 45000);
  EXPECT_EQ(r.code, 0) << "the other slots still fight\n" << r.Dump();
  auto notices = r.Action("notice");
  ASSERT_FALSE(notices.empty()) << r.Dump();
  EXPECT_EQ(notices[0]["scene"], "Menu");
  EXPECT_NE(notices[0]["notice"], "Menu_loadout_item_missing") << "the key is in the text table";
  const Json after = SaveRecord(dir);
  EXPECT_GE(after["coin"].get<int>(), before["coin"].get<int>());
  EXPECT_GE(after["ClearStage"].get<int>(), before["ClearStage"].get<int>());
  EXPECT_EQ(after["skillItemList"], before["skillItemList"]) << "the slots as saved";
  fs::remove_all(dir);
}

TEST(CampaignRun, FiveBattlesFromAnEmptyDataDirComplete) {
  const fs::path dir = FreshDir("five");
  GameRun r = Campaign(dir, {"--campaign", "5", "--seed", "3"}, 80000);
  EXPECT_EQ(r.code, 0) << r.Dump();
  EXPECT_GE(r.lines.size(), 6u) << r.Dump();
  EXPECT_EQ(r.Action("battle").size(), 5u) << r.Dump();
  for (const auto& l : r.lines) EXPECT_NE(l["action"], "error") << l.dump();
  fs::remove_all(dir);
}

// A seed repeats the campaign: the same steps with the same draws, coins, levels and slots. Only
// the account's own numbers differ (they come from the system's random source), and a battle's
// game length, which service replies landing during the battle can still move by a few seconds.
TEST(CampaignRun, ASeedRepeatsTheCampaignLineForLine) {
  auto run = [](const std::string& tag) {
    const fs::path dir = FreshDir("seeded-" + tag);
    GameRun r = Campaign(dir, {"--campaign", "2", "--seed", "11"}, 80000);
    fs::remove_all(dir);
    return r;
  };
  const GameRun a = run("a"), b = run("b");
  ASSERT_EQ(a.code, 0) << a.Dump();
  ASSERT_EQ(b.code, 0) << b.Dump();
  auto comparable = [](Json l) {
    for (const char* k : {"pid", "account_id", "game_seconds"}) l.erase(k);
    return l;
  };
  ASSERT_EQ(a.lines.size(), b.lines.size()) << a.Dump() << b.Dump();
  bool drew = false;
  for (size_t i = 0; i < a.lines.size(); ++i) {
    EXPECT_EQ(comparable(a.lines[i]), comparable(b.lines[i])) << "line " << i + 1;
    drew = drew || a.lines[i].contains("drawn");
  }
  EXPECT_TRUE(drew) << "the run draws: " << a.Dump();
}

TEST(CampaignPlatform, SignInTwiceWithTheSameMailPlaysTheSameAccount) {
  const fs::path dir = FreshDir("signin");
  GameRun first = Campaign(dir, {"--campaign", "1", "--default-loadout", "--sign-in", "sandy@example.com"});
  ASSERT_EQ(first.code, 0) << first.Dump();
  ASSERT_EQ(first.lines.front()["action"], "sign_in") << first.Dump();
  const Json pid = first.lines.front()["pid"];
  GameRun second = Campaign(dir, {"--campaign", "1", "--default-loadout", "--sign-in", "sandy@example.com", "--logout"});
  ASSERT_EQ(second.code, 0) << second.Dump();
  std::vector<std::string> logins;
  for (const auto& l : second.lines)
    if (l["scene"] == "Login" || l["action"] == "logout") logins.push_back(l["action"]);
  EXPECT_EQ(logins, (std::vector<std::string>{"auto_login", "logout", "sign_in"})) << second.Dump();
  for (const auto& l : second.Action("sign_in")) EXPECT_EQ(l["pid"], pid);
  EXPECT_EQ(second.last()["pid"], pid);
  fs::remove_all(dir);
}

TEST(CampaignPlatform, APurchaseAddsThePackOnceAndTheLedgerNamesTheOrder) {
  const fs::path dir = FreshDir("purchase");
  GameRun r = Campaign(dir, {"--campaign", "2", "--default-loadout", "--purchase", "www_coin_01"});
  ASSERT_EQ(r.code, 0) << r.Dump();
  auto bought = r.Action("purchase");
  ASSERT_EQ(bought.size(), 1u) << r.Dump();
  const int added = bought[0]["coins_added"].get<int>();
  EXPECT_GT(added, 0);
  EXPECT_EQ(bought[0]["coins_local"], bought[0]["coins_service"]) << "the service holds the pack's coins";
  const std::string pid = r.last()["pid"];
  auto [ledger, rc] = Shell(sandrift::it_common::AccountdBinary() + " admin --data " + (dir / "service").string() +
                            " ledger --player " + pid);
  ASSERT_EQ(rc, 0) << ledger;
  auto purchaseRows = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);)
      if (l.find("\tpurchase ") != std::string::npos) rows.push_back(l);
    return rows;
  };
  auto rows = purchaseRows(ledger);
  ASSERT_EQ(rows.size(), 1u) << ledger;
  EXPECT_NE(rows[0].find("\t" + std::to_string(added) + "\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("www.coin.01 order "), std::string::npos) << "the row names the order: " << rows[0];

  // A later start forwards nothing again: the order stays granted once.
  GameRun again = Campaign(dir, {"--campaign", "1", "--default-loadout"});
  ASSERT_EQ(again.code, 0) << again.Dump();
  auto [ledger2, rc2] = Shell(sandrift::it_common::AccountdBinary() + " admin --data " + (dir / "service").string() +
                              " ledger --player " + pid);
  EXPECT_EQ(purchaseRows(ledger2), rows) << ledger2;
  fs::remove_all(dir);
}

std::vector<Json> JsonLines(const fs::path& file) {
  std::vector<Json> out;
  std::istringstream in(ReadText(file));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(Json::parse(l));
  return out;
}

// The system's events, in the order the campaign's steps pass their moments, with their exact
// parameters, in both sinks.
TEST(CampaignPlatform, TheAnalyticsSinksHoldTheSystemsEventsInOrder) {
  const fs::path dir = FreshDir("analytics");
  GameRun r = Campaign(dir, {"--campaign", "3", "--seed", "1"}, 80000);
  ASSERT_EQ(r.code, 0) << r.Dump();
  const std::vector<Json> primary = JsonLines(dir / "analytics-primary.jsonl");
  const std::vector<Json> secondary = JsonLines(dir / "analytics-secondary.jsonl");
  static const std::vector<std::string> kSystem{
      "Game_0_Stage0",   "Game_1_GameStart",   "Game_4_GamePlayStart",     "Game_5_4_Success",   "Game_5_1_GameOver",
      "Game_5_3_Faild",  "Game_8_GameOverBackCheck", "Ads_1_3_ButtonCoin", "Ads_1_4_ButtonDraw", "Check_1_AppOpen"};
  auto system = [](const std::vector<Json>& events) {
    std::vector<Json> out;
    for (const auto& e : events)
      if (std::find(kSystem.begin(), kSystem.end(), e["event"].get<std::string>()) != kSystem.end()) out.push_back(e);
    return out;
  };
  const auto p = system(primary), s = system(secondary);
  ASSERT_EQ(p.size(), s.size());
  for (size_t i = 0; i < p.size(); ++i) {
    ASSERT_EQ(p[i]["event"], s[i]["event"]) << i;
    // The second sink keeps every pair in order; the first a map of the same names.
    for (const auto& pair : s[i]["params"]) EXPECT_TRUE(p[i]["params"].contains(pair[0].get<std::string>())) << p[i];
  }
  for (const auto& e : primary) {
    EXPECT_FALSE(e.dump().find("location") != std::string::npos || e.dump().find("device") != std::string::npos)
        << "no location or device identifier: " << e;
  }

  // What each battle of the run must have reported, from its step line.
  std::vector<std::string> expected, actual;
  int coinClaims = 0;
  const int tutorial = r.Action("tutorial").at(0)["stage"].get<int>();
  for (const auto& l : r.lines) {
    const std::string a = l["action"];
    if (a == "claim_free_coins") ++coinClaims;
    if (a != "battle" && a != "tutorial") continue;
    const int stage = l["stage"].get<int>();
    // The tutorial is entered by the menu itself, with the stage select showing its first stage.
    expected.push_back(stage == tutorial ? "Game_1_GameStart GameStart=1"
                                         : "Game_1_GameStart GameStart=" + std::to_string(stage + 1));
    expected.push_back("Game_4_GamePlayStart GamePlayStart=GamePlayStart");
    if (stage == tutorial) expected.push_back("Game_0_Stage0 Game_0_Stage0=Stage0");
    if (l["result"] == "clear") {
      expected.push_back("Game_5_4_Success");
      expected.push_back("Game_8_GameOverBackCheck");
    }
  }
  int claims = 0;
  std::string previous;
  for (const auto& e : s) {
    const std::string name = e["event"];
    if (name == "Ads_1_3_ButtonCoin") ++claims;
    if (name == "Ads_1_3_ButtonCoin" || name == "Ads_1_4_ButtonDraw" || name == "Check_1_AppOpen") continue;
    // A lost stage is left to the menu or retried, which the step line does not tell: its
    // leaving events are checked for their order only.
    const std::string before = std::exchange(previous, name);
    if (name == "Game_5_1_GameOver") continue;
    if (name == "Game_5_3_Faild") {
      EXPECT_EQ(before, "Game_5_1_GameOver");
      continue;
    }
    if (name == "Game_8_GameOverBackCheck" && before == "Game_5_3_Faild") continue;
    std::string text = name;
    if (name == "Game_5_4_Success") {
      EXPECT_EQ(e["params"].at(0).at(0), "time") << e;
      EXPECT_GE(e["params"].size(), 2u) << "the equipped items with their levels: " << e;
    } else if (name != "Game_8_GameOverBackCheck") {
      for (const auto& pair : e["params"]) text += " " + pair[0].get<std::string>() + "=" + pair[1].get<std::string>();
    }
    actual.push_back(text);
  }
  EXPECT_EQ(actual, expected) << r.Dump();
  EXPECT_EQ(claims, coinClaims) << "one advert button event per free-coin claim";
  fs::remove_all(dir);
}

}  // namespace campaign_it
