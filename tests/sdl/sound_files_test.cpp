// Every key of the sound table has its synthesized clip, and music loops without a click.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "data/read_csv.h"
#include "engine/resources.h"

namespace {

TEST(SoundFiles, EveryKeyHasAPlayableClipAndMusicLoopsCleanly) {
  engine::Resources::SetContentRoot(SANDRIFT_CONTENT_DIR);
  std::ifstream in(SANDRIFT_CONTENT_DIR "/Csv/SE.csv", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto table = ReadCsv::MyReadCSV::ParseText(ss.str(), "Csv/SE");
  ASSERT_TRUE(table) << table.error().ToString();
  ASSERT_GT(table->size(), 1u);
  for (size_t r = 1; r < table->size(); ++r) {
    const auto& row = (*table)[r];
    ASSERT_GE(row.size(), 3u) << "row " << r;
    bool music = row[2] != "SE";
    engine::AudioClip clip = engine::Resources::LoadClip((music ? "Sound/BGM/" : "Sound/SE/") + row[1]);
    ASSERT_TRUE(clip.valid()) << row[0];
    EXPECT_GT(clip.length, music ? 8.f : 0.03f) << row[0];
    EXPECT_LT(clip.length, music ? 60.f : 3.f) << row[0];
    if (!music) continue;
    // 16-bit mono PCM after a 44-byte header: the end must meet the start.
    std::ifstream wav(clip.file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), {});
    ASSERT_GT(bytes.size(), 48u);
    auto sample = [&](size_t i) {
      return std::int16_t(std::uint8_t(bytes[44 + 2 * i]) | (std::uint8_t(bytes[45 + 2 * i]) << 8));
    };
    size_t n = (bytes.size() - 44) / 2;
    EXPECT_LT(std::abs(sample(0) - sample(n - 1)), 2000) << row[0] << " clicks at its loop point";
  }
}

}  // namespace
