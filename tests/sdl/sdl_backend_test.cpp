// The window, input, text and drawing back ends on SDL's dummy video driver (software renderer).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "data/read_csv.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/sdl/png.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/sdl_window.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace {

using namespace engine::sdl;

class SdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowOptions o;
    o.hidden = true;
    o.rememberGeometry = false;
    std::string error;
    ASSERT_TRUE(window.Open(o, &error)) << error;
    ASSERT_TRUE(fonts.Open(&error)) << error;
  }
  void TearDown() override { engine::Engine::Reset(); }
  SdlWindow window;
  FontLibrary fonts;
};

TEST_F(SdlTest, PointerEventsLandOnTheLetterboxedCanvas) {
  SDL_SetWindowSize(window.window(), 1280, 1024);  // bars of 152 px above and below
  SDL_PumpEvents();
  SdlInput input(window);
  struct Case {
    int wx, wy;
    float x, y;  // engine position: canvas units, y up
  };
  const Case cases[] = {
      {640, 512, 640, 360},  // centre
      {0, 152, 0, 720},      // canvas top left
      {1279, 871, 1279, 1},  // canvas bottom right
      {640, 40, 640, 832},   // on the upper bar: above the canvas, hits nothing
  };
  for (const auto& c : cases) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(window.window());
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = c.wx;
    e.button.y = c.wy;
    SDL_PushEvent(&e);  // the renderer's event watch maps it as it would a real click
    std::vector<engine::InputEvent> out;
    input.Poll(out);
    ASSERT_FALSE(out.empty());
    const auto& ev = out.back();
    EXPECT_EQ(ev.type, engine::InputEvent::Type::PointerDown);
    EXPECT_NEAR(ev.x, c.x, 1.0f) << c.wx << "," << c.wy;
    EXPECT_NEAR(ev.y, c.y, 1.0f) << c.wx << "," << c.wy;
  }
  // Our own letterbox agrees with SDL's viewport, which the drawing and the read-back use.
  SDL_Rect vp;
  SDL_RenderGetViewport(window.renderer(), &vp);
  float sx, sy;
  SDL_RenderGetScale(window.renderer(), &sx, &sy);
  Letterbox box = window.letterbox();
  EXPECT_NEAR(box.scale, sx, 1e-4);
  EXPECT_NEAR(box.offsetY, vp.y * sy, 1.0);
}

TEST_F(SdlTest, KeysTextAndFullscreenToggle) {
  SdlInput input(window);
  const std::pair<SDL_Keycode, engine::KeyCode> keys[] = {
      {SDLK_ESCAPE, engine::KeyCode::Escape}, {SDLK_a, engine::KeyCode::A}, {SDLK_7, engine::KeyCode::Alpha7},
      {SDLK_F5, engine::KeyCode::F5},         {SDLK_RETURN, engine::KeyCode::Return}};
  for (const auto& [sdl, key] : keys) EXPECT_EQ(MapKey(sdl), key) << sdl;

  std::vector<engine::InputEvent> out;
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::snprintf(t.text.text, sizeof t.text.text, "%s", "日本語");
  input.Translate(t, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "日本語");  // composed IME text arrives whole

  SDL_Event f11{};
  f11.type = SDL_KEYDOWN;
  f11.key.keysym.sym = SDLK_F11;
  bool before = window.fullscreen();
  out.clear();
  input.Translate(f11, out);
  EXPECT_TRUE(out.empty());  // the window's own shortcut, not a game key
  EXPECT_NE(window.fullscreen(), before);
}

TEST_F(SdlTest, TextIsRenderedOnceAndWraps) {
  TextCache cache(fonts);
  TextRequest req;
  req.text = "Hello 你好 こんにちは 🪙";
  req.px = 24;
  ASSERT_NE(cache.Text(window.renderer(), req), nullptr);
  auto renders = cache.renders();
  for (int frame = 0; frame < 5; ++frame) {
    cache.Text(window.renderer(), req);
    cache.EndFrame();
  }
  EXPECT_EQ(cache.renders(), renders);  // a steady label costs no new rendering

  // Texts that change every frame (counters) do not pile up.
  for (int frame = 0; frame < 3000; ++frame) {
    TextRequest counter = req;
    counter.text = std::to_string(frame);
    cache.Text(window.renderer(), counter);
    cache.Text(window.renderer(), req);  // the steady label stays cached throughout
    cache.EndFrame();
  }
  EXPECT_LE(cache.size(), TextCache::kMaxEntries + 1);
  auto rendersBefore = cache.renders();
  cache.Text(window.renderer(), req);
  EXPECT_EQ(cache.renders(), rendersBefore);

  const TextTexture* one = cache.Text(window.renderer(), req);
  int oneLineH = one->h;
  TextRequest narrow = req;
  narrow.wrapWidth = 90;
  const TextTexture* wrapped = cache.Text(window.renderer(), narrow);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_GE(wrapped->h, 3 * oneLineH - 2);
  EXPECT_LE(wrapped->w, 120);  // an over-long run may stick out a little, nothing more
}

// A wrap never leaves a unit or a closing mark alone at the start of a line: given room for all
// but the last character, the number or word before it goes down with it.
TEST_F(SdlTest, WrapKeepsANumberWithItsUnit) {
  TextCache cache(fonts);
  auto layout = [&](const std::string& text, int wrap = 0) {
    TextRequest req;
    req.text = text;
    req.px = 24;
    req.wrapWidth = wrap;
    const TextTexture* t = cache.Text(window.renderer(), req);
    return t ? std::pair{t->w, t->h} : std::pair{-1, -1};
  };
  struct Case {
    std::string first, second;  // the lines the text wraps into
    int lastBytes;              // of its last character
  };
  const Case cases[] = {
      {"attack +18% (total ", "+18 %)", 1},
      {"Reaching level ", "1 :", 1},
      {"累計 ", "+15 %）", 3},
      {"攻撃（累", "計）", 3},
  };
  const int lineH = layout("x").second;
  for (const Case& c : cases) {
    const std::string text = c.first + c.second;
    const int room = layout(text.substr(0, text.size() - c.lastBytes)).first + 1;
    ASSERT_LT(room, layout(text).first) << text;
    const auto [w, h] = layout(text, room);
    EXPECT_EQ(h, 2 * lineH) << text;
    EXPECT_EQ(w, std::max(layout(c.first).first, layout(c.second).first)) << text;
  }
}

// Every text of the shipped table and every emoji sprite can be drawn: no tofu boxes.
TEST_F(SdlTest, ShippedTextsAndSpritesHaveGlyphs) {
  std::ifstream in(SANDRIFT_CONTENT_DIR "/Csv/Language.csv", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto table = ReadCsv::MyReadCSV::ParseText(ss.str(), "Csv/Language");
  ASSERT_TRUE(table) << table.error().ToString();
  auto drawable = [&](Uint32 cp) {
    return cp < 0x20 || fonts.HasTextGlyph(cp) || (IsEmojiCodepoint(cp) && fonts.HasEmojiGlyph(cp));
  };
  for (size_t r = 1; r < table->size(); ++r)
    for (size_t c = 1; c < (*table)[r].size(); ++c)
      for (Uint32 cp : DecodeUtf8((*table)[r][c]))
        EXPECT_TRUE(drawable(cp)) << (*table)[r][0] << " column " << c << " U+" << std::hex << cp;

  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(SANDRIFT_CONTENT_DIR "/Image")) {
    if (e.path().extension() != ".json") continue;
    std::ifstream f(e.path());
    auto style = ParseSprite(nlohmann::json::parse(f));
    if (style.kind != SpriteStyle::Kind::Emoji) continue;
    EXPECT_FALSE(style.glyph.empty()) << e.path();
    for (Uint32 cp : DecodeUtf8(style.glyph)) {
      bool joiner = cp == 0x200D || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF);
      EXPECT_TRUE(joiner || fonts.HasEmojiGlyph(cp)) << e.path() << " U+" << std::hex << cp;
    }
  }
}

TEST(SpriteArt, DescriptionsTable) {
  using K = SpriteStyle::Kind;
  const std::pair<const char*, K> cases[] = {
      {R"({"kind":"emoji","glyph":"🐺"})", K::Emoji},
      {R"({"emoji":"🐺"})", K::Emoji},
      {R"({"shape":"circle"})", K::Circle},
      {R"({"kind":"shape","shape":"rounded_rect","radius":12})", K::RoundedRect},
      {R"({"shape":"gradient","color":"#000","color2":"#fff"})", K::Gradient},
      {R"({"shape":"lanes"})", K::Lanes},
      {R"({"kind":"image","file":"x.png"})", K::Image},
      {R"({"kind":"sound"})", K::None},
      {R"([1,2])", K::None},
  };
  for (const auto& [json, kind] : cases) EXPECT_EQ(ParseSprite(nlohmann::json::parse(json)).kind, kind) << json;

  const std::pair<const char*, Rgba> colors[] = {
      {R"("#ff8000")", {255, 128, 0, 255}}, {R"("#f80")", {255, 136, 0, 255}}, {R"("#10203040")", {16, 32, 48, 64}},
      {R"("red")", {1, 2, 3, 4}},           {R"("#12345")", {1, 2, 3, 4}},   {R"([0.5, 1.0, 0.0])", {127, 255, 0, 255}},
  };
  for (const auto& [json, want] : colors) {
    Rgba got = ParseColor(nlohmann::json::parse(json), Rgba{1, 2, 3, 4});
    EXPECT_EQ(got.r, want.r) << json;
    EXPECT_EQ(got.g, want.g) << json;
    EXPECT_EQ(got.b, want.b) << json;
    EXPECT_EQ(got.a, want.a) << json;
  }
}

// A picture file drawn as an image's sprite: its pixels reach the canvas, tinted.
TEST_F(SdlTest, PngSpritesAreDrawnTinted) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / "sdl_png";
  fs::create_directories(dir);
  std::vector<std::uint8_t> px(16 * 16 * 4, 255);  // opaque white
  ASSERT_TRUE(WritePng(dir / "white.png", px, 16, 16));
  SdlRenderer renderer(window.renderer(), fonts);
  auto* img = engine::GameObject::Create("Pic")->AddComponent<engine::Image>();
  img->sprite.path = "Image/white";
  img->sprite.file = dir / "white.png";
  img->sprite.desc = {{"kind", "image"}};
  img->color = engine::Color(0, 1, 0, 1);
  engine::RenderList list;
  list.ui.push_back({img, engine::Rect(0, 720 - 100, 100, 100), 1.f, false, {}});
  renderer.Render(list);
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(renderer.ReadCanvas(rgba, w, h));
  const std::uint8_t* in = &rgba[(size_t(50) * w + 50) * 4];
  const std::uint8_t* out = &rgba[(size_t(50) * w + 150) * 4];
  EXPECT_TRUE(in[0] < 30 && in[1] > 220 && in[2] < 30) << int(in[0]) << "," << int(in[1]) << "," << int(in[2]);
  EXPECT_LT(out[1], 100);
}

// Filled images cover exactly their share: read the pixels back.
TEST_F(SdlTest, FilledImagesCoverTheirShare) {
  SdlRenderer renderer(window.renderer(), fonts);
  auto* go = engine::GameObject::Create("Bar");
  auto* img = go->AddComponent<engine::Image>();
  img->color = engine::Color(1, 0, 0, 1);
  img->type = engine::Image::Type::Filled;

  struct Case {
    engine::Image::FillMethod method;
    int origin;
    float amount;
    // Probe points in the 200x200 box (top-left origin) and whether each is red.
    std::vector<std::tuple<int, int, bool>> probes;
  };
  using M = engine::Image::FillMethod;
  const Case cases[] = {
      {M::Horizontal, 0, 0.5f, {{50, 100, true}, {150, 100, false}}},
      {M::Horizontal, 1, 0.25f, {{10, 100, false}, {190, 100, true}}},
      {M::Vertical, 0, 0.5f, {{100, 150, true}, {100, 50, false}}},      // from the bottom
      {M::Radial360, 0, 0.25f, {{150, 50, true}, {50, 50, false}, {150, 150, false}}},  // 12 to 3 o'clock
      {M::Horizontal, 0, 0.f, {{100, 100, false}}},
  };
  for (const auto& c : cases) {
    img->fillMethod = c.method;
    img->fillOrigin = c.origin;
    img->fillAmount = c.amount;
    engine::RenderList list;
    // A 200x200 box whose top-left is at canvas (100, 100); screen rects have y up.
    list.ui.push_back({img, engine::Rect(100, 720 - 300, 200, 200), 1.f, false, {}});
    renderer.Render(list);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.ReadCanvas(rgba, w, h));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    for (const auto& [x, y, red] : c.probes) {
      const std::uint8_t* p = &rgba[(size_t(100 + y) * w + size_t(100 + x)) * 4];
      EXPECT_EQ(p[0] > 200 && p[1] < 50, red) << int(c.method) << " amount " << c.amount << " at " << x << "," << y;
    }
  }
}

// A row of a scroll view drawn across the viewport's edge: only the part inside is painted, and
// the next item, not clipped, is painted whole.
TEST_F(SdlTest, ClippedItemsPaintOnlyInsideTheirClip) {
  SdlRenderer renderer(window.renderer(), fonts);
  auto* img = engine::GameObject::Create("Row")->AddComponent<engine::Image>();
  img->color = engine::Color(1, 0, 0, 1);
  engine::RenderList list;
  // Box: canvas x 100..300, y 100..300 (top-left origin); clip: canvas y 100..200.
  list.ui.push_back({img, engine::Rect(100, 720 - 300, 200, 200), 1.f, true, engine::Rect(0, 720 - 200, 1280, 100)});
  list.ui.push_back({img, engine::Rect(400, 720 - 300, 200, 200), 1.f, false, {}});
  renderer.Render(list);
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(renderer.ReadCanvas(rgba, w, h));
  auto red = [&](int x, int y) {
    const std::uint8_t* p = &rgba[(size_t(y) * w + size_t(x)) * 4];
    return p[0] > 200 && p[1] < 50;
  };
  EXPECT_TRUE(red(200, 150));
  EXPECT_FALSE(red(200, 250));
  EXPECT_TRUE(red(500, 150));
  EXPECT_TRUE(red(500, 250));
}

// A one-word label wider than its rectangle: with best fit it shrinks until it fits the width
// (a single word never wraps), without it it runs past the rectangle.
TEST_F(SdlTest, BestFitShrinksAWordWiderThanItsRectangle) {
  SdlRenderer renderer(window.renderer(), fonts);
  auto* txt = engine::GameObject::Create("Label")->AddComponent<engine::Text>();
  txt->text = "Recommended";
  txt->fontSize = 30;
  txt->color = engine::Color(1, 1, 1, 1);
  txt->alignment = engine::TextAnchor::MiddleCenter;
  for (bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "best fit" : "fixed size");
    txt->bestFit = fit;
    engine::RenderList list;
    // Canvas x 500..600, y 300..400 (top-left origin).
    list.ui.push_back({txt, engine::Rect(500, 720 - 400, 100, 100), 1.f, false, {}});
    renderer.Render(list);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.ReadCanvas(rgba, w, h));
    int left = w, right = -1;
    for (int y = 300; y < 400; ++y)
      for (int x = 0; x < w; ++x)
        if (rgba[(size_t(y) * w + size_t(x)) * 4] > 128) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0) << "nothing drawn";
    EXPECT_EQ(left >= 499 && right <= 601, fit) << left << ".." << right;
  }
}

}  // namespace

namespace {

TEST(SdlWindowGeometry, SizeAndFullscreenAreRemembered) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / "sdl_geometry";
  fs::remove_all(dir);
  fs::create_directories(dir);
  engine::Storage::SetDataDir(dir);
  engine::Settings::Reload();
  {
    engine::sdl::SdlWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(engine::sdl::WindowOptions{}, &error)) << error;
    SDL_SetWindowSize(w.window(), 900, 600);
    w.Close();
  }
  engine::Settings::Reload();
  EXPECT_EQ(engine::Settings::GetInt("window.width"), 900);
  EXPECT_EQ(engine::Settings::GetInt("window.height"), 600);
  {
    engine::sdl::SdlWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(engine::sdl::WindowOptions{}, &error)) << error;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.window(), &ww, &wh);
    EXPECT_EQ(ww, 900);
    EXPECT_EQ(wh, 600);
    w.ToggleFullscreen();  // remembered at once
    engine::Settings::Reload();
    EXPECT_TRUE(engine::Settings::GetBool("window.fullscreen"));
    w.Close();
  }
  {
    // --windowed wins over a remembered fullscreen.
    engine::sdl::SdlWindow w;
    engine::sdl::WindowOptions o;
    o.windowed = true;
    std::string error;
    ASSERT_TRUE(w.Open(o, &error)) << error;
    EXPECT_FALSE(w.fullscreen());
  }
}

}  // namespace

namespace {

// A click on a letterboxed window reaches the topmost of two overlapping buttons, through the
// whole path: SDL event, canvas mapping, engine input, UI hit testing, button listeners.
TEST_F(SdlTest, ClickThroughTheWindowHitsTheTopmostButton) {
  SDL_SetWindowSize(window.window(), 1280, 1024);
  SDL_PumpEvents();
  SdlInput input(window);
  engine::Engine::Reset();
  engine::InstallEngineServices();
  engine::Input::SetBackend(&input);

  auto* canvas = engine::GameObject::Create("Canvas");
  auto* crt = canvas->AddComponent<engine::RectTransform>();
  crt->anchorMin = {0, 0};
  crt->anchorMax = {1, 1};
  crt->sizeDelta = {0, 0};
  canvas->AddComponent<engine::Canvas>();
  std::vector<std::string> clicked;
  auto makeButton = [&](const char* name, engine::Vector2 pos) {
    auto* g = engine::GameObject::Create(name, canvas->transform());
    auto* rt = g->AddComponent<engine::RectTransform>();
    rt->sizeDelta = {200, 100};
    rt->anchoredPosition = pos;
    g->AddComponent<engine::Image>();
    g->AddComponent<engine::Button>()->onClick.AddListener([&clicked, name] { clicked.push_back(name); });
  };
  makeButton("Under", {0, 0});
  makeButton("Over", {50, 0});  // later sibling: drawn last, hit first

  auto click = [&](int wx, int wy) {
    for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(window.window());
        e.motion.x = wx;
        e.motion.y = wy;
      } else {
        e.button.windowID = SDL_GetWindowID(window.window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = wx;
        e.button.y = wy;
      }
      SDL_PushEvent(&e);
      engine::Engine::Step();
    }
    engine::Engine::Step();
  };
  // Canvas centre (640, 360) is at window (640, 512); both buttons cover it.
  click(640, 512);
  // Canvas x 560 is only on the lower button.
  click(560, 512);
  // On the letterbox bar above the canvas nothing is hit.
  click(640, 60);
  EXPECT_EQ(clicked, (std::vector<std::string>{"Over", "Under"}));
  engine::Input::SetBackend(nullptr);
}

}  // namespace
