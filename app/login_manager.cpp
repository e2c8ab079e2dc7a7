/*
 * Takes a player from the login screen into the game, and lets the screen's language be changed on
 * the way. Start picks the automatic login, the device login, the local wipe or the plain button
 * choice, and the buttons and panels offer the other ways in. Login requests go to the game
 * server, held back by WhenKeyed while a LoginManager is there to run it. A success passes through
 * CopyLoginProfile and then StartGame; a failure leaves the player on the login screen with a
 * notice. Server replies can come after the screen has gone, so callbacks look up
 * LoginManager::instance or test a Ref before touching it.
 */
#include "app/login_manager.h"

#include <cstdlib>
#include <utility>

#include "app/embedded_service.h"
#include "app/inter_panel.h"
#include "app/system_object.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/storage.h"
#include "engine/time.h"
#include "platform/overlay_ui.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "engine/settings.h"
#include "net/network_manager.h"
#include "net/tcp_network.h"
#include "platform/device.h"
#include "account_client/game_server.h"
#include "ui/audio_manager.h"
#include "ui/language.h"
#include "ui/language_keys.h"
#include "ui/language_change.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace {

QuorvelLogin::GameServer& Server() { return QuorvelLogin::GameServer::instance(); }

void PlaySE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

// Without the main UI there is nowhere to show a notice, so the text goes to the log instead of
// being lost.
void Notice(const std::string& text) {
  if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else engine::Debug::Log("notice: " + text);
}

std::string LanguageCode() {
  const int lang = SaveManager::instance ? static_cast<int>(SaveManager::instance->saveData.lanuageType) : 0;
  return LoginManager::SetLanguage(lang);
}

}  // namespace

void LoginManager::Awake() {
  app::EnsureSystemObject();  // the first scene makes the lasting system object
  instance = this;
  version = engine::Application::version;
  if (VersionText) VersionText->text = "v" + version;
  QuorvelLogin::GameServer::setGame(kGameId, version);
  if (engine::Camera* cam = engine::Camera::main()) orthoSize = cam->orthographicSize;
}

void LoginManager::OnDestroy() {
  // Clears the pointer only while it still names this object, so a newer manager that has already
  // run Awake stays registered. The notice below is dropped when the screen goes away before
  // StartGame has begun the entry.
  if (instance == this) instance = nullptr;
  // Told once the player is in, over the menu: the login screen's notices are its failures.
  if (!pendingNotice_.empty() && entryStarted_ && MainUIManager::instance) MainUIManager::instance->Notic(pendingNotice_);
}

// Turns the saved language into the code sent with a login: 3 gives "jp", 4 gives "en", and other
// values, including the 0 used when there is no SaveManager, give "zh-tw".
std::string LoginManager::SetLanguage(int) {
  const int lang = SaveManager::instance ? static_cast<int>(SaveManager::instance->saveData.lanuageType) : 0;
  if (lang == 3) return "jp";
  if (lang == 4) return "en";
  return "zh-tw";
}

void LoginManager::Start() {
  if (MainUIManager::instance) MainUIManager::instance->Open();
  // Cleared before the request goes out, because WhenKeyed waits on this flag and must not see a
  // value from before this key update.
  keyUpdated = false;
  // The flag is set after an error too, so waiting logins go on at once instead of using up their
  // time limit. On success setkey runs before the flag is set; WhenKeyed therefore cannot find the
  // flag up while setkey has still to be called.
  Server().updatePKey([](const std::string& err, const std::string&) {
    if (!err.empty()) engine::Debug::Log("public key: " + err);
    else QuorvelConnection::TcpNetwork::instance()->setkey();
    if (LoginManager::instance) LoginManager::instance->keyUpdated = true;
  });

  if (AudioManager* am = AudioManager::Instance()) {
    // The saved volumes are applied before PlayBGM below, so the login music does not begin at
    // another level.
    if (SaveManager* s = SaveManager::instance) {
      am->SetSEVolume(s->saveData.SEVolume);
      am->SetBGMVolume(s->saveData.BgmVolume);
    }
    for (const char* key : {"Home_page_bgm", "Gacha_page_bgm", "Login_page_bgm", "Home_page_button_Default",
                            "Home_page_button_start", "Home_page_button_Buttom", "Home_page_button_Gacha_change_page",
                            "Home_page_button_Close", "Home_page_button_Levelup_button_success",
                            "Home_page_button_Levelup_button_faild"})
      am->AddAudio(key, 0);
    am->PlayBGM("Login_page_bgm");
  }

  // The same store the client reads its stored login from.
  auto& ports = QuorvelLogin::GameServer::Ports();
  const bool stored = ports.prefsHas ? ports.prefsHas("log") : engine::PlayerPrefs::HasKey("log");
  const bool wipe = SceneLoadManager::instance && SceneLoadManager::instance->DelectFlag;
  // What reading the login record found at start-up, acted on once per run: a player who logs
  // out later is not let in again through the device.
  static bool recordChecked = false;
  // std::exchange returns the old value, which is false on the first Start of the process only.
  // That Start reads the real health; later ones take Intact, since the static outlives this
  // object and the scene.
  const auto health = std::exchange(recordChecked, true) ? engine::PlayerPrefs::Health::Intact
                                                         : engine::PlayerPrefs::LastReadHealth();
  // Kept for OnDestroy rather than shown now. If the device login below runs and succeeds,
  // RecoverLogin replaces this text with its own.
  if (health == engine::PlayerPrefs::Health::Restored) pendingNotice_ = LanguageManager::Text("Login_record_restored");
  // The device login needs three things at once: no stored login, no wipe asked for, and a record
  // that was not intact. With no stored login and Health::Restored, for example, it still runs;
  // with a wipe requested it does not, so the player is not led straight back into the account.
  if (!stored && !wipe && health != engine::PlayerPrefs::Health::Intact) {
    // The login record was damaged: back in through this device, never as a new player.
    StartRoutine(RecoverLogin());
  } else if (!stored) {
    if (MainUIManager::instance) MainUIManager::instance->Close();
  } else if (wipe) {
    // The stored files and the copies in memory are both cleared. Old values left in SaveManager
    // could be written out again by the next Save, such as the one in
    // LoginLanguageButtons::Choose.
    engine::PlayerPrefs::DeleteAll();
    engine::SaveFile::DeleteFile(SaveManager::kSaveFile);
    engine::SaveFile::DeleteFile(SaveManager::kDayFile);
    MjSave::Reset();
    if (SaveManager* save = SaveManager::instance) save->ResetInMemory();
    if (MainUIManager::instance) MainUIManager::instance->Close();
    if (platformSignOut) platformSignOut();
  } else {
    StartRoutine(AutoLogin());
  }
  // Wired in every case, also while an automatic login is under way, so the buttons already work
  // if that login fails and ShowChoice brings them up.
  WireButtons();
}

// Sends empty credentials, as the new account button does; the difference is that Start has
// already found a stored login before it starts this routine.
engine::Routine LoginManager::AutoLogin() {
  co_await engine::WaitSeconds(1.f);
  StartRoutine(WhenKeyed([] {
    Server().rlogin("", LanguageCode(), [](const std::string& err, const std::string& msg) {
      if (LoginManager::instance) LoginManager::instance->loginFinished(err, msg);
    });
  }));
}

engine::Routine LoginManager::RecoverLogin() {
  co_await engine::WaitSeconds(1.f);
  StartRoutine(WhenKeyed([] {
    // Read when the request is sent, not when the routine starts, so it is the account name held
    // after the delay and the key wait.
    const std::string owner = SaveManager::instance ? SaveManager::instance->account : std::string();
    Server().deviceLogin(owner, LanguageCode(), [](const std::string& err, const std::string& msg) {
      LoginManager* lm = LoginManager::instance;
      if (!lm) return;
      if (!err.empty()) {
        engine::Debug::LogWarning("login record damaged; the device login failed: " + err);
        // The error itself goes to the log only. The player is told that the login record is lost,
        // which explains why the choice of buttons has appeared.
        lm->ShowChoice(LanguageManager::Text("Login_record_lost"));
        return;
      }
      // Set before loginFinished, because that call can start the entry into the game, and
      // OnDestroy reads this text when the login screen goes away.
      lm->pendingNotice_ = LanguageManager::Text("Login_record_recovered");
      lm->loginFinished(err, msg);
    });
  }));
}

// Checks once a frame and leaves the loop when the flag is up and no key is loading; a missing
// connection object counts as settled. It measures unscaled time, so a paused or slowed game does
// not stretch the limit: a wait begun at 42 s ends by about 52 s. Running out of time still calls
// `then`, so a login is delayed but not dropped. `then` is taken by value because the routine
// outlives the call that made it.
engine::Routine LoginManager::WhenKeyed(std::function<void()> then) {
  const float until = engine::Time::unscaledTime + 10.f;
  while (engine::Time::unscaledTime < until) {
    QuorvelConnection::TcpNetwork* tcp = QuorvelConnection::TcpNetwork::existing();
    if (keyUpdated && (!tcp || !tcp->keyLoading)) break;
    co_await engine::NextFrame();
  }
  then();
}

// Old listeners are removed before each new one is added, so a tap runs its handler once even if
// wiring happens again. Missing or empty button slots are skipped.
void LoginManager::WireButtons() {
  if (buttons.size() > 0 && buttons[0]) {
    buttons[0]->onClick.RemoveAllListeners();
    buttons[0]->onClick.AddListener([this] {
      // Enabled again only when the server reports an error. After a success the panel holding the
      // choice is hidden instead.
      buttons[0]->interactable = false;  // one tap only
      PlaySE("Home_page_button_Default");
      // The save is loaded before the login routine starts, and LanguageCode() is called only when
      // the request goes out, so the language sent is the one in the save as loaded.
      if (SaveManager::instance) SaveManager::instance->Load();
      StartRoutine(WhenKeyed([] { Server().rlogin("", LanguageCode(), [](const std::string& err, const std::string& msg) {
        LoginManager* lm = LoginManager::instance;
        if (!lm) return;
        if (!err.empty()) {
          // The account was not made: say why and let the player try again.
          if (!lm->buttons.empty() && lm->buttons[0]) lm->buttons[0]->interactable = true;
          lm->ShowChoice(LoginErrorNotice(err));
          return;
        }
        if (lm->MainPanel) lm->MainPanel->SetActive(false);
        const auto info = Server().playerInfo();
        // The panel shows the new id and password, and its Init then does the same two steps as
        // the branch below. Without a panel those steps run here, so the player gets in either
        // way.
        if (lm->CreatePanel) lm->CreatePanel->Init(std::to_string(info.id), info.pass, msg);
        else {
          CopyLoginProfile();
          lm->StartGame(msg);
        }
      }); }));
    });
  }
  if (buttons.size() > 1 && buttons[1]) {
    buttons[1]->onClick.RemoveAllListeners();
    buttons[1]->onClick.AddListener([this] {
      PlaySE("Home_page_button_Default");
      if (MainPanel) MainPanel->SetActive(false);
      if (LoginPanel) LoginPanel->SetActive(true);
    });
  }
  if (buttons.size() > 2 && buttons[2]) {
    buttons[2]->onClick.RemoveAllListeners();
    // This handler only begins the platform's own sign-in. The game login follows later through
    // GoogleLogin.
    buttons[2]->onClick.AddListener([] {
      PlaySE("Home_page_button_Default");
      if (SaveManager::instance) SaveManager::instance->Load();
      if (startPlatformSignIn) startPlatformSignIn();
      else Notice("Login Fail");
    });
  }
}

void LoginManager::GoogleLogin(const std::string& idToken, const std::string& displayName) {
  // Like every way in, the login goes out once the key handshake has finished.
  StartRoutine(WhenKeyed([idToken, displayName] {
    Server().loginGoogle(LanguageCode(), idToken, displayName, [](const std::string& err, const std::string& msg) {
      LoginManager* lm = LoginManager::instance;
      if (!lm) return;
      if (!err.empty()) {
        lm->ShowChoice(LoginErrorNotice(err));
        return;
      }
      if (lm->MainPanel) lm->MainPanel->SetActive(false);
      CopyLoginProfile();
      lm->StartGame(msg);
    });
  }));
}

// The common end of the automatic and the device login. The profile is copied first, so the name
// and ids are in place before StartGame opens the entry panel.
void LoginManager::loginFinished(const std::string& error, const std::string& message) {
  if (error.empty()) {
    CopyLoginProfile();
    StartGame(message);
    return;
  }
  // The stored login did not work: the three ways in, and why.
  ShowChoice(LoginErrorNotice(error));
}

// Puts the screen back to its first choice from wherever the failure came, which is why the id and
// password panel is hidden as well as the main panel shown.
void LoginManager::ShowChoice(const std::string& notice) {
  if (MainUIManager::instance) MainUIManager::instance->MandatoryClose();
  if (LoginPanel) LoginPanel->SetActive(false);
  if (MainPanel) MainPanel->SetActive(true);
  Notice(notice);
}

// Known texts are matched whole first, then by a part of the text, with case counting. "connection
// lost" contains "connect" and becomes the unreachable notice; "Banned" matches nothing and is
// shown as the general failure text followed by " (Banned)".
std::string LoginManager::LoginErrorNotice(const std::string& error) {
  if (error == "Device not matched") return LanguageManager::Text("Login_device_not_matched");
  if (error == "Incorrect ID/Password") return LanguageManager::Text("Login_Account_error");
  if (error == "No reply" || error.find("connect") != std::string::npos || error.find("reply") != std::string::npos)
    return LanguageManager::Text("Login_service_unreachable");
  return LanguageManager::Text("Login_failed") + " (" + error + ")";
}

void LoginManager::CopyLoginProfile() {
  // The stored login is good on this service only: a later start that would go elsewhere
  // (its settings gone) stops and says so instead.
  auto* nm = QuorvelConnection::NetworkManager::instance();
  // The port is part of the name, so the same host on port 7000 and on port 7001 counts as two
  // services.
  const std::string service = app::EmbeddedServiceRunning() ? std::string(app::kBuiltInServiceName)
                                                            : "remote " + nm->ip_addr + ":" + std::to_string(nm->port);
  // Written only when it differs, so repeated logins to one service leave the stored setting
  // alone.
  if (engine::PlayerPrefs::GetString(app::kLoginServiceKey) != service)
    engine::PlayerPrefs::SetString(app::kLoginServiceKey, service);
  const auto info = Server().playerInfo();
  MjSave& profile = MjSave::instance();
  // Only the part before the first '|' is the name to show: "Nova|77" gives "Nova", and a nick
  // without a bar is kept whole.
  const auto bar = info.nick.find('|');
  profile.playerName = bar == std::string::npos ? info.nick : info.nick.substr(0, bar);
  profile.playerID = info.pid;
  profile.fbID = info.fbID;
  profile.googleID = info.googleID;
}

// The login reply's message is taken as extra language text and is added before the entry panel
// opens. A repeated call refreshes the stats again, but entryStarted_ lets the entry begin once
// for this object.
void LoginManager::StartGame(const std::string& languagefile) {
  if (!languagefile.empty()) TextLocalization::Language::appendLanguage(languagefile);
  // Goes through text to turn the client's stats into the ordered_json value handed to
  // UpdateStats.
  MjSave::instance().UpdateStats(nlohmann::ordered_json::parse(Server().playerStats().dump()));
  if (!entryStarted_ && interPanel) {
    // Set before Init, so anything Init sets off already sees the entry as started. Without an
    // interPanel it stays false, and OnDestroy then shows no pending notice.
    entryStarted_ = true;
    interPanel->Init(Server().playerInfo().pid);
  }
  if (MainPanel) MainPanel->SetActive(false);
}

void LoginManager::Load() {
  if (SceneLoadManager::instance) SceneLoadManager::instance->Load(false, "Menu");
}

void LoginManager::DownloadNewVersion() {
  // The address is the setting download_page_url.
  const std::string page = downloadPage.empty() ? engine::Settings::GetString("download_page_url", "") : downloadPage;
  if (!page.empty()) platform::Device::OpenURL(page);
}

void IDLoginPanel::OnEnable() {
  // Reset on each showing, so a request left unanswered when the panel was last hidden does not
  // block the next try. The listeners stay attached while hidden and are added once only.
  waiting_ = false;
  if (wired_) return;
  wired_ = true;
  if (LoginButton) LoginButton->onClick.AddListener([this] { TryLogin(); });
  if (BackButton)
    BackButton->onClick.AddListener([this] {
      gameObject()->SetActive(false);
      if (LoginManager::instance && LoginManager::instance->MainPanel) LoginManager::instance->MainPanel->SetActive(true);
    });
}

// An id of 8 characters is refused and one of 9 goes through. The input check comes before the
// waiting_ check, so bad input gets its notice even while an earlier login is still open; a second
// valid tap is dropped silently.
bool IDLoginPanel::TryLogin() {
  const std::string id = UidInput ? UidInput->text : std::string();
  const std::string pass = PassInput ? PassInput->text : std::string();
  if (engine::InputField::Length(id) <= 8 || pass.empty()) {
    Notice(LanguageManager::Text("Login_Account_error"));
    return false;
  }
  if (waiting_) return false;
  waiting_ = true;
  engine::Ref<IDLoginPanel> self(this);
  // Id and password are joined without a separator: "123456789" and "abc" go out as
  // "123456789abc". They are copied here, so edits made during the key wait do not change the
  // request.
  auto send = [self, credentials = id + pass] {
    if (!self) return;
    Server().rlogin(credentials, LanguageCode(), [self](const std::string& err, const std::string& msg) {
      if (!self) return;
      // Cleared before the error is looked at, so a failed login can be tried again.
      self->waiting_ = false;
      if (!err.empty()) {
        Notice(LanguageManager::Text("Login_Account_error"));
        return;
      }
      LoginManager::CopyLoginProfile();
      if (LoginManager::instance) LoginManager::instance->StartGame(msg);
      self->gameObject()->SetActive(false);
    });
  };
  // Sent once the key handshake has finished, as the other ways in are.
  if (LoginManager* lm = LoginManager::instance) lm->StartRoutine(lm->WhenKeyed(std::move(send)));
  else send();
  // True means the login was handed on, not that it worked; the outcome arrives in the callback.
  return true;
}

void CreatePanel::ShowCredentials(const std::string& id, const std::string& pass) {
  namespace ov = platform::overlay;
  // An overlay left from an earlier call is removed, so two sets of credentials are not stacked on
  // each other.
  if (engine::GameObject* old = engine::GameObject::Find("AccountCredentials")) engine::Destroy(old);
  engine::GameObject* root = ov::MakeRoot("AccountCredentials");
  engine::Transform* panel = ov::MakePanel(root->transform(), {640, 400});
  ov::MakeLabel(panel, "Title", ov::Text("Login_credentials_title"), 32, {580, 50}, {0, 150},
                engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  ov::MakeLabel(panel, "ID", ov::Text("Setting_account_id") + ": " + id, 30, {580, 46}, {0, 85});
  ov::MakeLabel(panel, "Pass", ov::Text("Setting_password") + ": " + pass, 30, {580, 46}, {0, 35});
  auto* note = ov::MakeLabel(panel, "Note", ov::Text("Login_credentials_note"), 21, {580, 70}, {0, -30},
                             engine::Color{0.85f, 0.8f, 0.72f, 1.f});
  note->bestFit = true;
  // The copy button needs its own string, since its handler runs long after this call has
  // returned.
  const std::string both = ov::Text("Setting_account_id") + ": " + id + "\n" + ov::Text("Setting_password") + ": " + pass;
  ov::MakeButton(panel, "Copy", ov::Text("Login_credentials_copy"), {240, 70}, {-140, -135},
                 [both] { platform::Device::CopyText(both); ov::ShowNotice(ov::Text("Login_credentials_copied")); });
  // The handler keeps a Ref and tests it, so a tap does nothing if the overlay has already been
  // destroyed.
  engine::Ref<engine::GameObject> self(root);
  ov::MakeButton(panel, "OK", ov::Text("Login_credentials_ok"), {240, 70}, {140, -135}, [self] {
    if (engine::GameObject* r = self.get()) engine::Destroy(r);
  });
}

// The credentials go on a root object of their own, so hiding this panel at the end does not take
// them off the screen.
void CreatePanel::Init(const std::string& id, const std::string& pass, const std::string& message) {
  if (ID) ID->text = id;
  if (Pass) Pass->text = pass;
  // Shown once, as the account is made: the password is not shown on this screen again.
  if (!id.empty() && !pass.empty()) ShowCredentials(id, pass);
  LoginManager::CopyLoginProfile();
  if (LoginManager::instance) LoginManager::instance->StartGame(message);
  gameObject()->SetActive(false);
}

// The index is captured by value and is the button's meaning, so an empty slot is skipped without
// shifting the ones after it.
void LoginLanguageButtons::Start() {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (engine::Button* b = buttons[i].get()) {
      b->onClick.RemoveAllListeners();
      b->onClick.AddListener([this, i] { Choose(static_cast<int>(i)); });
    }
  ShowChosen();
}

// Buttons 0 to 3 stand for saved languages 1 to 4; button 2 saves 3, which the login then sends as
// "jp". The value is set before Save and before the labels are refreshed, so both use the new
// language.
void LoginLanguageButtons::Choose(int i) {
  if (i < 0 || i > 3) return;
  PlaySE("Home_page_button_Default");
  if (LanguageManager* lm = LanguageManager::Instance()) lm->SetLanguage(i + 1);
  else if (SaveManager::instance) SaveManager::instance->saveData.lanuageType = static_cast<LanuageType>(i + 1);
  if (SaveManager::instance) SaveManager::instance->Save();
  for (LanguageChange* label : engine::FindObjectsOfType<LanguageChange>()) label->Refresh();
  ShowChosen();
}

// Without a SaveManager the saved value counts as 0. No button matches that, since i + 1 starts at
// 1, and the labels are all white.
void LoginLanguageButtons::ShowChosen() {
  const int saved = SaveManager::instance ? static_cast<int>(SaveManager::instance->saveData.lanuageType) : 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    engine::Button* b = buttons[i].get();
    if (!b) continue;
    if (auto* label = b->gameObject()->GetComponentInChildren<engine::Text>())
      label->color = static_cast<int>(i) + 1 == saved ? engine::Color{0.95f, 0.83f, 0.61f, 1.f} : engine::Color::white();
  }
}

// These are the keys ShowCredentials looks up; a text added to that overlay needs its key here as
// well.
SANDRIFT_LANGUAGE_KEYS(login_credentials, "the new account's credentials", "Login_credentials_title",
                       "Login_credentials_note", "Login_credentials_copy", "Login_credentials_copied",
                       "Login_credentials_ok", "Setting_account_id", "Setting_password");
// The keys for login errors and for the notices about the login record, as used by
// LoginErrorNotice, Start, RecoverLogin and TryLogin.
SANDRIFT_LANGUAGE_KEYS(login_screen, "the login screen", "Login_Account_error", "Login_device_not_matched",
                       "Login_service_unreachable", "Login_failed", "Login_record_restored", "Login_record_recovered",
                       "Login_record_lost");
