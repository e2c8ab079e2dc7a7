#pragma once
// The client of the account service: login, the player's profile and record lists, the data,
// mail and support operations and the service clock. Every reply handler runs on the main thread.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "account_client/log_time.h"
#include "account_client/records.h"
#include "account_client/service_ports.h"

namespace QuorvelLogin {

class GameServer : public engine::Behaviour {
 public:
  // Process-wide state.
  static inline int pictureCacheDay = 14;
  static inline float loginTimeOut = 15.0f;
  static inline bool needInit = true;
  static inline std::string gameVersion;
  static inline std::string gameID;
  static inline std::string gcm;
  static inline std::string _accessToken;
  static inline std::string lang;
  static inline int profilePicWidth = 256;
  static inline int profilePicHeight = 256;
  static inline bool FBinit = false;
  static inline bool gameCenterConnected = false;
  static inline std::string debugText = "Debug Mode";

  static constexpr const char* kObjectName = "Quorvel GameServer";
  static constexpr const char* kCatalogueAccount = "100000001";

  // The client; created on first use (and again after Clear()).
  static GameServer& instance();
  // Drops the client object; the next use creates a new one.
  static void Clear();
  // Ports used by clients created from now on and by the current one.
  static void SetPorts(ServicePorts ports);
  static ServicePorts& Ports();

  GameServer();
  ~GameServer() override;
  GameServer(const GameServer&) = delete;

  void Update() override;
  void OnDestroy() override;

  // ---- login (and the public key) ----
  static void setGame(const std::string& id, const std::string& version);
  void updatePKey(QuorvelProfileCallback callback);
  void rlogin(const std::string& pass, const std::string& language, QuorvelProfileCallback callback);
  void qlogin(const std::string& nick, const std::string& language, QuorvelProfileCallback callback);
  // `idToken`: the sign-in provider's signed identity token of the platform user, which names
  // the account (the service reads the e-mail from it); `displayName` is the nick of a new account.
  void loginGoogle(const std::string& language, const std::string& idToken, const std::string& displayName,
                   QuorvelProfileCallback callback);
  // The way back for a device whose stored login is gone: the account `knownId` names (the
  // save still knows its owner) when this device is its own, else the account the service
  // last saw on this device. Never makes a new account.
  void deviceLogin(const std::string& knownId, const std::string& language, QuorvelProfileCallback callback);
  void qloginWWW(const std::string& fb, const std::string& google, const std::string& nick, const std::string& language,
                 const std::string& pass, QuorvelProfileCallback callback, const std::string& idToken = "");
  // Applies a login reply (also used by tests on canned replies).
  void HandleLoginReply(const Json& reply, const QuorvelProfileCallback& callback);

  PlayerInfo playerInfo() const { return _pinfo; }
  Json playerStats() const { return _pStats; }
  static std::string AccessToken() { return _accessToken; }
  static std::string GameID() { return gameID; }
  DateTime ServerTime() const;
  static void SetLang(const std::string& l) { lang = l; }
  DateTime GameTime(const std::string& text) const;

  // ---- player data operations ----
  void LoadItem_Server(const std::string& Target, QuorvelJsonCallback cb);
  void LoadCharater_Server(const std::string& Target, QuorvelJsonCallback cb);
  void LoadCardPool_Server(QuorvelJsonCallback cb);
  void LoadStage_Server(QuorvelJsonCallback cb);
  void SaveStage_Server(int stageNo, QuorvelJsonCallback cb);
  void AddCoin_Server(int addcoin, QuorvelJsonCallback cb);
  // A battle's coins (what it paid, not a total) and the progress it made, under the game's own
  // key for the battle: the service credits a key once. `stage` below -1: no progress to record.
  // `cb` gets the reply, or the service's error, or "No reply" when none came.
  void BattleReward_Server(const std::string& battle, int coin, int stage, QuorvelJsonCallback cb);
  void LevelUp_Server(int Cost, const std::string& type, QuorvelJsonCallback cb);
  void DrawTest(int flag, int drawMax, const std::string& poolName, QuorvelJsonCallback cb);
  void GetADCoin(QuorvelProfileCallback cb);
  // The same claim with the whole answer: {"coin", "left", "next"} when granted; on a refusal the
  // error text and the answer (its "left" and "next" when the day's claims are used up).
  void FreeCoin_Server(QuorvelJsonCallback cb);
  // The player's draws from one pool, newest first: {"array": [{"time", "PoolType", "drawMax",
  // "upDataCoin", "cost", "result": [numbers]}]}.
  void LoadDrawHistory_Server(const std::string& poolType, QuorvelJsonCallback cb);
  // Links the platform account of `idToken` (a signed identity token) to this player.
  void GoogleIdUpdate_Server(const std::string& idToken, const std::string& GoogleNick, QuorvelJsonCallback cb);
  void Languagedate_Server(const std::string& language, QuorvelJsonCallback cb);
  void IAP(IAPProduct product, const std::string& orderID, const std::string& sku, const std::string& receipt,
           const std::string& signature, const std::string& reason, QuorvelJsonCallback cb);
  void AddItem(const std::string& itemName, int level, QuorvelProfileCallback cb);
  void AddItemBase(const std::string& itemName, int level, QuorvelProfileCallback cb);
  void SaveCharaterBase_Server(const std::string& charaterNo, QuorvelJsonCallback cb);
  void Test(QuorvelProfileCallback cb);

  std::map<ServerData, Json> ServerData_Json;

  // Errors that the pass-through and acknowledge-only replies keep from their callers
  // (operation name, error text): screens waiting on such a reply can stop waiting.
  using SwallowedErrorListener = std::function<void(const std::string& operation, const std::string& err)>;
  int AddSwallowedErrorListener(SwallowedErrorListener listener);
  void RemoveSwallowedErrorListener(int id);
  std::string lastSwallowedError;

  // ---- mail and support ----
  void getMail(QuorvelProfileCallback cb);
  void updateMail(int MailID, MailAction action, QuorvelProfileCallback cb);
  void getQnA(QuorvelProfileCallback cb);
  void sendQnA(const std::string& message, QuorvelProfileCallback cb);
  void sendMail(int receiver, const std::string& subject, const std::string& message, int32_t coin,
                QuorvelProfileCallback cb);
  void sendMail(int receiver, const std::string& subject, const std::string& message, int64_t coin,
                QuorvelProfileCallback cb);
  const std::vector<QuorvelLogin::Mail>& Mail() const { return mailCache; }
  const std::vector<QuorvelLogin::QnA>& QnA() const { return QnACache; }

  // ---- other operations ----
  void statsQuery(const StatsQuery& query, QuorvelProfileCallback callback);
  void statsEasyQuery(const StatsQuery& query, QuorvelEasyCallback callback);
  void AddTrophyListener(QuorvelProfileCallback listener) { trophyListener = std::move(listener); }
  void CheckTrophy(int category, const std::string& field);
  void checkInObsolete(QuorvelLootCallback cb);
  void checkInMJ(int multiplier, QuorvelLootCallback cb);
  void checkIn(bool doublePay, QuorvelLootCallback cb);
  void readChat(ChatChannel channel, int newerThan, QuorvelJsonCallback cb);
  void sendChat(const std::string& msg, int channel, QuorvelProfileCallback cb);
  void retreiveLeaderboard(const std::string& key, QuorvelProfileCallback cb);
  void uploadSave(const std::string& saveString, QuorvelProfileCallback cb);
  void downloadSave(QuorvelProfileCallback cb);
  void getLanguage(QuorvelProfileCallback cb);
  void changeNick(const std::string& nick, QuorvelProfileCallback cb);
  void startChoice(int choice, QuorvelProfileCallback cb);
  void friendQuery(FriendAction action, const std::string& param, QuorvelFbInviteCallback cb);
  void drawPet(int version, const std::string& currency, int amount, int pool, QuorvelProfileCallback cb);
  void drawHero(int version, const std::string& currency, int amount, int pool, QuorvelProfileCallback cb);
  void editDeck(int deckID, int hero, const std::array<int32_t, 6>& pets, QuorvelProfileCallback cb);
  void petQuery(const PetQuery& query, QuorvelJsonCallback cb);
  void achieveQuery(QuorvelProfileCallback cb);
  void dailyDoneQuery(QuorvelProfileCallback cb);
  void buildQuery(const BuildQuery& query, const std::string& newValue, const std::string& newValue2,
                  QuorvelJsonCallback cb);
  void breedQuery(const BuildQuery& query, const std::string& newValue, const std::string& newValue2,
                  QuorvelJsonCallback cb);
  void itemQuery(const ItemQuery& query, QuorvelJsonCallback cb);
  void missionQuery(int missionID, QuorvelJsonCallback cb);
  void trophyQuery(const Trophy& trophy, QuorvelLootCallback cb);
  void dailyQuery(const DailyMission& mission, QuorvelLootCallback cb);
  void guildQuery(GuildAction action, QuorvelJsonCallback cb);
  void guildQuery(GuildAction action, const std::string& guildName, QuorvelJsonCallback cb);
  void guildQuery(GuildAction action, int guildID, QuorvelJsonCallback cb);
  void guildQuery(GuildAction action, int guildID, const std::string& motto, QuorvelJsonCallback cb);
  void guildQuery(GuildAction action, int guildID, int member, QuorvelJsonCallback cb);
  void galleryQuery(const std::string& item, QuorvelProfileCallback cb);
  void startBattle(int map, const std::vector<std::string>& item, int friendID, QuorvelJsonCallback cb);
  void reportBattle(const std::string& result, QuorvelJsonCallback cb);
  void reportBattle(const Json& result, QuorvelJsonCallback cb);
  void adGetGem(QuorvelProfileCallback cb);
  // `stats` 1–6 buys a stat ("sta1"…), 7–12 a skill ("sk1"…).
  void buyHeroStats(int heroID, int stats, int price, QuorvelProfileCallback cb);
  void currencyExchange(const std::string& from, const std::string& to, double pay, QuorvelProfileCallback cb);
  void addXP(int xp, QuorvelJsonCallback cb);
  void getTransactionID(const std::string& sku, QuorvelProfileCallback cb);
  void verifyTransaction(int transactionID, const std::string& sku, const std::string& receipt,
                         const std::string& signature, QuorvelProfileCallback cb);
  void LoadServerTime(QuorvelProfileCallback cb);
  // Account links of the shared client; this game links accounts with GoogleIdUpdate_Server.
  void bindFbCB(const std::string& fb, QuorvelProfileCallback cb);
  void bindGCB(const std::string& google, QuorvelProfileCallback cb);

  int GetPetPos(int petID) const;
  int GetBuildPos(int bID) const;
  int GetUpgradeSec(int brID) const;
  int GetTask(int rID) const;
  int GetBuildUpgrade(const std::string& type, int rank) const;
  void ResetRandomReward();

  // Trophy and daily-mission progress against the current stats and lists.
  bool achieved(const Trophy& t) const;
  std::string progress(const Trophy& t) const;
  int CompareTo(const Trophy& a, const Trophy& b) const;
  bool achieved(const DailyMission& t) const;
  std::string progress(const DailyMission& t) const;
  int CompareTo(const DailyMission& a, const DailyMission& b) const;

  // Advances the time-outs and the cloud-save timer; called once per frame by Update.
  void Tick(float deltaTime, float unscaledDeltaTime);
  LogTime& secondsPassed() { return *_secondsPassed; }

  // ---- instance state filled by the login reply ----
  PlayerInfo _pinfo;
  Json _pStats = Json::object();
  PlayerGooglePlayGameInfo _pGpgInfo;
  PlayerGooglePlayGameInfo _pFbInfo;
  std::vector<Reward> _checkin;
  std::vector<Pet> _petList;
  std::vector<Hero> _heroList;
  std::vector<Deck> _deckList;
  std::vector<Friend> _friendList;
  std::vector<Friend> _inviteList;
  std::vector<Build> _buildList;
  std::vector<ExchangeRate> _exchangeRate;
  std::vector<Trophy> _trophy;
  std::vector<DailyMission> _daily;
  Json _itemList = Json::object();
  Json _priceList = Json::object();
  Json _galleryList = Json::object();
  Json _achieve = Json::object();
  Json _dailyDone = Json::object();
  Json _alchemyRecipes = Json::object();
  Json _bReq = Json::object();
  DateTime _serverTime{};
  std::unique_ptr<LogTime> _secondsPassed;
  std::string imei;
  bool loginInitiated = false;
  bool deviceLoginNext_ = false;  // the next login request is a device login
  std::string deviceLoginId_;
  QuorvelProfileCallback loginCB;
  int _choice = 0;

  std::vector<QuorvelLogin::Mail> mailCache;
  std::vector<QuorvelLogin::QnA> QnACache;
  std::map<std::string, std::vector<Ranking>> leaderboardCache;
  std::map<std::string, std::pair<int, double>> leaderboardCacheIndex;  // key → (myRank, myScore)
  std::vector<ExtraLevel> ExtraLvlCache;
  std::vector<Guild> guildSearched;
  std::vector<Ranking> leaderboardTop;
  std::vector<Ranking> leaderboardFriends;
  Battle currentBattle;
  bool hasBattle = false;
  Mission nextMission;
  Guild guildDetail;

 private:
  Json Head() const;
  bool GuardFails(const std::string& check, const std::function<void(const std::string&)>& fail) const;
  // GuardFails handing the text and `rest` to `cb` (when set).
  template <class Callback, class... Rest>
  bool GuardFailsTo(const std::string& check, const Callback& cb, const Rest&... rest) const {
    return GuardFails(check, [&](const std::string& e) { if (cb) cb(e, rest...); });
  }
  void Send(const std::string& url, const Json& fields, std::function<void(const Json&)> onReply);
  void Swallow(const std::string& operation, const std::string& err);
  std::string ProfilePid() const;
  void Log(const std::string& text) const;
  void ApplyCurrencyReward(const Reward& r);
  Pet PetFrom(const Json& j) const;
  double CountedValue(int category, const std::string& field, const Json& list, bool& present) const;
  void StartDueUpload();

  QuorvelProfileCallback trophyListener;
  std::map<int, SwallowedErrorListener> swallowedListeners;
  int nextListenerId = 1;

  // Cloud save: the upload waits for the next tick of a half-speed one-second timer.
  std::string pendingSave;
  QuorvelProfileCallback pendingSaveCB;
  bool uploadDue = false;
  float saveTimer = 0;
  struct HttpWait {
    bool upload = false;
    bool posted = false;
    float waited = 0;
    QuorvelProfileCallback cb;
    std::shared_ptr<bool> settled;
    std::string save;
  };
  std::vector<HttpWait> httpWaits;
  void CloudPost(HttpWait& w);
  // Public key fetch in flight.
  struct KeyWait {
    float waited = 0;
    QuorvelProfileCallback cb;
    std::shared_ptr<bool> settled;
  };
  std::vector<KeyWait> keyWaits;
  void RestartCounter();
  void ApplyLevelReply(const Json& reply);
  static void HttpSettle(std::shared_ptr<bool> settled, bool upload, QuorvelProfileCallback cb,
                         const std::string& err, const std::string& body);
};

// Parsing helpers of the login reply, exposed for the records' own tests.
Pet ParsePet(const Json& j, const GameServer& gs);
Friend ParseFriend(const Json& j, const GameServer& gs, bool invite);
Reward ParseCheckinReward(const std::string& text);
Trophy ParseTrophy(const Json& j);
std::string DottedPid(const std::string& pid);
std::string UndottedPid(const std::string& pid);

}  // namespace QuorvelLogin
