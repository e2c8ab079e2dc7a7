/*
 * Runs the built game as a child process and checks what can be seen from outside: exit code,
 * output, log and the files in the data folder. Each test works in its own temporary folder.
 * Headless assembles the usual arguments, and Sandrift runs them through the shell and collects
 * the result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app_test {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// search. Binary mode keeps the bytes exact for comparing the files moved aside.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A final newline adds no empty entry, so "a\n" counts as one line.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct ProgramRun {
  int code = -1;
  std::string out, err;
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sandrift-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Only named here, not created, so a test can start without a data folder. The captured output
    // goes beside it, apart from the game's own files.
    data = dir / "data";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Arguments are fixed by the tests; each is quoted for the shell.
  ProgramRun Sandrift(const std::vector<std::string>& args) {
    std::string cmd = std::string("'") + SANDRIFT_EXE + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "' </dev/null";
    ProgramRun r;
    int status = std::system(("timeout 60 " + cmd).c_str());
    // WEXITSTATUS has meaning only after a normal exit. When the 60 seconds run out, timeout
    // reports 124, so a hang comes back as a nonzero code.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    return r;
  }
  std::vector<std::string> Headless(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"--headless", "--frames", "120", "--scene", "Empty", "--data-dir", data.string(),
                                  "--content", SANDRIFT_CONTENT_DIR};
    // Extra arguments follow the defaults, so a test passing --scene gives that flag twice and
    // relies on the later one winning.
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  fs::path dir, data;
};

TEST_F(HeadlessTest, StepsTheDemoSceneAndExitsCleanly) {
  ProgramRun r = Sandrift(Headless({"--seed", "7"}));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = Slurp(data / "sandrift.log");
  EXPECT_NE(log.find("120 frames in scene Empty"), std::string::npos) << log;
}

TEST_F(HeadlessTest, HelpListsEveryFlag) {
  ProgramRun r = Sandrift({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* flag : {"--headless", "--frames", "--seed", "--scene", "--content", "--data-dir", "--realtime"})
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
}

TEST_F(HeadlessTest, BadFlagsAndMissingContentFailWithOneLine) {
  // Two cases test overflow: 99999999999999999999 does not fit in 64 bits, and
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can hold.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {"unknown flag", {"--headless", "--bogus"}, "--bogus"},
      {"negative frame count", {"--headless", "--frames", "-3"}, "--frames"},
      {"frame count not a number", {"--headless", "--frames", "many"}, "--frames"},
      {"frame count too big to hold", {"--headless", "--frames", "99999999999999999999"}, "--frames"},
      {"negative seed", {"--headless", "--frames", "1", "--seed", "-3"}, "--seed"},
      {"seed too big to hold", {"--headless", "--frames", "1", "--seed", "18446744073709551616"}, "--seed"},
      {"missing scene", Headless({"--scene", "NoSuchScene"}), "NoSuchScene"},
      {"scene name leaving the content folder", Headless({"--scene", "../../etc/passwd"}), "scene not found"},
      {"missing content folder", {"--headless", "--frames", "1", "--data-dir", "DATA", "--content", "/nonexistent/sandrift"},
       "/nonexistent/sandrift"},
  };
  // Taken by value, because cases is const and DATA is swapped for this test's data folder.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& a : c.args)
      if (a == "DATA") a = data.string();
    ProgramRun r = Sandrift(c.args);
    EXPECT_NE(r.code, 0);
    auto lines = Lines(r.err);
    // Fatal, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("sandrift: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
  }
}

TEST_F(HeadlessTest, UnreadableStoresAreMovedAsideAndTheGameGoesOnWithDefaults) {
  // One file breaks off inside an object, the other contains zero bytes. Its length is given
  // because a string built from the plain literal would stop at the first zero.
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"settings.json", "{\"window_width\": 16"},
      {"prefs.json", std::string("\x89PNG\r\n\x1a\n\0\0garbage", 18)},
  };
  fs::create_directories(data);
  // The temporary stream closes at the end of its statement, so the bytes are written out before
  // the game starts.
  for (const auto& c : cases) std::ofstream(data / c.file, std::ios::binary) << c.bytes;

  ProgramRun r = Sandrift(Headless());
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = Slurp(data / "sandrift.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // What follows .corrupt- in the name is left open, but exactly one such file must exist for
    // each store.
    int aside = 0;
    for (auto& e : fs::directory_iterator(data)) {
      if (e.path().filename().string().rfind(std::string(c.file) + ".corrupt-", 0) != 0) continue;
      ++aside;
      EXPECT_EQ(Slurp(e.path()), c.bytes) << "the unreadable file is kept as it was";
    }
    EXPECT_EQ(aside, 1);
    EXPECT_NE(log.find(std::string(c.file) + " is unreadable"), std::string::npos) << log;
    EXPECT_NE(r.err.find(std::string(c.file) + " is unreadable"), std::string::npos) << r.err;
  }

  // A second run finds nothing to move aside.
  ProgramRun again = Sandrift(Headless());
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err.find("unreadable"), std::string::npos) << again.err;
}

}  // namespace app_test
