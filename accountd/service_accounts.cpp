// Accounts and login: device, password and platform logins, their limits, nick, language and account links.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>

#include <spdlog/spdlog.h>

#include "accountd/service_internal.h"

namespace sandrift::server {

// ---------------------------------------------------------------- handshakes

// Committed before the client hears its index, so any process sharing the store can take its
// first query; but not waited on to reach the disk, or the log's sync and not RSA would bound
// handshakes. The next durable write syncs it (the log is written in order), or at latest
// GroupCommit::lazy_sync (SQLite) or the WAL writer's delay (PostgreSQL) later: a cut of power
// can lose only the keys of that last moment, whose clients must handshake again; their indexes
// are never handed out twice. On SQLite each key is
// a job of the single writer's next group; on PostgreSQL one thread writes the keys that came in
// meanwhile with one statement, instead of a transaction (and a server process's turn) each.
void Service::StartSessionKeyWriter() {
  if (!pool_.postgres()) return;
  auto write = [this](const std::vector<SessionKeyWriter::Row>& rows) {
    std::vector<std::string> idx, sealed, when;
    for (const auto& r : rows) {
      idx.push_back(std::to_string(r.idx));
      sealed.push_back(r.sealed);
      when.push_back(std::to_string(r.now));
    }
    const SqlParams params = {SqlArrayText(idx), SqlArrayText(sealed), SqlArrayText(when)};
    Write([&](SqlConn& c) { c.query(SessionKeyBatchInsertSql(), params); }, false);
  };
  key_writer_ = std::make_unique<SessionKeyWriter>(write, [this](const auto& take) { return ReserveDurably(take); });
}

std::vector<I> Service::ReserveDurably(const std::function<std::vector<I>(SqlConn&)>& take) {
  std::vector<I> got;
  Write([&](SqlConn& c) { got = take(c); });
  return got;
}

Service::~Service() {
  FlushHandshakes();
  key_writer_.reset();
  group_.reset();  // its queued cleanups and reservations run now
}

void Service::AddSessionKey(const std::string& key, const std::string& iv,
                            std::function<void(I idx, std::exception_ptr error)> done) {
  const I now = Now();
  std::string sealed;
  try {
    sealed = SealSecret(gs::Base64Encode(key) + "@" + gs::Base64Encode(iv), keys_);
  } catch (...) {
    return done(0, std::current_exception());
  }
  {
    std::lock_guard lk(in_flight_mu_);
    ++handshakes_in_flight_;
  }
  auto answer = [this, key, iv, now, done = std::move(done)](I idx, std::exception_ptr e) {
    if (!e) {
      std::lock_guard lk(keys_mu_);
      if (key_cache_.size() > 100000) key_cache_.clear();
      key_cache_[idx] = {key, iv, now, false};
    }
    try {
      done(idx, e);
    } catch (...) {}  // the count below must still come down
    if (!e && (++handshake_count_ % 1000) == 0) {
      // After the answer, and not waited on: the cleanup need not reach the disk at once either.
      if (group_) {
        try {
          group_->Post(
              [this](SqlConn& c) {
                ForgetOldReplies(c);
                return true;
              },
              false, [](std::exception_ptr, bool) {});
        } catch (...) {}  // stopping: the next start cleans up
      } else {
        ForgetOld();  // on the key writer's thread, which no caller waits on
      }
    }
    std::lock_guard lk(in_flight_mu_);
    if (--handshakes_in_flight_ == 0) in_flight_cv_.notify_all();
  };
  if (!group_) {
    key_writer_->Add(std::move(sealed), now, std::move(answer));
    return;
  }
  I idx = 0;
  try {
    idx = key_indexes_.Next([this](const auto& take) { return ReserveDurably(take); });
  } catch (...) {
    return answer(0, std::current_exception());
  }
  if (key_indexes_.Low()) {
    auto got = std::make_shared<std::vector<I>>();
    try {
      group_->Post(
          [this, got](SqlConn& c) {
            *got = ReserveSessionKeyIndexes(c, key_indexes_.block());
            return true;
          },
          true, [this, got](std::exception_ptr e, bool) { key_indexes_.Refill(e ? std::vector<I>{} : std::move(*got)); });
    } catch (...) {
      key_indexes_.Refill({});
    }
  }
  auto job = [idx, sealed = std::move(sealed), now](SqlConn& c) {
    c.query(SessionKeyInsertSql(), {idx, sealed, now});
    return true;
  };
  // The answer is shared so that a refused hand-over (the service stopping) can still give it.
  auto shared = std::make_shared<decltype(answer)>(std::move(answer));
  try {
    group_->Post(std::move(job), false, [idx, shared](std::exception_ptr e, bool) { (*shared)(idx, e); });
  } catch (...) {
    (*shared)(0, std::current_exception());
  }
}

I Service::StoreSessionKey(const std::string& key, const std::string& iv) {
  std::promise<I> got;
  AddSessionKey(key, iv, [&](I idx, std::exception_ptr e) {
    if (e) got.set_exception(e);
    else got.set_value(idx);
  });
  return got.get_future().get();
}

void Service::Handshake(std::string_view line, const std::string& peer, std::function<void(LineResult)> done) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] != '#' || AddressSilenced(peer)) return done({});
  if (!HandshakeAllowed(peer)) {
    spdlog::debug("handshake refused from {}: too many", peer);
    return done({});
  }
  // RSA carries "Base64 key@Base64 IV".
  std::string key, iv;
  try {
    std::string plain = HandshakeDecrypt(gs::Base64Decode(line.substr(1)), keys_);
    auto at = plain.find('@');
    if (at == std::string::npos) return done({});
    key = gs::Base64Decode(plain.substr(0, at));
    iv = gs::Base64Decode(plain.substr(at + 1));
  } catch (const std::exception& e) {
    spdlog::debug("handshake refused from {}: {}", peer, e.what());
    return done({});
  }
  if (key.size() != 16 || iv.size() != 16) return done({});
  AddSessionKey(key, iv, [this, peer, done = std::move(done)](I idx, std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        StoreFailed("handshake from " + peer, x.what());
      } catch (...) {
        StoreFailed("handshake from " + peer, "unknown error");
      }
      return done({});
    }
    done({LineOutcome::Reply, std::to_string(idx)});
  });
}

LineResult Service::HandshakeNow(std::string_view line, const std::string& peer) {
  std::promise<LineResult> got;
  Handshake(line, peer, [&](LineResult r) { got.set_value(std::move(r)); });
  return got.get_future().get();
}

void Service::FlushHandshakes() {
  std::unique_lock lk(in_flight_mu_);
  in_flight_cv_.wait(lk, [&] { return handshakes_in_flight_ == 0; });
}

// ---------------------------------------------------------------- logins

BackoffPolicy Service::AccountPolicy() const {
  return {cfg_.login_fail_per_account, cfg_.login_backoff_seconds, cfg_.login_backoff_max_seconds,
          cfg_.login_fail_window_seconds};
}

BackoffPolicy Service::AddressPolicy() const {
  return {cfg_.login_fail_per_address, cfg_.login_backoff_seconds, cfg_.login_backoff_max_seconds,
          cfg_.login_fail_window_seconds};
}

// Past a day's worth of failures an account takes one try per few seconds, from anywhere: the
// guessing stays bounded while the owner, from an address that never failed, waits seconds.
BackoffPolicy Service::AccountDayPolicy() const {
  return {cfg_.login_fail_per_account_day, cfg_.login_account_pace_seconds, cfg_.login_account_pace_seconds, 86400};
}

// The keys a failed login counts against: the address, the account from that address, and the
// account from anywhere (the last two only for accounts that exist).
Service::LoginKeys Service::LoginKeysFor(const std::optional<I>& pid, const std::string& id_text,
                                         const std::string& peer) const {
  // Failures count per account, however its id was written: dots may stand anywhere in it.
  const std::string acct = pid ? std::to_string(*pid) : id_text.substr(0, 32);
  return {"addr:" + peer, "acct:" + acct + "|" + peer, "day:" + acct};
}

bool Service::LoginHeldBack(Ctx& x, const LoginKeys& k) {
  return limiter_->Wait(x.c, k.pair, AccountPolicy(), x.now) > 0 ||
         limiter_->Wait(x.c, k.addr, AddressPolicy(), x.now) > 0 ||
         limiter_->Wait(x.c, k.day, AccountDayPolicy(), x.now) > 0;
}

void Service::LoginFailed(Ctx& x, const LoginKeys& k, bool known) {
  const I now = x.now;
  x.after.push_back([this, k, now, known](SqlConn& c) {
    if (known) {
      limiter_->Fail(c, k.pair, AccountPolicy(), now);
      limiter_->Fail(c, k.day, AccountDayPolicy(), now);
    }
    limiter_->Fail(c, k.addr, AddressPolicy(), now);
  });
}

std::optional<Json> Service::NewAccountRefused(Ctx& x) {
  if (cfg_.new_accounts_per_addr <= 0) return std::nullopt;
  auto rows = x.c.query("SELECT COUNT(*) FROM players WHERE created_addr = ? AND created > ?", {x.peer, x.now - 3600});
  if (!rows.empty() && rows[0].i64(0) >= cfg_.new_accounts_per_addr) return detail_service::Err(errors::kTooManyAccounts);
  return std::nullopt;
}

void Service::PlanLogin(Ctx& x, LoginPlan& plan) {
  auto fresh_account = [&] {
    if (auto e = NewAccountRefused(x)) {
      plan.answer = *e;
      return;
    }
    plan.new_pass = RandomText(8);
    plan.new_hash = HashPassword(plan.new_pass);
    if (metrics_) metrics_->password_hashed();
  };
  if (detail_service::Has(x.req, "idToken") || detail_service::Has(x.req, "google")) {
    // The token first: a refused one must cost no password hash.
    std::string refusal;
    auto who = PlatformIdentity(x, &refusal);
    if (!who) {
      plan.answer = detail_service::Err(refusal);
      return;
    }
    if (x.c.query("SELECT pid FROM players WHERE google = ?", {who->email}).empty()) fresh_account();
    return;
  }
  const std::string id_text = detail_service::Text(x.req, "id");
  if (!detail_service::Has(x.req, "pass")) {
    if ((id_text.empty() || id_text == "0") && !detail_service::Has(x.req, "recover")) fresh_account();
    return;  // a device login is decided in its transaction: a matching device is never held back
  }
  auto pid = detail_service::Pid(id_text);
  const LoginKeys keys = LoginKeysFor(pid, id_text, x.peer);
  if (LoginHeldBack(x, keys)) {
    plan.answer = detail_service::Err(errors::kTooManyAttempts);
    return;
  }
  SqlRows rows;
  if (pid && *pid != kCatalogueId) rows = x.c.query("SELECT pass_hash FROM players WHERE pid = ?", {*pid});
  const std::string pass = detail_service::Text(x.req, "pass");
  const bool checked = !rows.empty() && !pass.empty();
  if (checked && metrics_) metrics_->password_hashed();
  if (!checked || !VerifyPassword(pass, rows[0].str(0))) {
    // Unknown ids need no protection and would only fill the counters.
    LoginFailed(x, keys, !rows.empty());
    plan.answer = detail_service::Err(errors::kIncorrectLogin);
    return;
  }
  plan.pass_ok = true;
}

I Service::CreateAccount(Ctx& x, const std::string& nick, const std::string& device, const std::string& google,
                         std::string* pass_out) {
  std::string pass, hash;
  if (x.plan && !x.plan->new_hash.empty()) {
    pass = x.plan->new_pass;
    hash = x.plan->new_hash;
  } else {
    pass = RandomText(8);
    hash = HashPassword(pass);
    if (metrics_) metrics_->password_hashed();
  }
  std::string sealed = SealSecret(pass, keys_);
  I pid = 0;
  for (int tries = 0; tries < 50; ++tries) {
    I cand = static_cast<I>(RandomUniform(100000000, 999999999));
    if (cand == kCatalogueId) continue;
    auto rows = x.c.query(
        "INSERT INTO players(pid, pass_hash, pass_sealed, nick, device, google, google_nick, lang, model, coin, stage, created, "
        "created_addr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, -1, ?, ?) ON CONFLICT DO NOTHING RETURNING pid",
        {cand, hash, sealed, nick, device, google.empty() ? SqlValue{nullptr} : SqlValue{google},
         google.empty() ? std::string() : nick, detail_service::Text(x.req, "lang"), detail_service::Text(x.req, "model").substr(0, 100), x.now,
         x.peer});
    if (!rows.empty()) {
      pid = cand;
      break;
    }
  }
  if (pid == 0) throw SqlError("no free player id");
  // The default loadout and the first character, so a new player can start the tutorial.
  for (const auto& name : cfg_.default_item_names) {
    int no = 0;
    for (const auto& [n, nm] : content_.item_names)
      if (nm == name) { no = n; break; }
    if (no == 0) no = (&name == &cfg_.default_item_names[0]) ? 1001 : 3001;
    x.c.query("INSERT INTO items(pid, item_no, level) VALUES (?, ?, 1) ON CONFLICT DO NOTHING", {pid, I{no}});
  }
  x.c.query("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, 1, 0, 1)", {pid});
  if (cfg_.welcome_coins > 0)
    detail_service::SendMailRow(x.c, pid, cfg_.operator_name, 0, "Welcome", "Welcome to Sandrift! Here are some coins to start with.",
                "0,0," + std::to_string(cfg_.welcome_coins), x.now);
  *pass_out = pass;
  return pid;
}

Json Service::LoginReply(Ctx& x, I pid, const std::string& pass_plain) {
  std::string token = RandomText(40, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  x.c.query("INSERT INTO tokens(token_hash, pid, expires) VALUES (?, ?, ?)",
            {Sha256Hex(token), pid, x.now + static_cast<I>(cfg_.token_valid_days) * 86400});
  std::string lang = detail_service::Text(x.req, "lang");
  x.c.query("UPDATE players SET last_login = ?, lang = ? WHERE pid = ?", {x.now, lang, pid});
  auto rows = x.c.query(
      "SELECT nick, google, coin, stage, checkin_row, checkin_total, checkin_day, pass_sealed FROM players WHERE pid = ?",
      {pid});
  const auto& r = rows.at(0);
  std::string pass = pass_plain;
  if (pass.empty()) {
    try {
      pass = OpenSecret(r.str(7), keys_);
    } catch (...) {
      pass.clear();
    }
  }
  Json stats = Json::object();
  stats["coin"] = r.i64(2);
  stats["Stage"] = r.i64(3);
  for (const auto& s : x.c.query("SELECT field, value FROM stats WHERE pid = ? ORDER BY field", {pid})) {
    double v = s.dbl(1);
    if (std::floor(v) == v && std::fabs(v) < 9e15) stats[s.str(0)] = static_cast<I>(v);
    else stats[s.str(0)] = v;
  }
  auto frd = x.c.query("SELECT COUNT(*) FROM friends WHERE pid = ? AND status = 1", {pid});
  Json j;
  j["accessToken"] = token;
  j["time"] = ClockText(x.now);
  j["pid"] = std::to_string(pid);
  j["nick"] = r.str(0);
  j["googleID"] = r.str(1);
  j["fbID"] = "";
  j["checkinRow"] = r.i64(4);
  j["checkinTotal"] = r.i64(5);
  j["canCollect"] = r.str(6) == DayText(x.now) ? 0 : 1;
  j["frdCount"] = frd.empty() ? 0 : frd[0].i64(0);
  j["pass"] = pass;
  j["stats"] = stats;
  j["lang"] = lang;
  return j;
}

Json Service::QLogin(Ctx& x) {
  const std::string device = detail_service::Text(x.req, "device").substr(0, 200);
  std::string nick = detail_service::Text(x.req, "nick");
  if (!detail_service::ValidNick(nick) || detail_service::ReservedNick(nick, cfg_.operator_name)) nick = "Player";

  // A platform login names its account only through a token the sign-in provider signed: an
  // e-mail in the request proves nothing.
  if (detail_service::Has(x.req, "idToken") || detail_service::Has(x.req, "google")) {
    std::string refusal;
    auto who = PlatformIdentity(x, &refusal);
    if (!who) return detail_service::Err(refusal);
    const std::string google = who->email;
    auto rows = x.c.query(std::string("SELECT pid FROM players WHERE google = ?") + x.c.lock(), {google});
    if (!rows.empty()) return LoginReply(x, rows[0].i64(0), "");
    if (auto e = NewAccountRefused(x)) return *e;
    std::string pass;
    I pid = CreateAccount(x, nick, device, google, &pass);
    return LoginReply(x, pid, pass);
  }

  const bool has_pass = detail_service::Has(x.req, "pass");
  const std::string id_text = detail_service::Text(x.req, "id");
  if (!has_pass && (id_text.empty() || id_text == "0") && detail_service::Has(x.req, "recover"))
    return DeviceLogin(x, device);
  if (has_pass || (!id_text.empty() && id_text != "0")) {
    auto pid = detail_service::Pid(id_text);
    if (has_pass) {
      // The password was checked before the transaction; only a match gets here.
      if (!x.plan || !x.plan->pass_ok || !pid) return detail_service::Err(errors::kIncorrectLogin);
      x.c.query("UPDATE players SET device = ? WHERE pid = ?", {device, *pid});
      return LoginReply(x, *pid, detail_service::Text(x.req, "pass"));
    }
    std::optional<SqlRow> row;
    if (pid && *pid != kCatalogueId) {
      auto rows = x.c.query(std::string("SELECT device FROM players WHERE pid = ?") + x.c.lock(), {*pid});
      if (!rows.empty()) row = rows[0];
    }
    // The owner's own device is never held back by failures others caused.
    if (row && !device.empty() && row->str(0) == device) return LoginReply(x, *pid, "");
    // A game that kept the identifier earlier versions derived from the machine moves the
    // account to its random one; from then on the derived one names nothing.
    const std::string old_device = detail_service::Text(x.req, "oldDevice").substr(0, 200);
    if (row && !device.empty() && !old_device.empty() && row->str(0) == old_device) {
      x.c.query("UPDATE players SET device = ? WHERE pid = ?", {device, *pid});
      return LoginReply(x, *pid, "");
    }
    const LoginKeys keys = LoginKeysFor(pid, id_text, x.peer);
    if (LoginHeldBack(x, keys)) return detail_service::Err(errors::kTooManyAttempts);
    LoginFailed(x, keys, row.has_value());
    return detail_service::Err(errors::kDeviceNotMatched);
  }

  if (auto e = NewAccountRefused(x)) return *e;
  std::string pass;
  I pid = CreateAccount(x, nick, device, "", &pass);
  return LoginReply(x, pid, pass);
}

std::optional<IdentityClaims> Service::PlatformIdentity(Ctx& x, std::string* refusal) {
  if (!identity_ || !identity_->enabled()) {
    *refusal = errors::kSignInOff;
    return std::nullopt;
  }
  const std::string token = detail_service::Text(x.req, "idToken");
  if (token.empty()) {
    *refusal = errors::kTokenRequired;
    return std::nullopt;
  }
  std::string why;
  auto who = identity_->Verify(token, x.now, &why);
  if (!who) {
    spdlog::info("identity token refused from {}: {}", x.peer, why);
    *refusal = errors::kBadIdentity;
  }
  return who;
}

Json Service::GoogleIdUpdate(Ctx& x) {
  std::string refusal;
  auto who = PlatformIdentity(x, &refusal);
  if (!who) return detail_service::Err(refusal);
  const std::string g = who->email;
  const std::string gn = detail_service::Text(x.req, "googleNick");
  if (detail_service::Chars(gn) > 100) return detail_service::Err(errors::kInvalidRequest);
  auto other = x.c.query("SELECT pid FROM players WHERE google = ?", {g});
  if (!other.empty() && other[0].i64(0) != x.pid) return detail_service::Err("Google account already linked");
  x.c.query("UPDATE players SET google = ?, google_nick = ? WHERE pid = ?", {g, gn, x.pid});
  return Json{{"googleID", g}, {"googleNick", gn}};
}

Json Service::LanguageUpdate(Ctx& x) {
  const std::string lang = detail_service::Text(x.req, "lang");
  if (lang.size() > 16) return detail_service::Err(errors::kInvalidRequest);
  x.c.query("UPDATE players SET lang = ? WHERE pid = ?", {lang, x.pid});
  return Json{{"lang", lang}};
}

Json Service::Rename(Ctx& x) {
  const std::string nick = detail_service::Text(x.req, "nick");
  if (!detail_service::ValidNick(nick)) return detail_service::Err("Invalid nick");
  if (detail_service::ReservedNick(nick, cfg_.operator_name)) return detail_service::Err("Nick not allowed");
  x.c.query("UPDATE players SET nick = ? WHERE pid = ?", {nick, x.pid});
  return Json{{"nick", nick}};
}

// A login that names only its device: the account last used on it, never a new one.
Json Service::DeviceLogin(Ctx& x, const std::string& device) {
  SqlRows rows;
  if (!device.empty())
    rows = x.c.query("SELECT pid FROM players WHERE device = ? AND pid <> ? ORDER BY last_login DESC LIMIT 1",
                     {device, I{kCatalogueId}});
  if (!rows.empty()) return LoginReply(x, rows[0].i64(0), "");
  // Unknown devices count as failures of their address, as unknown ids do.
  const std::string addr_key = "addr:" + x.peer;
  if (limiter_->Wait(x.c, addr_key, AddressPolicy(), x.now) > 0) return detail_service::Err(errors::kTooManyAttempts);
  const I now = x.now;
  x.after.push_back([this, addr_key, now](SqlConn& c) { limiter_->Fail(c, addr_key, AddressPolicy(), now); });
  return detail_service::Err(errors::kDeviceNotMatched);
}

}  // namespace sandrift::server
