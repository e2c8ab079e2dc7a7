/*
 * Shows the player's mail, collects attachments, deletes mail, and sends questions through the
 * support form. MailInit builds one list entry for each mail the server client holds; tapping an
 * entry runs ShowMail, which fills the detail view and sets mailID, the selection that Collect,
 * Delete and ConfirmDelete act on. Requests are answered later, so callbacks hold a Ref to their
 * panel and test it before using it. CollectAll works through the uncollected mail without needing
 * the screen, and shares the coin handling with Collect.
 */
#include "app/mail_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "persistence/save_manager.h"
#include "progression/charater_panel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "account_client/game_server.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

namespace {

QuorvelLogin::GameServer& MailServer() { return QuorvelLogin::GameServer::instance(); }

void MailSE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

void MailNotice(const std::string& text) {
  if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else engine::Debug::Log("notice: " + text);
}

void MailSetShown(engine::Ref<engine::Button>& b, bool shown) {
  if (b) b->gameObject()->SetActive(shown);
}

std::string MailTitlePrefix() { return LanguageManager::Text("Mail_title") + " "; }
std::string MailNoAttachment() { return LanguageManager::Text("Mail_no_attachment"); }

// A scene object by its path from an active root, found even while it is hidden.
engine::GameObject* MailFindInScene(const std::string& path) {
  // Splits at the first slash: "Canvas/Popups/SendMailPanel" looks for the root "Canvas" and then
  // for "Popups/SendMailPanel" below it. A path without a slash is taken as the root's own name.
  const auto slash = path.find('/');
  engine::GameObject* root = engine::GameObject::Find(path.substr(0, slash));
  if (!root || slash == std::string::npos) return root;
  engine::Transform* t = root->transform()->Find(path.substr(slash + 1));
  return t ? t->gameObject() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- mail screen

void MailPanel::Awake() {
  instance = this;
  ResetShown();
  // A panel already assigned is kept; the search by path is only for a scene that leaves the field
  // empty.
  if (!SendMailPanel) SendMailPanel = engine::Ref<engine::GameObject>(MailFindInScene("Canvas/Popups/SendMailPanel"));
}

void MailPanel::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void MailPanel::Start() {
  // Guards against adding the listeners twice, which would make one tap send two requests.
  if (wired_) return;
  wired_ = true;
  if (GetButton) GetButton->onClick.AddListener([this] { Collect(); });
  if (DeleteButton) DeleteButton->onClick.AddListener([this] { Delete(); });
  if (ConfirmButton) ConfirmButton->onClick.AddListener([this] { ConfirmDelete(); });
  if (CancelDeleteButton)
    CancelDeleteButton->onClick.AddListener([this] {
      MailSE("Home_page_button_Close");
      if (MailDeletConfirmPanel) MailDeletConfirmPanel->SetActive(false);
    });
  if (SendMailButton)
    SendMailButton->onClick.AddListener([this] {
      MailSE("Home_page_button_Default");
      if (SendMailPanel) SendMailPanel->SetActive(true);
    });
}

void MailPanel::OnEnable() {
  // The list already held is shown at once, so the screen is not blank while the fetch runs. No
  // mail is chosen yet, so the buttons and the attachment area are hidden.
  MailInit();
  MailSetShown(GetButton, false);
  MailSetShown(DeleteButton, false);
  if (engine::GameObject* area = AttachmentArea()) area->SetActive(false);
  if (MailDeletConfirmPanel) MailDeletConfirmPanel->SetActive(false);
  // The top bar opens this screen directly, so it fetches the list itself as well as showing
  // the one the settings screen fetched.
  engine::Ref<MailPanel> self(this);
  MailServer().getMail([self](const std::string& err, const std::string&) {
    // A failed fetch leaves the list shown above in place, and an answer that comes after the
    // screen was closed rebuilds nothing.
    if (!err.empty() || !self || !self->gameObject()->activeInHierarchy()) return;
    self->MailInit();
  });
}

void MailPanel::OnDisable() {
  // Drops the selection, so the next opening does not act on a mail chosen earlier.
  ResetShown();
  MailSE("Home_page_button_Close");
}

// A mailID of 0 means that no mail is chosen; Collect, Delete and ConfirmDelete test for it and
// send or open nothing.
void MailPanel::ResetShown() {
  if (TitleText) TitleText->text = MailTitlePrefix();
  if (MessageText) MessageText->text = "";
  if (reWardText) reWardText->text = MailNoAttachment();
  mailID = 0;
}

// The area is the parent of the reward text, so hiding it takes the text along. It is null when
// the text is not assigned or has no parent, and callers test for that.
engine::GameObject* MailPanel::AttachmentArea() const {
  if (!reWardText) return nullptr;
  engine::Transform* parent = reWardText->transform()->parent();
  return parent ? parent->gameObject() : nullptr;
}

// Rebuilds the list from the mail the client holds at this moment, without fetching. Entries from
// before the call are gone afterwards, so later code finds an entry by its mail id and not by a
// kept pointer.
void MailPanel::MailInit() {
  buttonList.clear();
  if (mailCreateTran) {
    // Works on a copy of the child list, since destroying objects may change the list being
    // walked.
    std::vector<engine::Transform*> children(mailCreateTran->children().begin(), mailCreateTran->children().end());
    for (engine::Transform* c : children) engine::Destroy(c->gameObject());
  }
  // Done before the early return below, so the empty notice is right even when the entry template
  // is missing.
  if (emptyText) emptyText->gameObject()->SetActive(MailServer().Mail().empty());
  if (!mailButton || !mailCreateTran) return;
  for (const QuorvelLogin::Mail& m : MailServer().Mail()) {
    engine::GameObject* go = engine::Instantiate(mailButton.get(), mailCreateTran.get());
    // A copy of an inactive template starts inactive too, so it is switched on here.
    go->SetActive(true);
    auto* entry = go->GetComponent<MailButtonUI>();
    if (!entry) entry = go->AddComponent<MailButtonUI>();
    // The entry keeps its own copy of the mail. Collect marks that copy as collected, and the next
    // tap on the entry shows the right button without a new fetch.
    entry->mail = m;
    if (entry->mainText) entry->mainText->text = m.subject;
    engine::Ref<MailButtonUI> ref(entry);
    if (entry->button)
      entry->button->onClick.AddListener([this, ref] {
        if (ref) ShowMail(ref->mail);
      });
    buttonList.push_back(ref);
  }
}

std::string MailPanel::TitleOf(const QuorvelLogin::Mail& mail) { return MailTitlePrefix() + mail.subject; }

std::string MailPanel::MessageOf(const QuorvelLogin::Mail& mail) {
  // Cut at the first '|': "Support|12" shows "Support". Without a bar find returns npos and the
  // whole name is kept.
  const std::string sender = mail.sender.substr(0, mail.sender.find('|'));
  // The date is a record time "yyyy-MM-dd HH:mm:ss"; its day is shown.
  return LanguageManager::Text("Mail_sender") + " " + sender + "\n" + LanguageManager::Text("Mail_date") + " " +
         mail.date.substr(0, 10) + "\n\n" + mail.message;
}

// to_chars writes the shortest text that reads back as the same value, so 2.5 gives "2.5" and 100
// gives "100", with no trailing zeros. The buffer is longer than any double needs in this form,
// which is why the error code is not looked at.
std::string MailPanel::NumberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A reward string counts as a number only when the parse uses it up completely. An item "12" looks
// up "Equipment_12_name" and a pet "3" looks up "Character_name_3"; "12a" or an empty string is
// returned as it is. The key is built from the string, not the parsed number, so leading zeros
// stay in it.
std::string MailPanel::AttachmentName(const ClientReward& r) {
  int no = 0;
  const auto [end, ec] = std::from_chars(r.rewardString.data(), r.rewardString.data() + r.rewardString.size(), no);
  const bool numbered = ec == std::errc() && end == r.rewardString.data() + r.rewardString.size();
  if (numbered && r.type == RewardType::item) return LanguageManager::Text("Equipment_" + r.rewardString + "_name");
  if (numbered && r.type == RewardType::pet) return LanguageManager::Text("Character_name_" + r.rewardString);
  return r.rewardString;
}

void MailPanel::ReloadOwned(const QuorvelLogin::Reward& r) {
  // What the service added shows on the inventory and character screens.
  if (r.rewardType != static_cast<int32_t>(RewardType::item) && r.rewardType != static_cast<int32_t>(RewardType::pet))
    return;
  // The screens may not exist at this point; then there is nothing to refresh.
  if (MainManager* mm = MainManager::instance) {
    if (mm->itemPanel) mm->itemPanel->Init();
    if (mm->charaterPanel) mm->charaterPanel->Init();
  }
}

// Fractions are cut toward zero: 12.9 gives 12 and 0.5 gives 0. Infinite and NaN amounts give 0,
// as do rewards that are not coins.
int32_t MailPanel::CoinsOf(const QuorvelLogin::Reward& r) {
  // Only coins (currency 0) go into the balance, as the service credits them; items and pets
  // are the service client's to list.
  if (r.rewardType != static_cast<int32_t>(RewardType::currency) || r.rewardEnum != 0 || !std::isfinite(r.amount))
    return 0;
  // A whole number of coins; amounts beyond the balance's range saturate instead of wrapping.
  const double t = std::trunc(r.amount);
  // Both limits are tested before the cast, because converting a double outside the int32 range is
  // undefined. 3000000000 therefore becomes 2147483647.
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

void MailPanel::AddCoins(int32_t coins) {
  SaveManager* save = SaveManager::instance;
  if (!save) return;
  // Added in 64 bits so that the sum cannot wrap, then held between 0 and the int32 maximum.
  // 2147483000 plus 1000 saves 2147483647, and 50 plus -80 saves 0.
  const int64_t sum = static_cast<int64_t>(save->saveData.coin) + coins;
  save->SaveCoin(static_cast<int32_t>(
      std::clamp<int64_t>(sum, 0, std::numeric_limits<int32_t>::max())));
}

void MailPanel::ShowMail(const QuorvelLogin::Mail& mail) {
  engine::GameObject* area = AttachmentArea();
  // Hidden first and shown again only by the branches below, so the area of the mail shown before
  // does not remain for one without an attachment.
  if (area) area->SetActive(false);
  MailSE("Home_page_button_Default");
  if (TitleText) TitleText->text = TitleOf(mail);
  // From here on the buttons act on this mail.
  mailID = mail.mid;
  if (MessageText) MessageText->text = MessageOf(mail);
  const QuorvelLogin::Reward& r = mail.reward;
  // A negative type marks a mail without an attachment. There is nothing to collect, so it can be
  // deleted straight away.
  if (r.rewardType < 0) {
    MailSetShown(GetButton, false);
    MailSetShown(DeleteButton, true);
    if (reWardText) reWardText->text = MailNoAttachment();
    return;
  }
  reward.type = static_cast<RewardType>(r.rewardType);
  reward.rewardEnum = r.rewardEnum;
  reward.rewardString = r.item;
  reward.amount = r.amount;
  // An amount below 1 writes no text here; for items and pets the area then stays hidden as well,
  // so the text of an earlier mail is not seen.
  if (reward.amount >= 1 && reWardText)
    reWardText->text = LanguageManager::Text("Mail_attachment") + " \n" + AttachmentName(reward) + " x" +
                       NumberText(reward.amount);
  // Coins show just the number in place of the text written above, so 500 coins read "500".
  if (reward.type == RewardType::currency && reward.rewardEnum == 0) {
    if (reWardText) reWardText->text = NumberText(reward.amount);
    if (area) area->SetActive(true);
  } else if (reward.type == RewardType::item || reward.type == RewardType::pet) {
    // Items and characters are shown too: the collect hands them to the player.
    if (area) area->SetActive(reward.amount >= 1);
  }
  // One of the two buttons is shown, never both: a mail with an attachment offers deletion only
  // once it has been collected.
  MailSetShown(DeleteButton, mail.isCollected);
  MailSetShown(GetButton, !mail.isCollected);
}

void MailPanel::Collect() {
  MailSE("Home_page_button_Default");
  if (mailID == 0) return;
  // The id and the reward are copied before the request, because the player may choose another
  // mail or leave the screen before the answer comes.
  const int32_t id = mailID;
  QuorvelLogin::Reward attached;
  bool listed = false;
  for (auto& entry : buttonList)
    if (entry && entry->mail.mid == id) {
      attached = entry->mail.reward;
      listed = true;
      break;
    }
  // A mail no longer in the list sends nothing, as its reward would not be known when the answer
  // arrives.
  if (!listed) return;
  engine::Ref<MailPanel> self(this);
  MailServer().updateMail(id, QuorvelLogin::MailAction::CollectAttachment,
                      [self, id, attached](const std::string& err, const std::string&) {
                        // The service collects an attachment once; a refused collect adds nothing.
                        if (!err.empty()) return;
                        // Credited before the panel is tested, so the player gets the coins and
                        // the refreshed screens even when the mail screen is gone by then.
                        AddCoins(CoinsOf(attached));
                        ReloadOwned(attached);
                        if (!self) return;
                        // Searched again by id, since a fetch may have rebuilt the entries while
                        // the request was on its way.
                        for (auto& entry : self->buttonList)
                          if (entry && entry->mail.mid == id) entry->mail.isCollected = true;
                        // If another mail has been opened meanwhile, its buttons are left as
                        // ShowMail set them.
                        if (self->mailID != id) return;
                        MailSetShown(self->GetButton, false);
                        MailSetShown(self->DeleteButton, true);
                      });
}

void MailPanel::Delete() {
  MailSE("Home_page_button_Default");
  // Opens the question only; the request is sent by ConfirmDelete.
  if (mailID != 0 && MailDeletConfirmPanel) MailDeletConfirmPanel->SetActive(true);
}

void MailPanel::ConfirmDelete() {
  MailSE("Home_page_button_Default");
  if (mailID == 0) return;
  engine::Ref<MailPanel> self(this);
  const int32_t id = mailID;
  MailServer().updateMail(id, QuorvelLogin::MailAction::Delete, [self, id](const std::string&, const std::string&) {
    if (!self) return;
    // The refetch runs whatever the delete answered, and MailInit then rebuilds the list from what
    // the client holds. The view is cleared again in this callback because the player may have
    // opened another mail in between.
    MailServer().getMail([self](const std::string&, const std::string&) {
      if (!self) return;
      self->MailInit();
      if (engine::GameObject* area = self->AttachmentArea()) area->SetActive(false);
      self->ResetShown();
      MailSetShown(self->GetButton, false);
      MailSetShown(self->DeleteButton, false);
      if (self->MailDeletConfirmPanel) self->MailDeletConfirmPanel->SetActive(false);
    });
    // Takes the entry out without waiting for the refetch. erase invalidates the iterator, so the
    // loop has to stop right after it.
    for (auto it = self->buttonList.begin(); it != self->buttonList.end(); ++it) {
      if (!*it || (*it)->mail.mid != id) continue;
      engine::Destroy((*it)->gameObject());
      self->buttonList.erase(it);
      break;
    }
    // Counts the entries on screen, not the client's mail, which may still hold the deleted one
    // until the refetch is answered.
    if (self->emptyText) self->emptyText->gameObject()->SetActive(self->buttonList.empty());
    self->ResetShown();
    MailSetShown(self->GetButton, false);
    MailSetShown(self->DeleteButton, false);
    if (self->MailDeletConfirmPanel) self->MailDeletConfirmPanel->SetActive(false);
  });
}

namespace {

// State of one CollectAll run. It is held by a shared_ptr that each pending callback copies, so it
// lives until the last answer has come. `next` is the index of the first mail not yet sent.
struct MailCollectRun {
  std::vector<QuorvelLogin::Mail> todo;
  size_t next = 0;
  int collected = 0;
  int coins = 0;
  MailPanel::CollectAllCallback done;
};

// Sends one mail and calls itself from the answer, so requests go out one after another. With
// three mails of which the second is refused, `done` gets an empty error, a count of 2 and the
// coins of the first and third.
void MailCollectNext(std::shared_ptr<MailCollectRun> run) {
  if (run->next >= run->todo.size()) {
    if (run->done) run->done("", run->collected, run->coins);
    return;
  }
  // `next` moves on before the request is sent, so a refused mail is logged and passed over
  // instead of being tried forever.
  const QuorvelLogin::Mail m = run->todo[run->next++];
  MailServer().updateMail(m.mid, QuorvelLogin::MailAction::CollectAttachment, [run, m](const std::string& err, const std::string&) {
    if (err.empty()) {
      const int32_t coins = MailPanel::CoinsOf(m.reward);
      MailPanel::AddCoins(coins);
      ++run->collected;
      run->coins += coins;
    } else {
      engine::Debug::Log("mail " + std::to_string(m.mid) + ": " + err);
    }
    MailCollectNext(run);
  });
}

}  // namespace

// Fetches first, so the run works on the current mail. A failed fetch reports its error with zero
// counts and collects nothing.
void MailPanel::CollectAll(CollectAllCallback done) {
  MailServer().getMail([done](const std::string& err, const std::string&) {
    if (!err.empty()) {
      if (done) done(err, 0, 0);
      return;
    }
    auto run = std::make_shared<MailCollectRun>();
    run->done = done;
    // The mails are copied into the run, since the client's own list may change while the requests
    // are going out. If none qualifies, MailCollectNext reports success with zero counts at once.
    for (const auto& m : MailServer().Mail())
      if (m.reward.rewardType >= 0 && !m.isCollected) run->todo.push_back(m);
    MailCollectNext(run);
  });
}

// ---------------------------------------------------------------- support form

const std::map<std::string, char>& SendMail::numDict() {
  // Built on first use and then shared. It holds twenty keys, the ten ASCII digits and their ten
  // full-width forms, so both ways of typing a 5 give '5'; for that digit the last byte is 0x90 +
  // 5 = 0x95.
  static const std::map<std::string, char> dict = [] {
    std::map<std::string, char> d;
    for (char c = '0'; c <= '9'; ++c) {
      d[std::string(1, c)] = c;
      // U+FF10 + n in UTF-8: EF BC 90+n.
      const char wide[] = {'\xEF', '\xBC', static_cast<char>(0x90 + (c - '0')), '\0'};
      d[wide] = c;
    }
    return d;
  }();
  return dict;
}

// Keeps the digits and puts the dots in itself: "12a34" gives "123.4". Dots in the input are
// dropped like other characters and set anew, so a finished id passes through unchanged. It stops
// at "123.456.789", which is 11 characters, so a tenth digit is ignored.
std::string SendMail::FixID(const std::string& text) {
  const auto& dict = numDict();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 character. A byte that cannot start one counts
    // as 1, so the loop still moves forward, and a character cut off at the end is shortened to
    // what is left.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = text.size() - i;
    auto hit = dict.find(text.substr(i, len));
    i += len;
    if (hit == dict.end()) continue;
    out += hit->second;
    if (out.size() == 3 || out.size() == 7) out += '.';
    if (out.size() > 10) break;
  }
  // A dot is added as soon as the third or sixth digit is in, so "123" would end as "123.";
  // without this step the player could not delete back past the dot.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

void SendMail::FixID() {
  if (!receiverID) return;
  const std::string fixed = FixID(receiverID->text);
  // Written without notifying, as this runs from onValueChanged and would otherwise set off its
  // own listener again.
  if (fixed != receiverID->text) receiverID->SetTextWithoutNotify(fixed);
}

// Only nine-digit ids above 100000000 are filled in: 123456789 gives "123.456.789", while 0 and a
// ten-digit id give an empty field.
std::string SendMail::PrefillID(int32_t id) {
  if (id <= 100000000) return "";
  const std::string d = std::to_string(id);
  if (d.size() != 9) return "";
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3);
}

void SendMail::Start() {
  if (wired_) return;
  wired_ = true;
  if (receiverID) receiverID->onValueChanged.AddListener([this](const std::string&) { FixID(); });
  if (SendButton) SendButton->onClick.AddListener([this] { Send(); });
  if (CloseButton) CloseButton->onClick.AddListener([this] { gameObject()->SetActive(false); });
}

void SendMail::OnEnable() {
  sending_ = false;
  // sendID has to be set before the form is activated, because it is read here. OnDisable puts it
  // back to 0, so an id is used for one opening only.
  if (receiverID) receiverID->SetTextWithoutNotify(PrefillID(sendID));
  if (subject) subject->SetTextWithoutNotify("");
  if (message) message->SetTextWithoutNotify("");
}

void SendMail::OnDisable() {
  sendID = 0;
  MailSE("Home_page_button_Close");
}

// Subject and message must both be filled, and the subject is checked first, so one notice appears
// at a time. True means the question was handed on; its outcome comes in the callback.
bool SendMail::Send() {
  MailSE("Home_page_button_Default");
  const std::string s = subject ? subject->text : std::string();
  const std::string m = message ? message->text : std::string();
  if (s.empty()) {
    engine::Debug::Log("Uncorrect subject");
    MailNotice(LanguageManager::Text("Support_subject_empty"));
    return false;
  }
  if (m.empty()) {
    engine::Debug::Log("Uncorrect message");
    MailNotice(LanguageManager::Text("Support_message_empty"));
    return false;
  }
  // One question per tap: a second tap while the first is on its way sends nothing.
  if (sending_) return false;
  sending_ = true;
  engine::Ref<SendMail> self(this);
  MailServer().sendQnA(m, [self](const std::string& err, const std::string&) {
    if (!self) return;
    // Cleared on failure too. The form then stays open with its text, so the player can send it
    // again without retyping.
    self->sending_ = false;
    if (!err.empty()) return;
    if (self->subject) self->subject->SetTextWithoutNotify("");
    if (self->message) self->message->SetTextWithoutNotify("");
    // Closing the form runs OnDisable, which also forgets the prefilled id.
    self->gameObject()->SetActive(false);
  });
  return true;
}
