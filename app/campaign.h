#pragma once
// The headless campaign driver: plays the whole game as a new player through the real scenes
// and the real service — login, tutorial, menu, battles and the menu's actions between them —
// and prints one JSON line per step. The designers' balance tool and the regression run of
// every flow.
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
  std::optional<uint64_t> seed;        // set: each battle starts from a seed drawn from it
  // Where step lines go (stdout by default).
  static inline std::function<void(const std::string&)> print;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  bool finished() const { return finished_; }
  // Outside a running battle the service is talked to, so frames keep pace with the wall clock.
  bool paced() const { return phase_ != Phase::Battle; }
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
  void OnLogin();
  void OnMenu();
  // The menu's actions between battles, one at a time; true while one is under way.
  bool MenuActions();
  bool StartAction(const std::string& action);
  void ActionDone(const std::string& action, nlohmann::ordered_json extra = {});
  void OnBattle();
  void AttachBot();
  void OnEndPanel();
  // Reads the service's balance through the client, then prints the step line.
  void Emit(const std::string& scene, const std::string& action, nlohmann::ordered_json extra = {},
            bool readService = true);
  void Print(nlohmann::ordered_json line);
  void WatchAdverts();
  void WriteAccountFile();
  // A notice the player has just been shown, printed as its own step; a notice on the login
  // screen means the login failed and ends the run.
  void WatchNotices();
  float Now() const;
  // The selected character's next level-up price; 0 at the top level or when unknown.
  int NextLevelCost() const;
  // The policy's word on the recommended set against what is equipped.
  bool RecommendedWins();

  Phase phase_ = Phase::Login;
  bool pressedNewAccount_ = false;
  bool typedLogin_ = false;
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
  int hookId_ = 0;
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
  CampaignPolicy policy_;
  std::vector<std::string> battleLoadout_;  // the slots a battle was entered with
  int battlesEntered_ = 0;
  int battleCoins_ = 0;                      // and the coins held then
};

// `sandrift --headless --campaign N`: runs the driver to its end; the process exit code.
int RunCampaign(const Options& o);

}  // namespace app
