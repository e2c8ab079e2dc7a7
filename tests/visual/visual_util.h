#pragma once
// Running the built game under xvfb-run: its exit code and output, scratch folders, and the
// list of texts a screenshot run prints.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace visual {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string output;
};

// The command runs under `timeout`, so a hung window ends the test instead of the run.
inline Outcome Sh(const std::string& command, int seconds = 90) {
  Outcome r;
  FILE* p = popen(("timeout " + std::to_string(seconds) + " " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Game() { return std::string(SANDRIFT_BINARY_DIR) + "/app/sandrift"; }

inline fs::path Scratch(const char* name) {
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// One line of the texts a screenshot run lists: "text X,Y WxH words".
struct Shown {
  int x = 0, y = 0, w = 0, h = 0;
  std::string words;
};

inline std::vector<Shown> ShownTexts(const std::string& output) {
  std::vector<Shown> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    Shown t;
    int used = 0;
    if (std::sscanf(line.c_str(), "text %d,%d %dx%d %n", &t.x, &t.y, &t.w, &t.h, &used) == 4 && used > 0) {
      t.words = line.substr(static_cast<size_t>(used));
      out.push_back(t);
    }
  }
  return out;
}

inline bool HasText(const std::vector<Shown>& shown, const std::string& words) {
  for (const Shown& t : shown)
    if (t.words == words) return true;
  return false;
}

}  // namespace visual
