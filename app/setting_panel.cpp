/*
 * Drives the settings screen, its language list and its account panel. The main screen and the
 * list attach their button listeners once, behind a flag, while each OnEnable reads the shown
 * values afresh, since the save data or the account may have changed while the panel was hidden.
 * Volumes, control mode and language live in the save data and are written out right after a
 * change; the account details come from the game server client. Scene managers and bound widgets
 * are checked for null before use, so the panels also work in a scene that has only some of them.
 */
#include "app/setting_panel.h"

#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/settings.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "platform/device.h"
#include "battle/idle_manager.h"
#include "progression/charater_panel.h"
#include "progression/class_planel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "progression/menu_panel.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/audio_manager.h"
#include "ui/language_change.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace {

QuorvelLogin::GameServer& SettingServer() { return QuorvelLogin::GameServer::instance(); }

void SettingSE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

// Without the main UI the text goes to the log, so a late reply from the service still leaves a
// trace.
void SettingNotice(const std::string& text) {
  if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else engine::Debug::Log("notice: " + text);
}

LanuageType SettingSavedLanguage() {
  return SaveManager::instance ? SaveManager::instance->saveData.lanuageType : LanuageType::NON;
}

void SettingSave() {
  if (SaveManager::instance) SaveManager::instance->Save();
}

// Splits at the first slash: "Canvas/Popups/MailPanel" looks up the root "Canvas" and then
// "Popups/MailPanel" below it. A path without a slash is just the root. Returns null when either
// step finds nothing.
engine::GameObject* SettingFindInScene(const std::string& path) {
  const auto slash = path.find('/');
  engine::GameObject* root = engine::GameObject::Find(path.substr(0, slash));
  if (!root || slash == std::string::npos) return root;
  engine::Transform* t = root->transform()->Find(path.substr(slash + 1));
  return t ? t->gameObject() : nullptr;
}

// The addresses the screen opens are settings, with these defaults.
constexpr const char* kCommunityKey = "community_url";
constexpr const char* kWebSiteKey = "website_url";
constexpr const char* kCommunityDefault = "https://community.sandrift.example/invite";
constexpr const char* kWebSiteDefault = "https://sandrift.example/";

}  // namespace

// ---------------------------------------------------------------- language list

std::string LanguageSettingList::LanguageCode(int i) {
  // Buttons 0 and 1, the two Chinese scripts, both report "zh-tw"; which of them was picked is
  // kept only on this side, as i + 1.
  if (i == 3) return "en";
  if (i == 2) return "jp";
  return "zh-tw";
}

void LanguageSettingList::Start() {
  // A second pass would add every listener again, and one tap would then choose twice.
  if (wired_) return;
  wired_ = true;
  // The index is captured by value, so each button keeps its own.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]) buttons[i]->onClick.AddListener([this, i] { Choose(static_cast<int>(i)); });
}

void LanguageSettingList::OnEnable() {
  // The first child of each button is its selection mark. Language values start at 1 and buttons
  // at 0, so a saved value of 4 marks button 3, and a value that matches no button leaves all
  // marks off. Buttons without children are skipped because there is no mark to switch.
  const int saved = static_cast<int>(SettingSavedLanguage());
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (!buttons[i] || buttons[i]->transform()->childCount() == 0) continue;
    buttons[i]->transform()->GetChild(0)->gameObject()->SetActive(static_cast<int>(i) + 1 == saved);
  }
}

void LanguageSettingList::Choose(int i) {
  // Covers the four languages of the list; anything else would be cast to a language value that
  // has no button.
  if (i < 0 || i > 3) return;
  SettingSE("Home_page_button_Default");
  // No callback is given: the language changes locally without waiting for the service. The new
  // language must be set before the refreshes below, since they read their text from it.
  SettingServer().Languagedate_Server(LanguageCode(i), nullptr);
  // Without the language manager the choice is put straight into the save data, so the save at the
  // end still records it.
  if (LanguageManager* lm = LanguageManager::Instance()) lm->SetLanguage(i + 1);
  else if (SaveManager::instance) SaveManager::instance->saveData.lanuageType = static_cast<LanuageType>(i + 1);
  // Bound labels read their text when shown: the tab screen is shown again, and the labels
  // already on screen read theirs now.
  if (MainManager* mm = MainManager::instance) {
    // Only panels that are already active are switched off and on; doing this to a hidden one
    // would open it.
    if (mm->MenuPanel)
      for (auto& p : mm->MenuPanel->panels)
        if (p && p->activeSelf()) {
          p->SetActive(false);
          p->SetActive(true);
        }
  }
  for (LanguageChange* label : engine::FindObjectsOfType<LanguageChange>()) label->Refresh();
  // Labels filled in code read their text again too: the mode and the character screen.
  if (SettingPanel* sp = SettingPanel::instance; sp && sp->ModeText && SaveManager::instance)
    sp->ModeText->text = SettingPanel::ModeLabel(SaveManager::instance->saveData.controlleMode);
  if (MainManager* mm = MainManager::instance)
    if (mm->charaterPanel) mm->charaterPanel->ResetPanel();
  if (LanguageText) LanguageText->text = SettingPanel::LanguageName(static_cast<LanuageType>(i + 1));
  gameObject()->SetActive(false);
  SettingSave();
}

// ---------------------------------------------------------------- account information

std::string AccountInfoPanel::AccountID() {
  // A positive numeric id wins; otherwise the id is derived from the pid.
  const auto info = SettingServer().playerInfo();
  if (info.id > 0) return std::to_string(info.id);
  return QuorvelLogin::UndottedPid(info.pid);
}

std::string AccountInfoPanel::Password() { return SettingServer().playerInfo().pass; }

void AccountInfoPanel::Start() {
  if (RevealButton)
    RevealButton->onClick.AddListener([this] {
      SettingSE("Home_page_button_Default");
      SetRevealed(!revealed_);
    });
}

void AccountInfoPanel::OnEnable() {
  // Every showing starts masked, so a password revealed earlier does not reappear when the panel
  // is opened again.
  if (IDText) IDText->text = AccountID();
  SetRevealed(false);
}

void AccountInfoPanel::SetRevealed(bool shown) {
  revealed_ = shown;
  // The mask is a fixed string, so its length says nothing about the password's. The button label
  // names what the next tap does, hence "hide" while the password is shown.
  if (PassText) PassText->text = shown ? Password() : std::string(kMask);
  if (RevealText) RevealText->text = LanguageManager::Text(shown ? "Setting_pass_hide" : "Setting_pass_show");
}

// ---------------------------------------------------------------- settings screen

void SettingPanel::Awake() {
  instance = this;
  // A panel bound in the scene file is kept, and the lookup only fills the gaps. One that is not
  // found stays null, and its button then only plays the sound.
  if (!MailPanel) MailPanel = engine::Ref<engine::GameObject>(SettingFindInScene("Canvas/Popups/MailPanel"));
  if (!SendMailPanel) SendMailPanel = engine::Ref<engine::GameObject>(SettingFindInScene("Canvas/Popups/SendMailPanel"));
  if (!controlsPanel) controlsPanel = engine::Ref<engine::GameObject>(SettingFindInScene("Canvas/Popups/ControlsPanel"));
}

void SettingPanel::OnDestroy() {
  // When a newer panel has already registered itself in Awake, the older one must not clear that
  // registration as it goes.
  if (instance == this) instance = nullptr;
}

// Names are written in their own language and not translated, so players can find theirs whatever
// is currently set.
std::string SettingPanel::LanguageName(LanuageType t) {
  switch (t) {
    case LanuageType::繁中: return "繁中";
    case LanuageType::简中: return "简中";
    case LanuageType::日本語: return "日本語";
    case LanuageType::English: return "English";
    default: return "NON";
  }
}

ControlleMode SettingPanel::NextMode(ControlleMode m) {
  // No mode yet plays and reads as mode A, so the first tap goes to mode B as a tap on A does.
  return m == ControlleMode::modeB ? ControlleMode::modeA : ControlleMode::modeB;
}

std::string SettingPanel::ModeLabel(ControlleMode m) {
  return LanguageManager::Text(m == ControlleMode::modeB ? "Setting_mode_b" : "Setting_mode_a");
}

std::string SettingPanel::WebSiteURL(LanuageType t) {
  // Appends to a query that is already there: an address without "?" gets "?lang=en", one that has
  // it gets "&lang=en". Both Chinese variants, and no language at all, give "zh".
  std::string url = engine::Settings::GetString(kWebSiteKey, kWebSiteDefault);
  const char* lang = t == LanuageType::日本語 ? "ja" : t == LanuageType::English ? "en" : "zh";
  url += url.find('?') == std::string::npos ? "?" : "&";
  return url + "lang=" + lang;
}

std::string SettingPanel::CommunityURL() { return engine::Settings::GetString(kCommunityKey, kCommunityDefault); }

void SettingPanel::OnEnable() {
  // Starts a mail fetch on each showing; nothing below waits for it.
  SettingServer().getMail(nullptr);
  if (Language) Language->text = LanguageName(SettingSavedLanguage());
  if (SaveManager* save = SaveManager::instance) {
    if (AudioManager* am = AudioManager::Instance()) {
      am->SetSEVolume(save->saveData.SEVolume);
      am->SetBGMVolume(save->saveData.BgmVolume);
    }
    // Set without notifying, because the change listener would otherwise write the save again just
    // for showing the screen.
    if (seSlider) seSlider->SetValueWithoutNotify(save->saveData.SEVolume);
    if (bgmSlider) bgmSlider->SetValueWithoutNotify(save->saveData.BgmVolume);
    if (ModeText) ModeText->text = ModeLabel(save->saveData.controlleMode);
  }
  const auto info = SettingServer().playerInfo();
  // The display name is the part of the nick before the first "|": "Ann|42" shows "Ann". Without a
  // "|" the whole nick is used.
  if (!info.googleID.empty()) ShowLinked(info.nick.substr(0, info.nick.find('|')));
  else {
    if (NickName) NickName->gameObject()->SetActive(false);
    if (GoogleAccessButton) GoogleAccessButton->gameObject()->SetActive(true);
  }
  // Closes a log-out question left open when the screen was last hidden.
  if (logOutConfirmPanel) logOutConfirmPanel->SetActive(false);
}

// Swaps the link button for the account name. It serves both a showing with an existing link and
// the moment a new link succeeds.
void SettingPanel::ShowLinked(const std::string& name) {
  if (NickName) {
    NickName->text = "Google：" + name;
    NickName->gameObject()->SetActive(true);
  }
  if (GoogleAccessButton) GoogleAccessButton->gameObject()->SetActive(false);
}

void SettingPanel::Start() {
  if (wired_) return;
  wired_ = true;
  // Takes a function rather than the panel itself, so the reference is read at the tap and one
  // that is set later still works. The inner listener copies that function, as the outer
  // parameters are gone by then.
  auto show = [](engine::Ref<engine::Button>& b, std::function<engine::GameObject*()> target) {
    if (!b) return;
    b->onClick.AddListener([target] {
      SettingSE("Home_page_button_Default");
      if (engine::GameObject* g = target()) g->SetActive(true);
    });
  };
  show(reportButton, [this] { return SendMailPanel.get(); });
  show(mailBoxButton, [this] { return MailPanel.get(); });
  show(accountInfoButton, [this] { return accountInfoPanel.get(); });
  show(LanguageButton, [this] { return selectPanel.get(); });
  show(controlsButton, [this] { return controlsPanel.get(); });
  if (DCButton)
    DCButton->onClick.AddListener([] {
      SettingSE("Home_page_button_Default");
      platform::Device::OpenURL(CommunityURL());
    });
  if (GoogleAccessButton)
    GoogleAccessButton->onClick.AddListener([] {
      SettingSE("Home_page_button_Default");
      // The hook is checked at the tap, so it may be installed after this screen has started.
      if (startPlatformLink) startPlatformLink();
      else SettingNotice(LanguageManager::Text("Setting_link_unavailable"));
    });
  if (LogOut) LogOut->onClick.AddListener([this] { AskLogOut(); });
  if (logOutConfirmButton)
    logOutConfirmButton->onClick.AddListener([] {
      SettingSE("Home_page_button_Default");
      LogOutNow();
    });
  if (logOutCancelButton)
    logOutCancelButton->onClick.AddListener([this] {
      SettingSE("Home_page_button_Close");
      if (logOutConfirmPanel) logOutConfirmPanel->SetActive(false);
    });
  if (ShareLink)
    ShareLink->onClick.AddListener([] {
      SettingSE("Home_page_button_Default");
      platform::Device::OpenURL(WebSiteURL(SettingSavedLanguage()));
    });
  if (ModeButton) ModeButton->onClick.AddListener([this] { ToggleMode(); });
  if (seSlider) seSlider->onValueChanged.AddListener([this](float v) { SetSEVolume(v); });
  if (bgmSlider) bgmSlider->onValueChanged.AddListener([this](float v) { SetBGMVolume(v); });
  if (ModeText && SaveManager::instance) ModeText->text = ModeLabel(SaveManager::instance->saveData.controlleMode);
}

// Runs on each slider change: the new volume is heard at once and then saved, which is where
// OnEnable reads it back.
void SettingPanel::SetSEVolume(float Volume) {
  if (AudioManager* am = AudioManager::Instance()) am->SetSEVolume(Volume);
  if (SaveManager* save = SaveManager::instance) {
    save->saveData.SEVolume = Volume;
    save->Save();
  }
}

void SettingPanel::SetBGMVolume(float Volume) {
  if (AudioManager* am = AudioManager::Instance()) am->SetBGMVolume(Volume);
  if (SaveManager* save = SaveManager::instance) {
    save->saveData.BgmVolume = Volume;
    save->Save();
  }
}

void SettingPanel::ToggleMode() {
  SaveManager* save = SaveManager::instance;
  // The mode is held only in the save data, so without it there is nothing to toggle and not even
  // the sound plays.
  if (!save) return;
  SettingSE("Home_page_button_Default");
  save->saveData.controlleMode = NextMode(save->saveData.controlleMode);
  if (ModeText) ModeText->text = ModeLabel(save->saveData.controlleMode);
  save->Save();
}

void SettingPanel::GoogleAccess(const std::string& idToken, const std::string& displayName) {
  // The reply can arrive after the panel is destroyed, so the callback holds a reference it can
  // test instead of a bare this. The account data is updated either way; only the display depends
  // on the panel.
  engine::Ref<SettingPanel> self(this);
  SettingServer().GoogleIdUpdate_Server(idToken, displayName,
                                        [self, displayName](const std::string& err, const QuorvelLogin::Json& reply) {
                                          engine::Debug::Log("初始化測試Google");
                                          if (!err.empty()) {
                                            SettingNotice(err);
                                            return;
                                          }
                                          if (!reply.is_object() || reply.empty()) return;
                                          // Later showings read the link from the client and the profile.
                                          const std::string linked = QuorvelLogin::reply::Text(reply, "googleID");
                                          SettingServer()._pinfo.googleID = linked;
                                          MjSave::instance().googleID = linked;
                                          if (self) self->ShowLinked(displayName);
                                        });
}

void SettingPanel::AskLogOut() {
  SettingSE("Home_page_button_Default");
  // With no confirmation panel bound there is nothing to ask with, so the log-out goes ahead
  // directly.
  if (!logOutConfirmPanel) {
    LogOutNow();
    return;
  }
  const std::string id = AccountInfoPanel::AccountID();
  // The separating space is added only together with an id, so an empty id leaves the plain label.
  if (logOutIDText) logOutIDText->text = LanguageManager::Text("Setting_logout_id") + (id.empty() ? "" : " " + id);
  logOutConfirmPanel->SetActive(true);
}

void SettingPanel::LogOutNow() {
  // Leaves everything to the scene loader; without one the call does nothing. It uses no panel
  // state, so it can be called while no settings panel exists.
  if (SceneLoadManager::instance) SceneLoadManager::instance->Load(true, "Login");
}
