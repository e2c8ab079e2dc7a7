// Saves and the rest: catalogue and progress reads, stage progress, counters, leaderboards, the cloud save and the public key.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <spdlog/spdlog.h>

#include "accountd/service_internal.h"

namespace sandrift::server {

// Returns one of three lists chosen by type. The pid in the request must be the caller's own,
// except for the two lists that may be read from the catalogue account. The pools belong to no
// player, yet the same check applies to them.
Json Service::LoadManager(Ctx& x) {
  const std::string type = detail_service::Text(x.req, "type");
  auto named = detail_service::Pid(detail_service::Text(x.req, "pid"));
  if (!named) return detail_service::Err(errors::kAccessDenied);
  // The catalogue account is readable by everyone: its lists are the game's catalogues.
  const bool catalogue = *named == kCatalogueId && (type == "item" || type == "LoadCharater");
  if (!catalogue && *named != x.pid) return detail_service::Err(errors::kAccessDenied);
  Json arr = Json::array();
  if (type == "item") {
    // The item number goes out as text and the level as "qty", whereas characters below send their
    // number as an integer and their rank as "qty".
    for (const auto& r : x.c.query("SELECT item_no, level FROM items WHERE pid = ? ORDER BY item_no", {*named}))
      arr.push_back(Json{{"type", r.str(0)}, {"qty", r.i64(1)}});
  } else if (type == "LoadCharater") {
    for (const auto& r :
         x.c.query("SELECT chara_no, level, chara_rank FROM characters WHERE pid = ? ORDER BY chara_no", {*named}))
      arr.push_back(Json{{"type", r.i64(0)}, {"Level", r.i64(1)}, {"qty", r.i64(2)}});
  } else if (type == "CardPool") {
    for (const auto& r : x.c.query(
             "SELECT type, pickup1, pickup2, pickup3, round1, round2 FROM pools ORDER BY ord, type"))
      arr.push_back(Json{{"Type", r.str(0)},
                         {"PickupNo1", r.i64(1)},
                         {"PickupNo2", r.i64(2)},
                         {"PickupNo3", r.i64(3)},
                         {"Round1", r.dbl(4)},
                         {"Round2", r.dbl(5)}});
  } else {
    return detail_service::Err("Unknown type");
  }
  return Json{{"array", arr}};
}

// Answers -1 when the player has no row, which is also the lowest value SaveStage accepts.
Json Service::LoadStage(Ctx& x) {
  auto rows = x.c.query("SELECT stage FROM players WHERE pid = ?", {x.pid});
  return Json{{"Stage", rows.empty() ? -1 : rows[0].i64(0)}};
}

Json Service::SaveStage(Ctx& x) {
  auto qty = detail_service::Int(x.req, "qty");
  if (!qty || *qty < -1 || *qty > 100000) return detail_service::Err("Invalid stage");
  // The stored stage is read through the player lock, so two reports at once cannot both compare
  // with the same old value and let the lower one win.
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  // Progress only grows: a late or repeated report never takes stages away.
  I stage = std::max(p->stage, *qty);
  // With stage 12 stored, a report of 9 writes nothing and is answered with 12, so the caller
  // learns the kept value.
  if (stage != p->stage) x.c.query("UPDATE players SET stage = ? WHERE pid = ?", {stage, x.pid});
  return Json{{"Stage", stage}};
}

// Changes one named counter by earn, set or spend. The new total is worked out here and written
// whole, so the value must be read, checked and stored in that order.
Json Service::StatsUpdate(Ctx& x) {
  const std::string action = detail_service::Text(x.req, "action"), field = detail_service::Text(x.req, "field");
  auto value = detail_service::Num(x.req, "value");
  if (field.empty() || field.size() > 32 || !value) return detail_service::Err(errors::kInvalidRequest);
  // Balances and progress have their own checked operations.
  static const std::set<std::string> kBalances = {"coin", "Stage", "credit", "gem", "tickC", "tickR", "tickG"};
  if (kBalances.count(field)) return detail_service::Err("Field not allowed");
  // A counter only counts up from 0 to where play can take it: a negative step would earn by
  // spending, and a negative or huge total is no count at all.
  auto cap_it = cfg_.stat_caps.find(field);
  // A field with its own cap uses it; others share the general maximum. The same cap bounds the
  // request's value here and the resulting total further down.
  const double cap = cap_it != cfg_.stat_caps.end() ? cap_it->second : cfg_.max_stat_value;
  if (*value < 0 || *value > cap) return detail_service::Err("Invalid value");
  auto cur = x.c.query(std::string("SELECT value FROM stats WHERE pid = ? AND field = ?") + x.c.lock(), {x.pid, field});
  double v = cur.empty() ? 0 : cur[0].dbl(0);
  // Only earn drops the fraction: earning 2.9 adds 2, while set and spend use the value as given.
  // A counter without a row starts from 0.
  if (action == "earn") v += std::trunc(*value);
  else if (action == "set") v = *value;
  else if (action == "spend") {
    if (v - *value < 0) return detail_service::Err(errors::kNotEnoughCoins);
    v -= *value;
  } else return detail_service::Err(errors::kInvalidRequest);
  // A permitted step can still lead too far: with a cap of 100 and 90 stored, earning 20 gives 110
  // and is refused before anything is written.
  if (v > cap) return detail_service::Err("Invalid value");
  x.c.query("INSERT INTO stats(pid, field, value) VALUES (?, ?, ?) ON CONFLICT(pid, field) DO UPDATE SET value = excluded.value",
            {x.pid, field, v});
  return Json{{"field", field}, {"value", v}};
}

// Returns the top 20 for a score and the caller's own place. The key "coin" ranks balances from
// players, without the catalogue account; other keys rank the stats field of that name.
Json Service::Leaderboard(Ctx& x) {
  const std::string key = detail_service::Text(x.req, "scoreKey");
  if (key.empty() || key.size() > 32) return detail_service::Err(errors::kInvalidRequest);
  const bool coin = key == "coin";
  Json top = Json::array();
  const std::string sql =
      coin ? "SELECT pid, nick, coin FROM players WHERE pid <> ? ORDER BY coin DESC, pid LIMIT 20"
           : "SELECT s.pid, p.nick, s.value FROM stats s JOIN players p ON p.pid = s.pid WHERE s.field = ? "
             "ORDER BY s.value DESC, s.pid LIMIT 20";
  auto rows = coin ? x.c.query(sql, {kCatalogueId}) : x.c.query(sql, {key});
  int rank = 0;
  I my_rank = 0;
  double my_score = 0;
  for (const auto& r : rows) {
    ++rank;
    bool me = r.i64(0) == x.pid;
    if (me) { my_rank = rank; my_score = r.dbl(2); }
    top.push_back(Json{{"rank", rank}, {"nick", r.str(1)}, {"score", r.dbl(2)}, {"isMe", me ? 1 : 0}});
  }
  // A rank of 0 means the caller was not among the rows above, so score and place are looked up
  // separately. A player without a row for this key scores 0.
  if (my_rank == 0) {
    auto mine = coin ? x.c.query("SELECT coin FROM players WHERE pid = ?", {x.pid})
                     : x.c.query("SELECT value FROM stats WHERE pid = ? AND field = ?", {x.pid, key});
    my_score = mine.empty() ? 0 : mine[0].dbl(0);
    auto better = coin ? x.c.query("SELECT COUNT(*) FROM players WHERE coin > ? AND pid <> ?", {my_score, kCatalogueId})
                       : x.c.query("SELECT COUNT(*) FROM stats WHERE field = ? AND value > ?", {key, my_score});
    // The place is one more than the number of strictly higher scores: 30 better players give rank
    // 31.
    my_rank = (better.empty() ? 0 : better[0].i64(0)) + 1;
  }
  auto nick = x.c.query("SELECT nick FROM players WHERE pid = ?", {x.pid});
  Json me = Json::array();
  me.push_back(Json{{"rank", my_rank}, {"nick", nick.empty() ? "" : nick[0].str(0)}, {"score", my_score}, {"isMe", 1}});
  return Json{{"leaderboard", me}, {"top", top}, {"frd", Json::array()}, {"myRank", my_rank}, {"myScore", my_score}};
}

Json Service::SaveManager(Ctx&) {
  // Catalogue and inventory edits are operator commands, never a player's request.
  return detail_service::Err("Operator only");
}

std::string Service::PublicKeyBody() const { return PostDataEncrypt(keys_.modulus_b64, keys_); }

// Stores or returns a player's save. It takes a raw form instead of a Ctx, so it finds the player
// from the token and checks expiry and hash itself before touching any save.
Json Service::CloudSave(const std::map<std::string, std::string>& form) {
  auto get = [&](const char* k) {
    auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  auto t0 = std::chrono::steady_clock::now();
  Json reply;
  const std::string game = get("game"), token = get("accessToken");
  try {
    auto lease = pool_.acquire();
    SqlConn& c = *lease;
    // Tokens are looked up by their SHA-256 hash, so the plain token is not what the table is
    // searched for. An empty token skips the query and fails as invalid.
    auto rows = token.empty() ? SqlRows{}
                              : c.query("SELECT pid, expires FROM tokens WHERE token_hash = ?", {Sha256Hex(token)});
    if (rows.empty() || rows[0].i64(1) < Now()) reply = detail_service::Err(errors::kInvalidToken);
    else if (get("hash") != KeyedMd5(game + token, keys_)) reply = detail_service::Err("Invalid hash");
    else {
      const I pid = rows[0].i64(0);
      // Presence decides, not content: get() returns an empty string for a missing field too, so
      // testing its result would turn storing an empty save into a read.
      if (form.count("save")) {
        const std::string save = get("save");
        if (save.size() > cfg_.max_cloud_save) reply = detail_service::Err("Save too large");
        else {
          // The upsert keeps one save per player and replaces the previous one. It runs on the
          // connection that Write passes in, not on the leased one.
          Write([&](SqlConn& w) {
            w.query("INSERT INTO cloud_saves(pid, save, updated) VALUES (?, ?, ?) "
                    "ON CONFLICT(pid) DO UPDATE SET save = excluded.save, updated = excluded.updated",
                    {pid, save, Now()});
          });
          reply = Json{{"result", "Success"}};
        }
      } else {
        auto s = c.query("SELECT save FROM cloud_saves WHERE pid = ?", {pid});
        if (s.empty()) reply = detail_service::Err("No save");
        else reply = Json{{"save", s[0].str(0)}};
      }
    }
  } catch (const std::exception& e) {
    // A store failure becomes an ordinary reply, so control still reaches the metrics below and
    // the failed call is timed as well.
    reply = StoreFailed("cloud save", e.what());
  }
  if (metrics_)
    metrics_->observe("cloudSave", reply.contains("error"),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return reply;
}

Json Service::ServerTime(const Json&, I now) { return Json{{"time", ClockText(now)}}; }

Json Service::Language(const Json& req, I) {
  std::string lang = detail_service::Text(req, "lang");
  // A code longer than 16 bytes is answered as empty; shorter ones are echoed unchanged.
  if (lang.size() > 16) lang.clear();
  return Json{{"lang", lang}};
}

}  // namespace sandrift::server
