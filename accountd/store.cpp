#include "accountd/store.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "data/coin_products.h"
#include "data/read_csv.h"
#include "data/records.h"

namespace sandrift::server {

namespace detail_store {

std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ToInt(const std::string& s, int* out) {
  try {
    std::size_t pos = 0;
    int v = std::stoi(s, &pos);
    if (pos != s.size()) return false;
    *out = v;
    return true;
  } catch (...) {
    return false;
  }
}

bool ToDouble(std::string s, double* out) {
  if (!s.empty() && s.back() == '%') s.pop_back();
  try {
    std::size_t pos = 0;
    double v = std::stod(s, &pos);
    if (pos != s.size()) return false;
    *out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// Dialect placeholders in the migration scripts.
std::string Dialect(std::string sql, bool pg) {
  const std::string id = "{ID}";
  const std::string rep = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  for (std::size_t p; (p = sql.find(id)) != std::string::npos;) sql.replace(p, id.size(), rep);
  return sql;
}

const char* const kMigrations[] = {
    // 1: accounts, sessions, inventory, coins, draws, mail, support
    R"SQL(
CREATE TABLE players(
  pid BIGINT PRIMARY KEY, pass_hash TEXT NOT NULL, pass_sealed TEXT NOT NULL, nick TEXT NOT NULL,
  device TEXT NOT NULL DEFAULT '', google TEXT, google_nick TEXT NOT NULL DEFAULT '',
  lang TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '',
  coin BIGINT NOT NULL DEFAULT 0 CHECK (coin >= 0), stage BIGINT NOT NULL DEFAULT -1,
  checkin_row INTEGER NOT NULL DEFAULT 0, checkin_total INTEGER NOT NULL DEFAULT 0,
  checkin_day TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL, last_login BIGINT NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX players_google ON players(google);
CREATE TABLE tokens(token_hash TEXT PRIMARY KEY, pid BIGINT NOT NULL, expires BIGINT NOT NULL);
CREATE INDEX tokens_pid ON tokens(pid);
CREATE TABLE session_keys(idx {ID}, sealed TEXT NOT NULL, last_used BIGINT NOT NULL);
CREATE TABLE replies(key_idx BIGINT NOT NULL, req_idx BIGINT NOT NULL, digest TEXT NOT NULL,
  reply TEXT NOT NULL, created BIGINT NOT NULL, PRIMARY KEY (key_idx, req_idx));
CREATE TABLE items(pid BIGINT NOT NULL, item_no INTEGER NOT NULL, level INTEGER NOT NULL,
  PRIMARY KEY (pid, item_no));
CREATE TABLE characters(pid BIGINT NOT NULL, chara_no INTEGER NOT NULL, level INTEGER NOT NULL,
  chara_rank INTEGER NOT NULL, PRIMARY KEY (pid, chara_no));
CREATE TABLE pools(type TEXT PRIMARY KEY, ord INTEGER NOT NULL, pickup1 INTEGER NOT NULL,
  pickup2 INTEGER NOT NULL, pickup3 INTEGER NOT NULL, round1 DOUBLE PRECISION NOT NULL,
  round2 DOUBLE PRECISION NOT NULL);
CREATE TABLE levelup_costs(level INTEGER PRIMARY KEY, cost BIGINT NOT NULL);
CREATE TABLE ledger(id {ID}, pid BIGINT NOT NULL, delta BIGINT NOT NULL, bal_before BIGINT NOT NULL,
  bal_after BIGINT NOT NULL, reason TEXT NOT NULL, created BIGINT NOT NULL);
CREATE INDEX ledger_pid ON ledger(pid, id);
CREATE TABLE draws(id {ID}, pid BIGINT NOT NULL, pool TEXT NOT NULL, n_draws INTEGER NOT NULL,
  paid INTEGER NOT NULL, cost BIGINT NOT NULL, results TEXT NOT NULL, created BIGINT NOT NULL);
CREATE INDEX draws_pid ON draws(pid, id);
CREATE TABLE daily_use(pid BIGINT NOT NULL, what TEXT NOT NULL, day TEXT NOT NULL,
  use_count INTEGER NOT NULL, PRIMARY KEY (pid, what, day));
CREATE TABLE mail(mid {ID}, pid BIGINT NOT NULL, sender TEXT NOT NULL, sender_id BIGINT NOT NULL,
  subject TEXT NOT NULL, message TEXT NOT NULL, url TEXT NOT NULL DEFAULT '', reward TEXT NOT NULL DEFAULT '',
  is_read INTEGER NOT NULL DEFAULT 0, is_collected INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0, created BIGINT NOT NULL);
CREATE INDEX mail_pid ON mail(pid, mid);
CREATE TABLE qna(id {ID}, pid BIGINT NOT NULL, message TEXT NOT NULL, is_answer INTEGER NOT NULL,
  created BIGINT NOT NULL);
CREATE INDEX qna_pid ON qna(pid, id);
CREATE TABLE receipts(receipt_hash TEXT PRIMARY KEY, pid BIGINT NOT NULL, sku TEXT NOT NULL,
  order_id TEXT NOT NULL, coins BIGINT NOT NULL, created BIGINT NOT NULL);
CREATE TABLE stats(pid BIGINT NOT NULL, field TEXT NOT NULL, value DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (pid, field));
CREATE TABLE cloud_saves(pid BIGINT PRIMARY KEY, save TEXT NOT NULL, updated BIGINT NOT NULL);
CREATE TABLE chat(id {ID}, channel BIGINT NOT NULL, pid BIGINT NOT NULL, nick TEXT NOT NULL,
  msg TEXT NOT NULL, created BIGINT NOT NULL);
CREATE TABLE friends(pid BIGINT NOT NULL, friend_pid BIGINT NOT NULL, status INTEGER NOT NULL,
  created BIGINT NOT NULL, PRIMARY KEY (pid, friend_pid));
)SQL",
    // 2: remembered replies are told apart by the line's digest too, so two lines that share a
    // request number (two channels on one key) never overwrite each other's memory
    R"SQL(
DROP TABLE replies;
CREATE TABLE replies(key_idx BIGINT NOT NULL, req_idx BIGINT NOT NULL, digest TEXT NOT NULL,
  reply TEXT NOT NULL, created BIGINT NOT NULL, PRIMARY KEY (key_idx, req_idx, digest));
CREATE INDEX replies_created ON replies(created);
)SQL",
    // 3: the pacing mark of each player's stage coins (milliseconds of virtual time)
    R"SQL(
ALTER TABLE players ADD COLUMN coin_pace_ms BIGINT NOT NULL DEFAULT 0;
)SQL",
    // 4: where each account was made (the per-address creation limit), whether a session key
    // was ever used (unused ones expire early), and login failures shared by every process
    R"SQL(
ALTER TABLE players ADD COLUMN created_addr TEXT NOT NULL DEFAULT '';
CREATE INDEX players_created_addr ON players(created_addr, created);
ALTER TABLE session_keys ADD COLUMN used INTEGER NOT NULL DEFAULT 1;
CREATE TABLE login_failures(fkey TEXT PRIMARY KEY, failures INTEGER NOT NULL, last_failure BIGINT NOT NULL);
)SQL",
    // 5: remote configuration values that operators set for every player
    R"SQL(
CREATE TABLE remote_config(name TEXT PRIMARY KEY, value TEXT NOT NULL, updated BIGINT NOT NULL);
)SQL",
    // 6: the periodic cleanup finds what it forgets through indexes, so its time follows what
    // it forgets and not how much is remembered (it holds SQLite's single writer meanwhile);
    // replies are forgotten by their session key, and those whose key is already gone go now
    R"SQL(
CREATE INDEX tokens_expires ON tokens(expires);
CREATE INDEX session_keys_last_used ON session_keys(last_used);
CREATE INDEX session_keys_unused ON session_keys(last_used) WHERE used = 0;
CREATE INDEX login_failures_last ON login_failures(last_failure);
CREATE INDEX replies_sealed ON replies(created) WHERE reply <> '';
DROP INDEX replies_created;
DELETE FROM replies WHERE NOT EXISTS (SELECT 1 FROM session_keys k WHERE k.idx = replies.key_idx);
)SQL",
    // 7: battle results a game kept while it could not reach the service, credited once each
    // by the key the game gave them; a device's own account is found by its device
    R"SQL(
CREATE TABLE battle_rewards(pid BIGINT NOT NULL, battle TEXT NOT NULL, coin BIGINT NOT NULL,
  stage BIGINT NOT NULL, created BIGINT NOT NULL, PRIMARY KEY (pid, battle));
CREATE INDEX players_device ON players(device, last_login);
)SQL",
    // 8: where each session key's request numbers stand, kept by the store so that every
    // process sharing it tells a resend from the request after the client's counter came round:
    // the furthest position seen (laps of 999 numbers and the number), and each remembered
    // reply's position (0: from before positions were kept)
    R"SQL(
ALTER TABLE session_keys ADD COLUMN req_pos BIGINT NOT NULL DEFAULT 0;
ALTER TABLE replies ADD COLUMN req_pos BIGINT NOT NULL DEFAULT 0;
)SQL",
    // 9: a paid draw in one round trip on PostgreSQL: the line's claim, the token, the player's
    // row and the pool as the service drew from it, the draw's writes and its remembered reply
    // (a draw's reply holds nothing secret, so it is kept as its JSON text after "json:"). Every
    // refusal takes back the claim, so a refused draw changes nothing.
    R"SQL(-- postgresql only
CREATE FUNCTION sandrift_paid_draw(p_key BIGINT, p_req BIGINT, p_digest TEXT, p_now BIGINT, p_token TEXT,
    p_pid BIGINT, p_pool TEXT, p_pickup1 INTEGER, p_pickup2 INTEGER, p_pickup3 INTEGER,
    p_round1 DOUBLE PRECISION, p_round2 DOUBLE PRECISION, p_n INTEGER, p_price BIGINT, p_picks INTEGER[],
    p_reason TEXT, p_results TEXT, p_array TEXT, OUT status TEXT, OUT reply TEXT)
LANGUAGE plpgsql AS $fn$
DECLARE
  t_pid BIGINT;
  t_expires BIGINT;
  bal BIGINT;
  v INTEGER;
  made TEXT;
BEGIN
  INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (p_key, p_req, p_digest, '', p_now)
    ON CONFLICT (key_idx, req_idx, digest) DO NOTHING;
  IF NOT FOUND THEN
    status := 'seen';
    SELECT r.reply INTO reply FROM replies r WHERE r.key_idx = p_key AND r.req_idx = p_req AND r.digest = p_digest;
    RETURN;
  END IF;
  SELECT k.pid, k.expires INTO t_pid, t_expires FROM tokens k WHERE k.token_hash = p_token;
  IF NOT FOUND OR t_expires < p_now THEN
    status := 'token';
  ELSIF t_pid <> p_pid THEN
    status := 'denied';
  ELSE
    SELECT p.coin INTO bal FROM players p WHERE p.pid = p_pid FOR UPDATE;
    IF NOT FOUND THEN
      status := 'denied';
    ELSIF NOT EXISTS (SELECT 1 FROM pools q WHERE q.type = p_pool AND q.pickup1 = p_pickup1 AND q.pickup2 = p_pickup2
                        AND q.pickup3 = p_pickup3 AND q.round1 = p_round1 AND q.round2 = p_round2) THEN
      status := 'pool';
    ELSIF bal < p_price THEN
      status := 'coins';
    END IF;
  END IF;
  IF status IS NOT NULL THEN
    DELETE FROM replies r WHERE r.key_idx = p_key AND r.req_idx = p_req AND r.digest = p_digest;
    RETURN;
  END IF;
  FOREACH v IN ARRAY p_picks LOOP
    -- A duplicate raises what the player has: an item one level, a character one rank.
    IF v >= 1000 THEN
      INSERT INTO items(pid, item_no, level) VALUES (p_pid, v, 1)
        ON CONFLICT (pid, item_no) DO UPDATE SET level = items.level + 1;
    ELSE
      INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (p_pid, v, 0, 1)
        ON CONFLICT (pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + 1;
    END IF;
  END LOOP;
  UPDATE players SET coin = bal - p_price WHERE pid = p_pid;
  INSERT INTO ledger(pid, delta, bal_before, bal_after, reason, created)
    VALUES (p_pid, -p_price, bal, bal - p_price, p_reason, p_now);
  INSERT INTO draws(pid, pool, n_draws, paid, cost, results, created)
    VALUES (p_pid, p_pool, p_n, 1, p_price, p_results, p_now);
  made := '{"array":' || p_array || ',"coin":' || (bal - p_price) || '}';
  UPDATE replies r SET reply = 'json:' || made WHERE r.key_idx = p_key AND r.req_idx = p_req AND r.digest = p_digest;
  reply := made;
  status := 'ok';
END
$fn$;
)SQL",
};

}  // namespace detail_store

std::vector<PoolDef> ParsePoolTable(const std::string& csv_text, std::string* error) {
  using namespace detail_store;
  std::vector<PoolDef> out;
  auto table = ReadCsv::MyReadCSV::ParseText(csv_text, "Csv/CardPool");
  if (!table) {
    if (error) *error = "Csv/CardPool: unreadable";
    return out;
  }
  const auto& rows = table.value();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty() || row[0].empty()) continue;
    PoolDef p;
    p.type = row[0];
    bool ok = row.size() >= 6;
    for (int i = 0; ok && i < 3; ++i) ok = ToInt(row[1 + i].empty() ? "0" : row[1 + i], &p.pickup[i]);
    ok = ok && ToDouble(row[4].empty() ? "0" : row[4], &p.round1) && ToDouble(row[5].empty() ? "0" : row[5], &p.round2);
    if (!ok) {
      if (error) *error = "Csv/CardPool: bad row " + std::to_string(r + 1);
      continue;
    }
    out.push_back(p);
  }
  return out;
}

Content LoadContent(const std::string& dir) {
  using namespace detail_store;
  Content c;
  if (dir.empty()) {
    c.problems.push_back("no content directory");
    return c;
  }
  bool ok = false;
  std::string text = ReadFile(dir + "/Csv/Iteam.csv", &ok);
  if (!ok) c.problems.push_back("Csv/Iteam missing");
  else if (auto t = ReadCsv::MyReadCSV::ParseText(text, "Csv/Iteam")) {
    for (std::size_t r = 1; r < t->size(); ++r) {
      const auto& row = (*t)[r];
      int n = 0;
      if (row.size() >= 2 && ToInt(row[0], &n) && n > 1000) {
        c.catalogue.items.push_back(n);
        c.item_names.emplace_back(n, row[1]);
      }
    }
  } else c.problems.push_back("Csv/Iteam unreadable");

  text = ReadFile(dir + "/Csv/Charater.csv", &ok);
  if (!ok) c.problems.push_back("Csv/Charater missing");
  else if (auto t = ReadCsv::MyReadCSV::ParseText(text, "Csv/Charater")) {
    for (std::size_t r = 1; r < t->size(); ++r) {
      int n = 0;
      if (!(*t)[r].empty() && ToInt((*t)[r][0], &n) && n > 0 && n < 1000) c.catalogue.characters.push_back(n);
    }
  } else c.problems.push_back("Csv/Charater unreadable");

  text = ReadFile(dir + "/Csv/CardPool.csv", &ok);
  if (!ok) c.problems.push_back("Csv/CardPool missing");
  else {
    std::string err;
    c.pools = ParsePoolTable(text, &err);
    if (!err.empty()) c.problems.push_back(err);
  }

  text = ReadFile(dir + "/Csv/LevelUpCost.csv", &ok);
  if (!ok) c.problems.push_back("Csv/LevelUpCost missing");
  else if (auto t = ReadCsv::MyReadCSV::ParseText(text, ReadCsv::kLevelUpCostTable)) {
    if (auto costs = ReadCsv::ReadLevelUpCost(*t)) c.levelup_costs = *costs;
    else c.problems.push_back(costs.error().ToString());
  } else c.problems.push_back("Csv/LevelUpCost unreadable");

  text = ReadFile(dir + "/Csv/CoinProduct.csv", &ok);
  if (!ok) c.problems.push_back("Csv/CoinProduct missing");
  else if (auto t = ReadCsv::MyReadCSV::ParseText(text, ReadCsv::kCoinProductTable)) {
    if (auto products = ReadCsv::ReadCoinProducts(*t)) {
      for (const auto& p : *products) c.product_coins[p.id] = p.coins;
    } else c.problems.push_back(products.error().ToString());
  } else c.problems.push_back("Csv/CoinProduct unreadable");

  text = ReadFile(dir + "/Csv/Steages.csv", &ok);
  if (ok) {
    if (auto t = ReadCsv::MyReadCSV::ParseText(text, "Csv/Steages")) {
      if (auto st = ReadCsv::ReadSteages(*t)) {
        for (const auto& s : *st) c.max_stage_reward = std::max<std::int64_t>(c.max_stage_reward, s.BounsCoin + s.FirstCoin);
        c.stages = StageRewardsFrom(*st);
      }
    }
  }
  return c;
}

int SchemaVersion(SqlConn& c) {
  c.script("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied BIGINT NOT NULL)");
  auto rows = c.query("SELECT MAX(version) FROM schema_migrations");
  return rows.empty() ? 0 : static_cast<int>(rows[0].i64(0));
}

void Migrate(SqlConn& c) {
  using namespace detail_store;
  SchemaVersion(c);
  const int total = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
  for (int v = 1; v <= total; ++v) {
    WithTx(c, [&] {
      // Serialises migrating processes on one PostgreSQL database.
      if (c.postgres()) c.query("SELECT pg_advisory_xact_lock(7241001)");
      auto have = c.query("SELECT 1 FROM schema_migrations WHERE version = ?", {std::int64_t{v}});
      if (!have.empty()) return true;
      const std::string script = kMigrations[v - 1];
      // What only PostgreSQL has is still counted as applied on SQLite.
      if (c.postgres() || script.rfind("-- postgresql only", 0) != 0) c.script(Dialect(script, c.postgres()));
      c.query("INSERT INTO schema_migrations(version, applied) VALUES (?, ?)",
              {std::int64_t{v}, static_cast<std::int64_t>(std::time(nullptr))});
      return true;
    });
  }
}

void SeedIfEmpty(SqlConn& c, const Content& content) {
  WithTx(c, [&] {
    if (c.postgres()) c.query("SELECT pg_advisory_xact_lock(7241002)");
    auto have = c.query("SELECT 1 FROM players WHERE pid = ?", {kCatalogueId});
    if (!have.empty()) return true;
    const std::int64_t now = std::time(nullptr);
    // The catalogue account cannot log in: its password hash matches nothing.
    c.query("INSERT INTO players(pid, pass_hash, pass_sealed, nick, created) VALUES (?, '!', '', 'catalogue', ?)",
            {kCatalogueId, now});
    for (int n : content.catalogue.items)
      c.query("INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) ON CONFLICT DO NOTHING",
              {kCatalogueId, std::int64_t{n}});
    for (int n : content.catalogue.characters)
      c.query("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, 1) ON CONFLICT DO NOTHING",
              {kCatalogueId, std::int64_t{n}});
    int ord = 0;
    for (const auto& p : content.pools)
      c.query("INSERT INTO pools(type, ord, pickup1, pickup2, pickup3, round1, round2) VALUES (?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT DO NOTHING",
              {p.type, std::int64_t{ord++}, std::int64_t{p.pickup[0]}, std::int64_t{p.pickup[1]},
               std::int64_t{p.pickup[2]}, p.round1, p.round2});
    for (int lv = 1; lv <= 4; ++lv)
      c.query("INSERT INTO levelup_costs(level, cost) VALUES (?, ?) ON CONFLICT DO NOTHING",
              {std::int64_t{lv}, content.levelup_costs[size_t(lv)]});
    return true;
  });
}

}  // namespace sandrift::server
