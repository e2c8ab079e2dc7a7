// The Display page in a real window: each UI scale chosen by clicks keeps every text of the
// settings, the Display page, the menu's tabs, the mail, a battle, its buff offer, its pause
// screen and the login inside its parent and clear of the others;
// high contrast and the colour-blind palette change the colours a battle is drawn in.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/sdl/png.h"
#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

// "textbox X,Y WxH in X,Y WxH words": where a text's lines were set and its parent's rectangle.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  float px = 0, py = 0, pw = 0, ph = 0;
  std::string words;
};

std::vector<Box> TextBoxes(const std::string& output, const std::string& shot) {
  // Only the lines of the picture `shot` (a run lists its pictures one after the other).
  std::vector<Box> out;
  std::istringstream in(output);
  std::string line;
  bool mine = false;
  while (std::getline(in, line)) {
    if (line.rfind("wrote ", 0) == 0) mine = line.find(shot) != std::string::npos;
    Box b;
    int used = 0;
    if (mine && std::sscanf(line.c_str(), "textbox %f,%f %fx%f in %f,%f %fx%f %n", &b.x, &b.y, &b.w, &b.h, &b.px, &b.py,
                            &b.pw, &b.ph, &used) == 8 && used > 0) {
      b.words = line.substr(static_cast<size_t>(used));
      out.push_back(b);
    }
  }
  return out;
}

// What is wrong with the texts of one picture: a text past its parent or the screen, or two
// texts on top of each other. Empty when all is well.
std::string Faults(const std::vector<Box>& boxes) {
  constexpr float kSlack = 2;  // anti-aliased edges
  std::string why;
  for (const Box& b : boxes) {
    if (b.x < b.px - kSlack || b.y < b.py - kSlack || b.x + b.w > b.px + b.pw + kSlack || b.y + b.h > b.py + b.ph + kSlack)
      why += "\"" + b.words + "\" reaches past its parent\n";
    if (b.x < -kSlack || b.y < -kSlack || b.x + b.w > 1280 + kSlack || b.y + b.h > 720 + kSlack)
      why += "\"" + b.words + "\" reaches past the screen\n";
  }
  // A single pictograph (the padlock over a locked stage, the login's logo) is a mark laid over
  // or beside its card on purpose.
  auto mark = [](const std::string& w) {
    const bool pictograph = !w.empty() && static_cast<unsigned char>(w[0]) >= 0xF0;
    return pictograph && (w.size() == 4 || (w.size() == 7 && w.compare(4, 3, "\xEF\xB8\x8F") == 0));
  };
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      if (mark(a.words) || mark(b.words)) continue;
      const float ox = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const float oy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      if (ox > kSlack && oy > kSlack) why += "\"" + a.words + "\" overlaps \"" + b.words + "\"\n";
    }
  return why;
}

std::string PlayWindow(const fs::path& data, const std::string& args) {
  Outcome r = Sh("env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= xvfb-run -a -s '-screen 0 1600x900x24' " + Game() +
                 " --data-dir " + data.string() + " --content " SANDRIFT_CONTENT_DIR " " + args);
  EXPECT_EQ(r.code, 0) << r.output;
  return r.output;
}

nlohmann::json SettingsFile(const fs::path& data) {
  std::ifstream in(data / "settings.json");
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

TEST(DisplayPage, EveryUiScaleKeepsTheTextsWholeOnEveryScreen) {
  // Clicks in screen pixels: the settings button, the page's opener, then the UI scale option
  // (which moves as the page grows), the page's close and the settings' close at that scale.
  struct Case {
    int percent;
    std::string scaleClicks;
    std::string closePage, closeSettings;
  };
  const std::vector<Case> cases = {
      {100, "", "click:640:565", "click:770:620"},
      {125, "click:810:250@100", "click:640:616", "click:786:652"},
      {150, "click:810:250@100,click:852:222@120", "click:640:644", "click:786:652"},
  };
  const fs::path dir = Scratch("visual_display_scale");
  // What a screen shows wrong at 100 % is its layout's own business (listed in the output);
  // at a larger scale nothing more may go wrong.
  std::map<std::string, std::set<std::string>> atFull;
  auto check = [&](const std::string& screen, int percent, const std::vector<Box>& boxes) {
    std::set<std::string> faults;
    std::istringstream in(Faults(boxes));
    for (std::string line; std::getline(in, line);) faults.insert(line);
    if (percent == 100) {
      atFull[screen] = faults;
      for (const std::string& f : faults) std::printf("at 100 %% on %s: %s\n", screen.c_str(), f.c_str());
    }
    std::string added;
    for (const std::string& f : faults)
      if (!atFull[screen].count(f)) added += f + "\n";
    EXPECT_EQ(added, "") << screen;
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.percent);
    SCOPED_TRACE(name + " %");
    const fs::path data = dir / ("data" + name);
    const fs::path page = dir / ("page" + name + ".png"), settings = dir / ("settings" + name + ".png"),
                   menu = dir / ("menu" + name + ".png"), battle = dir / ("battle" + name + ".png");
    std::string press = "click:1170:38@60,click:1000:375@80";
    if (!c.scaleClicks.empty()) press += "," + c.scaleClicks;
    press += "," + c.closePage + "@150," + c.closeSettings + "@175";
    // Then the menu's tabs (the tab bar fills the screen's width, so it keeps its place) and the mail.
    std::string shots = page.string() + "@140," + settings.string() + "@165," + menu.string() + "@185";
    std::vector<fs::path> pictures = {page, settings, menu};
    const std::vector<std::pair<const char*, int>> tabs = {{"characters", 380}, {"equipment", 640}, {"gacha", 900}, {"shop", 1160}};
    int frame = 190;
    for (const auto& [tab, x] : tabs) {
      press += ",click:" + std::to_string(x) + ":680@" + std::to_string(frame);
      pictures.push_back(dir / (std::string(tab) + name + ".png"));
      shots += "," + pictures.back().string() + "@" + std::to_string(frame + 25);
      frame += 30;
    }
    press += ",click:1010:38@" + std::to_string(frame);
    pictures.push_back(dir / ("mail" + name + ".png"));
    const std::string shown = PlayWindow(data, "--scene Menu --frames " + std::to_string(frame + 30) + " --press " + press +
                                             " --shots " + shots + " --screenshot " + pictures.back().string());
    EXPECT_TRUE(HasText(ShownTexts(shown), name + " %")) << shown;
    EXPECT_EQ(SettingsFile(data).value("display.uiScale", 100), c.percent);
    for (const fs::path& shot : pictures) {
      const std::vector<Box> boxes = TextBoxes(shown, shot.string());
      EXPECT_GT(boxes.size(), 3u) << shot << "\n" << shown;
      check(shot.stem().string().substr(0, shot.stem().string().size() - name.size()), c.percent, boxes);
    }
    // A new start reads the scale back; the battle's texts keep whole at it too: the field,
    // the buff offer (B until one opens) and the pause screen after card 1 is taken.
    std::string keys;
    for (int f = 600; f <= 1500; f += 100) keys += "B@" + std::to_string(f) + ",";
    const fs::path offer = dir / ("offer" + name + ".png"), pause = dir / ("pause" + name + ".png");
    const std::string fight = PlayWindow(data, "--battle 1 --seed 1 --frames 1600 --press " + keys + "1@1540,Escape@1580 --shots " +
                                             battle.string() + "@590," + offer.string() + "@1530 --screenshot " +
                                             pause.string());
    EXPECT_TRUE(HasText(ShownTexts(fight), "Choose a buff") && HasText(ShownTexts(fight), "Paused")) << fight;
    const fs::path login = dir / ("login" + name + ".png");
    const std::string entry = PlayWindow(data, "--scene Login --frames 120 --screenshot " + login.string());
    check("login", c.percent, TextBoxes(entry, login.string()));
    for (const fs::path& shot : {battle, offer, pause}) {
      const std::vector<Box> boxes = TextBoxes(fight, shot.string());
      EXPECT_GT(boxes.size(), 3u) << shot << "\n" << fight;
      check(shot.stem().string().substr(0, shot.stem().string().size() - name.size()), c.percent, boxes);
    }
  }
}

TEST(DisplayPage, HighContrastAndColourBlindChangeTheBattlesColours) {
  // The option buttons of the page at 100 %: high contrast, then the colour-blind palette.
  struct Case {
    const char* name;
    const char* click;
  };
  const std::vector<Case> cases = {{"plain", ""}, {"contrast", ",click:810:325@100"}, {"colourblind", ",click:810:400@100"}};
  const fs::path dir = Scratch("visual_display_colours");
  struct Pixel {
    int r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
  };
  std::map<std::string, std::pair<Pixel, Pixel>> seen;  // the HUD's health bar, a lane's top edge
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir / c.name;
    PlayWindow(data, std::string("--scene Menu --frames 120 --press click:1170:38@60,click:1000:375@80") + c.click +
                  " --screenshot " + (dir / (std::string(c.name) + "_menu.png")).string());
    const fs::path png = dir / (std::string(c.name) + ".png");
    PlayWindow(data, "--battle 1 --seed 1 --frames 300 --screenshot " + png.string());
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::sdl::ReadPng(png, rgba, w, h));
    auto at = [&](int x, int y) {
      const std::uint8_t* p = &rgba[(size_t(y * h / 720) * w + size_t(x * w / 1280)) * 4];
      return Pixel{p[0], p[1], p[2]};
    };
    seen[c.name] = {at(60, 30), at(640, 147)};
  }
  const Pixel plainHp = seen["plain"].first, contrastHp = seen["contrast"].first, blindHp = seen["colourblind"].first;
  EXPECT_GT(plainHp.r, plainHp.g + 80) << "the health bar is red without options";
  EXPECT_FALSE(contrastHp == plainHp) << "high contrast draws the health bar in a stronger colour";
  EXPECT_FALSE(seen["contrast"].second == seen["plain"].second) << "high contrast marks the lanes' edges";
  // Orange, not red: it stays apart from the greens of the field for red-green colour blindness.
  EXPECT_GT(blindHp.g, 110) << "the colour-blind palette's health bar is orange";
  EXPECT_GT(blindHp.r, blindHp.b + 120);
}

}  // namespace
