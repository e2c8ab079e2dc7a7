// tools/balance/sandrift-balance: the figures it derives from campaign step lines, and a real
// run of two short campaigns whose page is self-contained and whose charts render to pictures
// that are not blank.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace balance_it {
namespace fs = std::filesystem;

// Output (stdout) and exit status of a shell command.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = ::pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

fs::path FreshDir(const std::string& prefix) {
  fs::path d = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

const std::string kTool = std::string(SANDRIFT_SOURCE_DIR) + "/tools/balance/sandrift-balance";

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Rows of a CSV file the tool wrote (no quoted cells in its figures), keyed by their first `key` cells.
std::map<std::string, std::vector<std::string>> Rows(const fs::path& p, int key) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(ReadText(p));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::stringstream ls(line);
    for (std::string c; std::getline(ls, c, ',');) cells.push_back(c);
    std::string k;
    for (int i = 0; i < key && i < static_cast<int>(cells.size()); ++i) k += (i ? "," : "") + cells[size_t(i)];
    out[k] = cells;
  }
  return out;
}

TEST(BalanceReport, FiguresFromStepLines) {
  const fs::path out = FreshDir("sandrift-balance-fixture");
  fs::copy(fs::path(SANDRIFT_FIXTURES_DIR) / "balance" / "runs", out / "runs");
  auto [text, rc] = Shell(kTool + " --from --battles 4 --out " + out.string() + " 2>&1");
  ASSERT_EQ(rc, 0) << text;

  // mode, stage -> first tries, first wins, all tries, all wins: a loss then a win on stage 1 is a
  // lost first try and one win in two tries.
  const auto win = Rows(out / "win_rate.csv", 2);
  struct Win {
    const char* key;
    const char *firstTries, *firstWins, *tries, *wins;
  };
  for (const Win& w : std::vector<Win>{{"menu,0", "1", "1", "1", "1"},
                                       {"menu,1", "1", "0", "2", "1"},
                                       {"menu,2", "1", "1", "1", "1"},
                                       {"default,1", "1", "0", "3", "0"}}) {
    ASSERT_TRUE(win.count(w.key)) << w.key << "\n" << ReadText(out / "win_rate.csv");
    const auto& r = win.at(w.key);
    EXPECT_EQ(r[2], w.firstTries) << w.key;
    EXPECT_EQ(r[3], w.firstWins) << w.key;
    EXPECT_EQ(r[5], w.tries) << w.key;
    EXPECT_EQ(r[6], w.wins) << w.key;
  }

  // The first clear: battles and game minutes from the first battle (the tutorial not counted)
  // and what that battle paid.
  const auto clear = Rows(out / "first_clear.csv", 2);
  struct Clear {
    const char *key, *battles, *minutes, *coins;
  };
  for (const Clear& c : std::vector<Clear>{{"menu,0", "1", "2.00", "300"}, {"menu,1", "3", "6.50", "600"},
                                           {"menu,2", "4", "10.50", "900"}}) {
    ASSERT_TRUE(clear.count(c.key)) << c.key;
    EXPECT_EQ(clear.at(c.key)[2], c.battles) << c.key;
    EXPECT_EQ(clear.at(c.key)[3], c.minutes) << c.key;
    EXPECT_EQ(clear.at(c.key)[4], c.coins) << c.key;
  }
  EXPECT_FALSE(clear.count("default,1")) << "never cleared";

  // Coins by where they came from and went.
  const auto coins = Rows(out / "coins.csv", 2);
  for (const auto& [key, value] : std::map<std::string, std::string>{{"menu,battle", "1950"},
                                                                     {"menu,claim_free_coins", "1000"},
                                                                     {"menu,level_up", "-500"},
                                                                     {"menu,draw", "-900"}}) {
    ASSERT_TRUE(coins.count(key)) << key;
    EXPECT_EQ(coins.at(key)[2], value) << key;
  }

  // Drawn entries counted per pool, next to the rate the pool table publishes.
  const auto draws = Rows(out / "draws.csv", 2);
  ASSERT_TRUE(draws.count("Weapon,1004"));
  EXPECT_EQ(draws.at("Weapon,1004")[2], "1") << "featured";
  EXPECT_EQ(draws.at("Weapon,1004")[4], "3");
  EXPECT_EQ(draws.at("Weapon,1004")[5], "10");

  // The collection is the pools' whole catalogue, not the most some run came to own: these short
  // runs own a few items and one character, so duplicates cannot be judged after it yet.
  const std::string checks = ReadText(out / "checks.json");
  const auto at = checks.find("draws still raise levels once the collection is complete");
  ASSERT_NE(at, std::string::npos) << checks;
  EXPECT_NE(checks.find("no run completed its collection", at), std::string::npos) << checks;
  fs::remove_all(out);
}

TEST(BalanceReport, ShortRunWritesAPageWhoseChartsRender) {
  const fs::path out = FreshDir("sandrift-balance-run");
  auto [text, rc] = Shell(kTool + " --seeds 1 --battles 1 --jobs 2 --exe " SANDRIFT_EXE " --out " + out.string() + " 2>&1");
  ASSERT_EQ(rc, 0) << text;
  EXPECT_NE(text.find("runs 2/2"), std::string::npos) << "progress as it runs:\n" << text;

  const std::string page = ReadText(out / "index.html");
  EXPECT_NE(page.find("Win rate by stage"), std::string::npos);
  // One page that needs nothing else: no scripts, style sheets or pictures from elsewhere.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)\s*=)"))) << "refers to another file";
  int svgs = 0;
  for (size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1)) ++svgs;
  EXPECT_GE(svgs, 8);

  int rendered = 0;
  for (const auto& e : fs::directory_iterator(out / "svg")) {
    const fs::path png = out / (e.path().stem().string() + ".png");
    auto [err, code] = Shell("rsvg-convert -o " + png.string() + " " + e.path().string() + " 2>&1");
    ASSERT_EQ(code, 0) << e.path() << ": " << err;
    // A white picture has no spread; axes, labels and lines give some.
    auto [dev, c2] = Shell("convert " + png.string() + " -colorspace gray -format '%[fx:standard_deviation]' info:");
    ASSERT_EQ(c2, 0) << dev;
    EXPECT_GT(std::stod(dev), 0.02) << e.path() << " renders blank";
    ++rendered;
  }
  EXPECT_EQ(rendered, svgs) << "every chart of the page is also written alone";
  fs::remove_all(out);
}

}  // namespace balance_it
