#pragma once
// The settings screen: the two volumes, the control mode, the Controls page, the language list, the account id
// and password for logging in elsewhere, the link to a platform account, the mail box and the
// support form, the community page and web site, and the log-out that wipes the local data.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "persistence/save_data.h"
#include "progression/base_panel.h"

class LanguageSettingList : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Button>> buttons;  // 繁中, 简中, 日本語, English
  engine::Ref<engine::Text> LanguageText;

  void Start() override;
  void OnEnable() override;
  // The tap on button i: the language LanuageType i + 1.
  void Choose(int i);

  // The code the service is told for button i.
  static std::string LanguageCode(int i);

 private:
  bool wired_ = false;
};

class AccountInfoPanel : public engine::Behaviour {
 public:
  engine::Ref<engine::Text> IDText;
  engine::Ref<engine::Text> PassText;
  // The password stays masked until this is tapped; a second tap masks it again.
  engine::Ref<engine::Button> RevealButton;
  engine::Ref<engine::Text> RevealText;

  void Start() override;
  void OnEnable() override;
  void SetRevealed(bool shown);
  bool revealed() const { return revealed_; }

  static constexpr const char* kMask = "••••••••";
  // The numeric account id of the logged-in player ("" when nobody is logged in).
  static std::string AccountID();
  static std::string Password();

 private:
  bool revealed_ = false;
};

class SettingPanel : public BasePanel {
 public:
  static inline SettingPanel* instance = nullptr;

  engine::Ref<engine::GameObject> MailPanel;
  engine::Ref<engine::Text> NickName;
  engine::Ref<engine::Text> Language;
  engine::Ref<engine::Button> mailBoxButton;
  engine::Ref<engine::Button> GoogleAccessButton;
  engine::Ref<engine::Button> LogOut;
  engine::Ref<engine::Button> DCButton;
  engine::Ref<engine::Button> LanguageButton;
  engine::Ref<engine::Button> ShareLink;
  engine::Ref<engine::Button> accountInfoButton;
  engine::Ref<engine::Button> reportButton;
  engine::Ref<engine::Button> ModeButton;
  engine::Ref<engine::Text> ModeText;
  // Opens the Controls page (the key of every battle action).
  engine::Ref<engine::Button> controlsButton;
  engine::Ref<engine::GameObject> controlsPanel;
  engine::Ref<engine::GameObject> selectPanel;
  engine::Ref<engine::GameObject> accountInfoPanel;
  engine::Ref<engine::GameObject> SendMailPanel;
  engine::Ref<engine::Slider> seSlider;
  engine::Ref<engine::Slider> bgmSlider;
  // The log-out question: the account id and a reminder to note the password.
  engine::Ref<engine::GameObject> logOutConfirmPanel;
  engine::Ref<engine::Text> logOutIDText;
  engine::Ref<engine::Button> logOutConfirmButton;
  engine::Ref<engine::Button> logOutCancelButton;

  // Starts the platform sign-in for linking; its success calls GoogleAccess with the signed-in
  // account. Unset: the link button says that linking is not available.
  static inline std::function<void()> startPlatformLink;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override;

  void SetSEVolume(float Volume);
  void SetBGMVolume(float Volume);
  // Links the logged-in player to the signed-in platform account: its signed identity token
  // (the service reads the account from it) and display name.
  void GoogleAccess(const std::string& idToken, const std::string& displayName);
  void ToggleMode();
  // Shows the log-out question.
  void AskLogOut();

  // The full wipe: back to the login screen, which deletes the save files and every
  // preference key. For the confirmation button and the campaign driver.
  static void LogOutNow();
  // The control mode after one tap, and its label.
  static ControlleMode NextMode(ControlleMode m);
  static std::string ModeLabel(ControlleMode m);
  static std::string LanguageName(LanuageType t);
  // The web site's address with the language query of the saved language.
  static std::string WebSiteURL(LanuageType t);
  static std::string CommunityURL();

 private:
  void ShowLinked(const std::string& name);
  bool wired_ = false;
};

REGISTER_COMPONENT(LanguageSettingList, "LanguageSettingList", buttons, LanguageText)
REGISTER_COMPONENT(AccountInfoPanel, "AccountInfoPanel", IDText, PassText, RevealButton, RevealText)
REGISTER_COMPONENT(SettingPanel, "SettingPanel", MailPanel, NickName, Language, mailBoxButton, GoogleAccessButton,
                   LogOut, DCButton, LanguageButton, ShareLink, accountInfoButton, reportButton, ModeButton, ModeText,
                   selectPanel, accountInfoPanel, SendMailPanel, seSlider, bgmSlider, logOutConfirmPanel,
                   logOutIDText, logOutConfirmButton, logOutCancelButton, controlsButton, controlsPanel)
