// Runs the built game under xvfb-run and checks what it writes or says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "engine/sdl/png.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string output;
};

// The command runs under `timeout`, so a hung window ends the test instead of the run.
Outcome Sh(const std::string& command) {
  Outcome r;
  FILE* p = popen(("timeout 90 " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Game() { return std::string(SANDRIFT_BINARY_DIR) + "/app/sandrift"; }

fs::path Scratch(const char* name) {
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Screenshot, DemoSceneIsDrawnAtCanvasSize) {
  fs::path dir = Scratch("visual_demo");
  fs::path png = dir / "demo.png";
  Outcome r = Sh("xvfb-run -a -s '-screen 0 1600x900x24' " + Game() + " --data-dir " + dir.string() +
             " --content " SANDRIFT_CONTENT_DIR " --scene ArtDemo --frames 12 --screenshot " + png.string());
  ASSERT_EQ(r.code, 0) << r.output;
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(engine::sdl::ReadPng(png, rgba, w, h)) << png;
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);

  // Not blank: many colours overall, and each band of the picture (texts and bars at the top,
  // the three lanes, the skill buttons at the bottom) has detail of its own.
  std::set<std::uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    colours.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
  EXPECT_GT(colours.size(), 2000u);
  for (int band = 0; band < 6; ++band) {
    std::set<std::uint32_t> local;
    for (int y = band * h / 6; y < (band + 1) * h / 6; ++y)
      for (int x = 0; x < w; x += 2) {
        const std::uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        local.insert(p[0] | p[1] << 8 | p[2] << 16);
      }
    EXPECT_GT(local.size(), 100u) << "band " << band << " looks empty";
  }
}

TEST(Screenshot, MissingDisplayOrFontsGiveOneLineAndExitCode2) {
  fs::path dir = Scratch("visual_fail");
  Outcome noDisplay = Sh("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:7391 " + Game() + " --data-dir " +
                     dir.string() + " --scene ArtDemo --frames 1");
  EXPECT_EQ(noDisplay.code, 2) << noDisplay.output;
  EXPECT_NE(noDisplay.output.find("cannot open display :7391; use --headless"), std::string::npos) << noDisplay.output;

  Outcome noFonts = Sh("env SANDRIFT_FONT_DIR=" + dir.string() + " xvfb-run -a " + Game() + " --data-dir " + dir.string() +
                   " --scene ArtDemo --screenshot " + (dir / "x.png").string());
  EXPECT_EQ(noFonts.code, 2) << noFonts.output;
  EXPECT_NE(noFonts.output.find("cannot find font"), std::string::npos) << noFonts.output;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
