#pragma once
// Value records, enumerations and callback types of the account-service client.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace QuorvelLogin {

// Replies keep their member order: callers read "the first member" of load replies.
using Json = nlohmann::ordered_json;

// Service times are civil times without a zone; kept as seconds on the system clock's epoch.
using DateTime = std::chrono::sys_seconds;

struct Reward {
  int32_t rewardType = 0;
  int32_t rewardEnum = 0;
  double amount = 0;
  std::string item;
};

struct PlayerInfo {
  int32_t id = 0;
  std::string pid;
  std::string nick;
  std::string pass;
  std::string googleID;
  std::string fbID;
  int32_t checkinRow = 0;
  int32_t checkinTotal = 0;
  double checkinRewardO = 0;
  std::string checkinReward;
  bool canCheckin = false;
  int32_t nextCheckin = 0;
  int32_t friendCount = 0;
  int32_t guildID = 0;
  std::string guildName;
  int32_t guildRole = 0;
  int32_t guildLevel = 0;
  int32_t guildWeekly = 0;
  DateTime guildTime{};
};

struct PlayerGooglePlayGameInfo {
  std::string id;
  std::string name;
  std::string avatarTexture;  // pictures are not downloaded by this game
};

struct Pet {
  int32_t id = 0;
  std::string type;
  int32_t rank = 0;
  int32_t gender = 0;
  int32_t status = 0;
  std::string name;
  int32_t level = 0;
  int32_t xp = 0;
  DateTime cooldown1{};
  DateTime cooldown2{};
};

struct Hero {
  int32_t id = 0;
  std::string type;
  int32_t rank = 0;
  int32_t status = 0;
  std::array<int32_t, 6> stats{};
  std::array<int32_t, 6> skill{};
  int32_t level = 0;
  int32_t xp = 0;
};

struct Deck {
  int32_t id = 0;
  int32_t hero = 0;
  std::array<int32_t, 6> pets{};
};

struct Friend {
  int32_t id = 0;
  std::string fbid;
  std::string nick;
  int32_t level = 0;
  int32_t friendship = 0;
  DateTime cooldown{};
  DateTime lastSeen{};
  Hero hero;
  std::array<Pet, 6> pets{};
};

struct Build {
  int32_t id = 0;
  std::string type;
  int32_t rank = 0;
  int32_t status = 0;
  int32_t task = 0;
  int32_t upgrade = 0;
  int32_t rID = 0;
  int32_t multiple = 0;
  DateTime taskFinish{};
  int32_t brID = 0;
  DateTime upgradeFinish{};
  DateTime cooldown{};
};

struct ExchangeRate {
  std::string from;
  std::string to;
  double pay = 0;
  double receive = 0;
  std::string remarks;
};

struct Trophy {
  std::string TrophyName;
  int32_t category = 0;
  std::string field;
  int32_t count = 0;
  Reward reward;
  bool collected = false;
};

struct DailyMission {
  std::string TrophyName;
  int32_t category = 0;
  std::string field;
  int32_t count = 0;
  Reward reward;
  bool collected = false;
};

enum class MailAction { SetRead = 0, Delete = 1, CollectAttachment = 2 };
const char* MailActionName(MailAction a);

struct Mail {
  int32_t mid = 0;
  std::string sender;
  int32_t senderID = 0;
  std::string subject;
  std::string message;
  std::string url;
  Reward reward;
  bool isRead = false;
  bool isCollected = false;
  std::string date;
};

struct QnA {
  std::string message;
  bool isQuery = false;
};

struct Ranking {
  int32_t rank = 0;
  std::string nick;
  double score = 0;
  bool isMe = false;
};

struct Battle {
  int32_t id = 0;
  int32_t friend_ = 0;  // "friend" is a keyword
  int32_t map = 0;
  std::string config;
  std::string reward;
  int32_t xp = 0;
};

struct Mission {
  int32_t missionID = 0;
  std::string mName;
  std::string objective;
  int32_t count = 0;
  int32_t complete = 0;
  int32_t xp = 0;
  double coin = 0;
};

enum class GuildRole { Applicant = 0, Member = 1, Officer = 2, GuildMaster = 3, Left = 4 };

struct GuildMember {
  int32_t id = 0;
  std::string nick;
  int32_t level = 0;
  int32_t role = 0;
  int32_t score = 0;
  DateTime loginTime{};
};

struct Guild {
  int32_t guildID = 0;
  std::string guildName;
  std::string motto;
  int32_t level = 0;
  int32_t xp = 0;
  int32_t status = 0;
  int32_t weekly = 0;
  int32_t lastWeek = 0;
  int32_t memberCount = 0;
  std::string guildMaster;
  std::vector<GuildMember> members;
};

struct ExtraLevel {
  int32_t levelID = 0;
  std::string levelData;
  int32_t remainingSeconds = 0;
  bool taken = false;
};

enum class ServerData { NON = 0, CardPool = 1, Charater = 2, Item = 3 };
enum class IAPProduct { gem = 0, pack = 1, privilege = 2 };
const char* IAPProductName(IAPProduct p);

enum class StatsAction { spend, set, earn };
enum class ItemAction { list, listPrice, sell, buy, use };
enum class AlchemyAction { list };
enum class PetAction { list, updateType, updateStatus, harvest };
enum class BuildAction { list, listReq, upgrade, destroy, cancel, complete, task, cxltask, comtask, collect };
enum class FriendAction { suggest, search, add, cxlAdd, confirm, delete_ };
enum class GuildAction {
  list, search, create, memberList, disband, join, cxlJoin, leave, transfer, approve, reject,
  promote, demote, kick, motto
};
enum class TrophyAction { listDef, listAchieve, collect };
enum class ChatChannel { System, World, Guild, All };

const char* StatsActionName(StatsAction a);
const char* ItemActionName(ItemAction a);
const char* PetActionName(PetAction a);
const char* BuildActionName(BuildAction a);
const char* FriendActionName(FriendAction a);
const char* GuildActionName(GuildAction a);

struct StatsQuery {
  StatsAction action = StatsAction::earn;
  std::string field;
  double value = 0;
};
struct ItemQuery {
  ItemAction action = ItemAction::list;
  std::string field;
  int32_t value = 0;
};
struct AlchemyQuery {
  AlchemyAction action = AlchemyAction::list;
  std::string field;
  int32_t value = 0;
};
struct PetQuery {
  PetAction action = PetAction::list;
  int32_t petID = 0;
  std::string type;
  int32_t status = 0;
};
struct BuildQuery {
  BuildAction action = BuildAction::list;
  int32_t bID = 0;
  std::string type;
  int32_t status = 0;
};

// err is empty on success and holds the error text otherwise; an empty message stands for none.
using QuorvelProfileCallback = std::function<void(const std::string& err, const std::string& message)>;
// A null Json message stands for none.
using QuorvelJsonCallback = std::function<void(const std::string& err, const Json& message)>;
using QuorvelEasyCallback =
    std::function<void(const std::string& err, const std::string& message, const std::string& field, double val)>;
using QuorvelLootCallback = std::function<void(const std::string& err, const std::string& message, const Reward& reward)>;
using QuorvelFbInviteCallback = std::function<void(const std::string& err, const std::vector<Friend>& friends)>;
using QuorvelPictureCallback = std::function<void(const std::string& err, const std::string& pic)>;

}  // namespace QuorvelLogin
