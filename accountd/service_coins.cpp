// Coins, draws and level-ups: stage coins, free coins, check-in, paid and free draws, character levels.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <spdlog/spdlog.h>

#include "accountd/service_internal.h"

namespace sandrift::server {

Json Service::AddCoin(Ctx& x) {
  auto total = detail_service::Int(x.req, "addcoin");
  if (!total) return detail_service::Err("Invalid coin total");
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  if (*total < 0) return detail_service::Err("Invalid coin total");
  if (*total > p->coin + cfg_.max_stage_reward) return detail_service::Err("Coin total too high");
  if (*total <= p->coin) return Json{{"coin", p->coin}};  // a stale total never takes coins away
  const I delta = *total - p->coin;
  const std::string day = DayText(x.now);
  if (cfg_.max_daily_stage_coins > 0 &&
      detail_service::DailyUse(x.c, x.pid, "stagecoins", day) + delta > cfg_.max_daily_stage_coins)
    return detail_service::Err(errors::kDailyCoins);
  if (cfg_.coin_pace) {
    auto rows = x.c.query("SELECT coin_pace_ms FROM players WHERE pid = ?", {x.pid});
    const CoinPace pace{cfg_.max_stage_reward, cfg_.shortest_battle_ms, cfg_.coin_pace_burst};
    const I mark = PaceGrant(pace, rows.empty() ? 0 : rows[0].i64(0), x.now * 1000, delta);
    if (mark < 0) return detail_service::Err(errors::kCoinsTooFast);
    x.c.query("UPDATE players SET coin_pace_ms = ? WHERE pid = ?", {mark, x.pid});
  }
  if (cfg_.max_daily_stage_coins > 0) detail_service::AddDailyUse(x.c, x.pid, "stagecoins", day, delta);
  detail_service::SetCoins(x.c, x.pid, p->coin, *total, NameStageGrant(content_.stages, delta, p->stage), x.now);
  return Json{{"coin", *total}};
}

Json Service::CharaLevelUp(Ctx& x) {
  auto cost = detail_service::Int(x.req, "cost");
  auto type = detail_service::Int(x.req, "type");
  if (!cost || !type) return detail_service::Err(errors::kInvalidRequest);
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  auto ch = x.c.query(std::string("SELECT level FROM characters WHERE pid = ? AND chara_no = ?") + x.c.lock(),
                      {x.pid, *type});
  if (ch.empty()) return detail_service::Err("Character not owned");
  const I level = ch[0].i64(0) + 1;  // stored 0-based, shown from 1
  if (level > 4) return detail_service::Err("Character at top level");
  auto costs = x.c.query("SELECT cost FROM levelup_costs WHERE level = ?", {level});
  const I want = costs.empty() ? kDefaultLevelUpCost[level] : costs[0].i64(0);
  if (*cost != want) return detail_service::Err("Wrong cost");
  if (p->coin < want) return detail_service::Err(errors::kNotEnoughCoins);
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin - want, "level up character " + std::to_string(*type), x.now);
  x.c.query("UPDATE characters SET level = level + 1 WHERE pid = ? AND chara_no = ?", {x.pid, *type});
  return Json{{"type", *type}, {"Level", level}, {"coin", p->coin - want}};
}

// A draw's player row (locked) beside its pool's row, which is NULL when there is no such pool.
SqlStatement Service::DrawLockStatement(SqlConn& c, I pid, const std::string& pool_type) {
  return {std::string("SELECT p.coin, p.stage, p.nick, q.type, q.pickup1, q.pickup2, q.pickup3, q.round1, q.round2 "
                      "FROM players p LEFT JOIN pools q ON q.type = ? WHERE p.pid = ?") +
              (c.postgres() ? " FOR UPDATE OF p" : ""),
          {pool_type, pid}};
}

std::shared_ptr<const Catalogue> Service::DrawCatalogue(SqlConn& c) {
  {
    std::lock_guard lk(catalogue_mu_);
    if (catalogue_) return catalogue_;
  }
  auto cat = std::make_shared<Catalogue>();
  for (const auto& r : c.query("SELECT 1, chara_no FROM characters WHERE pid = ? "
                               "UNION ALL SELECT 2, item_no FROM items WHERE pid = ? ORDER BY 1, 2",
                               {kCatalogueId, kCatalogueId}))
    (r.i64(0) == 1 ? cat->characters : cat->items).push_back(static_cast<int>(r.i64(1)));
  std::lock_guard lk(catalogue_mu_);
  // Kept once there is one: the store is seeded before it serves, and never after.
  if (!cat->characters.empty() || !cat->items.empty()) catalogue_ = cat;
  return cat;
}

Json Service::Draw(Ctx& x) {
  if (detail_service::Text(x.req, "targetID") != std::to_string(kCatalogueId)) return detail_service::Err("Invalid draw catalogue");
  auto n = detail_service::Int(x.req, "drawMax");
  auto paid = detail_service::Int(x.req, "upDataCoin");
  if (!n || !paid || (*paid != 0 && *paid != 1)) return detail_service::Err(errors::kInvalidRequest);
  I price = 0;
  if (*paid == 1) {
    if (*n == 1) price = 100;
    else if (*n == 10) price = 980;
    else if (*n == 100) price = 9500;
    else return detail_service::Err("Invalid draw count");
  } else if (*n != 1) {
    return detail_service::Err("Invalid draw count");
  }
  // Read with the token (a draw always names its player and carries a token).
  auto p = x.locked ? detail_service::PlayerFrom(*x.locked) : std::nullopt;
  if (!p) return detail_service::Err(errors::kAccessDenied);
  const SqlRow& row = (*x.locked)[0];
  if (row.is_null(3)) return detail_service::Err("Unknown pool");
  PoolDef pool;
  pool.type = row.str(3);
  for (int i = 0; i < 3; ++i) pool.pickup[i] = static_cast<int>(row.i64(4 + i));
  pool.round1 = row.dbl(7);
  pool.round2 = row.dbl(8);
  {
    std::lock_guard lk(pools_mu_);
    draw_pools_[pool.type] = pool;
  }
  const auto rates = rates_.Get(pool, DrawCatalogue(x.c));
  const std::string day = DayText(x.now);
  const std::string free_key = "freedraw:" + pool.type;
  if (*paid == 0) {
    if (detail_service::DailyUse(x.c, x.pid, free_key, day) >= 1) return detail_service::Err("No free draw left today");
  } else if (p->coin < price) {
    return detail_service::Err(errors::kNotEnoughCoins);
  }
  std::vector<int> got;
  {
    std::lock_guard lk(rnd_mu_);
    for (I i = 0; i < *n; ++i) {
      int v = DrawOne(*rates, *rnd_);
      if (v == 0) return detail_service::Err("Pool is empty");
      got.push_back(v);
    }
  }
  for (int v : got) {
    // A duplicate raises what the player has: an item one level, a character one rank.
    if (v >= 1000)
      x.c.exec("INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) "
                "ON CONFLICT(pid, item_no) DO UPDATE SET level = items.level + 1",
                {x.pid, I{v}});
    else
      x.c.exec("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, 1) "
                "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + 1",
                {x.pid, I{v}});
  }
  I coin = p->coin;
  if (*paid == 1) {
    detail_service::SetCoins(x.c, x.pid, p->coin, p->coin - price, "draw " + std::to_string(*n) + " " + pool.type, x.now);
    coin -= price;
  } else {
    detail_service::AddDailyUse(x.c, x.pid, free_key, day);
  }
  x.c.exec("INSERT INTO draws(pid, pool, n_draws, paid, cost, results, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {x.pid, pool.type, *n, *paid, price, detail_service::Join(got), x.now});
  Json arr = Json::array();
  for (int v : got) arr.push_back(v);
  return Json{{"array", arr}, {"coin", coin}};
}

std::optional<Json> Service::PaidDrawAtOnce(const Json& req, I key_idx, I req_idx, const std::string& digest,
                                            const std::string& peer) {
  auto n = detail_service::Int(req, "drawMax");
  const I pid = detail_service::Pid(detail_service::Text(req, "pid")).value_or(-1);
  const std::string token = detail_service::Text(req, "accessToken");
  if (detail_service::Int(req, "upDataCoin") != 1 || !n || pid < 0 || token.empty() ||
      detail_service::Text(req, "targetID") != std::to_string(kCatalogueId))
    return std::nullopt;
  const I price = *n == 1 ? 100 : *n == 10 ? 980 : *n == 100 ? 9500 : 0;
  if (price == 0) return std::nullopt;
  PoolDef pool;
  {
    std::lock_guard lk(pools_mu_);
    auto it = draw_pools_.find(detail_service::Text(req, "PoolType"));
    if (it == draw_pools_.end()) return std::nullopt;
    pool = it->second;
  }
  try {
    auto lease = pool_.acquire();
    const auto rates = rates_.Get(pool, DrawCatalogue(*lease));
    std::vector<int> got;
    {
      std::lock_guard lk(rnd_mu_);
      for (I i = 0; i < *n; ++i) {
        const int v = DrawOne(*rates, *rnd_);
        if (v == 0) return std::nullopt;
        got.push_back(v);
      }
    }
    std::string picks = "{";
    for (int v : got) picks += (picks.size() > 1 ? "," : "") + std::to_string(v);
    picks += "}";
    Json arr = Json::array();
    for (int v : got) arr.push_back(v);
    const I now = Now();
    // One statement on its own: its commit goes with it, in the same round trip.
    auto rows = lease->query(
        "SELECT status, reply FROM sandrift_paid_draw(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "CAST(? AS INTEGER[]), ?, ?, ?)",
        {key_idx, req_idx, digest, now, Sha256Hex(token), pid, pool.type, I{pool.pickup[0]}, I{pool.pickup[1]},
         I{pool.pickup[2]}, pool.round1, pool.round2, *n, price, picks,
         "draw " + std::to_string(*n) + " " + pool.type, detail_service::Join(got), arr.dump()});
    if (rows.empty()) return std::nullopt;
    const std::string status = rows[0].str(0);
    NoteWrite(true);
    if (status == "ok") {
      Json reply = Json::parse(rows[0].str(1), nullptr, false);
      if (!reply.is_discarded()) return reply;
      return detail_service::Err(errors::kServerBusy);
    }
    if (status == "seen") {
      // A line seen before gets the reply it got then; none yet: its first run is under way.
      if (rows[0].is_null(1)) return detail_service::Err(errors::kServerBusy);
      if (rows[0].str(1).empty()) return detail_service::Err(errors::kAlreadyHandled);
      return OpenReply(rows[0].str(1));
    }
    if (status == "token") return detail_service::Err(errors::kInvalidToken);
    if (status == "denied") return detail_service::Err(errors::kAccessDenied);
    if (status == "coins") return detail_service::Err(errors::kNotEnoughCoins);
    {
      // The pool changed since it was read: the general path reads it again.
      std::lock_guard lk(pools_mu_);
      draw_pools_.erase(pool.type);
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    spdlog::debug("draw in one round trip from {}: {}", peer, e.what());
    return std::nullopt;
  }
}

namespace detail_service_coins {

// Seconds from `t` to the next local midnight, where the daily counts start again. (mktime
// would re-read the time zone on every call, which is not safe beside the other workers.)
I SecondsToNextDay(I t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  const I into = I{tm.tm_hour} * 3600 + I{tm.tm_min} * 60 + I{tm.tm_sec};
  return std::max<I>(1, 86400 - into);
}

}  // namespace detail_service_coins

Json Service::CoinUpDate(Ctx& x) {
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  const std::string day = DayText(x.now);
  // The claims left and the seconds until the next day's claims open travel with the answer, so
  // that the screen counts as the service does.
  const I next = detail_service_coins::SecondsToNextDay(x.now);
  const I used = detail_service::DailyUse(x.c, x.pid, "freecoin", day);
  if (used >= cfg_.free_coin_per_day) {
    Json err = detail_service::Err("No free coins left today");
    err["left"] = 0;
    err["next"] = next;
    return err;
  }
  detail_service::AddDailyUse(x.c, x.pid, "freecoin", day);
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + cfg_.free_coin_amount, "free coins", x.now);
  return Json{{"coin", p->coin + cfg_.free_coin_amount}, {"left", I{cfg_.free_coin_per_day} - used - 1}, {"next", next}};
}

// The player's own draw records of one pool, newest first; the screens show the last fifty.
Json Service::DrawHistory(Ctx& x) {
  const std::string pool_type = detail_service::Text(x.req, "PoolType");
  Json arr = Json::array();
  for (const auto& r : x.c.query("SELECT created, pool, n_draws, paid, cost, results FROM draws "
                                 "WHERE pid = ? AND pool = ? ORDER BY id DESC LIMIT 50",
                                 {x.pid, pool_type})) {
    Json result = Json::array();
    const std::string text = r.str(5);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      int v = 0;
      if (std::from_chars(text.data() + at, text.data() + end, v).ec == std::errc()) result.push_back(v);
      at = end + 1;
    }
    arr.push_back(Json{{"time", RecordText(r.i64(0))},
                       {"PoolType", r.str(1)},
                       {"drawMax", r.i64(2)},
                       {"upDataCoin", r.i64(3)},
                       {"cost", r.i64(4)},
                       {"result", result}});
  }
  return Json{{"array", arr}};
}

Json Service::Checkin(Ctx& x) {
  auto rows = x.c.query(std::string("SELECT checkin_row, checkin_total, checkin_day, coin FROM players WHERE pid = ?") +
                            x.c.lock(),
                        {x.pid});
  if (rows.empty()) return detail_service::Err(errors::kAccessDenied);
  const std::string day = DayText(x.now);
  if (rows[0].str(2) == day) return detail_service::Err("Already checked in today");
  I row = rows[0].i64(0) >= 7 ? 1 : rows[0].i64(0) + 1;
  I total = rows[0].i64(1) + 1;
  const I coin = rows[0].i64(3);
  // "doublePay" claims a watched advert, which the service cannot see; this game offers none
  // for its check-in, so the claim pays nothing extra.
  const I amount = 100 * row;
  x.c.query("UPDATE players SET checkin_row = ?, checkin_total = ?, checkin_day = ? WHERE pid = ?",
            {row, total, day, x.pid});
  detail_service::SetCoins(x.c, x.pid, coin, coin + amount, "check-in", x.now);
  return Json{{"checkinRow", row},
              {"checkinTotal", total},
              {"checkinReward", "0,0," + std::to_string(amount)},
              {"canCollect", 0},
              {"coin", coin + amount}};
}

// A battle's coins and progress under the game's own key for it, credited once however often
// (and however late) the game sends it.
Json Service::BattleReward(Ctx& x) {
  const std::string battle = detail_service::Text(x.req, "battle");
  const bool key_ok = !battle.empty() && battle.size() <= 64 &&
                      battle.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
  auto coin = detail_service::Int(x.req, "coin");
  auto stage = detail_service::Int(x.req, "stage");
  if (!key_ok || !coin || *coin < 0 || *coin > cfg_.max_stage_reward || (stage && (*stage < -1 || *stage > 100000)))
    return detail_service::Err(errors::kInvalidRequest);
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  auto claimed = x.c.query("INSERT INTO battle_rewards(pid, battle, coin, stage, created) VALUES (?, ?, ?, ?, ?) "
                           "ON CONFLICT(pid, battle) DO NOTHING RETURNING pid",
                           {x.pid, battle, *coin, stage.value_or(-1), x.now});
  if (claimed.empty()) return Json{{"coin", p->coin}, {"Stage", p->stage}, {"battle", battle}, {"credited", 0}};
  // The same checks as any stage coins (the ceiling, the pacing): a refusal undoes the claim
  // with the rest of the transaction, so the game may send the result again later.
  I balance = p->coin;
  if (*coin > 0) {
    const Json add{{"addcoin", p->coin + *coin}};
    Ctx sub{x.c, add, x.peer, x.now, x.pid};
    Json r = AddCoin(sub);
    if (r.contains("error")) return r;
    balance = r.value("coin", balance);
  }
  I progress = p->stage;
  if (stage && *stage > p->stage) {
    progress = *stage;
    x.c.query("UPDATE players SET stage = ? WHERE pid = ?", {progress, x.pid});
  }
  return Json{{"coin", balance}, {"Stage", progress}, {"battle", battle}, {"credited", 1}};
}

}  // namespace sandrift::server
