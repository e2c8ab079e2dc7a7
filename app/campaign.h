#pragma once
// The campaign driver: plays the whole game as a new player through the real scenes and the
// real service — login, tutorial, menu, battles and the menu's actions between them — and prints
// one JSON line per step. It plays as a player does: it clicks buttons where they are laid out
// on screen and presses keys, through the input system, and waits for what a player waits for
// (a loading screen to close, a reply to show); a button it cannot reach holds it up, and a flow
// a player could not finish ends the run with an error. The designers' balance tool and the
// regression run of every flow, headless or in the window.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/campaign_policy.h"
#include "app/options.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/object.h"

namespace app {

class CampaignDriver : public engine::Behaviour {
 public:
  int battles = 1;  // battles to play before the run ends
  std::string purchase;  // a product ("www_coin_01") bought once after the first battle
  std::string signIn;    // an e-mail: new players come in through the platform account
  bool logout = false;   // a logged-in player first logs out through the settings (the full wipe)
  std::string loginId, loginPassword;  // set: the player logs in through the id/password panel
  bool defaultLoadout = false;         // no menu actions between battles
  std::string accountFile;             // set: a new account's ID:PASSWORD goes there
  bool keys = false;     // battles and the tutorial played with the keys instead of clicks
  bool tour = false;     // the first menu visit opens every tab, as a new player looks around
  int giveUpBattle = 0;  // set: that battle (1 = the first after the tutorial) is given up from the pause screen
  int loseBattle = 0;    // set: in that battle the player does nothing, to the game-over panel
  std::optional<uint64_t> seed;  // set: each battle starts from a seed drawn from it
  // Where step lines go (stdout by default).
  static inline std::function<void(const std::string&)> print;
  // Asked for a picture of the screen as it is now (the window writes one; headless: none).
  static inline std::function<void(const std::string& name)> shot;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  bool finished() const { return finished_; }
  int exitCode() const { return exitCode_; }
  int stepsPrinted() const { return step_; }
  // Ends the run with `why` as its last line.
  void Fail(const std::string& why);

  // The stage a campaign plays next: the highest open one, or one below after two lost retries.
  struct Plan {
    int stage = 0;
    bool retry = false;  // through the game-over panel's retry instead of back to the menu
  };
  // After a battle of `stage` ended with `won`; `losses` counts the losses of that stage in a row.
  static Plan Next(int stage, bool won, int& losses, int clearStage, int lastStage);

 private:
  enum class Phase { Login, WaitMenu, Menu, Battle, EndPanel, Done };
  // Clicks `widget` once a click would reach it; false while it cannot (the run waits, and
  // ends with an error when it waits too long).
  bool Tap(const engine::Component* widget, const std::string& what);
  // Shows menu tab `i` (0 stages, 1 characters, 2 equipment, 3 gacha, 4 shop); true once shown.
  bool ShowTab(int i);
  void Shot(const std::string& name);
  void OnLogin();
  void TypeLogin();
  bool Tour();
  void EnterStage(int stage);
  void GiveUp();
  void OnMenu();
  // The menu's actions between battles, one at a time; true while one is under way.
  bool MenuActions();
  bool StartAction(const std::string& action);
  void ActionDone(std::string action, nlohmann::ordered_json extra = {});
  // One frame of the menu action under way; true while it goes on.
  bool StepAction();
  bool StepClaim();
  bool StepDraw();
  bool StepLevelUp();
  bool StepRecommended();
  bool StepPurchase();
  // The coins the chosen character's next level costs (0 at the top or when unknown).
  int NextLevelCost() const;
  // Whether the recommended set should go on for the next stage (it did not do worse there).
  bool RecommendedWins();
  void OnBattle();
  void OnEndPanel();
  // Reads the service's balance through the client, then prints the step line.
  void Emit(const std::string& scene, const std::string& action, nlohmann::ordered_json extra = {},
            bool readService = true);
  void Print(nlohmann::ordered_json line);
  void WatchAdverts();
  void WatchDialogs();
  void WriteAccountFile();
  // A notice the player has just been shown, printed as its own step; a notice on the login
  // screen means the login failed and ends the run.
  void WatchNotices();
  float Now() const;

  Phase phase_ = Phase::Login;
  bool pressedNewAccount_ = false;
  std::string loginAction_;
  float phaseSince_ = 0.f;
  int played_ = 0;
  int step_ = 0;
  int losses_ = 0;
  int nextStage_ = -1;
  bool retryNext_ = false;
  int battleStage_ = -1;
  std::string battleResult_;
  int battleWaves_ = 0;
  double battleSeconds_ = 0;
  double battleStartTime_ = 0;
  bool finished_ = false;
  int exitCode_ = 0;
  bool reading_ = false;          // a step line waits for the service's balance
  float readSince_ = 0.f;
  std::function<void(int)> readFinish_;
  std::string action_;            // the menu action under way
  float actionSince_ = 0.f;
  std::vector<std::string> todo_;  // the menu actions left before the next battle
  bool purchased_ = false;
  bool loggedOut_ = false;
  bool revived_ = false;
  int coinsBefore_ = 0;
  int draws_ = 0;
  int stageCount_ = 1;
  bool planned_ = false;
  bool logoutPending_ = false;
  bool sawLogin_ = false;  // the menu actions of this menu visit are planned
  std::string noticeSeen_;
  bool noticeShown_ = false;
  nlohmann::ordered_json drawResult_;
  int sub_ = 0;                    // the step within the action or flow under way
  float subSince_ = 0.f;
  std::string waitingFor_;         // what the run waits to click, and since when
  float waitingSince_ = 0.f;
  int claimsBefore_ = 0;
  std::string noticeBefore_;
  std::string drawPool_;
  std::vector<int> drawn_;
  bool drawShown_ = false;
  int pagesTried_ = 0;
  int levelBefore_ = 0;
  bool toured_ = false;
  int tourTab_ = 0;
  int stageToEnter_ = -1;
  float enteredAt_ = -1.f;         // unscaled time of the click on "Start"
  double shownAfter_ = -1.0;       // seconds from that click to the battle on screen
  bool battleShot_ = false;
  bool givingUp_ = false;
  bool doneShot_ = false;
  int cardClicks_ = 0;
  bool credentialsShot_ = false;
  CampaignPolicy policy_;
  engine::Ref<engine::GameObject> bot_;     // the battle's bot, gone with the battle's scene
  std::vector<std::string> battleLoadout_;  // the slots a battle was entered with
  int battlesEntered_ = 0;
  int battleCoins_ = 0;                      // and the coins held then
};

// Loads the login screen and puts the driver on it; nullptr (and the exit code in `code`) when
// the run cannot start.
CampaignDriver* StartCampaign(const Options& o, int& code);
// The exit code of a run whose frames have stopped, after the built-in service is stopped.
int FinishCampaign(CampaignDriver* driver);
// `sandrift --headless --campaign N`: runs the driver to its end; the process exit code.
int RunCampaign(const Options& o);

}  // namespace app
