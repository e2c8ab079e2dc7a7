/*
 * Walks the .csv files directly inside the content Csv folder and checks that carriage returns and
 * line feeds occur only in pairs. The same text then goes to the parser, which must accept it and
 * return rows. A line-ending or parse failure is fatal, so the first such table ends the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/read_csv.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  // Binary mode keeps the CR bytes, which text mode would drop on Windows.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The reader splits at CRLF only: a table saved with bare line feeds would read as one row.
TEST(ShippedTables, EveryTableIsCrlfAndParses) {
  const fs::path dir = fs::path(SANDRIFT_CONTENT_DIR) / "Csv";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".csv") continue;
    ++tables;
    const std::string name = "Csv/" + entry.path().stem().string();
    const std::string text = Slurp(entry.path());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << ": bare line feed at byte " << i;
      } else if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << name << ": bare carriage return at byte " << i;
      }
    }
    auto rows = ReadCsv::MyReadCSV::ParseText(text, name);
    ASSERT_TRUE(rows.ok()) << rows.error().ToString();
    EXPECT_FALSE(rows->empty()) << name;
  }
  EXPECT_GT(tables, 0) << "no tables under " << dir;
}

}  // namespace
