#include "accountd/service.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <thread>

#include "base/json_nesting.h"
#include "accountd/service_internal.h"

namespace sandrift::server {

namespace detail_request_order {
// The client numbers its requests 1…999 and then 1 again, a few in flight at once. The store
// keeps per session key the furthest position seen (999 per turn of the counter, plus the
// number); a number at most kAhead past it moves it on, any other is an earlier request.
constexpr I kCycle = 999;
constexpr I kAhead = 16;

// Moves the key's mark for request number `n` (0: leaves it) and returns it.
SqlStatement Advance(I key_idx, I n) {
  static const std::string step = "((CAST(? AS BIGINT) - 1 - (req_pos - 1) % 999) % 999 + 999) % 999";
  static const std::string sql = "UPDATE session_keys SET req_pos = CASE WHEN CAST(? AS BIGINT) = 0 THEN req_pos "
                                 "WHEN req_pos <= 0 THEN CAST(? AS BIGINT) WHEN " + step + " BETWEEN 1 AND " +
                                 std::to_string(kAhead) + " THEN req_pos + " + step +
                                 " ELSE req_pos END WHERE idx = ? RETURNING req_pos";
  return {sql, {n, n, n, n, key_idx}};
}

// The position of request number `n` from the mark `Advance` returned: the mark itself when it
// moved to `n`, else the last time the counter stood at `n` (0: the key is not in the store).
I Position(const SqlRows& mark, I n) {
  if (mark.empty() || mark[0].i64(0) <= 0) return 0;
  const I m = mark[0].i64(0);
  const I at = (m - 1) % kCycle + 1;
  return m - ((at - n) % kCycle + kCycle) % kCycle;
}
}  // namespace detail_request_order

namespace detail_service_time {
std::string LocalText(I t, const char* format) {
  // localtime_r takes a lock every thread shares, and the clock asks for the same second many
  // times: each thread keeps its last answer (for the zone it was made in).
  thread_local I last_t = -1;
  thread_local const char* last_format = nullptr;
  thread_local std::string last, last_zone;
  const char* zone = std::getenv("TZ");
  if (t == last_t && format == last_format && last_zone == (zone ? zone : "")) return last;
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  last_t = t;
  last_format = format;
  last_zone = zone ? zone : "";
  return last = buf;
}
}  // namespace detail_service_time

std::string ClockText(I t) { return detail_service_time::LocalText(t, "%m-%d-%Y %H:%M:%S"); }
std::string RecordText(I t) { return detail_service_time::LocalText(t, "%Y-%m-%d %H:%M:%S"); }
std::string DayText(I t) { return RecordText(t).substr(0, 10); }

Service::Service(ServiceConfig cfg, SqlPool& pool, const Keys& keys, const Content& content, Metrics* metrics)
    : cfg_(std::move(cfg)), pool_(pool), keys_(keys), content_(content), metrics_(metrics) {
  now_ = [] { return static_cast<I>(std::time(nullptr)); };
  rnd_ = std::make_unique<CryptoDrawRandom>();
  // The packs pay what the shop's cards and the store's sheet promise: the same table.
  if (!content_.product_coins.empty()) cfg_.product_coins = content_.product_coins;
  std::string id_error;
  identity_ = IdentityVerifier::Create(cfg_.identity, &id_error);
  if (!identity_) spdlog::error("{}: platform sign-in is refused", id_error);
  if (cfg_.shortest_battle_ms <= 0) {
    for (const auto& st : content_.stages)
      if (st.shortest_ms > 0 && (cfg_.shortest_battle_ms <= 0 || st.shortest_ms < cfg_.shortest_battle_ms))
        cfg_.shortest_battle_ms = st.shortest_ms;
    if (cfg_.shortest_battle_ms <= 0) cfg_.shortest_battle_ms = 30000;  // no stage table: a short battle
  }
  limiter_ = pool_.postgres() ? StoreLoginLimiter() : MemoryLoginLimiter(cfg_.limiter_entries);
  // SQLite has one writer at a time and syncs per commit: concurrent writes share commits.
  // PostgreSQL already shares log flushes between concurrent commits.
  if (!pool_.postgres()) group_ = std::make_unique<GroupCommit>(pool_.open());
  StartSessionKeyWriter();
  using W = Writes;
  using A = Access;
  routes_ = {
      {"qlogin", {&Service::QLogin, A::None, W::Always, nullptr, nullptr, &Service::PlanLogin}},
      {"loadManager", {&Service::LoadManager, A::Token, W::Never}},
      {"loadStage", {&Service::LoadStage, A::TokenPid, W::Never}},
      {"saveStage", {&Service::SaveStage, A::TokenPid, W::Always}},
      {"addCoin", {&Service::AddCoin, A::TokenPid, W::Always}},
      {"charaLevelUp", {&Service::CharaLevelUp, A::TokenPid, W::Always}},
      {"Draw", {&Service::Draw, A::TokenPid, W::Always, nullptr, nullptr, nullptr, true, true}},
      {"coinUpDate", {&Service::CoinUpDate, A::TokenPid, W::Always}},
      {"drawHistory", {&Service::DrawHistory, A::TokenPid, W::Never}},
      {"googleIDUpDate", {&Service::GoogleIdUpdate, A::TokenPid, W::Always}},
      {"languageUpDate", {&Service::LanguageUpdate, A::TokenPid, W::Always}},
      {"newiap-gp", {&Service::NewIap, A::Token, W::Always}},
      {"getMail", {&Service::GetMail, A::Token, W::Never}},
      {"updateMail", {&Service::UpdateMail, A::Token, W::Always}},
      {"QnAquery", {&Service::QnA, A::Token, W::WithMember, "message"}},
      {"sendMail", {&Service::SendMail, A::Token, W::Always}},
      {"serverTime", {nullptr, A::None, W::Never, nullptr, &Service::ServerTime}},
      {"language", {nullptr, A::None, W::Never, nullptr, &Service::Language}},
      {"rename", {&Service::Rename, A::Token, W::Always}},
      {"statsUpdate", {&Service::StatsUpdate, A::Token, W::Always}},
      {"checkin", {&Service::Checkin, A::Token, W::Always}},
      {"retreiveLeaderboard", {&Service::Leaderboard, A::Token, W::Never}},
      {"chat", {&Service::Chat, A::Token, W::WithMember, "msg"}},
      {"friend", {&Service::Friend, A::Token, W::UnlessAction, "suggest,search"}},
      {"saveManager", {&Service::SaveManager, A::Token, W::Never}},
      {"battleReward", {&Service::BattleReward, A::TokenPid, W::Always}},
  };
}

bool Service::Route::WritesFor(const Json& req) const {
  switch (writes) {
    case Writes::Never: return false;
    case Writes::Always: return true;
    case Writes::WithMember: return detail_service::Has(req, arg);
    case Writes::UnlessAction: {
      const std::string a = detail_service::Text(req, "action");
      std::string_view list = arg;
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        if (!a.empty() && list.substr(at, end - at) == a) return false;
        at = end + 1;
      }
      return true;
    }
  }
  return true;
}

void Service::SetDrawRandom(std::unique_ptr<DrawRandom> r) {
  std::lock_guard lk(rnd_mu_);
  rnd_ = std::move(r);
}

// ---------------------------------------------------------------- session keys and lines

void Service::Write(const std::function<void(SqlConn&)>& fn, bool durable) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (group_) {
        group_->Run(
            [&](SqlConn& c) {
              fn(c);
              return true;
            },
            durable);
      } else {
        auto lease = pool_.acquire();
        fn(*lease);
      }
      NoteWrite(true);
      return;
    } catch (const std::exception& e) {
      if (detail_service::Lost(e.what()) && attempt < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * (attempt + 1)));
        continue;
      }
      throw;
    }
  }
}

void Service::NoteWrite(bool ok, const std::string& fault) {
  if (ok && !faulted_.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(fault_mu_);
  // Space comes back and a write then succeeds; a damaged file stays damaged whatever else
  // still works, until the operator has seen to it and restarted the service.
  if (ok && fault_ != kDamaged) fault_.clear();
  else if (!ok && !fault.empty() && fault_ != kDamaged) fault_ = fault;
  faulted_.store(!fault_.empty(), std::memory_order_relaxed);
}

bool Service::ProbeWrites() {
  if (StoreFault() == kDamaged) return false;
  try {
    // A row written and taken back in one transaction: nothing stays, but the log is written.
    Write([](SqlConn& c) {
      auto probe = [&] {
        c.query("INSERT INTO login_failures(fkey, failures, last_failure) VALUES ('health:probe', 0, 0) "
                "ON CONFLICT(fkey) DO NOTHING");
        c.query("DELETE FROM login_failures WHERE fkey = 'health:probe'");
        return true;
      };
      if (c.in_tx()) probe();
      else WithTx(c, probe);
    });
    return true;
  } catch (const std::exception& e) {
    StoreFailed("write probe", e.what());
    return false;
  }
}

std::string Service::StoreFault() const {
  std::lock_guard lk(fault_mu_);
  return fault_;
}

Json Service::StoreFailed(const std::string& what, const std::string& failure) {
  if (detail_service::Full(failure)) {
    spdlog::error("{} failed: storage full ({})", what, failure);
    NoteWrite(false, "storage full");
    return detail_service::Err(errors::kStorageFull);
  }
  if (detail_service::WriteRefused(failure)) {
    spdlog::error("{} failed: storage cannot be written ({})", what, failure);
    NoteWrite(false, "storage cannot be written");
    return detail_service::Err(errors::kStorageWrite);
  }
  if (detail_service::Malformed(failure)) {
    spdlog::error("{} failed: storage damaged ({})", what, failure);
    NoteWrite(false, kDamaged);
    return detail_service::Err(errors::kStorageDamaged);
  }
  spdlog::error("{} failed: {}", what, failure);
  return detail_service::Err(errors::kServerBusy);
}

std::optional<std::pair<std::string, std::string>> Service::SessionKey(I idx) {
  const I now = Now();
  const I valid = static_cast<I>(cfg_.key_valid_days) * 86400;
  {
    std::lock_guard lk(keys_mu_);
    auto it = key_cache_.find(idx);
    // Last use is written back at most every ten minutes; the validity window is a week.
    if (it != key_cache_.end() && it->second.used && now - it->second.touched < 600)
      return std::make_pair(it->second.key, it->second.iv);
  }
  SqlRows rows;
  for (int attempt = 0;; ++attempt) {
    try {
      auto lease = pool_.acquire();
      rows = lease->query("SELECT sealed, last_used FROM session_keys WHERE idx = ?", {idx});
      break;
    } catch (const std::exception& e) {
      // An idle pooled connection the store dropped (a restart) fails once; a fresh one serves.
      if (!detail_service::Lost(e.what()) || attempt >= 3) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(150 * (attempt + 1)));
    }
  }
  if (rows.empty() || now - rows[0].i64(1) > valid) {
    std::lock_guard lk(keys_mu_);
    key_cache_.erase(idx);
    return std::nullopt;
  }
  std::string plain;
  try {
    plain = OpenSecret(rows[0].str(0), keys_);
  } catch (...) {
    return std::nullopt;
  }
  auto at = plain.find('@');
  if (at == std::string::npos) return std::nullopt;
  std::string key = gs::Base64Decode(plain.substr(0, at)), iv = gs::Base64Decode(plain.substr(at + 1));
  Write([&](SqlConn& c) { c.query("UPDATE session_keys SET last_used = ?, used = 1 WHERE idx = ?", {now, idx}); });
  std::lock_guard lk(keys_mu_);
  if (key_cache_.size() > 100000) key_cache_.clear();
  CachedKey& e = key_cache_[idx];
  e.key = key;
  e.iv = iv;
  e.touched = now;
  e.used = true;
  return std::make_pair(key, iv);
}

LineResult Service::HandleLine(std::string_view line, const std::string& peer, Json* deciphered) {
  LineResult out;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    out.outcome = LineOutcome::NoReply;
    return out;
  }
  if (AddressSilenced(peer)) return out;
  if (line[0] == '#') return HandshakeNow(line, peer);
  auto at = line.find('@');
  if (at == std::string_view::npos || at == 0 || at > 18) return out;
  I idx = 0;
  for (char ch : line.substr(0, at)) {
    if (ch < '0' || ch > '9') return out;
    idx = idx * 10 + (ch - '0');
  }
  std::optional<std::pair<std::string, std::string>> sk;
  try {
    sk = SessionKey(idx);
  } catch (const std::exception& e) {
    StoreFailed("session key lookup", e.what());
    return out;
  }
  if (!sk) return out;
  // A line that does not decipher and one that deciphers to no request end alike, with no
  // reply: any difference would tell a forger how much of a forged line deciphered.
  Json req;
  if (deciphered && deciphered->is_object()) {
    req = std::move(*deciphered);
  } else {
    try {
      const std::string plain = gs::NodeEncrypt::DecryptWith(line.substr(at + 1), sk->first, sk->second);
      req = base::JsonNestedTooDeep(plain) ? Json(Json::value_t::discarded) : Json::parse(plain, nullptr, false);
    } catch (...) {
      req = Json(Json::value_t::discarded);
    }
  }
  if (req.is_discarded() || !req.is_object()) {
    LineFailed(idx, peer);
    return out;
  }
  if (!req.contains("url") && req.contains("clear")) {
    out.outcome = LineOutcome::NoReply;  // the persistent channel's acknowledgement
    return out;
  }
  Json reply = HandleRequest(req, idx, Sha256Hex(line), peer);
  out.outcome = LineOutcome::Reply;
  out.line = gs::NodeEncrypt::EncryptWith(reply.dump(-1, ' ', false, Json::error_handler_t::replace), sk->first,
                                          sk->second);
  return out;
}

bool Service::AddressSilenced(const std::string& peer) {
  if (cfg_.line_fail_per_addr <= 0) return false;
  const I now = Now();
  std::lock_guard lk(fail_mu_);
  const FailCount* f = addr_fails_.peek(peer);
  return f && now - f->since < cfg_.line_fail_window_seconds && f->count >= cfg_.line_fail_per_addr;
}

void Service::LineFailed(I key_idx, const std::string& peer) {
  const I now = Now();
  bool revoke = false;
  {
    std::lock_guard lk(fail_mu_);
    auto count = [&](LruMap<FailCount>& m, const std::string& k) {
      FailCount& f = m.touch(k);
      if (now - f.since >= cfg_.line_fail_window_seconds) f = {now, 0};
      return ++f.count;
    };
    if (count(addr_fails_, peer) == cfg_.line_fail_per_addr)
      spdlog::warn("lines from {} are not heard for {} s: {} failed lines", peer, cfg_.line_fail_window_seconds,
                   cfg_.line_fail_per_addr);
    if (cfg_.line_fail_per_key > 0 && count(key_fails_, std::to_string(key_idx)) >= cfg_.line_fail_per_key) {
      key_fails_.erase(std::to_string(key_idx));
      revoke = true;
    }
  }
  if (!revoke) return;
  spdlog::warn("session key {} revoked: {} lines failed to decipher (last from {})", key_idx, cfg_.line_fail_per_key,
               peer);
  {
    std::lock_guard lk(keys_mu_);
    key_cache_.erase(key_idx);
  }
  try {
    Write([&](SqlConn& c) {
      auto drop = [&] {
        c.query("DELETE FROM replies WHERE key_idx = ?", {key_idx});
        c.query("DELETE FROM session_keys WHERE idx = ?", {key_idx});
        return true;
      };
      if (c.in_tx()) drop();
      else WithTx(c, drop);
    });
  } catch (const std::exception& e) {
    spdlog::error("revoking session key {}: {}", key_idx, e.what());
  }
}

bool Service::HandshakeAllowed(const std::string& peer) {
  if (cfg_.handshakes_per_addr_minute <= 0) return true;
  const I minute = Now() / 60;
  std::lock_guard lk(hs_mu_);
  auto& m = handshakes_.touch(peer);
  if (m.minute != minute) m = {minute, 0};
  return ++m.count <= cfg_.handshakes_per_addr_minute;
}

std::optional<LineResult> Service::QuickLine(std::string_view line, const std::string& peer, Json* deciphered) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#' || AddressSilenced(peer)) return std::nullopt;
  auto at = line.find('@');
  if (at == std::string_view::npos || at == 0 || at > 18) return std::nullopt;
  I idx = 0;
  for (char ch : line.substr(0, at)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    idx = idx * 10 + (ch - '0');
  }
  std::string key, iv;
  {
    std::lock_guard lk(keys_mu_);
    auto it = key_cache_.find(idx);
    if (it == key_cache_.end() || !it->second.used || Now() - it->second.touched >= 600) return std::nullopt;
    key = it->second.key;
    iv = it->second.iv;
  }
  std::string plain;
  try {
    plain = gs::NodeEncrypt::DecryptWith(line.substr(at + 1), key, iv);
  } catch (...) {
    return std::nullopt;
  }
  if (base::JsonNestedTooDeep(plain)) return std::nullopt;
  Json req = Json::parse(plain, nullptr, false);
  if (!req.is_object()) return std::nullopt;
  auto route = routes_.find(detail_service::Text(req, "url"));
  if (route == routes_.end() || !route->second.quick) {
    if (deciphered) *deciphered = std::move(req);
    return std::nullopt;
  }
  Json reply = HandleRequest(req, idx, "", peer);
  LineResult out;
  out.outcome = LineOutcome::Reply;
  out.line = gs::NodeEncrypt::EncryptWith(reply.dump(-1, ' ', false, Json::error_handler_t::replace), key, iv);
  return out;
}

// ---------------------------------------------------------------- dispatch

Json Service::HandleRequest(const Json& req, I key_idx, const std::string& digest, const std::string& peer) {
  auto t0 = std::chrono::steady_clock::now();
  std::string action = detail_service::Text(req, "url");
  std::string label = "unknown";
  Json reply;
  auto it = routes_.find(action);
  if (it != routes_.end()) {
    label = action;
    reply = it->second.quick ? it->second.quick(req, Now())
                             : Dispatch(it->second, action, req, key_idx, digest, peer);
  } else if (detail_service::kUnsupported.count(action)) {
    label = action;
    reply = detail_service::Err(errors::kUnsupported);
  } else {
    reply = detail_service::Err(errors::kUnknown);
  }
  if (metrics_) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    metrics_->observe(label, reply.contains("error"), s);
  }
  return reply;
}

Json Service::Dispatch(const Route& route, const std::string& action, const Json& req, I key_idx,
                       const std::string& digest, const std::string& peer) {
  auto req_idx = detail_service::Int(req, "idx");
  if (req_idx && (*req_idx < 1 || *req_idx > detail_request_order::kCycle)) req_idx.reset();
  const bool write = route.WritesFor(req);
  const bool remember = write && key_idx > 0 && req_idx && !digest.empty();
  // A line with the game's nonce is never the same bytes as another request, so a line seen
  // before is a resend whenever it comes. Without one, the very same request comes back as the
  // very same line once the counter came round: where the key's numbers stand tells them apart.
  const bool ordered = key_idx > 0 && req_idx && !digest.empty() && !detail_service::Has(req, "nonce");
  const SqlStatement mark = detail_request_order::Advance(key_idx, ordered ? *req_idx : 0);
  auto run_after = [](SqlConn& c, Ctx& ctx) {
    for (auto& fn : ctx.after) {
      try {
        fn(c);
      } catch (const std::exception& e) {
        spdlog::warn("after request: {}", e.what());
      }
    }
    ctx.after.clear();
  };

  // A login's password hashing and its refusals happen before any transaction, so that the
  // slow hash never holds the store's write lock.
  LoginPlan plan;
  if (route.plan) {
    try {
      auto lease = pool_.acquire();
      Ctx ctx{*lease, req, peer, Now()};
      if (remember) {
        // A resent login gets its first answer, whatever the limits say now.
        auto rows = lease->query("SELECT reply FROM replies WHERE key_idx = ? AND req_idx = ? AND digest = ? AND created >= ?",
                                 {key_idx, *req_idx, digest, ctx.now - cfg_.reply_keep_seconds});
        if (!rows.empty() && !rows[0].str(0).empty())
          if (auto stored = OpenReply(rows[0].str(0))) return *stored;
      }
      (this->*route.plan)(ctx, plan);
      // On SQLite through the single writer, whose lock a write beside it would wait for.
      if (group_ && !ctx.after.empty()) Write([&](SqlConn& w) { run_after(w, ctx); });
      else run_after(*lease, ctx);
    } catch (const std::exception& e) {
      return StoreFailed(action, e.what());
    }
    if (plan.answer) return *plan.answer;
  }
  // The request itself, inside whatever transaction the caller holds; `keep` false undoes
  // what it wrote (a refused request changes nothing, and a retry may run it again).
  auto body = [&](Ctx& ctx, bool& keep) -> Json {
    SqlConn& c = ctx.c;
    keep = false;
    // The statements that open a request go out together (one round trip on PostgreSQL): the
    // claim of this line, the token, and for a draw its player's row with the pool.
    std::vector<SqlStatement> first;
    // A read moves the mark too, on SQLite through the single writer before it starts.
    const bool mark_here = ordered && (write || !group_);
    if (mark_here) first.push_back(mark);
    const SqlStatement claim{"INSERT INTO replies(key_idx, req_idx, digest, reply, created) VALUES (?, ?, ?, '', ?) "
                             "ON CONFLICT(key_idx, req_idx, digest) DO NOTHING RETURNING key_idx",
                             {key_idx, req_idx.value_or(0), digest, ctx.now}};
    if (remember) first.push_back(claim);
    const std::string token = route.access != Access::None ? detail_service::Text(req, "accessToken") : "";
    if (!token.empty()) first.push_back({"SELECT pid, expires FROM tokens WHERE token_hash = ?", {Sha256Hex(token)}});
    // The player the request names; -1 for none (no account has it).
    const I named = route.access == Access::TokenPid
                        ? detail_service::Pid(detail_service::Text(req, "pid")).value_or(-1)
                        : -1;
    const bool draw_reads = route.locks_player_with_pool && named >= 0 && !token.empty();
    if (draw_reads) first.push_back(DrawLockStatement(c, named, detail_service::Text(req, "PoolType")));
    auto rows = c.query_all(first);
    std::size_t next = 0;
    const I pos = mark_here && write ? detail_request_order::Position(rows[next], *req_idx) : 0;
    if (mark_here) ++next;
    bool claimed = !remember || !rows[next++].empty();
    SqlRows stored_rows;
    if (!claimed) {
      stored_rows = c.query("SELECT reply, req_pos FROM replies WHERE key_idx = ? AND req_idx = ? AND digest = ?",
                            {key_idx, *req_idx, digest});
      if (pos > 0 && !stored_rows.empty() && stored_rows[0].i64(1) > 0 && stored_rows[0].i64(1) < pos) {
        // Remembered a whole turn of the client's numbers ago: this is the next request.
        c.exec("DELETE FROM replies WHERE key_idx = ? AND req_idx = ? AND digest = ?", {key_idx, *req_idx, digest});
        claimed = !c.query(claim.sql, claim.params).empty();
      }
    }
    if (!claimed) {
      // A line seen before gets the reply it got then, and once that is forgotten it never
      // runs again while its session key lives (a captured line replayed).
      if (!stored_rows.empty() && !stored_rows[0].str(0).empty())
        if (auto stored = OpenReply(stored_rows[0].str(0))) return *stored;
      return detail_service::Err(stored_rows.empty() ? errors::kServerBusy : errors::kAlreadyHandled);
    }
    if (route.access != Access::None) {
      const SqlRows none;
      const SqlRows& t = token.empty() ? none : rows[next++];
      if (t.empty() || t[0].i64(1) < ctx.now) return detail_service::Err(errors::kInvalidToken);
      ctx.pid = t[0].i64(0);
      if (route.access == Access::TokenPid && named != ctx.pid)
        return detail_service::Err(errors::kAccessDenied);
    }
    if (draw_reads) ctx.locked = std::move(rows[next++]);
    Json reply = (this->*route.fn)(ctx);
    if (write && !reply.contains("error")) {
      if (remember) {
        const std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        c.exec("UPDATE replies SET reply = ?, req_pos = ? WHERE key_idx = ? AND req_idx = ? AND digest = ?",
               {route.plain_reply ? "json:" + text : SealSecret(text, keys_), pos, key_idx, *req_idx, digest});
      }
      keep = true;
    }
    return reply;
  };

  if (write && remember && !ordered && route.fn == &Service::Draw && pool_.postgres())
    if (auto reply = PaidDrawAtOnce(req, key_idx, *req_idx, digest, peer)) return *reply;
  for (int attempt = 0;; ++attempt) {
    if (write && group_) {
      try {
        Json reply;
        std::vector<std::function<void(SqlConn&)>> after;
        group_->Run([&](SqlConn& c) {
          Ctx ctx{c, req, peer, Now()};
          ctx.plan = &plan;
          bool keep = false;
          reply = body(ctx, keep);
          after = std::move(ctx.after);
          return keep;
        });
        const bool cleanup = remember && (++request_count_ % 1000) == 0;
        if (!after.empty() || cleanup) {
          // Through the single writer as well: a write beside it would only wait for its lock.
          Write([&](SqlConn& w) {
            Ctx ctx{w, req, peer, Now()};
            ctx.after = std::move(after);
            run_after(w, ctx);
            if (cleanup) ForgetOldReplies(w);
          });
        }
        NoteWrite(true);
        return reply;
      } catch (const std::exception& e) {
        std::string what = e.what();
        bool transient = what.find("connection lost") != std::string::npos || what.find("locked") != std::string::npos ||
                         what.find("busy") != std::string::npos;
        if (transient && attempt < 3) continue;
        return StoreFailed(action, what);
      }
    }
    if (ordered && !write && group_ && attempt == 0) {
      try {
        Write([&](SqlConn& w) { w.query(mark.sql, mark.params); });
      } catch (const std::exception& e) {
        // Only a nonce-less line repeated a whole turn later leans on it: the read goes on.
        spdlog::warn("request order of key {}: {}", key_idx, e.what());
      }
    }
    auto lease = pool_.acquire();
    SqlConn& c = *lease;
    try {
      Ctx ctx{c, req, peer, Now()};
      ctx.plan = &plan;
      if (write) c.begin();
      bool keep = false;
      Json reply = body(ctx, keep);
      if (write) {
        if (keep) c.commit();
        else c.rollback();
        NoteWrite(true);
      }
      run_after(c, ctx);
      if (remember && (++request_count_ % 1000) == 0) ForgetOldReplies(c);
      return reply;
    } catch (const std::exception& e) {
      if (c.in_tx()) {
        try { c.rollback(); } catch (...) {}
      }
      std::string what = e.what();
      const bool lost = what.find("connection lost") != std::string::npos;
      bool transient = lost || what.find("deadlock") != std::string::npos || what.find("serializ") != std::string::npos ||
                       what.find("locked") != std::string::npos || what.find("busy") != std::string::npos;
      if (transient && attempt < 3) {
        // A lost database gets a moment to come back before the client hears "busy".
        if (lost) std::this_thread::sleep_for(std::chrono::milliseconds(150 * (attempt + 1)));
        continue;
      }
      return StoreFailed(action, what);
    }
  }
}

std::optional<Json> Service::OpenReply(const std::string& stored) const {
  Json j;
  try {
    // Replies that hold nothing secret are kept as they are.
    j = stored.rfind("json:", 0) == 0 ? Json::parse(stored.substr(5), nullptr, false)
                                      : Json::parse(OpenSecret(stored, keys_), nullptr, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (j.is_discarded()) return std::nullopt;
  return j;
}

void Service::ForgetOldReplies(SqlConn& c) {
  try {
    const I now = Now(), key_cut = now - static_cast<I>(cfg_.key_valid_days) * 86400,
            unused_cut = now - cfg_.unused_key_seconds;
    // A reply is kept for resends; the line's digest as long as its key can still decipher it.
    // Each statement finds its rows through an index: the time follows what is forgotten.
    auto forget = [&] {
      c.query("UPDATE replies SET reply = '' WHERE created < ? AND reply <> ''", {now - cfg_.reply_keep_seconds});
      c.query("DELETE FROM replies WHERE key_idx IN (SELECT idx FROM session_keys WHERE last_used < ?)", {key_cut});
      c.query("DELETE FROM replies WHERE key_idx IN (SELECT idx FROM session_keys WHERE used = 0 AND last_used < ?)",
              {unused_cut});
      c.query("DELETE FROM session_keys WHERE last_used < ?", {key_cut});
      c.query("DELETE FROM session_keys WHERE used = 0 AND last_used < ?", {unused_cut});
      c.query("DELETE FROM tokens WHERE expires < ?", {now});
      limiter_->Forget(c, now - cfg_.login_fail_window_seconds);
      return true;
    };
    // A key and its replies go together.
    if (c.in_tx()) forget();
    else WithTx(c, forget);
  } catch (const std::exception& e) {
    spdlog::warn("cleanup: {}", e.what());
  }
}

void Service::ForgetOld() {
  Write([&](SqlConn& c) { ForgetOldReplies(c); });
}

}  // namespace sandrift::server
