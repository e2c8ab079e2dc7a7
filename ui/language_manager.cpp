/*
 * Loads the text table once into a map from key to row, then answers each lookup with the cell in
 * the current language's column. Text is the static way in and goes through the instance to
 * FindKey. The language number comes from the wired-in hooks, or from localLanguage_ while they
 * are unset.
 */
#include "ui/language_manager.h"

#include "data/read_csv.h"
#include "engine/debug.h"

void LanguageManager::Init() {
  // Becoming the instance happens on Awake; loading twice keeps the first of each key.
  if (languageSave.empty()) LoadLanguage();
}

bool LanguageManager::LoadLanguage() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/Language");
  if (!table) {
    engine::Debug::LogError(table.error().ToString());
    return false;
  }
  LoadRows(*table);
  return true;
}

void LanguageManager::LoadRows(const std::vector<std::vector<std::string>>& rows) {
  for (size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty() || row[0].empty()) continue;
    // Keys are unique; a repeated row is reported and the first one stays.
    if (!languageSave.emplace(row[0], row).second)
      engine::Debug::LogError("Csv/Language row " + std::to_string(r) + ": 重複的Key " + row[0]);
  }
}

int LanguageManager::CurrentLanguage() const {
  // The hook is asked at every lookup, so a changed language takes effect at the next one without
  // loading the table again.
  return ReadSavedLanguage ? ReadSavedLanguage() : localLanguage_;
}

std::string LanguageManager::FindKey(const std::string& key) const {
  auto it = languageSave.find(key);
  if (it == languageSave.end()) {
    engine::Debug::LogError("Csv/Language 找不到Key " + key);
    return key;
  }
  int column = CurrentLanguage();
  // A row can be too short for the language: with cells 0 to 3, language 4 logs the gap and
  // returns the key.
  if (column < 0 || column >= static_cast<int>(it->second.size())) {
    engine::Debug::LogError("Csv/Language " + key + ": 沒有第" + std::to_string(column) + "欄");
    return key;
  }
  return it->second[static_cast<size_t>(column)];
}

void LanguageManager::SetLanguage(int lanuageType) {
  if (WriteSavedLanguage) WriteSavedLanguage(lanuageType);
  else localLanguage_ = lanuageType;
}

std::string LanguageManager::Text(const std::string& key) {
  LanguageManager* m = instance();
  return m ? m->FindKey(key) : key;
}
