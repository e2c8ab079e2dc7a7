// The game program played end to end by its headless campaign driver, with the built-in account
// service (or a stand-alone one) on loopback: progress on the service, in the save and in the step
// lines agree and follow the account; start-up faults leave the player at a screen with a notice;
// the platform flows (sign-in, purchase) and the analytics sinks.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "accountd/sql.h"
#include "tests/integration/common/accountd_process.h"

namespace campaign_it {
namespace fs = std::filesystem;
using Json = nlohmann::json;
using sandrift::it_common::Shell;
using sandrift::it_common::Spawn;

// Runs the game executable as a child process and checks the JSON lines it prints against the save
// file, the account service's admin tool and the analytics files. Campaign does the running and
// returns a GameRun; ServicePlayer, SaveRecord and JsonLines fetch the other side of a comparison.
// The PlayedDir cases share one run made at suite set-up and work on copies of its directory,
// while the other cases start games on directories of their own. A finished campaign is expected
// to exit with 0, and one that stops at the login screen with 3. The admin tool is pointed
// straight at a service's data directory, so it needs no port.
fs::path FreshDir(const std::string& tag) { return sandrift::it_common::FreshDir("sandrift-campaign-" + tag); }

// A file that cannot be opened gives an empty string instead of an error. Binary mode keeps the
// bytes exact, which the before-and-after comparison of the save relies on.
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
  // With no lines this returns a static null, so the reference is valid either way. Indexing that
  // null by name throws, which fails the case of a run that printed nothing. The reference
  // otherwise points into lines and must not outlive them.
  const Json& last() const {
    static const Json none;
    return lines.empty() ? none : lines.back();
  }
  // Copies the matching lines in printed order. Objects without an "action" read as "" and are
  // passed over.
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

// `sandrift --headless --campaign N ...` on `dir`, killed after `ms`; with `termAfter`, sent
// SIGTERM once that many step lines have come.
GameRun Campaign(const fs::path& dir, std::vector<std::string> extra, int ms = 60000, size_t termAfter = 0) {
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
    if (termAfter && r.lines.size() == termAfter) ::kill(child.pid, SIGTERM);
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
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After a
  // failure the caller gets whatever could be parsed.
  EXPECT_EQ(rc, 0) << out;
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    // Splits at the first space, so "coin 150" gives m["coin"] = "150" and a value may itself hold
    // spaces. The first line with a given key wins; lines without a space are skipped.
    const auto sp = l.find(' ');
    if (sp != std::string::npos && !m.count(l.substr(0, sp))) m[l.substr(0, sp)] = l.substr(sp + 1);
  }
  return m;
}

// Gives null when the file is missing, is not JSON or has no "Save" object, so a caller can tell
// "no save yet" from a save holding zeros.
Json SaveRecord(const fs::path& dir) {
  Json j = Json::parse(ReadText(dir / "Save" / "TEST.es3"), nullptr, false);
  return j.is_object() && j.contains("Save") ? j["Save"] : Json();
}

// The settings a game needs to talk to a service of its own: the service's message keys.
void UseServiceKeys(const fs::path& dataDir, const Json& keys) {
  // The names are the same in keys.json and in settings.json. The file has to be in place before
  // the game starts on this directory, and it replaces any settings already there.
  Json settings{{"post_data_key", keys["post_data_key"]}, {"post_data_iv", keys["post_data_iv"]}, {"hash_key", keys["hash_key"]}};
  std::ofstream(dataDir / "settings.json") << settings.dump() << "\n";
}

std::string Undotted(std::string pid) {
  pid.erase(std::remove(pid.begin(), pid.end(), '.'), pid.end());
  return pid;
}

// One query on a data dir's built-in store (SQLite, read beside a running service).
std::vector<std::vector<std::string>> StoreQuery(const fs::path& dataDir, const std::string& sql,
                                                 const sandrift::server::SqlParams& params = {}) {
  sandrift::server::SqlPool pool("sqlite:" + (dataDir / "service" / "accounts.db").string(), 1);
  auto c = pool.acquire();
  std::vector<std::vector<std::string>> out;
  for (const auto& row : c->query(sql, params)) {
    std::vector<std::string> cols;
    for (std::size_t i = 0; i < row.cols.size(); ++i) cols.push_back(row.str(i));
    out.push_back(cols);
  }
  return out;
}

std::int64_t Players(const fs::path& dataDir) {
  return std::stoll(StoreQuery(dataDir, "SELECT COUNT(*) FROM players WHERE pid <> 100000001").at(0).at(0));
}

// The files the storage layer moved aside, by the name they had.
int MovedAside(const fs::path& dir, const std::string& name) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.path().filename().string().rfind(name + ".corrupt-", 0) == 0;
  return n;
}

// Every stage grant in the ledger is one credited battle result and the other way round.
void ExpectEachBattleCreditedOnce(const fs::path& dataDir, const std::string& pid) {
  const auto results = StoreQuery(dataDir, "SELECT COUNT(*), COALESCE(SUM(coin), 0) FROM battle_rewards WHERE pid = ? AND coin > 0",
                                  {std::stoll(Undotted(pid))});
  const auto grants = StoreQuery(dataDir,
                                 "SELECT COUNT(*), COALESCE(SUM(delta), 0) FROM ledger WHERE pid = ? AND reason LIKE 'stage reward:%'",
                                 {std::stoll(Undotted(pid))});
  EXPECT_EQ(results, grants) << "battle results against stage grants (count, coins)";
}

Json OutboxOf(const fs::path& dir) {
  Json j = Json::parse(ReadText(dir / "Save" / "Outbox.json"), nullptr, false);
  return j.is_object() && j["results"].is_array() ? j["results"] : Json::array();
}

// Tutorial and one stage with the default loadout: the run every case below starts from.
class PlayedDir : public ::testing::Test {
 protected:
  // Runs once, before the first case. The outcome is judged in SetUp, so a bad shared run fails
  // each case with its dump.
  static void SetUpTestSuite() {
    played_ = FreshDir("played");
    // The account file lies inside the played directory, so Copy takes it along with the save and
    // the service data.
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
    // The target may already exist, hence the copy option that overwrites files instead of failing
    // on them.
    fs::path d = FreshDir(tag);
    fs::copy(played_, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return d;
  }
  // Shared by the cases of this suite and to be treated as read-only after set-up: a case that
  // changed it would alter the starting point of those after it.
  static inline fs::path played_;
  static inline GameRun first_;
};

// Follows one account through three places: the directory it was played in, a restart on a copy of
// it, and a second data directory that logs in to a stand-alone service by id and password.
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
  // The admin tool prints text while the save holds numbers, so the number is turned into text
  // first: 150 must equal "150".
  EXPECT_EQ(player["coin"], std::to_string(save["coin"].get<int>()));
  EXPECT_EQ(player["stage"], std::to_string(save["ClearStage"].get<int>()));
  EXPECT_EQ(save["coin"], last["coins_local"]);
  EXPECT_EQ(save["ClearStage"], last["ClearStage"]);

  // A restart on the same data dir: logged in automatically, the same progress.
  GameRun again = Campaign(copy, {"--campaign", "1", "--seed", "2", "--default-loadout"});
  ASSERT_EQ(again.code, 0) << again.Dump();
  ASSERT_FALSE(again.lines.empty());
  // The first line shows the state at login, before this run's battle can change coins or stage.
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
  // The file holds the password in plain text. Masking with the group and other bits must leave
  // nothing: mode 0600 passes, while 0640 leaves group read and fails.
  EXPECT_EQ(fs::status(played_ / "account").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  // The format is id, colon, password. Splitting at the first colon lets the password contain
  // further ones; the trailing newline is stripped below.
  const auto colon = account.find(':');
  ASSERT_NE(colon, std::string::npos) << account;
  const std::string id = account.substr(0, colon);
  std::string pass = account.substr(colon + 1);
  while (!pass.empty() && pass.back() == '\n') pass.pop_back();
  // dump() writes a JSON number as bare digits but puts quotes around a string, so this also
  // requires the step line to carry the id as a number.
  EXPECT_EQ(id, first_.Action("new_account")[0]["account_id"].dump());

  // Copied after the restarted game has ended, so the service data includes what that second run
  // earned.
  const fs::path serviceDir = FreshDir("service");
  fs::copy(copy / "service", serviceDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Port 0 lets the system pick free ports; WaitForPorts then learns them from the service's
  // output.
  auto svc = Spawn({sandrift::it_common::AccountdBinary(), "--data", serviceDir.string(), "--tcp-port", "0",
                    "--http-port", "0", "--content", SANDRIFT_CONTENT_DIR, "--log-level", "warn"});
  int tcp = 0, http = 0;
  ASSERT_TRUE(sandrift::it_common::WaitForPorts(svc.out, tcp, http, 30000));
  // Taken before the logins, because the successful one goes on to play a battle that may change
  // these values. They are compared with that run's first line.
  const auto progress = ServicePlayer(serviceDir, pid);
  const fs::path other = FreshDir("other");
  UseServiceKeys(other, Json::parse(ReadText(serviceDir / "keys.json")));
  struct Case {
    const char* what;
    std::string password;
    bool in;
  };
  // The order matters. The refused login must find the directory without progress; after a
  // successful one the save could hold coins, and the check for no progress would fail.
  for (const Case& c : {Case{"a wrong password", pass + "x", false}, Case{"the right password", pass, true}}) {
    SCOPED_TRACE(c.what);
    ::setenv("SANDRIFT_LOGIN_PASSWORD", c.password.c_str(), 1);
    // The password reaches the child through the inherited environment, so it is set just before
    // this call and removed straight after it.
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
      // Either no save was written at all, or it holds no coins and no cleared stage beyond 0.
      EXPECT_TRUE(save.is_null() || (save.value("coin", 0) == 0 && save.value("ClearStage", 0) <= 0))
          << "a refused login brings no progress: " << save.dump();
    }
  }
  // The service must end with code 0 within ten seconds, and has to be gone before its directory
  // is removed.
  EXPECT_EQ(sandrift::it_common::TermProcess(svc.pid, 10000), 0);
  ::close(svc.out);
  for (const auto& d : {copy, serviceDir, other}) fs::remove_all(d);
}

// A listener that takes each connection, reads what comes, answers half a reply and hangs up.
class HangUpServer {
 public:
  // The address is zeroed, so bind gets port 0 and the system chooses; getsockname reads the
  // choice back. This happens before the thread starts, so port() is valid once the constructor
  // returns, and early connections wait in the listen queue.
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
      // Bounds the thread's life to a minute even if it is never told to stop.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        // The short wait lets the loop notice stop_ within about 50 ms when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        pollfd q{c, POLLIN, 0};
        char buf[4096];
        // Waits up to half a second for a request, then answers whether or not one came, so a
        // silent client cannot hold the thread.
        if (::poll(&q, 1, 500) > 0) [[maybe_unused]] auto n = ::read(c, buf, sizeof buf);
        // The header promises 400 bytes of body but only the 8 of the opening fragment follow, so
        // the client sees the connection close in the middle of the body. The size minus 1 leaves
        // out the terminating zero.
        const char half[] = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"key\":\"";
        [[maybe_unused]] auto w = ::write(c, half, sizeof half - 1);
        ::close(c);
        ++accepted;
      }
    });
  }
  ~HangUpServer() {
    // Flag first, then join, then close: the thread must have left its loop before the descriptor
    // it polls goes away.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // Atomic because the test reads it while the server thread is still running.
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
  // One listener stands for both the TCP and the HTTP port, so it is reached whichever the game
  // tries first.
  const std::string fake = "127.0.0.1:" + std::to_string(hangUp.port()) + ":" + std::to_string(hangUp.port());
  for (const auto& [what, service] : std::vector<std::pair<std::string, std::string>>{
           {"nothing listens", "127.0.0.1:1:2"}, {"the service hangs up mid-reply", fake}}) {
    SCOPED_TRACE(what);
    const fs::path dir = FreshDir("down");
    UseServiceKeys(dir, {{"post_data_key", std::string(43, 'A') + "="}, {"post_data_iv", std::string(43, 'A') + "="},
                         {"hash_key", std::string(22, 'k')}});
    // A game that kept waiting would be killed at 45 seconds and report -1, not the 3 expected
    // below.
    GameRun r = Campaign(dir, {"--campaign", "1", "--service", service}, 45000);
    EXPECT_EQ(r.code, 3) << r.Dump();
    EXPECT_EQ(r.last()["action"], "error") << r.Dump();
    EXPECT_EQ(r.last()["scene"], "Login");
    EXPECT_EQ(r.last()["login_buttons"], true) << "the player can try again";
    EXPECT_NE(r.last()["error"].get<std::string>().find("login failed: "), std::string::npos) << r.Dump();
    // The prefix alone is 14 characters, so a longer text means that a reason follows it.
    EXPECT_GT(r.last()["error"].get<std::string>().size(), std::string("login failed: ").size()) << "a notice text";
    EXPECT_NE(ReadText(dir / "sandrift.log").find("notice: "), std::string::npos) << "the notice is logged";
    fs::remove_all(dir);
  }
  // Without this the second case could pass simply because no connection was made, which is what
  // the first case already covers.
  EXPECT_GT(hangUp.accepted.load(), 0) << "the game never reached the fake service";
}

TEST_F(PlayedDir, AStoredLoginTheServiceNoLongerHasLeavesTheLoginButtonsAndKeepsTheSave) {
  const fs::path dir = Copy("forgotten");
  const std::string before = ReadText(dir / "Save" / "TEST.es3");
  // Only the account store goes; the keys and the game's stored login stay, so the service starts
  // but does not know the player. SQLite finds the -wal and -shm files by the database's name, so
  // they go with it. Removing an absent file is not an error.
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

// The login record (prefs.json) damaged as files get damaged: the player comes back to their own
// account with all their progress (through the record's kept copy, or through the device login
// when that is gone too), or, where the service does not know the device, to the login screen
// with a notice and nothing overwritten. Never a second account.
TEST_F(PlayedDir, ADamagedLoginRecordLeadsBackToTheSameAccountAndOverwritesNothing) {
  const std::string pid = first_.last()["pid"];
  const Json played = SaveRecord(played_);
  struct Damage {
    const char* what;
    std::function<void(const fs::path&)> apply;
  };
  const Damage damages[] = {
      {"truncated", [](const fs::path& f) { fs::resize_file(f, 50); }},
      {"garbled",
       [](const fs::path& f) {
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(8);
         io.write("\x00\xff{{\"\x01garbage", 12);
       }},
      {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }},
  };
  struct Way {
    const char* what;
    bool keptCopy;       // its previous version is still there
    bool saveNamesOwner;  // the save says whose it is
    bool deviceKnown;    // the service knows this device's account
  };
  const Way ways[] = {
      {"its kept copy", true, true, true},
      {"the device login with the save's owner", false, true, true},
      {"the device login alone", false, false, true},
      {"a device the service does not know", false, true, false},
  };
  for (const Damage& d : damages) {
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string(d.what) + ", " + w.what);
      const fs::path dir = Copy("prefs");
      if (w.keptCopy) fs::copy_file(dir / "prefs.json", dir / "prefs.json.prev", fs::copy_options::overwrite_existing);
      d.apply(dir / "prefs.json");
      if (!w.saveNamesOwner) {
        Json doc = Json::parse(ReadText(dir / "Save" / "TEST.es3"));
        doc.erase("Account");
        std::ofstream(dir / "Save" / "TEST.es3") << doc.dump(2) << "\n";
      }
      if (!w.deviceKnown)
        StoreQuery(dir, "UPDATE players SET device = 'another device' WHERE pid = ?", {std::stoll(Undotted(pid))});
      const std::int64_t players = Players(dir);
      const std::string saveBefore = ReadText(dir / "Save" / "TEST.es3");

      GameRun r = Campaign(dir, {"--campaign", "1", "--default-loadout"}, 60000);
      EXPECT_EQ(MovedAside(dir, "prefs.json"), 1) << "the damaged record is kept aside";
      EXPECT_EQ(Players(dir), players) << "no second account\n" << r.Dump();
      if (w.deviceKnown) {
        ASSERT_EQ(r.code, 0) << r.Dump();
        auto in = r.Action("auto_login");
        ASSERT_EQ(in.size(), 1u) << r.Dump();
        EXPECT_EQ(in[0]["pid"], pid);
        EXPECT_EQ(in[0]["ClearStage"], played["ClearStage"]) << "every acknowledged step";
        EXPECT_EQ(in[0]["coins_local"], in[0]["coins_service"]);
        EXPECT_GE(in[0]["coins_service"].get<int>(), played["coin"].get<int>());
        auto told = r.Action("notice");
        ASSERT_FALSE(told.empty()) << "the player is told\n" << r.Dump();
        EXPECT_EQ(told[0]["scene"], "Menu");
        EXPECT_LT(told[0]["step"].get<int>(), in[0]["step"].get<int>()) << "as the menu opens";
        EXPECT_EQ(Json::parse(ReadText(dir / "Save" / "TEST.es3"))["Account"], Undotted(pid));
        EXPECT_NE(ReadText(dir / "prefs.json").find("\"log\""), std::string::npos) << "a new login record is written";
      } else {
        EXPECT_EQ(r.code, 3) << r.Dump();
        EXPECT_EQ(r.last()["scene"], "Login");
        EXPECT_EQ(r.last()["login_buttons"], true) << "the id and password are the way back";
        EXPECT_NE(r.last()["error"].get<std::string>().find("login failed: "), std::string::npos) << r.Dump();
        EXPECT_EQ(ReadText(dir / "Save" / "TEST.es3"), saveBefore) << "the save is left as it was";
      }
      for (const auto& e : fs::directory_iterator(dir / "Save"))
        EXPECT_EQ(e.path().filename().string().find(".account-"), std::string::npos) << "no save of another account";
      fs::remove_all(dir);
    }
  }
}

// A remote service named in settings.json that cannot be used is an error the player sees (the
// window, sandrift.log, stderr), the file moved aside; the built-in service does not start in
// its place. An empty file names no service, so the game plays on as before.
TEST_F(PlayedDir, SettingsNamingARemoteServiceThatCannotBeUsedAreAnErrorAndNothingElseStarts) {
  const Json keys = Json::parse(ReadText(played_ / "service" / "keys.json"));
  const Json remote{{"service_host", "127.0.0.1"},      {"service_tcp_port", 1},
                    {"service_http_port", 2},           {"post_data_key", keys["post_data_key"]},
                    {"post_data_iv", keys["post_data_iv"]}, {"hash_key", keys["hash_key"]}};
  auto without = [&](const char* name) {
    Json j = remote;
    j.erase(name);
    return j.dump(2);
  };
  auto with = [&](const char* name, Json v) {
    Json j = remote;
    j[name] = v;
    return j.dump(2);
  };
  std::string garbled = remote.dump(2);
  garbled.replace(garbled.size() / 2, 10, "\x01\xff}}{{,,::");
  struct Case {
    const char* what;
    std::string text;
    bool loggedInRemotely;  // the stored login is the remote service's
    const char* says;  // nullptr: no error, the game plays on the built-in service
  };
  const Case cases[] = {
      {"truncated", remote.dump(2).substr(0, 60), false, "cannot be read"},
      {"garbled", garbled, false, "cannot be read"},
      {"without service_host", without("service_host"), false, "no service_host"},
      {"a host that is not one", with("service_host", "no host!"), false, "the host must be"},
      {"a port that is not a number", with("service_tcp_port", "11x"), false, "not a whole number"},
      {"empty, after logging in to a remote service", "", true, "no longer names it"},
      {"empty, after playing on the built-in service", "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = Copy("settings");
    std::ofstream(dir / "settings.json") << c.text;
    if (c.loggedInRemotely) {
      Json prefs = Json::parse(ReadText(dir / "prefs.json"));
      prefs["service"] = "remote 127.0.0.1:1";
      std::ofstream(dir / "prefs.json") << prefs.dump();
    }
    const std::string save = ReadText(dir / "Save" / "TEST.es3");
    const std::size_t logged = ReadText(dir / "sandrift.log").size();
    auto [out, rc] = Shell(std::string(SANDRIFT_EXE) + " --headless --campaign 1 --default-loadout --data-dir " +
                           dir.string() + " --content " + SANDRIFT_CONTENT_DIR);
    const std::string log = ReadText(dir / "sandrift.log").substr(logged);  // this run's lines
    EXPECT_FALSE(fs::exists(dir / "settings.json")) << "moved aside";
    EXPECT_EQ(MovedAside(dir, "settings.json"), 1);
    if (c.says) {
      EXPECT_EQ(rc, 1) << out;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      if (!c.loggedInRemotely) {
        EXPECT_NE(out.find("moved aside to "), std::string::npos) << "where the file is now: " << out;
      }
      EXPECT_NE(log.find(c.says), std::string::npos) << log;
      EXPECT_EQ(log.find("built-in account service on"), std::string::npos) << "no other service in its place";
      EXPECT_EQ(ReadText(dir / "Save" / "TEST.es3"), save);
    } else {
      EXPECT_EQ(rc, 0) << out;
      EXPECT_NE(out.find(first_.last()["pid"].get<std::string>()), std::string::npos) << "the same account: " << out;
    }
    fs::remove_all(dir);
  }
}

// A built-in service that cannot start is an error with what to do, in the log and on stderr
// (and in the window); its store and the save are left exactly as they were.
TEST_F(PlayedDir, ABuiltInServiceThatCannotStartIsAnErrorAndLeavesItsStoreAsItIs) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"its store is damaged", "accounts.db",
       [](const fs::path& f) {
         for (const char* side : {"-wal", "-shm"}) fs::remove(f.string() + side);
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.write("this is no store at all", 23);
       }},
      {"its keys are damaged", "keys.json", [](const fs::path& f) { fs::resize_file(f, 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = Copy("store");
    const fs::path damaged = dir / "service" / c.file;
    c.damage(damaged);
    const std::string before = ReadText(damaged), save = ReadText(dir / "Save" / "TEST.es3");
    auto [out, rc] = Shell(std::string(SANDRIFT_EXE) + " --headless --campaign 1 --default-loadout --data-dir " +
                           dir.string() + " --content " + SANDRIFT_CONTENT_DIR);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("built-in account service cannot start"), std::string::npos) << out;
    EXPECT_NE(out.find("is damaged. Nothing was changed in it."), std::string::npos) << "what to do: " << out;
    EXPECT_NE(ReadText(dir / "sandrift.log").find("built-in account service cannot start"), std::string::npos);
    EXPECT_EQ(ReadText(damaged), before) << "the damaged file is left for the player to restore";
    EXPECT_EQ(ReadText(dir / "Save" / "TEST.es3"), save);
    fs::remove_all(dir);
  }
}

// A stand-alone service on a played data dir's own store, that a test can take away and bring back.
struct OwnService {
  explicit OwnService(fs::path data) : dir(std::move(data)) {}
  ~OwnService() { Stop(); }
  bool Start() {
    child = Spawn({sandrift::it_common::AccountdBinary(), "--data", dir.string(), "--tcp-port", "0", "--http-port", "0",
                   "--content", SANDRIFT_CONTENT_DIR, "--log-level", "warn", "--coin-pace", "off"});
    return sandrift::it_common::WaitForPorts(child.out, tcp, http, 30000);
  }
  // Gone at once, as in a crash or a pulled cable.
  void Kill() {
    sandrift::it_common::KillProcess(child.pid);
    if (child.out >= 0) ::close(child.out);
    child = {};
  }
  void Stop() {
    if (child.pid <= 0) return;
    sandrift::it_common::TermProcess(child.pid, 10000);
    ::close(child.out);
    child = {};
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(tcp) + ":" + std::to_string(http); }
  fs::path dir;
  sandrift::it_common::Child child;
  int tcp = 0, http = 0;
};

// A battle won while the service cannot be reached waits on the device, is credited once the
// service answers again (after a restart of the game), and only once: a result sent again after
// its credit (its reply lost) is not credited twice.
TEST_F(PlayedDir, ABattleWonWithoutTheServiceIsCreditedOnceWhenItAnswersAgain) {
  const std::string pid = first_.last()["pid"];
  const fs::path dir = Copy("outbox");
  UseServiceKeys(dir, Json::parse(ReadText(dir / "service" / "keys.json")));
  OwnService svc(dir / "service");
  ASSERT_TRUE(svc.Start());
  const auto coinsBefore = ServicePlayer(dir / "service", pid).at("coin");

  // Logged in; then the service goes away and the battle is played without it.
  std::vector<std::string> args{SANDRIFT_EXE, "--headless", "--data-dir", dir.string(), "--content", SANDRIFT_CONTENT_DIR,
                                "--campaign", "1", "--default-loadout", "--service", svc.Address()};
  auto game = Spawn(args);
  std::vector<Json> lines;
  std::string buf, line;
  while (sandrift::it_common::ReadLine(game.out, buf, line, 90000)) {
    lines.push_back(Json::parse(line, nullptr, false));
    if (lines.size() == 1) svc.Kill();
  }
  int st = 0;
  ::waitpid(game.pid, &st, 0);
  ::close(game.out);
  std::string dump;
  for (const auto& l : lines) dump += l.dump() + "\n";
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front()["action"], "auto_login") << dump;
  const Json waiting = OutboxOf(dir);
  ASSERT_FALSE(waiting.empty()) << "the battle's result is kept on the device\n" << dump;
  int pendingCoins = 0;
  for (const auto& w : waiting) {
    EXPECT_EQ(w["account"], Undotted(pid));
    pendingCoins += w["coin"].get<int>();
  }
  EXPECT_GT(pendingCoins, 0);
  bool toldPending = false;
  for (const auto& l : lines) toldPending = toldPending || l.value("action", "") == "notice";
  EXPECT_TRUE(toldPending) << "the player is told the result is pending\n" << dump;
  EXPECT_EQ(ServicePlayer(dir / "service", pid).at("coin"), coinsBefore);

  // The game again, with the service back: the waiting result goes out and is credited once.
  ASSERT_TRUE(svc.Start());
  GameRun again = Campaign(dir, {"--campaign", "1", "--default-loadout", "--service", svc.Address()}, 90000);
  ASSERT_EQ(again.code, 0) << again.Dump();
  EXPECT_TRUE(OutboxOf(dir).empty()) << again.Dump();
  for (const auto& w : waiting)
    EXPECT_EQ(StoreQuery(dir, "SELECT COUNT(*) FROM battle_rewards WHERE battle = ?", {w["id"].get<std::string>()}).at(0).at(0),
              "1");
  ExpectEachBattleCreditedOnce(dir, pid);
  auto told = again.Action("notice");
  ASSERT_FALSE(told.empty()) << "the player is told what was credited\n" << again.Dump();
  EXPECT_NE(told[0]["notice"].get<std::string>().find(std::to_string(pendingCoins)), std::string::npos) << told[0];
  const auto afterCredit = ServicePlayer(dir / "service", pid).at("coin");
  EXPECT_GE(std::stoll(afterCredit), std::stoll(coinsBefore) + pendingCoins);

  // The game died after the credit but before it let go of the result: it goes out again and is
  // answered without a second credit.
  std::ofstream(dir / "Save" / "Outbox.json") << Json{{"results", waiting}}.dump(2) << "\n";
  GameRun third = Campaign(dir, {"--campaign", "1", "--default-loadout", "--service", svc.Address()}, 90000);
  ASSERT_EQ(third.code, 0) << third.Dump();
  EXPECT_TRUE(OutboxOf(dir).empty()) << third.Dump();
  ExpectEachBattleCreditedOnce(dir, pid);
  svc.Stop();
  fs::remove_all(dir);
}

TEST_F(PlayedDir, ASaveSlotNamingAMissingItemOpensTheMenuWithANoticeAndKeepsTheSave) {
  const fs::path dir = Copy("missing-item");
  Json doc = Json::parse(ReadText(dir / "Save" / "TEST.es3"));
  Json& slots = doc["Save"]["skillItemList"];
  ASSERT_TRUE(slots.is_array());
  while (slots.size() < 5) slots.push_back("");
  // Finds the first empty slot. After the padding above, a list such as ["A","B"] has five entries
  // and gives 2. Using an empty slot leaves the equipped items in place for the battle.
  int free = -1;
  for (int i = 0; i < 5 && free < 0; ++i)
    if (slots[size_t(i)] == "") free = i;
  ASSERT_GE(free, 0) << "the default loadout fills every slot";
  slots[size_t(free)] = "NoSuchItem";
  // slots refers into doc, so writing doc back carries the change and keeps whatever else the file
  // holds beside "Save".
  std::ofstream(dir / "Save" / "TEST.es3") << doc.dump(2) << "\n";
  // A copy taken after the edit, so it includes the unknown name. The later comparison therefore
  // fails if the game drops or replaces that slot.
  const Json before = doc["Save"];

  GameRun r = Campaign(dir, {"--campaign", "1", "--default-loadout"}, 45000);
  EXPECT_EQ(r.code, 0) << "the other slots still fight\n" << r.Dump();
  auto notices = r.Action("notice");
  ASSERT_FALSE(notices.empty()) << r.Dump();
  EXPECT_EQ(notices[0]["scene"], "Menu");
  EXPECT_NE(notices[0]["notice"], "Menu_loadout_item_missing") << "the key is in the text table";
  const Json after = SaveRecord(dir);
  // Not less, rather than equal or more, since the outcome of the battle is not fixed here.
  EXPECT_GE(after["coin"].get<int>(), before["coin"].get<int>());
  EXPECT_GE(after["ClearStage"].get<int>(), before["ClearStage"].get<int>());
  EXPECT_EQ(after["skillItemList"], before["skillItemList"]) << "the slots as saved";
  fs::remove_all(dir);
}

// A stopped campaign stops at its next step with a last line that says so, and a failing exit.
TEST(CampaignRun, ASignalStopsTheRunAtItsNextStep) {
  const fs::path dir = FreshDir("campaign_signal");
  GameRun r = Campaign(dir, {"--campaign", "200", "--seed", "3"}, 60000, 3);
  EXPECT_NE(r.code, 0) << r.Dump();
  EXPECT_NE(r.code, -1) << "not stopped by the signal\n" << r.Dump();
  EXPECT_LE(r.lines.size(), 6u) << r.Dump();
  EXPECT_EQ(r.last().value("action", ""), "error") << r.Dump();
  EXPECT_EQ(r.last().value("error", ""), "stopped by a signal") << r.Dump();
}

TEST(CampaignRun, FiveBattlesFromAnEmptyDataDirComplete) {
  const fs::path dir = FreshDir("five");
  GameRun r = Campaign(dir, {"--campaign", "5", "--seed", "3"}, 80000);
  EXPECT_EQ(r.code, 0) << r.Dump();
  // Five battles and at least one further line, such as the login.
  EXPECT_GE(r.lines.size(), 6u) << r.Dump();
  EXPECT_EQ(r.Action("battle").size(), 5u) << r.Dump();
  for (const auto& l : r.lines) EXPECT_NE(l["action"], "error") << l.dump();
  fs::remove_all(dir);
}

// A seed repeats the campaign: the same steps with the same draws, coins, levels and slots, and
// battles of the same game length (headless frames wait for the service's replies, so a reply
// lands on the same frame however busy the machine is). Only the account's own numbers differ:
// they come from the system's random source.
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
    for (const char* k : {"pid", "account_id"}) l.erase(k);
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
  // The directory still holds the first run's login, so this start logs in by itself, logs out,
  // and then signs in with the same mail.
  GameRun second = Campaign(dir, {"--campaign", "1", "--default-loadout", "--sign-in", "sandy@example.com", "--logout"});
  ASSERT_EQ(second.code, 0) << second.Dump();
  std::vector<std::string> logins;
  // Keeps the login screen's lines plus the logout, wherever it happens, so battle and menu lines
  // do not disturb the sequence compared below.
  for (const auto& l : second.lines)
    if (l["scene"] == "Login" || l["action"] == "logout") logins.push_back(l["action"]);
  EXPECT_EQ(logins, (std::vector<std::string>{"auto_login", "logout", "sign_in"})) << second.Dump();
  // The same pid shows that signing in found the existing account instead of making a new one.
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
  // Picks the ledger rows that have a column starting with "purchase ", leaving out rows for other
  // coin changes.
  auto purchaseRows = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);)
      if (l.find("\tpurchase ") != std::string::npos) rows.push_back(l);
    return rows;
  };
  auto rows = purchaseRows(ledger);
  ASSERT_EQ(rows.size(), 1u) << ledger;
  // The tabs make the amount match a whole column: 500 is found in "\t500\t" but not in
  // "\t1500\t".
  EXPECT_NE(rows[0].find("\t" + std::to_string(added) + "\t"), std::string::npos) << rows[0];
  // The ledger writes the product with dots, while the command line takes it with underscores.
  EXPECT_NE(rows[0].find("www.coin.01 order "), std::string::npos) << "the row names the order: " << rows[0];

  // A later start forwards nothing again: the order stays granted once.
  GameRun again = Campaign(dir, {"--campaign", "1", "--default-loadout"});
  ASSERT_EQ(again.code, 0) << again.Dump();
  auto [ledger2, rc2] = Shell(sandrift::it_common::AccountdBinary() + " admin --data " + (dir / "service").string() +
                              " ledger --player " + pid);
  // Compares the full text of the rows, so a second grant and a rewritten first one would both
  // show.
  EXPECT_EQ(purchaseRows(ledger2), rows) << ledger2;
  fs::remove_all(dir);
}

// Stricter than Campaign: a line that is not JSON throws and fails the case, since these files
// must hold nothing else. Empty lines are skipped.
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
  // Events outside this list may appear in the sinks and are left out of the order checks.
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
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(p.size(), s.size());
  for (size_t i = 0; i < p.size(); ++i) {
    ASSERT_EQ(p[i]["event"], s[i]["event"]) << i;
    // The second sink keeps every pair in order; the first a map of the same names.
    for (const auto& pair : s[i]["params"]) EXPECT_TRUE(p[i]["params"].contains(pair[0].get<std::string>())) << p[i];
  }
  // Goes over the complete primary file, not just the listed events, and searches the serialized
  // text, so names and values are both covered.
  for (const auto& e : primary) {
    EXPECT_FALSE(e.dump().find("location") != std::string::npos || e.dump().find("device") != std::string::npos)
        << "no location or device identifier: " << e;
  }

  // What each battle of the run must have reported, from its step line.
  std::vector<std::string> expected, actual;
  // Two lists of strings are built and compared at the end: expected from the game's step lines,
  // actual from the second sink. Coin claims are counted apart, as their place between battles is
  // not checked.
  int coinClaims = 0;
  // at(0) throws if the run had no tutorial line. The stage number is needed to tell the
  // tutorial's events from those of an ordinary stage.
  const int tutorial = r.Action("tutorial").at(0)["stage"].get<int>();
  for (const auto& l : r.lines) {
    const std::string a = l["action"];
    if (a == "claim_free_coins") ++coinClaims;
    if (a != "battle" && a != "tutorial") continue;
    const int stage = l["stage"].get<int>();
    // The tutorial is entered by the menu itself, with the stage select showing its first stage.
    expected.push_back(stage == tutorial ? "Game_1_GameStart GameStart=1"
                                         : "Game_1_GameStart GameStart=" + std::to_string(stage + 1));
    // Together with the line above, a battle on stage 3 expects "Game_1_GameStart GameStart=4" and
    // then this event; the tutorial expects GameStart=1.
    expected.push_back("Game_4_GamePlayStart GamePlayStart=GamePlayStart");
    if (stage == tutorial) expected.push_back("Game_0_Stage0 Game_0_Stage0=Stage0");
    // A clear has a fixed ending of two events. For other results nothing is expected here, and
    // the second loop leaves the matching events out as well.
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
    // Skipped before previous is updated, so such an event between two battle events does not
    // break the neighbour checks below.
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
    // The time and the items vary from run to run, so only the name goes into the compared text
    // and the parameters are checked by shape: "time" first, then at least one more pair.
    if (name == "Game_5_4_Success") {
      EXPECT_EQ(e["params"].at(0).at(0), "time") << e;
      EXPECT_GE(e["params"].size(), 2u) << "the equipped items with their levels: " << e;
    } else if (name != "Game_8_GameOverBackCheck") {
      // Appends the parameters as name=value in the order stored, giving the same form as the
      // expected strings.
      for (const auto& pair : e["params"]) text += " " + pair[0].get<std::string>() + "=" + pair[1].get<std::string>();
    }
    actual.push_back(text);
  }
  EXPECT_EQ(actual, expected) << r.Dump();
  EXPECT_EQ(claims, coinClaims) << "one advert button event per free-coin claim";
  fs::remove_all(dir);
}

}  // namespace campaign_it
