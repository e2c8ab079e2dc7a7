/*
 * Checks how paths under a content root become text, typed records, sprites, clips and render
 * textures, and what a caller gets when that fails. The fixture points the root at the fixture
 * files and drops what is kept before and after each test, since Resources is shared by them all.
 * Two tests build a temporary root instead, because they need files they can change or write byte
 * by byte. Failures come back as an empty value and a log line, so many tests look at both.
 */
#include <chrono>
#include <fstream>
#include <functional>

#include "engine/resources.h"
#include "tests/engine/services_fixture.h"

namespace resources_test {
namespace fs = std::filesystem;

struct ItemRecord {
  std::string name;
  int atk = 0;
};
// Generates the JSON conversion that LoadAsset needs for this type. It must stand in the namespace
// of ItemRecord to be found, and reading throws if "name" or "atk" is absent.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ItemRecord, name, atk)

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Resources::SetContentRoot(fs::path(SANDRIFT_FIXTURES_DIR) / "engine" / "content");
    engine::Resources::UnloadAll();
  }
  void TearDown() override { engine::Resources::UnloadAll(); }
  svc_test::LogCapture log;
};

TEST_F(ResourcesTest, TextResolvesUnderTheRootWithTheKnownExtensions) {
  // The line ends come back as they are in the file, "\r\n" here and "\n" in the next one.
  EXPECT_EQ(engine::Resources::LoadText("Csv/Enemy"), "id,name\r\n1,slime\r\n");
  EXPECT_EQ(engine::Resources::LoadText("Text/dialog"), "hello\n");
  // .csv is tried before .txt.
  EXPECT_EQ(engine::Resources::LoadText("Csv/Both"), "same name, csv\r\n");
  EXPECT_TRUE(engine::Resources::Exists("Csv/Enemy"));
  // A successful load, and a successful Exists, log nothing.
  EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST_F(ResourcesTest, MissingResourcesReturnEmptyAndLogThePath) {
  // Each kind of load has its own empty result: an empty string, a handle that is not valid, or a
  // null pointer. The log carries the path as the caller wrote it.
  EXPECT_EQ(engine::Resources::LoadText("Csv/NoSuchTable"), "");
  EXPECT_TRUE(log.Contains("Csv/NoSuchTable")) << log.All();
  EXPECT_FALSE(engine::Resources::LoadSprite("Image/Buff/Buff_99").valid());
  EXPECT_TRUE(log.Contains("Image/Buff/Buff_99")) << log.All();
  EXPECT_FALSE(engine::Resources::LoadClip("Sound/SE/none").valid());
  EXPECT_TRUE(log.Contains("Sound/SE/none")) << log.All();
  EXPECT_EQ(engine::Resources::LoadAsset<ItemRecord>("Iteam/PlayerItem/none"), nullptr);
  EXPECT_FALSE(engine::Resources::Exists("Csv/NoSuchTable"));
}

TEST_F(ResourcesTest, PathTraversalIsRefused) {
  // A file right beside the content root that a traversal would reach.
  const fs::path outside = fs::path(SANDRIFT_FIXTURES_DIR) / "engine" / "outside_content.txt";
  // Without this file an empty result would prove nothing, since a path that leads nowhere gives
  // one as well.
  ASSERT_TRUE(fs::exists(outside));
  // Left without its extension, because the loader tries the known ones itself; with ".txt" added
  // this would name the real file.
  const std::string absolute = (fs::path(SANDRIFT_FIXTURES_DIR) / "engine" / "outside_content").string();
  // "Csv/../../outside_content" goes down one folder and up two, so it lands beside the root
  // although it begins inside it. The list also has absolute paths, a backslash form and the empty
  // path.
  for (const std::string& path : {std::string("../outside_content"), std::string("Csv/../../outside_content"),
                                  std::string("Csv/../../outside_content.txt"), absolute,
                                  std::string("/etc/passwd"), std::string("..\\outside_content"), std::string()}) {
    SCOPED_TRACE(path);
    // Cleared for each path, so the word "refused" has to come from this one and not from an
    // earlier round.
    log.lines.clear();
    EXPECT_EQ(engine::Resources::LoadText(path), "");
    EXPECT_FALSE(engine::Resources::Exists(path));
    EXPECT_FALSE(engine::Resources::LoadJson(path).has_value());
    EXPECT_TRUE(log.Contains("refused")) << log.All();
  }
}

TEST_F(ResourcesTest, AssetsAreTypedAndSharedPerPath) {
  auto a = engine::Resources::LoadAsset<ItemRecord>("Iteam/PlayerItem/箭矢");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "arrow");
  EXPECT_EQ(a->atk, 12);
  // The same pointer again: callers of one path share a single record instead of each getting a
  // copy.
  EXPECT_EQ(engine::Resources::LoadAsset<ItemRecord>("Iteam/PlayerItem/箭矢"), a);
}

TEST_F(ResourcesTest, BrokenJsonNamesTheFileAndLine) {
  EXPECT_EQ(engine::Resources::LoadAsset<ItemRecord>("Iteam/PlayerItem/broken"), nullptr);
  EXPECT_TRUE(log.Contains("broken.json:2:")) << log.All();
}

TEST_F(ResourcesTest, DescriptorsCarryWhatTheBackEndNeeds) {
  auto sprite = engine::Resources::LoadSprite("Image/Buff/Buff_1");
  ASSERT_TRUE(sprite.valid());
  // The second argument is returned when the key is absent, so a lost glyph fails the comparison
  // instead of throwing.
  EXPECT_EQ(sprite.desc.value("glyph", ""), "🔥");

  auto tex = engine::Resources::LoadRenderTexture("RenderTexture/Portrait");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->width, 128);
  EXPECT_EQ(tex->height, 64);
  EXPECT_EQ(engine::Resources::LoadRenderTexture("RenderTexture/Portrait"), tex);
}

TEST_F(ResourcesTest, DrawnPicturesNameTheirFile) {
  // A bare drawing, and a description that draws one with settings of its own.
  for (const char* path : {"Image/Art/figure", "Image/Art/Drawn"}) {
    SCOPED_TRACE(path);
    auto sprite = engine::Resources::LoadSprite(path);
    ASSERT_TRUE(sprite.valid());
    EXPECT_EQ(sprite.desc.value("kind", ""), "svg");
    // Both paths end at the same drawing: the first names it directly without its extension, the
    // second through a description that refers to it.
    EXPECT_EQ(sprite.file.filename(), "figure.svg");
    EXPECT_TRUE(fs::exists(sprite.file));
  }
  // A description whose drawing is not there is a missing sprite, reported with the file's name,
  // so the content check catches it instead of the battle drawing nothing.
  log.lines.clear();
  EXPECT_FALSE(engine::Resources::LoadSprite("Image/Art/Lost").valid());
  EXPECT_TRUE(log.Contains("Image/Art/gone.svg")) << log.All();
}

// Kept pictures: a changed description, a description appearing beside a drawing, and a drawing
// that went away are all seen at the next load batch (an engine restart starts one).
TEST_F(ResourcesTest, KeptPicturesAreReadAgainWhenTheirFilesChange) {
  // mkdtemp wants a writable buffer ending in six X characters and overwrites them with the name
  // it made, hence a std::string passed through data().
  std::string tmpl = (fs::temp_directory_path() / "sandrift-sprites-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "Image");
  auto write = [&](const fs::path& file, const std::string& text) {
    std::ofstream(root / file, std::ios::binary) << text;
  };
  // Same size and content length, so only the time tells the change; set it forward.
  auto touchForward = [&](const fs::path& file) {
    // Glyph "A" and "B" give files of equal length, and two quick writes may get the same time
    // stamp. Five seconds forward makes the difference certain.
    fs::last_write_time(root / file, fs::last_write_time(root / file) + std::chrono::seconds(5));
  };
  write("Image/pic.svg", "<svg/>");
  write("Image/icon.json", R"({"kind":"emoji","glyph":"A"})");
  engine::Resources::SetContentRoot(root);

  auto icon = engine::Resources::LoadSprite("Image/icon");
  ASSERT_TRUE(icon.valid());
  EXPECT_EQ(icon.desc.value("glyph", ""), "A");
  auto pic = engine::Resources::LoadSprite("Image/pic");
  ASSERT_TRUE(pic.valid());
  EXPECT_EQ(pic.desc.value("kind", ""), "svg");

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* path;
    std::function<void(const engine::Sprite&)> check;
  };
  // The rows build on each other: the icon is edited first and removed last. The second row needs
  // no new time, as pic.json did not exist before, and it shows that a description is preferred to
  // a drawing of the same name.
  const Case cases[] = {
      {"description edited", [&] { write("Image/icon.json", R"({"kind":"emoji","glyph":"B"})"); touchForward("Image/icon.json"); },
       "Image/icon", [](const engine::Sprite& s) { EXPECT_EQ(s.desc.value("glyph", ""), "B"); }},
      {"description put beside a drawing", [&] { write("Image/pic.json", R"({"kind":"emoji","glyph":"P"})"); },
       "Image/pic", [](const engine::Sprite& s) { EXPECT_EQ(s.desc.value("glyph", ""), "P"); }},
      {"description removed", [&] { fs::remove(root / "Image/icon.json"); },
       "Image/icon", [](const engine::Sprite& s) { EXPECT_FALSE(s.valid()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Files are looked at again when a batch begins, so this must come between the change and the
    // load.
    engine::Resources::BeginLoadBatch();
    c.check(engine::Resources::LoadSprite(c.path));
  }
  fs::remove_all(root);
}

TEST_F(ResourcesTest, WavClipLengthIsRead) {
  // One second of 8 kHz mono 16-bit silence, written next to a private content root.
  std::string tmpl = (fs::temp_directory_path() / "sandrift-res-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "Sound" / "SE");
  {
    // The stream lives in its own block so that it is closed, and its buffered bytes are on disk,
    // before the clip is loaded.
    std::ofstream out(root / "Sound" / "SE" / "beep.wav", std::ios::binary);
    // Writes the bytes as they lie in memory. WAV numbers are little-endian, so this relies on a
    // host of that byte order.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // One second is 8000 samples of 2 bytes each, which makes 16000 bytes.
    const uint32_t data = 16000;
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 16000 of
    // data give 16036.
    out.write("RIFF", 4); u32(36 + data); out.write("WAVE", 4);
    // A 16-byte format block: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes per sample frame, 16 bits per sample.
    out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    out.write("data", 4); u32(data);
    out << std::string(data, '\0');
  }
  engine::Resources::SetContentRoot(root);
  auto clip = engine::Resources::LoadClip("Sound/SE/beep");
  ASSERT_TRUE(clip.valid());
  // 16000 bytes at 16000 bytes a second give a length of 1.0.
  EXPECT_NEAR(clip.length, 1.0f, 1e-4);
  EXPECT_EQ(clip.frequency, 8000);
  fs::remove_all(root);
}

}  // namespace resources_test
