#include <CLI/CLI.hpp>
#include <ctime>
#include <sstream>

#include "accountd/app.h"
#include "accountd/keys.h"
#include "accountd/remote_config.h"
#include "accountd/service.h"
#include "accountd/sql.h"
#include "accountd/store.h"

namespace sandrift::server {

std::string StoreUrl(const std::string& data_dir, const std::string& db_url) {
  if (!db_url.empty()) return db_url;
  return "sqlite:" + data_dir + "/accounts.db";
}

namespace detail_admin {

std::optional<std::int64_t> ParsePid(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c != '.') d += c;
  if (d.size() != 9 || d.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(d);
}

// Kept apart from the other commands: remote configuration has a file of its own.
void RunConfigAdmin(SqlConn& c, bool set, bool unset, const std::string& name, const std::string& value,
                    std::int64_t now, std::ostream& o) {
  if (set) {
    SetRemoteConfig(c, name, value, now);
    o << "config " << name << " set\n";
  } else if (unset) {
    o << "config " << name << (UnsetRemoteConfig(c, name) ? " removed\n" : " was not set\n");
  } else {
    for (const auto& [k, v] : RemoteConfigValues(c)) o << k << "\t" << v << "\n";
  }
}

}  // namespace detail_admin

int RunAdmin(const AdminArgs& where, const std::vector<std::string>& words, std::string& out) {
  using detail_admin::ParsePid;
  using detail_admin::RunConfigAdmin;
  std::ostringstream o;
  CLI::App app{"sandrift-accountd admin"};
  app.require_subcommand(1);

  std::string to, subject, message;
  std::int64_t coins = 0;
  auto* mail = app.add_subcommand("mail", "mail to players");
  auto* mail_send = mail->add_subcommand("send", "send a mail, optionally with coins");
  mail_send->add_option("--to", to, "player id or all")->required();
  mail_send->add_option("--subject", subject)->required();
  mail_send->add_option("--message", message)->required();
  // A larger amount is refused here rather than sent as a reward no collection can pay.
  mail_send->add_option("--coins", coins, "coins attached, at most " + std::to_string(kMaxMailCoins))
      ->check(CLI::Range(std::int64_t{0}, kMaxMailCoins));
  int attach_item = 0, attach_charater = 0, attach_count = 1;
  mail_send->add_option("--item", attach_item, "attach this item (its number)")->excludes("--coins");
  mail_send->add_option("--charater", attach_charater, "attach this character (its number)")
      ->excludes("--coins")->excludes("--item");
  mail_send->add_option("--count", attach_count, "copies of the attached item or character")
      ->check(CLI::Range(1, 100));
  mail->require_subcommand(1);

  auto* qna = app.add_subcommand("qna", "support questions");
  auto* qna_list = qna->add_subcommand("list", "list the support threads");
  auto* qna_answer = qna->add_subcommand("answer", "answer a player");
  qna_answer->add_option("--to", to)->required();
  qna_answer->add_option("--message", message)->required();
  qna->require_subcommand(1);

  std::string show_pid;
  auto* players = app.add_subcommand("players", "players");
  auto* players_list = players->add_subcommand("list");
  auto* players_show = players->add_subcommand("show");
  players_show->add_option("pid", show_pid)->required();
  players->require_subcommand(1);

  std::string pool_type;
  std::vector<int> pickups;
  double round1 = -1, round2 = -1;
  auto* pools = app.add_subcommand("pools", "gacha pools");
  auto* pools_list = pools->add_subcommand("list");
  auto* pools_set = pools->add_subcommand("set", "create or change a pool");
  pools_set->add_option("--type", pool_type)->required();
  pools_set->add_option("--pickups", pickups, "up to three numbers, 0 for none")->expected(1, 3);
  pools_set->add_option("--round1", round1)->check(CLI::Range(0.0, 100.0));
  pools_set->add_option("--round2", round2)->check(CLI::Range(0.0, 100.0));
  auto* pools_remove = pools->add_subcommand("remove");
  pools_remove->add_option("--type", pool_type)->required();
  pools->require_subcommand(1);

  std::string player;
  auto* draws = app.add_subcommand("draws", "draw history of a player");
  draws->add_option("--player", player)->required();
  auto* ledger = app.add_subcommand("ledger", "coin changes of a player");
  ledger->add_option("--player", player)->required();

  std::int64_t level = 0, cost = 0;
  auto* costs = app.add_subcommand("costs", "character level-up costs");
  auto* costs_list = costs->add_subcommand("list");
  auto* costs_set = costs->add_subcommand("set");
  costs_set->add_option("--level", level)->required()->check(CLI::Range(1, 4));
  costs_set->add_option("--cost", cost)->required()->check(CLI::NonNegativeNumber);
  costs->require_subcommand(1);

  std::string config_name, config_value;
  auto* config = app.add_subcommand("config", "remote configuration values for every player");
  auto* config_list = config->add_subcommand("list");
  auto* config_set = config->add_subcommand("set", "set a value");
  config_set->add_option("name", config_name)->required();
  config_set->add_option("value", config_value)->required();
  auto* config_unset = config->add_subcommand("unset", "remove a value");
  config_unset->add_option("name", config_name)->required();
  config->require_subcommand(1);

  std::vector<std::string> rev(words.rbegin(), words.rend());
  try {
    app.parse(rev);
  } catch (const CLI::ParseError& e) {
    std::ostringstream err;
    app.exit(e, err, err);
    out = err.str();
    return e.get_exit_code() == 0 ? 0 : 2;
  }

  std::unique_ptr<SqlPool> pool;
  try {
    pool = std::make_unique<SqlPool>(StoreUrl(where.data_dir, where.db_url), 1);
  } catch (const std::exception& e) {
    out = std::string("cannot open the store: ") + e.what() + "\n";
    return 1;
  }
  auto lease = pool->acquire();
  SqlConn& c = *lease;
  Migrate(c);
  const std::int64_t now = std::time(nullptr);
  int status = 0;
  try {
    if (*mail_send) {
      if (static_cast<int>(message.size()) > 4000 * 4) throw std::runtime_error("message too long");
      std::string reward = coins > 0 ? "0,0," + std::to_string(coins) : "";
      if (attach_item > 0) reward = "1," + std::to_string(attach_item) + "," + std::to_string(attach_count);
      if (attach_charater > 0) reward = "2," + std::to_string(attach_charater) + "," + std::to_string(attach_count);
      std::int64_t sent = 0;
      WithTx(c, [&] {
        if (to == "all") {
          auto rows = c.query("SELECT pid FROM players WHERE pid <> ?", {kCatalogueId});
          for (const auto& r : rows)
            c.query("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) "
                    "VALUES (?, 'Sandrift', 0, ?, ?, '', ?, ?)",
                    {r.i64(0), subject, message, reward, now});
          sent = static_cast<std::int64_t>(rows.size());
        } else {
          auto pid = ParsePid(to);
          if (!pid || c.query("SELECT 1 FROM players WHERE pid = ?", {*pid}).empty())
            throw std::runtime_error("no such player: " + to);
          c.query("INSERT INTO mail(pid, sender, sender_id, subject, message, url, reward, created) "
                  "VALUES (?, 'Sandrift', 0, ?, ?, '', ?, ?)",
                  {*pid, subject, message, reward, now});
          sent = 1;
        }
        return true;
      });
      o << "sent " << sent << " mail\n";
    } else if (*qna_list) {
      auto rows = c.query("SELECT q.pid, p.nick, q.is_answer, q.created, q.message FROM qna q "
                          "LEFT JOIN players p ON p.pid = q.pid ORDER BY q.pid, q.id");
      for (const auto& r : rows)
        o << r.str(0) << "\t" << r.str(1) << "\t" << (r.i64(2) ? "answer" : "question") << "\t"
          << RecordText(r.i64(3)) << "\t" << r.str(4) << "\n";
    } else if (*qna_answer) {
      auto pid = ParsePid(to);
      if (!pid || c.query("SELECT 1 FROM players WHERE pid = ?", {*pid}).empty())
        throw std::runtime_error("no such player: " + to);
      c.query("INSERT INTO qna(pid, message, is_answer, created) VALUES (?, ?, 1, ?)", {*pid, message, now});
      o << "answered " << *pid << "\n";
    } else if (*players_list) {
      for (const auto& r : c.query("SELECT pid, nick, coin, stage, last_login FROM players WHERE pid <> ? ORDER BY pid",
                                   {kCatalogueId}))
        o << r.str(0) << "\t" << r.str(1) << "\tcoin=" << r.str(2) << "\tstage=" << r.str(3)
          << "\tlast_login=" << (r.i64(4) ? RecordText(r.i64(4)) : "-") << "\n";
    } else if (*players_show) {
      auto pid = ParsePid(show_pid);
      auto rows = pid ? c.query("SELECT pid, nick, coin, stage, device, google, lang, created, last_login FROM players "
                                "WHERE pid = ?",
                                {*pid})
                      : SqlRows{};
      if (rows.empty()) throw std::runtime_error("no such player: " + show_pid);
      const auto& r = rows[0];
      o << "pid " << r.str(0) << "\nnick " << r.str(1) << "\ncoin " << r.str(2) << "\nstage " << r.str(3)
        << "\ndevice " << r.str(4) << "\ngoogle " << r.str(5) << "\nlang " << r.str(6) << "\ncreated "
        << RecordText(r.i64(7)) << "\n";
      for (const auto& i : c.query("SELECT item_no, level FROM items WHERE pid = ? ORDER BY item_no", {*pid}))
        o << "item " << i.str(0) << " level " << i.str(1) << "\n";
      for (const auto& i :
           c.query("SELECT chara_no, level, chara_rank FROM characters WHERE pid = ? ORDER BY chara_no", {*pid}))
        o << "character " << i.str(0) << " level " << (i.i64(1) + 1) << " rank " << i.str(2) << "\n";
    } else if (*pools_list) {
      for (const auto& r : c.query("SELECT type, pickup1, pickup2, pickup3, round1, round2 FROM pools ORDER BY ord, type"))
        o << r.str(0) << "\tpickups=" << r.str(1) << "," << r.str(2) << "," << r.str(3) << "\tRound1=" << r.dbl(4)
          << "\tRound2=" << r.dbl(5) << "\n";
    } else if (*pools_set) {
      if (pool_type != "Charater" && pool_type != "Invoked" && pool_type != "Magic" && pool_type != "Weapon")
        throw std::runtime_error("pool type must be Charater, Invoked, Magic or Weapon");
      WithTx(c, [&] {
        auto cur = c.query(std::string("SELECT pickup1, pickup2, pickup3, round1, round2 FROM pools WHERE type = ?") +
                               c.lock(),
                           {pool_type});
        std::int64_t p[3] = {0, 0, 0};
        double r1 = 0, r2 = 0;
        if (!cur.empty()) {
          for (int i = 0; i < 3; ++i) p[i] = cur[0].i64(i);
          r1 = cur[0].dbl(3);
          r2 = cur[0].dbl(4);
        }
        if (!pickups.empty())
          for (int i = 0; i < 3; ++i) p[i] = i < static_cast<int>(pickups.size()) ? pickups[i] : 0;
        if (round1 >= 0) r1 = round1;
        if (round2 >= 0) r2 = round2;
        auto ord = c.query("SELECT COALESCE(MAX(ord), -1) + 1 FROM pools");
        c.query("INSERT INTO pools(type, ord, pickup1, pickup2, pickup3, round1, round2) VALUES (?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT(type) DO UPDATE SET pickup1 = excluded.pickup1, pickup2 = excluded.pickup2, "
                "pickup3 = excluded.pickup3, round1 = excluded.round1, round2 = excluded.round2",
                {pool_type, ord.at(0).i64(0), p[0], p[1], p[2], r1, r2});
        return true;
      });
      o << "pool " << pool_type << " saved\n";
    } else if (*pools_remove) {
      c.query("DELETE FROM pools WHERE type = ?", {pool_type});
      o << "pool " << pool_type << " removed\n";
    } else if (*draws) {
      auto pid = ParsePid(player);
      if (!pid) throw std::runtime_error("bad player id: " + player);
      for (const auto& r : c.query("SELECT created, pool, n_draws, paid, cost, results FROM draws WHERE pid = ? ORDER BY id",
                                   {*pid}))
        o << RecordText(r.i64(0)) << "\t" << r.str(1) << "\tx" << r.str(2) << "\t" << (r.i64(3) ? "paid" : "free")
          << "\tcost=" << r.str(4) << "\t" << r.str(5) << "\n";
    } else if (*ledger) {
      auto pid = ParsePid(player);
      if (!pid) throw std::runtime_error("bad player id: " + player);
      for (const auto& r : c.query(
               "SELECT created, delta, bal_before, bal_after, reason FROM ledger WHERE pid = ? ORDER BY id", {*pid}))
        o << RecordText(r.i64(0)) << "\t" << r.str(1) << "\t" << r.str(2) << " -> " << r.str(3) << "\t" << r.str(4)
          << "\n";
    } else if (*config_list || *config_set || *config_unset) {
      RunConfigAdmin(c, config_set->parsed(), config_unset->parsed(), config_name, config_value, now, o);
    } else if (*costs_list) {
      for (const auto& r : c.query("SELECT level, cost FROM levelup_costs ORDER BY level"))
        o << "level " << r.str(0) << "\t" << r.str(1) << "\n";
    } else if (*costs_set) {
      c.query("INSERT INTO levelup_costs(level, cost) VALUES (?, ?) ON CONFLICT(level) DO UPDATE SET cost = excluded.cost",
              {level, cost});
      o << "level " << level << " costs " << cost << "\n";
    }
  } catch (const std::exception& e) {
    o << "error: " << e.what() << "\n";
    status = 1;
  }
  out = o.str();
  return status;
}

}  // namespace sandrift::server
