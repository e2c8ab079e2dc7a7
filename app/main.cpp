// The game program: parse the options, start up, run the chosen mode.
#include <cstdio>

#include "app/options.h"
#include "app/startup.h"
#include "app/window_main.h"
#include "app/battle_mode.h"
#include "app/campaign.h"
#include "app/embedded_service.h"
#include "app/startup_error.h"

int main(int argc, char** argv) {
  app::Options options;
  if (auto code = app::ParseOptions(argc, argv, options)) return *code;
  if (int code = app::StartUp(options); code != 0) return code;
  app::InstallStopSignals();
  if (options.bench && options.headless) {
    if (!options.battle) options.battle = 1;
    options.autoplay = true;
  }
  if (options.battle) {
    if (int code = app::PrepareBattle(options); code != 0) return code;
    // A battle run on its own plays without an account: no service to start.
    if (options.headless) return app::RunBattleHeadless(options);
  }
  app::ServiceScope service;  // the built-in service stops on every way out
  if (int code = app::StartService(options); code != 0) {
    // A player at a desktop reads why in the window; the other modes have said it on stderr.
    if (options.headless || app::PendingStartupError().what.empty()) return code;
    const int shown = options.screenshot.empty() ? app::RunWindowed(options) : app::RunScreenshot(options);
    return shown != 0 ? shown : code;
  }
  if (options.campaign) {
    return options.headless ? app::RunCampaign(options) : app::RunCampaignWindowed(options);
  }
  if (options.headless) return app::RunHeadless(options);
  if (!options.screenshot.empty()) return app::RunScreenshot(options);
  return app::RunWindowed(options);
}
