// Runs `sandrift --headless --battle N --autoplay` as a player of the build would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Runs the built program as a child process and judges it from outside, by its exit code, the JSON
// summary on stdout, its trace file and its stderr. The tests take an empty folder from Scratch(),
// pass it with their flags to Sandrift() and read the RunResult. The bad-content test is the
// exception: it builds a content folder with ContentWith() and starts the program with its own
// command. The folder has to exist before Sandrift() is called, because the shell opens the stderr
// file in it.
struct RunResult {
  // Stays -1 when the program could not be started or did not exit normally, which no real exit
  // code can equal.
  int code = -1;
  std::string out;
  nlohmann::json summary;
};

// Empties the folder if an earlier run left one, so old saves and traces can't affect a result.
// Asking for the same name again wipes it, so two runs whose files are compared need different
// names.
fs::path Scratch(const std::string& name) {
  fs::path p = fs::path(SANDRIFT_BINARY_DIR) / "battle_scenario" / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// `wrapper` runs the program under another one (a memory checker).
RunResult Sandrift(const std::string& args, const fs::path& dataDir, const std::string& wrapper = "") {
  RunResult r;
  // `args` reaches the shell as written, so paths inside it need their own quotes, and `wrapper`
  // has to end with a space. stderr goes to a file to keep it out of the stdout that holds the
  // summary.
  const std::string cmd = wrapper + std::string(SANDRIFT_BIN) + " --headless --content '" SANDRIFT_CONTENT_DIR "' --data-dir '" +
                          dataDir.string() + "' " + args + " 2>'" + (dataDir / "stderr.txt").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  // All output is read before this point, since pclose() waits for the program to finish and a
  // full pipe would leave both sides waiting.
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The summary is the last line on stdout.
  std::istringstream in(r.out);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  // Parsing without exceptions turns empty or broken output into a value that is not an object.
  // Check is_object() before relying on fields.
  r.summary = nlohmann::json::parse(last, nullptr, false);
  return r;
}

// A file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts the stage blocks by the line each one starts with; rfind() with position 0 tests only the
// beginning of the line. The tutorial block is counted too.
int StageCount() {
  std::ifstream in(fs::path(SANDRIFT_CONTENT_DIR) / "Csv" / "Steages.csv");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.rfind("stage_number,", 0) == 0 ? 1 : 0;
  return n;
}

TEST(BattleScenario, SummaryLineHasEveryField) {
  auto dir = Scratch("summary");
  RunResult r = Sandrift("--battle 0 --autoplay --seed 7", dir);
  ASSERT_EQ(r.code, 0) << r.out << ReadAll(dir / "stderr.txt");
  ASSERT_TRUE(r.summary.is_object()) << r.out;
  for (const char* k : {"result", "stage", "waves", "game_seconds", "wall_seconds", "shots", "kills", "damage_dealt",
                        "damage_taken", "buffs_bought"})
    EXPECT_TRUE(r.summary.contains(k)) << k;
  // Winning or losing are both fine here; either way the program ends with code 0.
  EXPECT_TRUE(r.summary["result"] == "clear" || r.summary["result"] == "lose") << r.summary;
  EXPECT_EQ(r.summary["stage"], 0);
  EXPECT_GT(r.summary["shots"].get<int>(), 0);
  // Fixed 1/60 s frames run far faster than real time.
  EXPECT_GT(r.summary["game_seconds"].get<double>(), 10 * r.summary["wall_seconds"].get<double>());
}

// Each run has its own data folder, so nothing one run saves can reach another. The run with seed
// 12 shows that the trace does depend on the seed; without it a constant trace would pass.
TEST(BattleScenario, SameSeedWritesTheSameTrace) {
  auto a = Scratch("trace_a"), b = Scratch("trace_b"), c = Scratch("trace_c");
  RunResult ra = Sandrift("--battle 0 --autoplay --seed 11 --trace '" + (a / "t.jsonl").string() + "'", a);
  RunResult rb = Sandrift("--battle 0 --autoplay --seed 11 --trace '" + (b / "t.jsonl").string() + "'", b);
  RunResult rc = Sandrift("--battle 0 --autoplay --seed 12 --trace '" + (c / "t.jsonl").string() + "'", c);
  ASSERT_EQ(ra.code, 0);
  ASSERT_EQ(rb.code, 0);
  const std::string ta = ReadAll(a / "t.jsonl"), tb = ReadAll(b / "t.jsonl"), tc = ReadAll(c / "t.jsonl");
  ASSERT_FALSE(ta.empty());
  EXPECT_EQ(ta, tb);
  EXPECT_NE(ta, tc);
  // Every line is one event with its game time; the kinds a designer reads are there.
  std::istringstream in(ta);
  std::string line;
  std::set<std::string> kinds;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    ASSERT_TRUE(j.contains("t") && j.contains("ev")) << line;
    kinds.insert(j["ev"].get<std::string>());
  }
  for (const char* k : {"wave", "spawn", "shot", "hit", "death", "buff_buy", "boss", "end"}) EXPECT_TRUE(kinds.count(k)) << k;
  // Checks that the last event is "end". If the file ends in a newline, the final getline() has
  // emptied `line`, so the last line is cut from the text: for "a\nb\n" the search starts at index
  // 2, skips the closing newline, finds the one at 1 and yields "b". Without a closing newline,
  // `line` still holds the last event.
  EXPECT_EQ(nlohmann::json::parse(line.empty() ? ta.substr(ta.rfind('\n', ta.size() - 2) + 1) : line)["ev"], "end");
}

TEST(BattleScenario, TwentySeedsOnStageZeroAndTheLastStageHolds) {
  int clears = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    auto dir = Scratch("seed" + std::to_string(seed));
    RunResult r = Sandrift("--battle 0 --autoplay --seed " + std::to_string(seed), dir);
    ASSERT_EQ(r.code, 0) << "seed " << seed << ": " << r.out << ReadAll(dir / "stderr.txt");
    ASSERT_TRUE(r.summary.is_object()) << r.out;
    // Single losses are allowed; only twenty losses in a row fail the test.
    clears += r.summary["result"] == "clear" ? 1 : 0;
  }
  EXPECT_GT(clears, 0) << "the bot never clears stage 0";
  // The last real stage (the tutorial block comes after it) is out of the bot's reach.
  const int last = StageCount() - 2;
  ASSERT_GE(last, 9);
  for (int seed = 1; seed <= 3; ++seed) {
    auto dir = Scratch("last" + std::to_string(seed));
    RunResult r = Sandrift("--battle " + std::to_string(last) + " --autoplay --seed " + std::to_string(seed), dir);
    // A lost battle is a normal end, so the exit code is still 0.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.summary["result"], "lose") << r.summary;
  }
}

TEST(BattleScenario, LoadoutModeAndCharacterFlags) {
  struct Case { std::string args; } cases[] = {
      {"--mode B"}, {"--mode A --character 3 --items 史萊姆,貓又,火球"}, {"--items 長槍,水矛,風刃,電矢,鳳凰 --character 6"}};
  for (const auto& c : cases) {
    auto dir = Scratch("flags");
    RunResult r = Sandrift("--battle 1 --autoplay --seed 3 " + c.args, dir);
    ASSERT_EQ(r.code, 0) << c.args << ": " << r.out << ReadAll(dir / "stderr.txt");
    EXPECT_GT(r.summary["shots"].get<int>(), 0) << c.args;
  }
  auto dir = Scratch("badflags");
  // One bad value per flag: an unknown mode, an unknown item, a path in place of an item name and
  // a character number that doesn't exist. Each must be refused, with no particular exit code
  // asked for.
  struct Bad { std::string args; } bad[] = {{"--mode C"}, {"--items 不存在"}, {"--items ../../etc/passwd"}, {"--character 99"}};
  for (const auto& b : bad) {
    RunResult r = Sandrift("--battle 0 --autoplay " + b.args, dir);
    EXPECT_NE(r.code, 0) << b.args;
    EXPECT_EQ(ReadAll(dir / "stderr.txt").find("Segmentation"), std::string::npos);
  }
}

// A content folder like the shipped one with one table replaced.
fs::path ContentWith(const std::string& name, const std::string& table, const fs::path& replacement) {
  // Returns the folder above `content`, so that the caller can keep the data folder and the stderr
  // file beside it.
  fs::path root = Scratch(name);
  fs::path content = root / "content";
  fs::create_directories(content / "Csv");
  for (auto& e : fs::directory_iterator(SANDRIFT_CONTENT_DIR))
    if (e.path().filename() != "Csv") fs::create_directory_symlink(e.path(), content / e.path().filename());
  // Csv is a real folder with one link per table. Linking the folder as a whole would bring the
  // shipped table along, and copy_file() throws if its target already exists, so that table is
  // left out.
  for (auto& e : fs::directory_iterator(fs::path(SANDRIFT_CONTENT_DIR) / "Csv"))
    if (e.path().filename() != table) fs::create_symlink(e.path(), content / "Csv" / e.path().filename());
  fs::copy_file(replacement, content / "Csv" / table);
  return root;
}

TEST(BattleScenario, BadContentStopsWithOneLineAndNoCrash) {
  // `want` is the place the error must name: the table and the row, and for the stage table the
  // column as well.
  struct Case { const char* table; const char* fixture; const char* want; } cases[] = {
      {"Steages.csv", "battle/Steages_unknown_monster.csv", "Csv/Steages row 13 column 2"},
      {"Steages.csv", "battle/Steages_not_a_number.csv", "Csv/Steages row 13 column 3"},
      {"Buff.csv", "skills/Buff_unknown.csv", "Csv/Buff row 2"},
      {"Buff.csv", "skills/Buff_bad_max.csv", "Csv/Buff row 2"},
  };
  for (const auto& c : cases) {
    fs::path root = ContentWith("bad_content", c.table, fs::path(SANDRIFT_FIXTURES_DIR) / c.fixture);
    // Sandrift() always passes the shipped content folder, so the command is put together here
    // with the altered one.
    const std::string cmd = std::string(SANDRIFT_BIN) + " --headless --content '" + (root / "content").string() +
                            "' --data-dir '" + (root / "data").string() + "' --battle 0 --autoplay 2>'" +
                            (root / "stderr.txt").string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << c.fixture << " crashed";
    EXPECT_EQ(WEXITSTATUS(status), 3) << c.fixture;
    // Reads from the first brace to the end of the output, so text may come before the summary but
    // not after it.
    auto summary = nlohmann::json::parse(out.substr(out.find('{')), nullptr, false);
    EXPECT_EQ(summary["result"], "error");
    EXPECT_NE(summary["error"].get<std::string>().find(c.want), std::string::npos) << summary;
    std::istringstream err(ReadAll(root / "stderr.txt"));
    std::string line;
    // Exactly one line may name the place: silence fails, and so does reporting the same error
    // twice.
    int naming = 0;
    while (std::getline(err, line)) naming += line.find(c.want) != std::string::npos ? 1 : 0;
    EXPECT_EQ(naming, 1) << c.fixture;
  }
}

TEST(BattleScenario, BadStageIndexIsAContentErrorNotACrash) {
  auto dir = Scratch("badstage");
  // Stage 99 is not in the table. It ends with exit code 3, the same as a broken table, and the
  // error names the stage table.
  RunResult r = Sandrift("--battle 99 --autoplay", dir);
  EXPECT_EQ(r.code, 3) << r.out;
  EXPECT_EQ(r.summary["result"], "error");
  EXPECT_NE(r.summary["error"].get<std::string>().find("Csv/Steages"), std::string::npos);
}

// Whole battles with buffs, bosses and pools under the memory checker: nothing read or written
// out of bounds or uninitialised, and nothing left unfreed at exit.
TEST(BattleScenario, BattlesUnderTheMemoryCheckerAreClean) {
  // The shell's `command -v` succeeds only if the tool is found; otherwise the test is skipped
  // rather than failed.
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
  for (int stage : {1, 3}) {
    auto dir = Scratch("memcheck_" + std::to_string(stage));
    // A memory error or a counted leak turns the exit code into 9, so the check for 0 covers the
    // battle and the memory together. Only definite and indirect leaks count; blocks still
    // reachable at exit don't.
    RunResult r = Sandrift("--battle " + std::to_string(stage) + " --autoplay --seed 2", dir,
                           "valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect "
                           "--show-leak-kinds=definite,indirect ");
    EXPECT_EQ(r.code, 0) << "stage " << stage << ": " << ReadAll(dir / "stderr.txt").substr(0, 20000);
    // A run in which no buff was bought would leave that code unchecked, so it fails.
    EXPECT_TRUE(r.summary.is_object() && r.summary.value("buffs_bought", 0) > 0) << r.out;
  }
}

TEST(BattleScenario, BenchAddsFiguresToTheSummary) {
  auto dir = Scratch("bench");
  RunResult r = Sandrift("--bench --seed 1", dir);
  // Code 4 is accepted beside 0, and the figures must be in the summary in both cases.
  ASSERT_EQ(r.code == 0 || r.code == 4, true) << r.out;
  ASSERT_TRUE(r.summary.contains("bench")) << r.out;
  const auto& b = r.summary["bench"];
  // No --battle is given, so this also fixes the stage that --bench plays by itself.
  EXPECT_EQ(r.summary["stage"], 1);
  EXPECT_GT(b["frames"].get<int>(), 600);
  for (const char* k : {"frame_us_mean", "frame_us_p50", "frame_us_p99", "frame_us_max", "peak_rss_mb"})
    EXPECT_TRUE(b.contains(k)) << k;
  // Holds on any machine, however fast; no absolute frame time is asked for here.
  EXPECT_LE(b["frame_us_p50"].get<double>(), b["frame_us_max"].get<double>());
}

}  // namespace
