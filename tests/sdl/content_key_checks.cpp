// The content tool reports a text or sound key that the game asks for and the tables lack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/content/check.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Messages(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& f : content_check::RunChecks(dir, {"language_table", "sound_table", "buff_icons"}))
    out.push_back(f.ToString());
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

// Rewrites a table of the copy, dropping the lines that start with `prefix` or replacing them.
void EditLines(const fs::path& file, const std::string& prefix, const std::string& replacement) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str(), out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.rfind(prefix, 0) == 0) {
      if (!replacement.empty()) out += replacement + "\r\n";
    } else {
      out += line + "\r\n";
    }
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  std::ofstream(file, std::ios::binary) << out;
}

TEST(ContentKeyChecks, ShippedTablesHaveEveryKey) {
  auto found = Messages(SANDRIFT_CONTENT_DIR);
  EXPECT_TRUE(found.empty()) << Join(found);
}

TEST(ContentKeyChecks, MissingAndBrokenKeysAreReported) {
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / "content_keys";
  fs::remove_all(dir);
  fs::create_directories(dir / "Scenes");
  fs::copy(fs::path(SANDRIFT_CONTENT_DIR) / "Csv", dir / "Csv", fs::copy_options::recursive);
  fs::copy(fs::path(SANDRIFT_CONTENT_DIR) / "Image", dir / "Image", fs::copy_options::recursive);
  fs::remove(dir / "Image/Buff/Buff_07.svg");
  EditLines(dir / "Csv/Language.csv", "Buff_5_info,", "");
  EditLines(dir / "Csv/Language.csv", "Character_name_3,", "");
  EditLines(dir / "Csv/Language.csv", "Character_skill_5_4,", "");
  EditLines(dir / "Csv/Language.csv", "Equipment_3006_skill,", "");
  EditLines(dir / "Csv/Language.csv", "Login_Account_error,", "");
  EditLines(dir / "Csv/Language.csv", "Inter_timeout,", "");
  EditLines(dir / "Csv/Language.csv", "stage_name_2,", "stage_name_2,低語森林,低语森林,,Whispering Woods");
  EditLines(dir / "Csv/Language.csv", "stage_name_4,", "stage_name_1,重複,重复,重複,Again");
  EditLines(dir / "Csv/SE.csv", "Weapon_1003_Throw,", "");
  EditLines(dir / "Csv/SE.csv", "Stage_Claer,", "Stage_Claer,../clear,SE");
  std::ofstream(dir / "Scenes/Test.json")
      << R"({"name":"Test","roots":[{"name":"L","components":[{"type":"LanguageChange","LanguageKey":"No_such_label"}]}]})";

  std::string all = Join(Messages(dir));
  const char* expected[] = {
      "missing key Character_name_3",             // built from the character table
      "missing key Character_skill_5_4",          // a level skill of a character
      "missing key Equipment_3006_skill",         // built from the item table
      "missing key Login_Account_error (asked for by the login screen)",  // registered by name
      "missing key Inter_timeout (asked for by the entry sequence)",
      "missing key stage_name_4",                 // its row was turned into a repeat
      "key stage_name_1 repeats row",             // keys are unique
      "stage_name_2 has no text in this language",  // one language left empty
      "missing key No_such_label",                // named by a scene label
      "missing sound Weapon_1003_Throw",          // built from the item table
      "file name ../clear must not name a folder",
      "missing key Buff_5_info",                  // built from the buff table
      "missing icon Image/Buff/Buff_07",
  };
  for (const char* e : expected) EXPECT_NE(all.find(e), std::string::npos) << e << "\n" << all;
}

}  // namespace
