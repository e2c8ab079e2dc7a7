#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "engine/debug.h"
#include "tools/content/check.h"

namespace {

const std::string kBad = std::string(SANDRIFT_FIXTURES_DIR) + "/data/bad_content";

// Matches the file by its ending, so the folder in front does not matter, and the message by a
// part of it. A negative line accepts any line; the column must match exactly.
bool Has(const std::vector<content_check::Finding>& findings, const std::string& fileEnd, int line,
         int column, const std::string& text) {
  for (const auto& f : findings) {
    // The length is compared first, because the subtraction on the next line would wrap round for
    // a shorter file name.
    if (f.file.size() >= fileEnd.size() &&
        f.file.compare(f.file.size() - fileEnd.size(), fileEnd.size(), fileEnd) == 0 &&
        (line < 0 || f.line == line) && f.column == column && f.message.find(text) != std::string::npos)
      return true;
  }
  return false;
}

std::string All(const std::vector<content_check::Finding>& findings) {
  std::string s;
  for (const auto& f : findings) s += f.ToString() + "\n";
  return s;
}

TEST(ContentCheck, FindsEachFaultAtItsLineAndColumn) {
  const auto findings = content_check::RunChecks(kBad);
  struct Want {
    const char* file;
    int line, column;
    const char* text;
  };
  const Want wants[] = {
      {"Csv/Buff.csv", 2, 1, "格式错误，错误的双引号转义"},
      {"Csv/Note.csv", 1, 0, "bare line feed"},
      {"Csv/Enemy.csv", 4, 5, "not an integer: \"強\""},
      {"Csv/Enemy.csv", 3, 15, "crossing time"},
      {"Csv/Enemy.csv", 3, 13, "missing resource Perfab/Enemy/Bullot/Enemy_2"},
      {"Csv/Iteam.csv", 3, 1, "used twice"},
      {"Csv/Iteam.csv", 4, 0, "item numbers lie in"},
      {"Csv/Charater.csv", 3, 23, "kind 0"},
      {"Csv/Steages.csv", 10, 1, "\"9\" is not a monster number"},
      {"Csv/Steages.csv", 14, 0, "first wave"},
      {"Csv/Steages.csv", 15, 2, "monster 3 is not in all_monster"},
      {"Csv/Steages.csv", 15, 8, "curve key"},
      {"Csv/Steages.csv", 16, 0, "end boss"},
      {"Csv/Steages.csv", 16, 3, "rate must be above 0"},
      {"Csv/Idle.csv", 2, 0, "monster 7"},
      // One of two characters featured: 10 % against the other's 40 %.
      {"Csv/CardPool.csv", 2, 1, "featured 1 is published at 10.00 %, below the 40.00 %"},
      {"Iteam/PlayerItem/怪刀.json", 0, 0, "unknown field \"typo\""},
      {"Iteam/PlayerItem/箭矢.json", 0, 0, "differs from the table's 1001"},
      {"Perfab/Enemy/Enemy_1.json", -1, 0, "\"name\" must be a text"},  // line as the engine finds it
      {"Iteam/PlayerItem/箭矢.json", 0, 0, "sprite not found: Image/none"},
      {"Perfab/Enemy/Enemy_2.json", 2, 18, "not valid JSON"},
  };
  for (const auto& w : wants)
    EXPECT_TRUE(Has(findings, w.file, w.line, w.column, w.text))
        << "expected " << w.file << ":" << w.line << ":" << w.column << ": ..." << w.text
        << "\ngot:\n" << All(findings);
}

// The shipped tables must be clean (templates and assets are checked with their own content).
TEST(ContentCheck, ShippedTablesAndAssetsAreClean) {
  // The engine's own messages are kept off the test output while the checks run, and switched on
  // again right after, before the expectation can print.
  engine::Debug::SetStderr(false);
  const auto findings = content_check::RunChecks(
      SANDRIFT_CONTENT_DIR, {"csv_files", "enemy_table", "item_table", "charater_table",
                             "stage_table", "idle_table", "card_pool_rates"});
  engine::Debug::SetStderr(true);
  EXPECT_TRUE(findings.empty()) << All(findings);
}

struct ToolRun {
  int status;
  std::string out;
};

// The arguments reach the shell as they are, so callers must quote paths themselves. Error output
// is merged into the same stream, which lets one string show whatever the tool printed.
ToolRun Tool(const std::string& args) {
  const std::string cmd = std::string("'") + SANDRIFT_CONTENT_TOOL + "' " + args + " 2>&1";
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  // pclose waits for the tool and returns a wait status, not the exit code. The code can be taken
  // from it only after a normal exit; a tool ended by a signal gives -1, like one that could not
  // be started.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(ContentTool, CommandLine) {
  const std::string bad = " --content '" + kBad + "'";
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  // A fault in the content or a missing table gives status 1, a good run 0. The output needs only
  // to contain the text, so the last case, with an empty one, is decided by its status alone.
  const Case cases[] = {
      {"dump Csv/Idle" + bad, 0, "[[\"1\",\"1000\"],[\"7\",\"\"]]\n"},
      {"dump Csv/Buff" + bad, 1, "Csv/Buff row 1 (line 2) column 1: 格式错误，错误的双引号转义\n"},
      {"dump Csv/Missing" + bad, 1, "Csv/Missing: missing resource\n"},
      {"check --only idle_table" + bad, 1, "Idle.csv:2:0: monster 7 is not in Csv/Enemy\n"},
      {"check --only csv_files --content '" + std::string(SANDRIFT_CONTENT_DIR) + "'", 0, ""},
  };
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
