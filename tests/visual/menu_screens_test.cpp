// The game as a player meets it, in a real window with the built-in account service: the login
// screen, a won battle's clear panel, and every menu screen of a player who has played a short
// campaign, in English and in Traditional Chinese. Each picture must be drawn (not blank, no
// loading screen over it) and list the texts of its screen from the language table, never a key.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "engine/sdl/png.h"
#include "tests/visual/visual_util.h"

namespace {

using namespace visual;

// Csv/Language: key -> its texts, in the table's column order (繁中, 简中, 日本語, English).
std::map<std::string, std::array<std::string, 4>> LanguageTable() {
  std::map<std::string, std::array<std::string, 4>> table;
  std::ifstream in(std::string(SANDRIFT_CONTENT_DIR) + "/Csv/Language.csv");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      cells.push_back(line.substr(start, comma - start));
    cells.push_back(line.substr(start));
    if (cells.size() >= 5 && !cells[0].empty()) table[cells[0]] = {cells[1], cells[2], cells[3], cells[4]};
  }
  return table;
}

struct Language {
  const char* name;
  const char* locale;  // LANG of the run: a new save takes its language from it
  int column;          // of the language table
};
const Language kLanguages[] = {{"English", "en_US.UTF-8", 3}, {"Traditional Chinese", "zh_TW.UTF-8", 0}};

// A picture of a run: its scene and the texts listed with it.
struct Shot {
  fs::path png;
  std::string scene;
  std::vector<Shown> texts;
};

// "wrote FILE (WxH, frame N of scene S)" starts each picture's list of texts.
std::map<std::string, Shot> Shots(const std::string& output) {
  std::map<std::string, Shot> shots;
  std::istringstream in(output);
  std::string line;
  Shot* current = nullptr;
  static const std::regex wrote(R"(^wrote (\S+) \(.* of scene (\S+)\)$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, wrote)) {
      fs::path png = m[1].str();
      current = &shots[png.stem().string()];
      current->png = png;
      current->scene = m[2].str();
    } else if (current) {
      for (const Shown& t : ShownTexts(line)) current->texts.push_back(t);
    }
  }
  return shots;
}

// The player id of a campaign's step lines ("pid":"501.936.109").
std::string CampaignPid(const std::string& output) {
  std::smatch m;
  static const std::regex pid(R"re("pid":"([0-9.]+)")re");
  return std::regex_search(output, m, pid) ? m[1].str() : "";
}

// The clicks of a menu run, frame by frame, with the pictures taken on the way. The menu is up
// by frame 330 (login, entry sequence and loading screen, with --realtime).
struct Step {
  const char* shot;  // picture at `frame` (nullptr: a click only)
  int frame;
  const char* click;  // X:Y clicked at `frame` + 10 (nullptr: none)
};
const Step kMenuSteps[] = {
    {"stages", 330, "1010:38"},       // Mail
    {nullptr, 390, "303:177"},        // the newest mail: the coins sent for this run
    {"mail", 420, nullptr},
    {nullptr, 425, "940:620"},        // collect
    {nullptr, 440, "305:630"},        // contact support
    {"support", 470, "770:595"},      // close the form
    {nullptr, 480, "1110:90"},        // close the mail
    {nullptr, 490, "380:680"},        // Characters
    {"characters", 530, "640:680"},   // Equipment
    {"equipment", 570, "900:680"},    // Gacha
    {"pool", 610, "775:470"},         // Rates
    {"rates", 650, "1050:120"},       // close
    {nullptr, 660, "890:310"},        // draw 10
    {"confirm", 690, "770:470"},      // it asks first: confirm
    {"results", 790, "60:400"},       // close by the background
    {nullptr, 800, "1005:470"},       // History
    {"history", 840, "1150:170"},     // close
    {nullptr, 850, "1160:680"},       // Shop
    {"shop", 890, "1170:38"},         // Settings
    {"settings", 930, nullptr},
};

std::string MenuRun(const fs::path& data, const fs::path& out, const Language& lang) {
  std::string shots, press;
  for (const Step& s : kMenuSteps) {
    if (s.shot && s.frame < 930) shots += (shots.empty() ? "" : ",") + (out / (std::string(s.shot) + ".png")).string() + "@" + std::to_string(s.frame);
    if (s.click) press += (press.empty() ? "click:" : ",click:") + std::string(s.click) + "@" + std::to_string(s.frame + 10);
  }
  return std::string("env LANG=") + lang.locale + " LC_ALL= LC_MESSAGES= LANGUAGE= " + Game() + " --data-dir " + data.string() +
         " --content " SANDRIFT_CONTENT_DIR " --realtime --frames 930 --screenshot " + (out / "settings.png").string() +
         " --shots " + shots + " --press " + press;
}

// Everything is run once: two campaigns, then all window runs side by side on one X display.
struct Runs {
  std::string error;
  std::string pid[2];
  std::map<std::string, Shot> menu[2];
  std::map<std::string, Shot> start;  // "login", "clear", and "login_de" / "login_chosen"
};

Runs& TheRuns() {
  static Runs runs = [] {
    Runs r;
    fs::path root = Scratch("visual_game_flow");
    Outcome campaign[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
      threads[i] = std::thread([&, i] {
        campaign[i] = Sh(std::string("env LANG=") + kLanguages[i].locale + " LC_ALL= LC_MESSAGES= LANGUAGE= " + Game() +
                         " --headless --campaign 3 --seed 1 --content " SANDRIFT_CONTENT_DIR " --data-dir " +
                         (root / ("player" + std::to_string(i))).string() + " 2>/dev/null");
      });
    for (auto& t : threads) t.join();
    std::string script;
    for (int i = 0; i < 2; ++i) {
      r.pid[i] = CampaignPid(campaign[i].output);
      if (campaign[i].code != 0 || r.pid[i].empty()) {
        r.error = "campaign " + std::to_string(i) + " failed:\n" + campaign[i].output;
        return r;
      }
      std::string digits = r.pid[i];
      std::erase(digits, '.');
      // Coins for the ten-draw, sent as mail: the run collects them on the mail screen.
      Outcome mail = Sh(std::string(SANDRIFT_BINARY_DIR) + "/accountd/sandrift-accountd admin --data " +
                        (root / ("player" + std::to_string(i)) / "service").string() + " mail send --to " + digits +
                        " --subject Gift --message 'Coins for a draw' --coins 1000");
      if (mail.code != 0) {
        r.error = "admin mail send failed:\n" + mail.output;
        return r;
      }
      fs::create_directories(root / ("shots" + std::to_string(i)));
      script += MenuRun(root / ("player" + std::to_string(i)), root / ("shots" + std::to_string(i)), kLanguages[i]) +
                " > " + (root / ("menu" + std::to_string(i) + ".txt")).string() + " 2>&1 & ";
    }
    // A first start: the login screen. (The clear panel is pictured in the player's flows.)
    script += "env LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= " + Game() + " --data-dir " + (root / "new").string() +
              " --content " SANDRIFT_CONTENT_DIR " --realtime --frames 150 --screenshot " + (root / "login.png").string() +
              " > " + (root / "login.txt").string() + " 2>&1 & ";
    // A German system starts in the mapped language; English is chosen on the login screen.
    script += "env LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= " + Game() + " --data-dir " + (root / "german").string() +
              " --content " SANDRIFT_CONTENT_DIR " --realtime --frames 180 --press click:1208:42@140 --shots " +
              (root / "login_de.png").string() + "@130 --screenshot " + (root / "login_chosen.png").string() + " > " +
              (root / "login_de.txt").string() + " 2>&1 & ";
    script += "wait";
    Outcome all = Sh("xvfb-run -a -s '-screen 0 1280x720x24' sh -c \"" + script + "\"");
    auto read = [](const fs::path& f) {
      std::ifstream in(f);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int i = 0; i < 2; ++i) r.menu[i] = Shots(read(root / ("menu" + std::to_string(i) + ".txt")));
    for (const char* f : {"login", "login_de"})
      for (auto& [name, shot] : Shots(read(root / (std::string(f) + ".txt")))) r.start[name] = shot;
    if (all.code != 0) r.error = "the window runs failed:\n" + all.output;
    return r;
  }();
  return runs;
}

// Distinct colours inside a box of the picture (the whole picture when the box is empty).
size_t Colours(const fs::path& png, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!engine::sdl::ReadPng(png, rgba, w, h) || w != 1280 || h != 720) return 0;
  if (x1 == 0) x1 = w, y1 = h;
  std::set<std::uint32_t> c;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      c.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  return c.size();
}

struct Screen {
  const char* shot;
  const char* scene;
  std::vector<std::string> keys;   // texts of the language table that must show
  std::vector<std::string> words;  // and these, as they are
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  } detail;  // a portrait or picture area that must not be flat (none when empty)
};

// What every picture must hold: drawn, its scene, the given texts, no loading screen over it,
// and nothing that looks like a language key instead of its text.
void CheckScreen(const Shot& shot, const Screen& s, int column) {
  static const auto table = LanguageTable();
  static const std::regex keyLike("^[A-Za-z]+(_[A-Za-z0-9]+)+$");
  EXPECT_EQ(shot.scene, s.scene);
  EXPECT_GT(Colours(shot.png), 500u) << shot.png << " is nearly blank";
  if (s.detail.x1 > 0) {
    EXPECT_GT(Colours(shot.png, s.detail.x0, s.detail.y0, s.detail.x1, s.detail.y1), 40u) << "flat picture area in " << shot.png;
  }
  std::string listed;
  for (const Shown& t : shot.texts) {
    listed += t.words + "\n";
    EXPECT_EQ(t.words.rfind("Loading...", 0), std::string::npos) << "a loading screen covers " << shot.png;
    EXPECT_FALSE(std::regex_match(t.words, keyLike)) << "a key is shown: " << t.words;
  }
  for (const std::string& key : s.keys) {
    auto row = table.find(key);
    ASSERT_NE(row, table.end()) << key;
    EXPECT_TRUE(HasText(shot.texts, row->second[column])) << key << " = " << row->second[column] << "\nlisted:\n" << listed;
  }
  for (const std::string& w : s.words) EXPECT_TRUE(HasText(shot.texts, w)) << w << "\nlisted:\n" << listed;
}

// The coin balance on the top bar.
long TopBarCoins(const Shot& shot) {
  for (const Shown& t : shot.texts)
    if (t.x == 610 && t.y == 18) return std::stol(t.words);
  return -1;
}

TEST(GameFlow, LoginScreenIsDrawnWithItsTexts) {
  Runs& runs = TheRuns();
  ASSERT_TRUE(runs.error.empty()) << runs.error;
  const Screen screens[] = {
      {"login", "Login", {"Login_new_account", "Login_id_login", "Login_platform_login"}, {"Sandrift"}, {}},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.shot);
    ASSERT_TRUE(runs.start.count(s.shot)) << "no picture";
    CheckScreen(runs.start[s.shot], s, 3);
  }
  // Before and after choosing English on the login screen of a German system.
  const Screen before{"login_de", "Login", {"Login_new_account", "Login_id_login"}, {"繁中", "简中", "日本語", "English"}, {}};
  const Screen after{"login_chosen", "Login", {"Login_new_account", "Login_id_login", "Login_platform_login"}, {}, {}};
  ASSERT_TRUE(runs.start.count("login_de") && runs.start.count("login_chosen")) << "no picture";
  CheckScreen(runs.start["login_de"], before, 0);
  CheckScreen(runs.start["login_chosen"], after, 3);
}

TEST(GameFlow, MenuScreensShowThePlayersDataInEnglishAndTraditionalChinese) {
  Runs& runs = TheRuns();
  ASSERT_TRUE(runs.error.empty()) << runs.error;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kLanguages[i].name);
    auto& shots = runs.menu[i];
    const Screen screens[] = {
        {"stages", "Menu",
         {"menu_tab_stage", "menu_tab_charater", "menu_tab_iteam", "menu_tab_draw", "menu_tab_shop", "menu_mail",
          "menu_settings", "stage_name_1", "stage_name_2", "menu_first_clear_bonus", "menu_clear_bonus", "menu_cleared",
          "menu_start"},
         {"ID : " + runs.pid[i]},
         {925, 190, 1095, 360}},  // the boss of the selected stage
        {"mail", "Menu", {"menu_mail", "Mail_collect", "Mail_support", "menu_close"}, {"Gift", "1000"}, {}},
        {"support", "Menu", {"Support_title", "Support_subject", "Support_message", "Support_send"}, {}, {}},
        {"characters", "Menu",
         {"Character_name_1", "menu_charater_level", "menu_charater_select", "menu_charater_skills", "menu_charater_cost"},
         {"HP", "MP", "ATK", "REC"},
         {500, 140, 740, 380}},  // the portrait
        {"equipment", "Menu",
         {"menu_iteam_tab_weapon", "menu_iteam_tab_magic", "menu_iteam_tab_summon", "Equipment_1001_name",
          "menu_iteam_slots", "menu_iteam_recommended"},
         {"HP", "MP", "1", "2", "3", "4", "5"},
         {560, 520, 1080, 620}},  // the loadout
        {"pool", "Menu",
         {"Gacya_name_Charater", "Gacya_draw_1", "Gacya_draw_10", "Gacya_draw_100", "Gacya_rate_button",
          "Gacya_history_button", "Gacya_swipe_hint"},
         {"980", "9500"},
         {130, 205, 470, 440}},  // the pick-up's banner
        {"rates", "Menu", {"Gacya_rate_title", "Gacya_rate_pickup", "Gacya_rate_charater"}, {}, {230, 250, 380, 360}},
        {"results", "Menu", {"Gacya_result_title", "Gacya_result_close_hint"}, {}, {160, 180, 1120, 480}},
        {"history", "Menu", {"Gacya_history_title"}, {}, {}},
        {"shop", "Menu", {"menu_tab_shop", "shop_free_title", "shop_products_title"}, {"120", "18000"}, {}},
        {"confirm", "Menu", {"Spend_cancel", "Spend_confirm", "Gacya_draw_10"}, {}, {}},
        {"settings", "Menu",
         {"menu_settings", "Setting_se", "Setting_bgm", "Setting_control_mode", "Setting_mode_b", "Setting_language", "Setting_account_info",
          "Setting_logout", "menu_close"},
         {},
         {}},
    };
    for (const Screen& s : screens) {
      SCOPED_TRACE(s.shot);
      ASSERT_TRUE(shots.count(s.shot)) << "no picture";
      CheckScreen(shots[s.shot], s, kLanguages[i].column);
    }
    static const auto table = LanguageTable();
    const int column = kLanguages[i].column;
    // A question goes to the operators: the form asks for no receiver.
    EXPECT_FALSE(HasText(shots["support"].texts, table.at("Support_receiver")[column]));
    auto fill = [](std::string text, const std::string& v) { return text.replace(text.find("{0}"), 3, v); };
    auto thousands = [](long v) {
      std::string d = std::to_string(v);
      for (int at = static_cast<int>(d.size()) - 3; at > (d[0] == '-' ? 1 : 0); at -= 3) d.insert(size_t(at), ",");
      return d;
    };
    // The ten-draw's question: its price and the balance it leaves.
    const long held = TopBarCoins(shots["confirm"]);
    EXPECT_TRUE(HasText(shots["confirm"].texts, fill(table.at("Spend_price")[column], "980")));
    EXPECT_TRUE(HasText(shots["confirm"].texts, fill(table.at("Spend_balance_after")[column], thousands(held - 980))))
        << held;
    // The hundred-draw the balance does not cover says what is missing beneath it.
    const long poolCoins = TopBarCoins(shots["pool"]);
    ASSERT_LT(poolCoins, 9500);
    const std::regex missing(i == 0 ? "^9,500 needed, [0-9,]+ held$" : "^需要 9,500，持有 [0-9,]+$");
    bool said = false;
    for (const Shown& t : shots["pool"].texts) said |= std::regex_match(t.words, missing);
    EXPECT_TRUE(said) << "no reason under the hundred-draw";
    // The service's numbers: the mail's 1000 coins collected, then 980 paid for ten draws.
    const long before = TopBarCoins(shots["stages"]), collected = TopBarCoins(shots["characters"]),
               drawn = TopBarCoins(shots["results"]);
    EXPECT_EQ(collected, before + 1000);
    EXPECT_EQ(drawn, collected - 980);
    EXPECT_TRUE(HasText(shots["rates"].texts, table.at("Gacya_rate_total")[kLanguages[i].column] + " 100.00%"));
    // The free coins: a claim button, or the note that today's claims are spent (the campaign
    // claims them after its battles).
    const int col = kLanguages[i].column;
    EXPECT_TRUE(HasText(shots["shop"].texts, table.at("shop_free_claim")[col]) ||
                HasText(shots["shop"].texts, table.at("shop_free_done")[col]));
    // Ten results, each named, and the draw in the history with its price.
    int named = 0;
    for (const Shown& t : shots["results"].texts) named += t.w == 136 && t.y > 150 && t.y < 600 && !t.words.empty();
    EXPECT_EQ(named, 10);
    bool recorded = false;
    for (const Shown& t : shots["history"].texts)
      recorded |= t.words.find("x10") != std::string::npos && t.words.find("980") != std::string::npos;
    EXPECT_TRUE(recorded);
  }
}

}  // namespace
