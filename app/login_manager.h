#pragma once
// The login screen: a new account, the account id and password, or a platform account; the
// automatic login of a returning player; the full local wipe the settings screen asks for.
#include <functional>
#include <string>
#include <vector>

#include "app/inter_panel.h"
#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"

class CreatePanel;

class LoginManager : public engine::Behaviour {
 public:
  static inline LoginManager* instance = nullptr;
  static constexpr const char* kGameId = "SandriftTest";

  std::vector<engine::Ref<engine::Button>> buttons;  // 0 new account, 1 id/password, 2 platform account
  engine::Ref<::CreatePanel> CreatePanel;
  engine::Ref<engine::GameObject> LoginPanel;
  engine::Ref<engine::GameObject> MainPanel;
  engine::Ref<InterPanel> interPanel;
  std::string version;
  bool keyUpdated = false;
  engine::Ref<engine::Text> VersionText;
  float orthoSize = 5.f;

  // Starts the platform account sign-in; its success calls GoogleLogin with the signed-in user's
  // identity token and display name. Unset: the platform button reports "Login Fail".
  static inline std::function<void()> startPlatformSignIn;
  // Signs out of the platform account (the full wipe).
  static inline std::function<void()> platformSignOut;
  // The web page of new versions (a setting).
  static inline std::string downloadPage;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  static std::string SetLanguage(int lang);
  void StartGame(const std::string& languagefile);
  void Load();
  void GoogleLogin(const std::string& idToken, const std::string& displayName);
  void loginFinished(const std::string& error, const std::string& message);
  void DownloadNewVersion();

  // Puts the service's login profile into the account profile store.
  static void CopyLoginProfile();
  // The localised notice for a login error text of the service.
  static std::string LoginErrorNotice(const std::string& error);
  bool entryStarted() const { return entryStarted_; }
  // Runs `then` once the public key is known and the key handshake has settled (or 10 s passed):
  // a login sent before would go out without a session key.
  engine::Routine WhenKeyed(std::function<void()> then);

 private:
  engine::Routine AutoLogin();
  // The automatic login when the stored login was lost: the device login.
  engine::Routine RecoverLogin();
  void WireButtons();
  void ShowChoice(const std::string& notice);
  bool entryStarted_ = false;
  std::string pendingNotice_;  // shown once the login screen has handed over to the menu
};

class IDLoginPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::InputField> UidInput;
  engine::Ref<engine::InputField> PassInput;
  engine::Ref<engine::Button> LoginButton;
  engine::Ref<engine::Button> BackButton;

  void OnEnable() override;
  // The login tap: sends a login when the id is longer than 8 characters and a password is
  // given; otherwise shows the notice. Returns whether a request went out.
  bool TryLogin();

 private:
  bool wired_ = false;
  bool waiting_ = false;
};

class CreatePanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> ID;
  engine::Ref<engine::Text> Pass;
  engine::Ref<engine::Button> LoginButton;
  void Init(const std::string& id, const std::string& pass, const std::string& message);
  // The new account's id and password over the screen, with a copy button and a reminder to
  // keep them; it stays until the player closes it.
  static void ShowCredentials(const std::string& id, const std::string& pass);
};

// The language choice on the login screen itself, so that a player whose system language is
// none of the four can read the rest before logging in: 繁中, 简中, 日本語, English.
class LoginLanguageButtons : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Button>> buttons;
  void Start() override;
  // Sets the saved language to i + 1, saves, and renews the screen's labels.
  void Choose(int i);
  // The chosen language's button is marked (its label in gold).
  void ShowChosen();
};

REGISTER_COMPONENT(LoginLanguageButtons, "LoginLanguageButtons", buttons)
REGISTER_COMPONENT(LoginManager, "LoginManager", buttons, CreatePanel, LoginPanel, MainPanel, interPanel, VersionText)
REGISTER_COMPONENT(IDLoginPanel, "IDLoginPanel", UidInput, PassInput, LoginButton, BackButton)
REGISTER_COMPONENT(CreatePanel, "CreatePanel", ID, Pass, LoginButton)
