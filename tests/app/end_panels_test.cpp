// The end panels' coin and progress rules, the logo choice and the service address flag.
#include <gtest/gtest.h>

#include <cmath>

#include "app/embedded_service.h"
#include "app/end_panels.h"
#include "app/system_manager.h"

namespace end_panels_test {

using app::GameClearPanel;
using app::GameOverPanel;

TEST(GameOverPanel, ConsolationIsTheShareOfWavesSurvivedOfHalfTheBonus) {
  struct Case {
    int wave, rows, bonus;
    float coins;
    int shown;  // the number on the panel and the coins paid: truncated
  };
  for (const Case c : {Case{1, 10, 300, 0.f, 0},          // dying in wave 1 pays nothing
                       Case{6, 10, 300, 75.f, 75},        // (6 - 1) / 20 * 300
                       Case{2, 3, 100, 100.f / 6.f, 16},  // 16.67 is paid as 16
                       Case{11, 10, 300, 150.f, 150},     // the end boss reached: half the bonus
                       Case{4, 0, 300, 0.f, 0}}) {        // a stage without wave rows pays nothing
    SCOPED_TRACE("wave " + std::to_string(c.wave) + " of " + std::to_string(c.rows));
    const float got = GameOverPanel::Consolation(c.wave, c.rows, c.bonus);
    EXPECT_NEAR(got, c.coins, 1e-4);
    EXPECT_EQ(static_cast<int>(std::trunc(got)), c.shown);
  }
}

TEST(GameClearPanel, FirstClearsPayBothBonusesAndMoveTheProgressOn) {
  struct Case {
    const char* what;
    int stageNO, clearStage;
    bool first;
    int coins;
    std::optional<int> saved;
  };
  const int bonus = 120, firstCoin = 500;
  for (const Case& c : {Case{"tutorial, nothing cleared", 10, -1, true, 620, 0},
                        Case{"first clear of stage 2", 2, 2, true, 620, 3},
                        Case{"stage 0 again", 0, 5, false, 120, std::nullopt},
                        Case{"stage 4 again", 4, 5, false, 120, std::nullopt},
                        Case{"stage 5, the next open one", 5, 5, true, 620, 6}}) {
    SCOPED_TRACE(c.what);
    const auto r = GameClearPanel::ClearReward(c.stageNO, c.clearStage, bonus, firstCoin);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.coins, c.coins);
    EXPECT_EQ(GameClearPanel::StageToSave(c.stageNO, c.clearStage), c.saved);
  }
}

TEST(LogoChange, TheLogoFollowsTheSavedLanguage) {
  const std::pair<int, int> cases[] = {{2, 0}, {3, 1}, {4, 2}, {1, 3}, {0, 3}, {9, 3}};
  for (auto [lang, logo] : cases) EXPECT_EQ(app::LogoChange::LogoIndex(lang), logo) << "language " << lang;
}

TEST(ServiceAddress, HostAndOptionalPorts) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int tcp, http;
  };
  for (const Case& c : {Case{"play.example.net", true, "play.example.net", 1111, 8080},
                        Case{"10.0.0.5:2222", true, "10.0.0.5", 2222, 8080},
                        Case{"10.0.0.5:2222:8443", true, "10.0.0.5", 2222, 8443},
                        Case{"", false, "", 0, 0},
                        Case{":2222", false, "", 0, 0},
                        Case{"host:0", false, "", 0, 0},
                        Case{"host:65536", false, "", 0, 0},
                        Case{"host:12a", false, "", 0, 0},
                        Case{"host:1:2:3", false, "", 0, 0},
                        Case{"host name", false, "", 0, 0},
                        Case{"host;rm", false, "", 0, 0}}) {
    SCOPED_TRACE(c.text);
    std::string why;
    auto cfg = app::ParseServiceAddress(c.text, &why);
    ASSERT_EQ(cfg.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(cfg->host, c.host);
    EXPECT_EQ(cfg->tcpPort, c.tcp);
    EXPECT_EQ(cfg->httpPort, c.http);
  }
}

}  // namespace end_panels_test
