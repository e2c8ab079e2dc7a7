#pragma once
// The account service's request handling: the line format, the session keys, the retry memory
// and every action. Transport-free, so unit tests drive it directly.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "accountd/draw.h"
#include "accountd/group_commit.h"
#include "accountd/identity.h"
#include "accountd/keys.h"
#include "accountd/login_limiter.h"
#include "accountd/lru_map.h"
#include "accountd/metrics.h"
#include "accountd/session_key_writer.h"
#include "accountd/sql.h"
#include "accountd/store.h"

namespace sandrift::server {

using Json = nlohmann::ordered_json;

struct ServiceConfig {
  std::int64_t max_stage_reward = 5000;  // largest coins one stage pays (first clear + bonus)
  // Stage coins come no faster than one largest reward per quickest battle (0: from the stage
  // table). Off for a service that holds only its own player's progress.
  bool coin_pace = true;
  std::int64_t shortest_battle_ms = 0;
  int coin_pace_burst = 2;
  std::int64_t max_daily_stage_coins = 0;  // 0: no ceiling
  // Counters a player may set, and their largest values; other fields stop at max_stat_value.
  double max_stat_value = 1e9;
  std::map<std::string, double> stat_caps = {{"playerLvl", 99}};
  // The name the operator's mail comes under; no player may take it as a nick.
  std::string operator_name = "Sandrift";
  IdentityConfig identity;
  std::int64_t welcome_coins = 1000;
  std::int64_t free_coin_amount = 1000;
  int free_coin_per_day = 3;
  int reply_keep_seconds = 180;  // the client resends within about 30 s; request numbers wrap after 999
  // Past that, a line seen before is refused instead of answered, for as long as its key lives.
  int key_valid_days = 7;
  int token_valid_days = 30;
  int max_text = 4000;
  int login_fail_per_account = 5;   // free failures of one account from one address
  int login_fail_per_address = 20;
  int login_fail_per_account_day = 100;  // from all addresses; past it one try per pace
  int login_account_pace_seconds = 3;
  int login_fail_window_seconds = 3600;  // a key without failures this long starts afresh
  int login_backoff_seconds = 30;        // the first wait past the free failures; doubles after
  int login_backoff_max_seconds = 900;
  std::size_t limiter_entries = 100000;  // failure counters kept in memory (one process)
  int new_accounts_per_addr = 10;        // per hour; 0: no limit
  std::int64_t mail_coins_per_day = 10000;  // coins one player may send by mail per day
  std::int64_t mail_coins_received_per_day = 10000;  // coins one player may get from players per day
  std::int64_t mail_coin_min_stage = 3;  // stages a player must have cleared to mail coins
  int mails_per_recipient_day = 10;      // mails one player may send one other player per day
  int mails_per_day = 50;                // mails one player may send in all per day
  int handshakes_per_addr_minute = 60;   // 0: no limit
  int unused_key_seconds = 300;          // a session key never used is dropped after this
  // Lines that fail to decipher or parse: a key that sees this many is revoked, and an address
  // that sends this many is not heard for the rest of the window.
  int line_fail_per_key = 3;
  int line_fail_per_addr = 20;
  int line_fail_window_seconds = 600;
  std::size_t max_cloud_save = 1 << 20;
  // Coins granted per store product, when the content has no product table.
  std::map<std::string, std::int64_t> product_coins = {
      {"www.coin.01", 120},  {"www.coin.02", 650},  {"www.coin.03", 1400},
      {"www.coin.04", 3000}, {"www.coin.05", 8000}, {"www.coin.06", 18000}};
  // PEM public key of the store that signs purchase receipts; empty refuses purchases.
  std::string store_public_key_pem;
  std::string default_item_names[2] = {"箭矢", "火球"};
};

enum class LineOutcome { Reply, NoReply, Close };

struct LineResult {
  LineOutcome outcome = LineOutcome::Close;
  std::string line;  // reply text without the line feed
};

class Service {
 public:
  Service(ServiceConfig cfg, SqlPool& pool, const Keys& keys, const Content& content, Metrics* metrics);
  // Answers the handshakes in flight and stops the store writers while what their jobs use exists.
  ~Service();

  // One received line (without its line feed) from `peer` (an address). `deciphered`: the
  // request QuickLine already read from this very line, which is then not deciphered again.
  LineResult HandleLine(std::string_view line, const std::string& peer, Json* deciphered = nullptr);
  // The answer to a line that needs no store (its key is at hand and its action touches no
  // data), so that it never waits behind writes; nullopt: run HandleLine on a worker, with
  // the request left in `deciphered` (when given) if the line deciphered to one.
  std::optional<LineResult> QuickLine(std::string_view line, const std::string& peer, Json* deciphered = nullptr);

  // One deciphered request. `key_idx` and `digest` name it for the retry memory (0: none).
  Json HandleRequest(const Json& req, std::int64_t key_idx, const std::string& digest, const std::string& peer);

  // HTTP bodies.
  std::string PublicKeyBody() const;
  Json CloudSave(const std::map<std::string, std::string>& form);

  // Test hooks.
  void SetDrawRandom(std::unique_ptr<DrawRandom> r);
  void SetClock(std::function<std::int64_t()> now) { now_ = std::move(now); }
  std::int64_t Now() const { return now_(); }

  // A handshake line ("#…"): `done` hears its reply once the key is in the store, on the
  // session key writer's thread (at once on this one when the line is refused).
  void Handshake(std::string_view line, const std::string& peer, std::function<void(LineResult)> done);
  // Returns once every handshake handed over so far has been answered.
  void FlushHandshakes();
  // A new session key index for raw key and IV (the handshake without its RSA layer).
  std::int64_t StoreSessionKey(const std::string& key, const std::string& iv);

  // The cleanup that runs every thousand requests and handshakes, now: remembered replies
  // past their time, session keys past their validity (with their lines' digests), expired
  // tokens, old login failures.
  void ForgetOld();

  const Keys& keys() const { return keys_; }
  SqlPool& pool() { return pool_; }

  // What keeps writes from the store since the last one failed ("" while they succeed):
  // "storage full", "storage cannot be written" or "database disk image is malformed".
  std::string StoreFault() const;
  // Tries a write that leaves nothing behind, so that a fault clears once the store takes
  // writes again, with no client writing meanwhile; false while it still fails.
  bool ProbeWrites();

 private:
  struct Ctx;
  struct LoginPlan;
  using Handler = Json (Service::*)(Ctx&);
  // Work before the transaction (a login's slow password hash and its refusals).
  using Planner = void (Service::*)(Ctx&, LoginPlan&);
  // A reply made from the request alone, without the store.
  using QuickHandler = Json (*)(const Json& req, std::int64_t now);
  enum class Access { None, Token, TokenPid };
  // Whether a request writes: a request that writes runs in a write transaction and its
  // reply is remembered for the client's resends; one that only reads does neither.
  enum class Writes { Never, Always, WithMember, UnlessAction };
  // Everything the dispatcher needs to know of an action; it knows no action by name.
  struct Route {
    Handler fn = nullptr;
    Access access = Access::None;
    Writes writes = Writes::Never;
    // WithMember: the member whose presence makes it a write; UnlessAction: the "action"
    // values that only read, separated by ','.
    const char* arg = nullptr;
    QuickHandler quick = nullptr;
    Planner plan = nullptr;
    bool locks_player_with_pool = false;  // its player's row and its pool are read with the token
    // Its reply holds nothing secret (no token, no password): remembered as it is, unsealed,
    // which keeps the cipher off the single writer.
    bool plain_reply = false;
    bool WritesFor(const Json& req) const;
  };

  std::optional<std::pair<std::string, std::string>> SessionKey(std::int64_t idx);
  void StartSessionKeyWriter();
  // Runs `take` (a reservation of key indexes) as a durable write and returns what it gave.
  std::vector<std::int64_t> ReserveDurably(const std::function<std::vector<std::int64_t>(SqlConn&)>& take);
  // Seals the key and hands it to the writer; `done` gets its index or the store's failure.
  void AddSessionKey(const std::string& key, const std::string& iv,
                     std::function<void(std::int64_t idx, std::exception_ptr error)> done);
  LineResult HandshakeNow(std::string_view line, const std::string& peer);
  Json Dispatch(const Route& route, const std::string& action, const Json& req, std::int64_t key_idx,
                const std::string& digest, const std::string& peer);
  // A line for a live key that did not decipher to a request: counted against the key and the
  // address; the key is revoked at its limit.
  void LineFailed(std::int64_t key_idx, const std::string& peer);
  bool AddressSilenced(const std::string& peer);
  void ForgetOldReplies(SqlConn& c);
  // A short write outside any request's transaction, durable when it returns; tried again on
  // a fresh connection when the store's connection was lost.
  // `durable` false: returns once the write is visible to every process sharing the store,
  // before it is on disk (see StoreSessionKey).
  void Write(const std::function<void(SqlConn&)>& fn, bool durable = true);
  // The client's error for a store failure, logged in words an operator can act on.
  Json StoreFailed(const std::string& what, const std::string& failure);
  void NoteWrite(bool ok, const std::string& fault = "");

  // Actions.
  Json QLogin(Ctx&);
  Json LoadManager(Ctx&);
  Json LoadStage(Ctx&);
  Json SaveStage(Ctx&);
  Json AddCoin(Ctx&);
  Json CharaLevelUp(Ctx&);
  Json Draw(Ctx&);
  Json CoinUpDate(Ctx&);
  Json DrawHistory(Ctx&);
  Json GoogleIdUpdate(Ctx&);
  Json LanguageUpdate(Ctx&);
  Json NewIap(Ctx&);
  Json GetMail(Ctx&);
  Json UpdateMail(Ctx&);
  Json QnA(Ctx&);
  Json SendMail(Ctx&);
  static Json ServerTime(const Json& req, std::int64_t now);
  static Json Language(const Json& req, std::int64_t now);
  Json Rename(Ctx&);
  Json StatsUpdate(Ctx&);
  Json Checkin(Ctx&);
  Json Leaderboard(Ctx&);
  Json Chat(Ctx&);
  Json Friend(Ctx&);
  Json SaveManager(Ctx&);
  // A battle's coins and progress under the game's own key for it, credited once however
  // often (and however late) the game sends it.
  Json BattleReward(Ctx&);

  // A login that names only its device: the account last used on it, never a new one.
  Json DeviceLogin(Ctx&, const std::string& device);

  Json LoginReply(Ctx&, std::int64_t pid, const std::string& pass_plain);
  std::int64_t CreateAccount(Ctx&, const std::string& nick, const std::string& device, const std::string& google,
                             std::string* pass_out);
  std::optional<IdentityClaims> PlatformIdentity(Ctx&, std::string* refusal);
  std::string SenderText(const std::string& stored, std::int64_t sender_id) const;
  void PlanLogin(Ctx& x, LoginPlan& plan);
  static SqlStatement DrawLockStatement(SqlConn& c, std::int64_t pid, const std::string& pool_type);
  // A paid draw in one round trip on PostgreSQL, through the store's function, drawn from the
  // pool as the last draw read it; nullopt when the general path has to run it (a pool not yet
  // read or changed since, a lost connection).
  std::optional<Json> PaidDrawAtOnce(const Json& req, std::int64_t key_idx, std::int64_t req_idx,
                                     const std::string& digest, const std::string& peer);
  // A remembered reply as the store holds it; nullopt when it does not open.
  std::optional<Json> OpenReply(const std::string& stored) const;
  // The catalogue account's characters and items, which the draw rates are made from.
  std::shared_ptr<const Catalogue> DrawCatalogue(SqlConn& c);
  std::optional<Json> NewAccountRefused(Ctx& x);
  BackoffPolicy AccountPolicy() const;  // one account from one address
  BackoffPolicy AddressPolicy() const;
  BackoffPolicy AccountDayPolicy() const;
  struct LoginKeys {
    std::string addr, pair, day;
  };
  LoginKeys LoginKeysFor(const std::optional<std::int64_t>& pid, const std::string& id_text,
                         const std::string& peer) const;
  bool LoginHeldBack(Ctx& x, const LoginKeys& k);
  void LoginFailed(Ctx& x, const LoginKeys& k, bool known);
  bool HandshakeAllowed(const std::string& peer);

  ServiceConfig cfg_;
  SqlPool& pool_;
  const Keys& keys_;
  Content content_;
  Metrics* metrics_;
  std::mutex catalogue_mu_;
  std::shared_ptr<const Catalogue> catalogue_;
  std::function<std::int64_t()> now_;
  std::map<std::string, Route> routes_;

  std::mutex rnd_mu_;
  std::unique_ptr<DrawRandom> rnd_;
  std::mutex pools_mu_;
  std::map<std::string, PoolDef> draw_pools_;  // by type, as the last draw read them
  RatesCache rates_;

  struct CachedKey {
    std::string key, iv;
    std::int64_t touched;  // last time written to the store
    bool used = true;      // the store knows the key has served a query
  };
  std::mutex keys_mu_;
  std::unordered_map<std::int64_t, CachedKey> key_cache_;

  std::unique_ptr<IdentityVerifier> identity_;
  std::unique_ptr<GroupCommit> group_;  // SQLite only
  SessionKeyIndexes key_indexes_;

  std::unique_ptr<LoginLimiter> limiter_;
  struct MinuteCount {
    std::int64_t minute = 0;
    int count = 0;
  };
  std::mutex hs_mu_;
  LruMap<MinuteCount> handshakes_{100000};
  struct FailCount {
    std::int64_t since = 0;
    int count = 0;
  };
  static constexpr const char* kDamaged = "database disk image is malformed";
  mutable std::mutex fault_mu_;
  std::string fault_;
  std::atomic<bool> faulted_{false};
  std::mutex fail_mu_;
  LruMap<FailCount> key_fails_{100000}, addr_fails_{100000};
  std::atomic<std::uint64_t> request_count_{0};
  std::atomic<std::uint64_t> handshake_count_{0};
  std::mutex in_flight_mu_;
  std::condition_variable in_flight_cv_;
  int handshakes_in_flight_ = 0;  // handed to a store writer, not answered yet
  std::unique_ptr<SessionKeyWriter> key_writer_;  // PostgreSQL only
};

// The most coins one mail may carry, from a player or from the operator.
inline constexpr std::int64_t kMaxMailCoins = 1000000000;

// Times as the client reads them.
std::string ClockText(std::int64_t t);   // "MM-dd-yyyy HH:mm:ss", service time zone
std::string RecordText(std::int64_t t);  // "yyyy-MM-dd HH:mm:ss"
std::string DayText(std::int64_t t);     // "yyyy-MM-dd"

// Error texts the client shows or tests for.
namespace errors {
inline constexpr const char* kInvalidToken = "Invalid Token";
inline constexpr const char* kAccessDenied = "Access denied";
inline constexpr const char* kUnsupported = "Unsupported action";
inline constexpr const char* kUnknown = "Unknown action";
inline constexpr const char* kInvalidRequest = "Invalid request";
inline constexpr const char* kDeviceNotMatched = "Device not matched";
inline constexpr const char* kIncorrectLogin = "Incorrect ID/Password";
inline constexpr const char* kTooManyAttempts = "Too many attempts";
inline constexpr const char* kNotEnoughCoins = "Not enough coins";
inline constexpr const char* kTextTooLong = "Text too long (at most 4000 characters)";
inline constexpr const char* kServerBusy = "Server busy, please try again";
inline constexpr const char* kStorageFull = "Server storage full, please try again later";
inline constexpr const char* kStorageWrite = "Server storage cannot be written, please try again later";
inline constexpr const char* kStorageDamaged = "Server storage damaged, please try again later";
inline constexpr const char* kAlreadyHandled = "Request already handled";
inline constexpr const char* kSignInOff = "Platform sign-in is not available on this service";
inline constexpr const char* kTokenRequired = "Identity token required";
inline constexpr const char* kBadIdentity = "Invalid identity token";
inline constexpr const char* kCoinsTooFast = "Stage coins come faster than play";
inline constexpr const char* kDailyCoins = "Daily stage coin limit reached";
inline constexpr const char* kTooManyAccounts = "Too many new accounts from this address, please try again later";
inline constexpr const char* kMailCoinLimit = "Daily limit of coins sent by mail reached";
inline constexpr const char* kMailCoinReceiveLimit = "The receiver cannot get more coins by mail today";
inline constexpr const char* kMailCoinNeedsPlay = "Clear a few stages before mailing coins";
inline constexpr const char* kMailLimit = "Daily limit of mails reached";
}  // namespace errors

}  // namespace sandrift::server
