// Mail, support and friends: player and operator mail, support questions, chat, friend lists.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <spdlog/spdlog.h>

#include "accountd/service_internal.h"

namespace sandrift::server {

// Operator mail is the mail the service itself wrote, with no player as its sender; a player's
// mail never reads as the operator's, whatever nick it was sent under.
std::string Service::SenderText(const std::string& stored, I sender_id) const {
  // Id 0 marks mail the service wrote, so its sender text is returned as stored, even when it is
  // the reserved name that the next test looks for.
  if (sender_id == 0) return stored;
  if (!detail_service::ReservedNick(stored, cfg_.operator_name)) return stored;
  // SendMail stores a player's sender as nick, bar, pid. Only the nick is replaced, and the cut is
  // at the last bar because a nick may hold bars itself: "a|b|42" becomes "Player|42". Text
  // without a bar becomes plain "Player".
  const auto bar = stored.find('|');
  return "Player" + (bar == std::string::npos ? std::string() : stored.substr(stored.rfind('|')));
}

// Lists the caller's undeleted mail, newest first by mid. Each half of the union has its own limit
// of 200, so a reply holds at most 400 mails, and the pid is bound once per half.
Json Service::GetMail(Ctx& x) {
  Json arr = Json::array();
  // The operator's mail is listed whatever players sent; players' mail fills the rest.
  auto rows = x.c.query(
      "SELECT mid, sender, sender_id, subject, message, url, reward, is_read, is_collected, created FROM ("
      "SELECT * FROM (SELECT * FROM mail WHERE pid = ? AND deleted = 0 AND sender_id = 0 ORDER BY mid DESC LIMIT 200) a "
      "UNION ALL "
      "SELECT * FROM (SELECT * FROM mail WHERE pid = ? AND deleted = 0 AND sender_id <> 0 ORDER BY mid DESC LIMIT 200) b"
      ") m ORDER BY mid DESC",
      {x.pid, x.pid});
  // The sender is rewritten here, on reading, so the rule also covers rows that are already
  // stored. The columns are read by position and must stay in the order of the outer SELECT.
  for (const auto& r : rows)
    arr.push_back(Json{{"mid", r.i64(0)},
                       {"sender", SenderText(r.str(1), r.i64(2))},
                       {"senderID", r.i64(2)},
                       {"subject", r.str(3)},
                       {"message", r.str(4)},
                       {"url", r.str(5)},
                       {"reward", r.str(6)},
                       {"isRead", r.i64(7)},
                       {"isCollected", r.i64(8)},
                       {"createTime", RecordText(r.i64(9))}});
  return Json{{"array", arr}};
}

// Applies one action to one of the caller's mails. The row is looked up first with pid and deleted
// = 0, and that lookup is the ownership check for every UPDATE below, which names the mail by mid
// alone.
Json Service::UpdateMail(Ctx& x) {
  auto mid = detail_service::Int(x.req, "mid");
  const std::string action = detail_service::Text(x.req, "action");
  if (!mid) return detail_service::Err(errors::kInvalidRequest);
  // The connection's lock clause is appended because the collected flag is tested and set in
  // separate statements. Without it, two collects at the same moment could both read 0 and both
  // pay.
  auto rows = x.c.query(
      std::string("SELECT reward, is_collected FROM mail WHERE mid = ? AND pid = ? AND deleted = 0") + x.c.lock(),
      {*mid, x.pid});
  if (rows.empty()) return detail_service::Err("Mail not found");
  if (action == "SetRead") {
    x.c.query("UPDATE mail SET is_read = 1 WHERE mid = ?", {*mid});
  } else if (action == "Delete") {
    // Deleting only sets a flag. GetMail and the lookup above both filter on it, so an attachment
    // not yet collected can no longer be collected afterwards.
    x.c.query("UPDATE mail SET deleted = 1 WHERE mid = ?", {*mid});
  } else if (action == "CollectAttachment") {
    if (rows[0].i64(1)) return detail_service::Err("Already collected");
    const std::string reward = rows[0].str(0);
    // Splits the reward at its commas: "0,0,500" gives "0", "0" and "500". The last field has no
    // comma after it, so it is pushed after the loop. An empty reward gives a single empty field
    // and is answered as having no attachment.
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : reward) {
      if (ch == ',') { parts.push_back(cur); cur.clear(); } else cur += ch;
    }
    parts.push_back(cur);
    if (parts.size() < 3) return detail_service::Err("No attachment");
    // The balance is read through the player lock before it is changed, since SetCoins below is
    // given both the old and the new total.
    auto p = detail_service::LockPlayer(x.c, x.pid);
    if (!p) return detail_service::Err(errors::kAccessDenied);
    I coin = p->coin;
    Json out{{"mid", *mid}};
    if (parts[0] == "0" && parts[1] == "0") {
      // Whole decimal coins within the mail ceiling; anything else was never a valid reward.
      I amount = 0;
      const std::string& t = parts[2];
      auto r = std::from_chars(t.data(), t.data() + t.size(), amount);
      // from_chars stops quietly at the first character that is not a digit, so the end pointer is
      // compared too: "500x" parses as 500 but is refused. A number too large for the type sets
      // ec.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || amount < 0 || amount > kMaxMailCoins)
        return detail_service::Err("Invalid attachment");
      // The limit is tested by subtraction, because adding first could itself overflow.
      if (amount > INT64_MAX - coin) return detail_service::Err("Balance too large");
      // A reward of 0 coins changes no balance, but the mail is still marked collected below.
      if (amount > 0) {
        detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + amount, "mail " + std::to_string(*mid), x.now);
        coin += amount;
      }
    } else if (parts[0] == "1" || parts[0] == "2") {
      // An item (by number or asset name) or a character: each copy counts as a drawn one, an
      // item one level, a character one rank.
      const bool item = parts[0] == "1";
      int no = 0;
      const auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), no);
      // For items, a field that is not wholly a number is looked up among the catalogue's item
      // names. Characters have no such lookup and are given by number only.
      if ((ec != std::errc() || end != parts[1].data() + parts[1].size()) && item)
        for (const auto& [n, name] : content_.item_names)
          if (name == parts[1]) no = n;
      // One the game does not know (another client's item or pet) is collected as before: the
      // client keeps its own list of those.
      const auto& known = item ? content_.catalogue.items : content_.catalogue.characters;
      const bool ours = std::find(known.begin(), known.end(), no) != known.end();
      // A count that does not parse in full becomes 0, and the rest is clamped to 0 through 100:
      // "250" grants 100 and "-3" grants none. With 0 copies no row is written, yet the mail still
      // counts as collected.
      I copies = 0;
      const std::string& t = parts[2];
      auto r = std::from_chars(t.data(), t.data() + t.size(), copies);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) copies = 0;
      copies = std::clamp<I>(copies, 0, 100);
      // Both inserts add to an existing row instead of replacing it: an item at level 3 that
      // arrives with 2 copies ends at level 5. A character new to the player starts at level 0,
      // with the copies as its rank.
      if (ours && copies > 0) {
        if (item)
          x.c.exec("INSERT INTO items(pid, item_no, level) VALUES (?, ?, ?) "
                   "ON CONFLICT(pid, item_no) DO UPDATE SET level = items.level + excluded.level",
                   {x.pid, I{no}, copies});
        else
          x.c.exec("INSERT INTO characters(pid, chara_no, level, chara_rank) VALUES (?, ?, 0, ?) "
                   "ON CONFLICT(pid, chara_no) DO UPDATE SET chara_rank = characters.chara_rank + excluded.chara_rank",
                   {x.pid, I{no}, copies});
      }
      if (ours) out[item ? "item" : "charater"] = no;
    }
    // Each refusal above returns before this point and leaves the mail collectable. Collecting
    // also marks it read.
    x.c.query("UPDATE mail SET is_collected = 1, is_read = 1 WHERE mid = ?", {*mid});
    // The balance is sent for items and characters too; in those cases it is the unchanged one.
    out["coin"] = coin;
    return out;
  } else {
    return detail_service::Err(errors::kInvalidRequest);
  }
  return Json{{"mid", *mid}};
}

// Serves two requests, told apart by whether "message" is present: with it a question is stored,
// without it the caller's thread is returned in id order. The key "QnA" in each entry carries
// is_answer, which is 0 for the rows written here.
Json Service::QnA(Ctx& x) {
  if (detail_service::Has(x.req, "message")) {
    const std::string game = detail_service::Text(x.req, "game");
    // The hash covers the game name followed by the access token, not the message. It is asked for
    // when writing only; reading the thread needs none.
    if (detail_service::Text(x.req, "hash") != KeyedMd5(game + detail_service::Text(x.req, "accessToken"), keys_)) return detail_service::Err("Invalid hash");
    const std::string msg = detail_service::Text(x.req, "message");
    if (msg.empty()) return detail_service::Err("Empty message");
    if (detail_service::Chars(msg) > static_cast<std::size_t>(cfg_.max_text)) return detail_service::Err(errors::kTextTooLong);
    x.c.query("INSERT INTO qna(pid, message, is_answer, created) VALUES (?, ?, 0, ?)", {x.pid, msg, x.now});
    return Json{{"result", "Success"}};
  }
  Json arr = Json::array();
  for (const auto& r :
       x.c.query("SELECT message, is_answer, created FROM qna WHERE pid = ? ORDER BY id LIMIT 500", {x.pid}))
    arr.push_back(Json{{"message", r.str(0)}, {"QnA", r.i64(1)}, {"createTime", RecordText(r.i64(2))}});
  return Json{{"array", arr}};
}

// Sends a mail, with or without coins. The sender pays at once, but the receiver's balance is
// untouched: the coins travel as the reward text and are credited when UpdateMail collects them.
Json Service::SendMail(Ctx& x) {
  auto receiver = detail_service::Pid(detail_service::Text(x.req, "receiver"));
  auto coin = detail_service::Int(x.req, "coin");
  const std::string subject = detail_service::Text(x.req, "subject"), message = detail_service::Text(x.req, "message");
  if (!receiver || *receiver == kCatalogueId) return detail_service::Err("Unknown receiver");
  if (*receiver == x.pid) return detail_service::Err("Cannot send mail to yourself");
  if (!coin || *coin < 0 || *coin > kMaxMailCoins) return detail_service::Err("Invalid coin amount");
  if (detail_service::Chars(subject) > 200 || detail_service::Chars(message) > static_cast<std::size_t>(cfg_.max_text))
    return detail_service::Err(errors::kTextTooLong);
  // Lock both players in id order so that two crossing mails cannot deadlock.
  I a = std::min(x.pid, *receiver), b = std::max(x.pid, *receiver);
  auto pa = detail_service::LockPlayer(x.c, a);
  auto pb = detail_service::LockPlayer(x.c, b);
  if (!pa || !pb) return detail_service::Err("Unknown receiver");
  // The locks were taken in id order, so the sender may be either row. Sender 7 writing to 3 is
  // pb, while sender 3 writing to 7 is pa.
  const detail_service::PlayerRow& me = (a == x.pid) ? *pa : *pb;
  // The client takes the coins plus a 5 % fee, rounded up.
  const I charge = (*coin * 105 + 99) / 100;
  if (me.coin < charge) return detail_service::Err(errors::kNotEnoughCoins);
  // A mailbox cannot be flooded: mails per day, in all and to one player.
  const std::string day = DayText(x.now);
  const std::string to_key = "mailto:" + std::to_string(*receiver);
  // Both counters are kept per sender and day. They are read before either is raised, so a mail
  // refused here uses up neither.
  if (detail_service::DailyUse(x.c, x.pid, "mails", day) >= cfg_.mails_per_day ||
      detail_service::DailyUse(x.c, x.pid, to_key, day) >= cfg_.mails_per_recipient_day)
    return detail_service::Err(errors::kMailLimit);
  detail_service::AddDailyUse(x.c, x.pid, "mails", day);
  detail_service::AddDailyUse(x.c, x.pid, to_key, day);
  // Throw-away accounts cannot pour their coins into one account: only players who have
  // played mail coins, and what one player gets from all of them a day is bounded too.
  if (*coin > 0) {
    if (me.stage < cfg_.mail_coin_min_stage) return detail_service::Err(errors::kMailCoinNeedsPlay);
    // Adds this mail to what was already sent today: with a limit of 1000 and 900 used, 150 is
    // refused and 100 passes. The amount without the fee is what counts, here and for the
    // receiver.
    if (detail_service::DailyUse(x.c, x.pid, "mailcoins", day) + *coin > cfg_.mail_coins_per_day)
      return detail_service::Err(errors::kMailCoinLimit);
    // This counter belongs to the receiver, so it sums the coins from all senders. The receiver's
    // row was locked above along with the sender's.
    if (detail_service::DailyUse(x.c, *receiver, "mailcoins_in", day) + *coin > cfg_.mail_coins_received_per_day)
      return detail_service::Err(errors::kMailCoinReceiveLimit);
    detail_service::AddDailyUse(x.c, x.pid, "mailcoins", day, *coin);
    detail_service::AddDailyUse(x.c, *receiver, "mailcoins_in", day, *coin);
  }
  if (charge > 0) detail_service::SetCoins(x.c, x.pid, me.coin, me.coin - charge, "mail to " + std::to_string(*receiver), x.now);
  // SenderText relies on this "nick|pid" form, and UpdateMail on the "0,0,amount" reward. Mail
  // without coins gets an empty reward, which cannot be collected.
  detail_service::SendMailRow(x.c, *receiver, me.nick + "|" + std::to_string(x.pid), x.pid, subject, message,
              *coin > 0 ? "0,0," + std::to_string(*coin) : "", x.now);
  return Json{{"receiver", std::to_string(*receiver)}, {"coin", me.coin - charge}};
}

// Posts when "msg" is present, otherwise reads. The id returned by a post is the same number that
// readers pass back as "newerThan".
Json Service::Chat(Ctx& x) {
  if (detail_service::Has(x.req, "msg")) {
    const std::string msg = detail_service::Text(x.req, "msg");
    auto channel = detail_service::Int(x.req, "channel");
    if (msg.empty()) return detail_service::Err("Empty message");
    if (detail_service::Chars(msg) > static_cast<std::size_t>(cfg_.max_text)) return detail_service::Err(errors::kTextTooLong);
    // Only the world channel takes players' messages; system messages come from the operator.
    if (!channel || *channel != 1) return detail_service::Err("Channel not allowed");
    // The nick is copied into the chat row, so reading needs no join and a message keeps the nick
    // it was posted under.
    auto nick = x.c.query("SELECT nick FROM players WHERE pid = ?", {x.pid});
    auto rows = x.c.query("INSERT INTO chat(channel, pid, nick, msg, created) VALUES (?, ?, ?, ?, ?) RETURNING id",
                          {*channel, x.pid, nick.empty() ? "" : nick[0].str(0), msg, x.now});
    return Json{{"chatID", rows.at(0).i64(0)}};
  }
  auto newer = detail_service::Int(x.req, "newerThan").value_or(0);
  std::vector<I> channels;
  std::string list = detail_service::Text(x.req, "channel");
  std::string cur;
  // The added comma closes the last entry, so "0,1" yields both channels. Anything other than
  // exactly "0" or "1" is dropped, and an empty list reads nothing.
  for (char ch : list + ",") {
    if (ch == ',') {
      if (cur == "0" || cur == "1") channels.push_back(cur[0] - '0');
      cur.clear();
    } else cur += ch;
  }
  Json arr = Json::array();
  // The limit of 50 applies to each channel and keeps the newest rows. Messages come newest first
  // within a channel, and channels follow the order of the request, so the array as a whole is not
  // sorted by id.
  for (I ch : channels)
    for (const auto& r : x.c.query(
             "SELECT id, channel, pid, nick, msg, created FROM chat WHERE channel = ? AND id > ? ORDER BY id DESC LIMIT 50",
             {ch, newer}))
      arr.push_back(Json{{"chatID", r.i64(0)},
                         {"channel", r.i64(1)},
                         {"pid", std::to_string(r.i64(2))},
                         {"nick", r.str(3)},
                         {"msg", r.str(4)},
                         {"time", RecordText(r.i64(5))}});
  return Json{{"array", arr}};
}

// A friendship is kept as directed rows: pid asked friend_pid, with status 0 while pending and 1
// once accepted. An accepted pair has one row in each direction.
Json Service::Friend(Ctx& x) {
  const std::string action = detail_service::Text(x.req, "action");
  const std::string param = detail_service::Text(x.req, "param");
  // Expects rows of pid, nick and last login, in that order; both queries that use it must select
  // them so. The remaining fields are constants.
  auto listing = [&](const SqlRows& rows) {
    Json arr = Json::array();
    for (const auto& r : rows)
      arr.push_back(Json{{"pid", std::to_string(r.i64(0))},
                         {"fbid", ""},
                         {"nick", r.str(1)},
                         {"playerLvl", 1},
                         {"friendship", 0},
                         {"cooldown", RecordText(0)},
                         {"loginTime", RecordText(r.i64(2))}});
    return Json{{"array", arr}};
  };
  if (action == "suggest")
    return listing(x.c.query(
        "SELECT pid, nick, last_login FROM players WHERE pid <> ? AND pid <> ? ORDER BY last_login DESC LIMIT 10",
        {x.pid, kCatalogueId}));
  // Searching is handled before the checks below, so a player may find their own id, and an
  // unknown id gives an empty list instead of an error.
  if (action == "search") {
    auto target = detail_service::Pid(param);
    if (!target || *target == kCatalogueId) return Json{{"array", Json::array()}};
    return listing(x.c.query("SELECT pid, nick, last_login FROM players WHERE pid = ?", {*target}));
  }
  auto other = detail_service::Pid(param);
  if (!other || *other == x.pid || *other == kCatalogueId) return detail_service::Err("Unknown player");
  auto exists = x.c.query("SELECT 1 FROM players WHERE pid = ?", {*other});
  if (exists.empty()) return detail_service::Err("Unknown player");
  if (action == "add") {
    // Repeating a request changes nothing, and an accepted row is not set back to pending.
    x.c.query("INSERT INTO friends(pid, friend_pid, status, created) VALUES (?, ?, 0, ?) ON CONFLICT DO NOTHING",
              {x.pid, *other, x.now});
  } else if (action == "cxlAdd") {
    x.c.query("DELETE FROM friends WHERE pid = ? AND friend_pid = ? AND status = 0", {x.pid, *other});
  } else if (action == "confirm") {
    // The request being confirmed runs the other way, from the other player to the caller, hence
    // the swapped ids.
    auto req = x.c.query("SELECT 1 FROM friends WHERE pid = ? AND friend_pid = ? AND status = 0", {*other, x.pid});
    if (req.empty()) return detail_service::Err("No friend request");
    x.c.query("UPDATE friends SET status = 1 WHERE pid = ? AND friend_pid = ?", {*other, x.pid});
    // If both had asked each other, the caller's own pending row already exists, so the conflict
    // branch raises it to 1.
    x.c.query("INSERT INTO friends(pid, friend_pid, status, created) VALUES (?, ?, 1, ?) "
              "ON CONFLICT(pid, friend_pid) DO UPDATE SET status = 1",
              {x.pid, *other, x.now});
  } else if (action == "delete") {
    // Removes both directions whatever their status, so it ends a friendship and also clears a
    // request pending on either side.
    x.c.query("DELETE FROM friends WHERE (pid = ? AND friend_pid = ?) OR (pid = ? AND friend_pid = ?)",
              {x.pid, *other, *other, x.pid});
  } else {
    return detail_service::Err(errors::kInvalidRequest);
  }
  return Json{{"result", "Success"}};
}

}  // namespace sandrift::server
