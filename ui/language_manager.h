#pragma once
// The game's own texts: "Csv/Language", one column per language in the order of the saved
// language value (1 繁中, 2 简中, 3 日本語, 4 English).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/prefab_registry.h"
#include "engine/singleton.h"

class LanguageManager : public engine::Singleton<LanguageManager> {
 public:
  // The static instance of the persistent system object (same as instance()).
  static LanguageManager* Instance() { return instance(); }

  // key -> the whole row (column 0 is the key itself).
  std::map<std::string, std::vector<std::string>> languageSave;

  // Where the saved language lives. The save (SaveManager) is wired in at start-up; until then
  // the manager keeps the value itself.
  static inline std::function<int()> ReadSavedLanguage;
  static inline std::function<void(int)> WriteSavedLanguage;

  // Registers the instance and loads the table.
  void Init();
  // Adds every row from row 1 on under its column-0 key; false on a table error.
  bool LoadLanguage();
  // The same from rows already read (tests, the content check).
  void LoadRows(const std::vector<std::vector<std::string>>& rows);

  // The key's text in the saved language. A key the table lacks is a content error: it is
  // logged and the key itself is shown, so the screen still works.
  std::string FindKey(const std::string& key) const;
  // Sets the saved language (the caller saves).
  void SetLanguage(int lanuageType);
  int CurrentLanguage() const;

  // FindKey on the instance, or the key when there is none yet.
  static std::string Text(const std::string& key);

 private:
  int localLanguage_ = 1;
};

REGISTER_COMPONENT(LanguageManager, "LanguageManager")
