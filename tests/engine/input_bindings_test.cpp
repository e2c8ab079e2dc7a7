// The key binding table: one key per action, the reserved keys kept out, a reset, and what the
// settings file may hold (missing, unreadable, clashing entries) read back into a whole table.
#include <fstream>

#include "engine/input_bindings.h"
#include "tests/engine/services_fixture.h"

namespace input_bindings_test {
namespace fs = std::filesystem;
using engine::KeyBindings;
using engine::KeyCode;
using Outcome = KeyBindings::Outcome;

// Five actions in a fixed order with their default keys, then two keys that no action may take.
// The order counts: Keys() prints in it, and when two file entries clash the earlier action keeps
// the key.
KeyBindings Table() {
  return KeyBindings({{"skill1", KeyCode::Alpha1}, {"skill2", KeyCode::Alpha2}, {"lane1", KeyCode::Q},
                      {"pause", KeyCode::P}, {"speed", KeyCode::Tab}},
                     {KeyCode::Escape, KeyCode::F11});
}

// Flattens the whole table into one string, so a single comparison covers each action. An unbound
// action prints with nothing after the equals sign, as in "speed=".
std::string Keys(const KeyBindings& t) {
  std::string out;
  for (const auto& a : t.actions()) out += (out.empty() ? "" : " ") + a.id + "=" + engine::KeyName(t.Key(a.id));
  return out;
}

TEST(KeyNames, EveryKeyReadsBackFromItsName) {
  // Walks the enum by number, which needs its values to run without gaps from None to KeypadEnter.
  // A key placed after KeypadEnter would not be visited.
  for (int v = int(KeyCode::None) + 1; v <= int(KeyCode::KeypadEnter); ++v) {
    const std::string name = engine::KeyName(KeyCode(v));
    ASSERT_FALSE(name.empty()) << v;
    EXPECT_EQ(engine::KeyFromName(name), KeyCode(v)) << name;
  }
  // Lookup is exact. "z" differs from "Z" in case, "Alpha1" is the enum's spelling while the key's
  // name is "1", and "Tab " has a trailing blank; each gives None.
  for (const char* bad : {"", "none", "z", "F13", "Alpha1", "Tab "}) EXPECT_EQ(engine::KeyFromName(bad), KeyCode::None) << bad;
}

TEST(KeyBindingTable, BindRefusesASecondActionForAKeyAndResetRestoresDefaults) {
  // The steps run on one table, so each row starts from what the rows before it left and their
  // order matters.
  struct Step {
    const char* action;
    KeyCode key;
    Outcome outcome;
    // Names the current holder when the outcome is taken and is empty for the other outcomes.
    const char* heldBy;
    // The whole table after the step, which also shows that a refused bind changed nothing.
    const char* after;
  };
  // Keys move in a chain: skill1 goes to Z and frees 1, skill2 takes 1 and frees 2, then speed
  // takes 2. Binding an action to the key it already has is unchanged, not taken.
  const Step steps[] = {
      {"skill1", KeyCode::Z, Outcome::bound, "", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"skill2", KeyCode::Z, Outcome::taken, "skill1", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"lane1", KeyCode::Tab, Outcome::taken, "speed", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"skill1", KeyCode::Z, Outcome::unchanged, "", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"pause", KeyCode::Escape, Outcome::reserved, "", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"pause", KeyCode::None, Outcome::reserved, "", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"jump", KeyCode::J, Outcome::unknownAction, "", "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      // The old key of a moved action is free again.
      {"skill2", KeyCode::Alpha1, Outcome::bound, "", "skill1=Z skill2=1 lane1=Q pause=P speed=Tab"},
      {"speed", KeyCode::Alpha2, Outcome::bound, "", "skill1=Z skill2=1 lane1=Q pause=P speed=2"},
  };
  KeyBindings t = Table();
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " -> " + engine::KeyName(s.key));
    const auto r = t.Bind(s.action, s.key);
    EXPECT_EQ(r.outcome, s.outcome);
    EXPECT_EQ(r.heldBy, s.heldBy);
    EXPECT_EQ(Keys(t), s.after);
  }
  // The reverse lookup has to follow the moves too: 2 now belongs to speed, and Tab, which speed
  // gave up, has no holder and gives an empty string.
  EXPECT_EQ(t.ActionOf(KeyCode::Alpha2), "speed");
  EXPECT_EQ(t.ActionOf(KeyCode::Tab), "");
  t.Reset();
  EXPECT_EQ(Keys(t), "skill1=1 skill2=2 lane1=Q pause=P speed=Tab");
}

using KeyBindingFile = svc_test::DataDirTest;

TEST_F(KeyBindingFile, SavedKeysComeBackAndBadEntriesFallBackToDefaults) {
  struct Case {
    const char* name;
    const char* file;  // settings.json as found on disk
    const char* keys;
  };
  // In the second clash skill1 gets Tab first; speed asks for Tab, falls back to its default,
  // which is Tab again, and ends with no key. In the first one skill2 can still fall back to 2.
  const Case cases[] = {
      {"no file", nullptr, "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
      {"no entries", R"({"window_width": 1280})", "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
      {"saved keys", R"({"keys.skill1": "Z", "keys.speed": "Space"})", "skill1=Z skill2=2 lane1=Q pause=P speed=Space"},
      {"unknown names and wrong types",
       R"({"keys.skill1": "Banana", "keys.skill2": 7, "keys.lane1": null, "keys.pause": ["P"]})",
       "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
      {"a reserved key", R"({"keys.pause": "Esc"})", "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
      {"two actions on one key: the later one gets its default", R"({"keys.skill1": "Z", "keys.skill2": "Z"})",
       "skill1=Z skill2=2 lane1=Q pause=P speed=Tab"},
      {"a clash whose default is held too leaves that action unbound",
       R"({"keys.skill1": "Tab", "keys.speed": "Tab"})", "skill1=Tab skill2=2 lane1=Q pause=P speed="},
      {"not JSON at all", "{\"keys.skill1\": \"Z\",", "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
      {"JSON but not an object", R"(["keys.skill1", "Z"])", "skill1=1 skill2=2 lane1=Q pause=P speed=Tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An emptied directory keeps a case without a file from reading what another case wrote,
    // wherever it stands in the list.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // reload.
    if (c.file) std::ofstream(dir / "settings.json") << c.file;
    engine::Settings::Reload();
    KeyBindings t = Table();
    t.Load();
    EXPECT_EQ(Keys(t), c.keys);
  }
}

TEST_F(KeyBindingFile, SaveKeepsTheOtherSettingsAndRoundTrips) {
  std::ofstream(dir / "settings.json") << R"({"window_width": 1600, "keys.pause": "O"})";
  engine::Settings::Reload();
  KeyBindings t = Table();
  t.Load();
  ASSERT_EQ(t.Bind("skill2", KeyCode::LeftShift).outcome, Outcome::bound);
  ASSERT_TRUE(t.Save());
  // Reading the file again makes the checks below depend on what Save() wrote, not on values still
  // in memory.
  engine::Settings::Reload();
  EXPECT_EQ(engine::Settings::GetInt("window_width"), 1600);
  KeyBindings back = Table();
  back.Load();
  EXPECT_EQ(Keys(back), "skill1=1 skill2=LShift lane1=Q pause=O speed=Tab");
  // Saving the defaults must undo the saved O and LShift; a Save() that merely skipped actions on
  // their default key would let both come back here.
  back.Reset();
  ASSERT_TRUE(back.Save());
  engine::Settings::Reload();
  KeyBindings reset = Table();
  reset.Load();
  EXPECT_EQ(Keys(reset), "skill1=1 skill2=2 lane1=Q pause=P speed=Tab");
}

}  // namespace input_bindings_test
