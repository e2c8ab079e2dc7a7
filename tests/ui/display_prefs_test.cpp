// The display options: what the settings file holds is read back with every unreadable value
// at its default; the colour-blind palette keeps apart what it must; the UI scale grows the
// canvas without pushing a panel off the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/settings.h"
#include "engine/sprite.h"
#include "engine/storage.h"
#include "engine/ui/canvas.h"
#include "engine/ui/palette.h"
#include "engine/ui/rect_transform.h"
#include "ui/display_prefs.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty data directory and puts the process-wide display state back afterwards,
// since scale, palette and shake are statics that outlive a test.
class DisplayPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files. Tests in
    // one process share the path, so it is removed before use.
    dir = fs::temp_directory_path() / ("sandrift_display_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The directory has to be set before Reload, or the settings would still be those read from
    // the previous place.
    engine::Storage::SetDataDir(dir);
    engine::Settings::Reload();
  }
  void TearDown() override {
    DisplayPrefs::Apply({});
    engine::Engine::Reset();
    fs::remove_all(dir);
  }
  void WriteSettings(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Reload reads the file. A named stream would need closing first.
    std::ofstream(dir / "settings.json") << text;
    engine::Settings::Reload();
  }
  fs::path dir;
};

TEST_F(DisplayPrefsTest, UnreadableValuesFallBackToTheDefaults) {
  using V = DisplayPrefs::Values;
  struct Case {
    const char* file;
    V expected;
  };
  // Each row replaces the whole file, so a key left out must read as its default: the second row
  // names only the scale and expects the other three fields untouched. 1e30 is a valid JSON number
  // that no int can hold, so it has to be refused before a conversion, which C++ leaves undefined.
  const std::vector<Case> cases = {
      {R"({"display.uiScale":125,"display.highContrast":true,"display.colourBlind":true,"battle.screenShake":false})",
       {125, true, true, false}},
      {R"({"display.uiScale":150})", {150, false, false, true}},
      {R"({"display.uiScale":175})", {}},    // not one of the three
      {R"({"display.uiScale":-100})", {}},
      {R"({"display.uiScale":"150"})", {}},  // a string, not a number
      {R"({"display.uiScale":1e30})", {}},
      {R"({"display.highContrast":"yes","display.colourBlind":1,"battle.screenShake":null})", {}},
      {"{ not json", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteSettings(c.file);
    EXPECT_TRUE(DisplayPrefs::Read() == c.expected);
  }
}

TEST_F(DisplayPrefsTest, SavedOptionsApplyAtOnceAndAfterARestart) {
  DisplayPrefs::Save({150, true, true, false});
  EXPECT_FLOAT_EQ(engine::UiScale::factor, 1.5f);
  EXPECT_TRUE(engine::Palette::highContrast && engine::Palette::colourBlind);
  EXPECT_FALSE(engine::ScreenShake::enabled);
  // Apply changes only the live values. If it also wrote them, ApplySaved below would find the
  // defaults instead of 150.
  DisplayPrefs::Apply({});
  engine::Settings::Reload();  // as a new start reads the file
  DisplayPrefs::ApplySaved();
  EXPECT_FLOAT_EQ(engine::UiScale::factor, 1.5f);
  EXPECT_TRUE(engine::Palette::highContrast && engine::Palette::colourBlind);
  EXPECT_FALSE(engine::ScreenShake::enabled);
  // The scale steps 100, 125, 150 and then wraps round to 100.
  EXPECT_EQ(DisplayPrefs::NextScale(100), 125);
  EXPECT_EQ(DisplayPrefs::NextScale(150), 100);
}

// Machado et al. (2009) full-severity simulation matrices, on linear RGB.
struct Cvd {
  const char* name;
  // The row is the channel seen, the column the channel shown. Each row sums to 1 within rounding,
  // so greys stay grey; a mistyped coefficient shows up in that sum.
  float m[3][3];
};
constexpr Cvd kCvd[] = {
    {"protanopia", {{0.152286f, 1.052583f, -0.204868f}, {0.114503f, 0.786281f, 0.099216f}, {-0.003882f, -0.048116f, 1.051998f}}},
    {"deuteranopia", {{0.367322f, 0.860646f, -0.227968f}, {0.280085f, 0.672501f, 0.047413f}, {-0.011820f, 0.042940f, 0.968881f}}},
    {"tritanopia", {{1.255528f, -0.076749f, -0.178779f}, {-0.078411f, 0.930809f, 0.147602f}, {0.004733f, 0.691367f, 0.303900f}}},
};

// Distance of two colours as seen with a colour vision deficiency (0..~1.7 in linear RGB).
float SeenApart(const Cvd& cvd, engine::Color a, engine::Color b) {
  // The matrices hold for linear light, so the stored values are decoded first; the power 2.2
  // approximates the sRGB curve. Alpha takes no part.
  auto lin = [](float v) { return std::pow(v, 2.2f); };
  float d = 0;
  for (int i = 0; i < 3; ++i) {
    float x = 0, y = 0;
    const float ca[3] = {lin(a.r), lin(a.g), lin(a.b)}, cb[3] = {lin(b.r), lin(b.g), lin(b.b)};
    for (int j = 0; j < 3; ++j) {
      x += cvd.m[i][j] * ca[j];
      y += cvd.m[i][j] * cb[j];
    }
    // For scale: full red against black under protanopia leaves only the first column, sqrt(0.152²
    // + 0.115² + 0.004²), about 0.19, where normal sight would give 1. The limit of 0.12 used
    // below is to be read against that.
    d += (x - y) * (x - y);
  }
  return std::sqrt(d);
}

TEST(Palette, TheColourBlindPaletteKeepsMeaningsApartForEachDeficiency) {
  using M = engine::Meaning;
  // Pairs a player must tell apart by colour: health from mana (and from the green field),
  // each rarity from the others, each buff kind from the others.
  const engine::Color field{0.33f, 0.55f, 0.27f, 1.f};
  // The four rarities and the four buff kinds give six pairs each, all written out. A new rarity
  // or kind is checked only once its pairs are added here.
  const std::vector<std::pair<M, M>> pairs = {
      {M::Hp, M::Mp}, {M::RarityN, M::RarityR}, {M::RarityR, M::RaritySR}, {M::RaritySR, M::RaritySSR},
      {M::RarityN, M::RaritySSR}, {M::RarityN, M::RaritySR}, {M::RarityR, M::RaritySSR},
      {M::BuffAttack, M::BuffHealth}, {M::BuffAttack, M::BuffMana}, {M::BuffAttack, M::BuffSpeed},
      {M::BuffHealth, M::BuffMana}, {M::BuffHealth, M::BuffSpeed}, {M::BuffMana, M::BuffSpeed}};
  for (bool strong : {false, true}) {
    engine::Palette::Set(true, strong);
    for (const Cvd& cvd : kCvd) {
      SCOPED_TRACE(std::string(cvd.name) + (strong ? " high contrast" : ""));
      for (auto [a, b] : pairs)
        EXPECT_GT(SeenApart(cvd, engine::Palette::Of(a), engine::Palette::Of(b)), 0.12f)
            << int(a) << " and " << int(b) << " look alike";
      // The field is a plain colour and not a Meaning, so it can't stand in the pair list.
      EXPECT_GT(SeenApart(cvd, engine::Palette::Of(M::Hp), field), 0.12f) << "health on the field";
    }
  }
  // These tests have no fixture to restore the palette, which is global. A failed EXPECT does not
  // leave the function, so this line is still reached.
  engine::Palette::Set(false, false);
}

TEST(Palette, NamesAndRaritiesReachTheSameColours) {
  const int before = engine::Palette::revision;
  for (bool blind : {false, true}) {
    engine::Palette::Set(blind, false);
    EXPECT_EQ(engine::Palette::Named("hp"), engine::Meaning::Hp);
    EXPECT_EQ(engine::Palette::Named("rarity.SSR"), engine::Meaning::RaritySSR);
    // Names are matched by case, and an unknown one gives nullopt, whereas RarityColor falls back
    // to the colour of N.
    EXPECT_EQ(engine::Palette::Named("HP"), std::nullopt);
    const engine::Color ssr = engine::Palette::RarityColor("SSR"), n = engine::Palette::RarityColor("N");
    EXPECT_EQ(ssr.r, engine::Palette::Of(engine::Meaning::RaritySSR).r);
    EXPECT_EQ(engine::Palette::RarityColor("UR").g, n.g) << "an unknown rarity reads as the commonest";
  }
  // The second pass turns the colour-blind palette on after the first had it off, so at least one
  // real change lies between the two readings.
  EXPECT_GT(engine::Palette::revision, before) << "a change tells the colour holders to read again";
  engine::Palette::Set(false, false);
}

TEST_F(DisplayPrefsTest, TheUiScaleGrowsPanelsAsFarAsTheScreenHoldsThem) {
  engine::Screen::width = 1280;
  engine::Screen::height = 720;
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  auto layer = [&](const char* name, bool follows) {
    auto* g = engine::GameObject::Create(name);
    g->transform()->SetParent(canvas->transform(), false);
    auto* rt = g->AddComponent<engine::RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    rt->followsUiScale = follows;
    return g;
  };
  auto child = [](engine::GameObject* parent, engine::Vector2 anchor, engine::Vector2 size, engine::Vector2 pos) {
    auto* g = engine::GameObject::Create("c");
    g->transform()->SetParent(parent->transform(), false);
    auto* rt = g->AddComponent<engine::RectTransform>();
    // With both anchors on one point nothing stretches, so sizeDelta is the size itself and the
    // position is measured from that point.
    rt->anchorMin = rt->anchorMax = anchor;
    rt->sizeDelta = size;
    rt->anchoredPosition = pos;
    return rt;
  };
  engine::GameObject* popups = layer("Popups", true);
  engine::RectTransform* box = child(popups, {0.5f, 0.5f}, {1000, 640}, {0, 0});
  // A part of the same layer laid beside the box (as a panel's title or a row's next card).
  engine::RectTransform* title = child(popups, {0.5f, 0.5f}, {400, 60}, {0, 250});
  engine::RectTransform* corner = child(layer("Hud", true), {0, 1}, {200, 50}, {120, -40});
  engine::RectTransform* lane = child(layer("Lanes", false), {1, 0}, {110, 110}, {-70, 504});
  struct Case {
    int percent;
    float boxHeight, cornerWidth;
  };
  // At 125 the box would be 640 x 1.25 = 800 high, more than the 720 available, so it stops at a
  // factor of 720 / 640 = 1.125. At 150 it meets the same limit. The corner has room and takes the
  // full factor: 200 becomes 250, then 300.
  for (const Case& c : std::vector<Case>{{100, 640, 200}, {125, 720, 250}, {150, 720, 300}}) {
    SCOPED_TRACE(c.percent);
    engine::UiScale::SetPercent(c.percent);
    // No frame is stepped after SetPercent, so screenRect has to answer with the new scale at
    // once.
    const engine::Rect b = box->screenRect(), k = corner->screenRect(), l = lane->screenRect();
    EXPECT_NEAR(b.height, c.boxHeight, 0.5f) << "the box grows until it fills the screen's height";
    EXPECT_GE(b.y, -0.5f);
    EXPECT_LE(b.yMax(), 720.5f);
    EXPECT_NEAR(b.width / b.height, 1000.f / 640.f, 0.01f) << "it keeps its shape";
    const engine::Rect t = title->screenRect();
    // At 125 the title alone would fit at 500 wide, but it must take the box's 1.125: 450 / 1125 =
    // 0.4. Its offset from the screen's middle, 360, shrinks likewise: 281.25 / 720 = 250 / 640.
    EXPECT_NEAR(t.width / b.width, 0.4f, 0.001f) << "the parts of a layer shrink together";
    EXPECT_NEAR((t.center().y - 360) / b.height, 250.f / 640.f, 0.001f);
    EXPECT_NEAR(k.width, c.cornerWidth, 0.5f) << "what has room grows by the whole scale";
    // The centre lies 120 from the left and half the width is 100, which leaves a margin of 20.
    // The margin scales too: at 150 it is 180 - 150 = 30.
    EXPECT_NEAR(k.x, 20 * c.percent / 100.f, 0.5f) << "and stays at its corner";
    EXPECT_NEAR(l.center().y, 504, 0.5f) << "a layer over the field keeps its place";
  }
  engine::UiScale::SetPercent(100);
}

}  // namespace
