/*
 * Checks how SaveFile, Storage, PlayerPrefs and Settings keep their data on disk, largely by
 * damaging a file or blocking a write and then reading back. Tests work in the fixture's data
 * directory `dir`: they plant raw bytes with Spit, call the engine, and compare files through
 * Slurp and messages through `log`. Engine state outlives a single call, so tests use Reload to
 * make values come from disk again, and clear the failure hook before expecting a write to work.
 */
#include <sys/stat.h>

#include <fstream>

#include "engine/settings.h"
#include "engine/storage.h"
#include "tests/engine/services_fixture.h"

namespace storage_test {
namespace fs = std::filesystem;
using svc_test::DataDirTest;

struct Progress {
  int coin = 0;
  std::string name;
  std::vector<int> slots;
  friend bool operator==(const Progress&, const Progress&) = default;
};
// The macro generates to_json and from_json as free functions found by argument-dependent lookup,
// so it has to stay in Progress's own namespace. This variant needs each listed key when reading;
// a missing or mistyped one throws.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Progress, coin, name, slots)

std::string Slurp(const fs::path& p) {
  // Binary mode keeps the bytes exact for comparison. A path that cannot be opened reads as an
  // empty string, not as an error.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // engine sees the full contents on its next read.
  std::ofstream(p, std::ios::binary) << bytes;
}

using StorageTest = DataDirTest;

TEST_F(StorageTest, SaveFileRoundTripsTypedRecordsUnderTheirKeys) {
  Progress p{120, "箭矢", {1, 2, 3}};
  ASSERT_TRUE(engine::SaveFile::Save("Save", p, "./Save/TEST.es3"));
  // A second key of another type goes into the same file. The later loads show that this save
  // merged with the first record instead of replacing it.
  ASSERT_TRUE(engine::SaveFile::Save("Other", 7, "./Save/TEST.es3"));
  EXPECT_TRUE(fs::is_regular_file(dir / "Save" / "TEST.es3"));
  EXPECT_TRUE(engine::SaveFile::Exists("./Save/TEST.es3"));
  EXPECT_EQ(engine::SaveFile::Load<Progress>("Save", "./Save/TEST.es3"), p);
  EXPECT_EQ(engine::SaveFile::Load<int>("Other", "./Save/TEST.es3", 0), 7);
  EXPECT_FALSE(engine::SaveFile::Load<int>("Nope", "./Save/TEST.es3").has_value());

  EXPECT_TRUE(engine::SaveFile::DeleteKey("Other", "./Save/TEST.es3"));
  EXPECT_FALSE(engine::SaveFile::KeyExists("Other", "./Save/TEST.es3"));
  EXPECT_TRUE(engine::SaveFile::KeyExists("Save", "./Save/TEST.es3"));

  EXPECT_TRUE(engine::SaveFile::DeleteFile("./Save/TEST.es3"));
  EXPECT_FALSE(engine::SaveFile::Exists("./Save/TEST.es3"));
  EXPECT_FALSE(engine::SaveFile::Load<Progress>("Save", "./Save/TEST.es3").has_value());
  EXPECT_FALSE(engine::SaveFile::DeleteFile("./Save/TEST.es3"));
}

TEST_F(StorageTest, UnreadableSaveFileIsMovedAsideReportedAndDefaultsUsed) {
  // The garbage case passes its length, 11, because its first byte is NUL: built from a plain C
  // string it would stop there and become a second empty case. The wrong-shape case is valid JSON
  // that fails only when `coin` is converted to int.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", R"({"Save": {"coin": 12, "name": "ab)"},
      {"garbage", std::string("\x00\xff\x13garbage\x7f", 11)},
      {"not an object", "[1, 2, 3]"},
      {"record of the wrong shape", R"({"Save": {"coin": "many"}})"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "Save" / "TEST.es3";
    // Removes the file quarantined by the previous case, so that exactly one file can be expected
    // after this load.
    fs::remove_all(dir / "Save");
    Spit(file, c.bytes);
    log.lines.clear();

    Progress fallback{5, "new", {}};
    EXPECT_EQ(engine::SaveFile::Load<Progress>("Save", "./Save/TEST.es3", fallback), fallback);
    EXPECT_FALSE(engine::SaveFile::Exists("./Save/TEST.es3"));
    auto aside = FilesIn(dir / "Save");
    // Has to be an ASSERT, since the lines below index aside[0].
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(aside[0].filename().string().find("TEST.es3.corrupt-"), std::string::npos);
    EXPECT_EQ(Slurp(aside[0]), c.bytes) << "the unreadable bytes must be kept";
    EXPECT_TRUE(log.Contains("TEST.es3")) << log.All();
    EXPECT_TRUE(log.Contains("moved aside")) << log.All();

    // The next save starts a fresh file and leaves the quarantined one alone.
    ASSERT_TRUE(engine::SaveFile::Save("Save", fallback, "./Save/TEST.es3"));
    EXPECT_EQ(FilesIn(dir / "Save").size(), 2u);
    EXPECT_EQ(Slurp(aside[0]), c.bytes);
  }
}

TEST_F(StorageTest, SavingOverAnUnreadableFileDoesNotDestroyIt) {
  Spit(dir / "Save" / "DaySave.es3", "{not json");
  // No Load comes first, so Save itself has to notice that the existing contents cannot be merged
  // and move them aside before writing.
  ASSERT_TRUE(engine::SaveFile::Save("Save", 1, "./Save/DaySave.es3"));
  int corrupt = 0;
  for (auto& p : FilesIn(dir / "Save"))
    if (p.filename().string().find(".corrupt-") != std::string::npos) {
      ++corrupt;
      EXPECT_EQ(Slurp(p), "{not json");
    }
  EXPECT_EQ(corrupt, 1);
  EXPECT_EQ(engine::SaveFile::Load<int>("Save", "./Save/DaySave.es3", 0), 1);
}

TEST_F(StorageTest, FailedWriteLeavesTheOldFileIntactAndNoTemporaries) {
  const fs::path file = dir / "state.json";
  ASSERT_TRUE(engine::Storage::WriteFileAtomic(file, "old contents"));
  for (const char* step : {"open", "write", "fsync", "rename"}) {
    SCOPED_TRACE(step);
    // The hook is asked at each named step of a write, and returning true makes that step fail.
    // One round per step covers a failure before, during and after the temporary file is filled.
    engine::Storage::SetFailureHook([step](std::string_view s) { return s == step; });
    log.lines.clear();
    EXPECT_FALSE(engine::Storage::WriteFileAtomic(file, "new contents that must not appear"));
    EXPECT_EQ(Slurp(file), "old contents");
    EXPECT_EQ(FilesIn(dir).size(), 1u) << "a temporary file was left behind";
    EXPECT_TRUE(log.Contains("state.json")) << log.All();
  }
  // An empty function removes the hook. Left in place, the one from the last round would still
  // fail "rename" and the write below with it.
  engine::Storage::SetFailureHook({});
  EXPECT_TRUE(engine::Storage::WriteFileAtomic(file, "new"));
  EXPECT_EQ(Slurp(file), "new");
}

TEST_F(StorageTest, FailedSaveKeepsThePreviousRecord) {
  ASSERT_TRUE(engine::SaveFile::Save("Save", Progress{1, "a", {}}, "./Save/TEST.es3"));
  engine::Storage::SetFailureHook([](std::string_view s) { return s == "write"; });
  EXPECT_FALSE(engine::SaveFile::Save("Save", Progress{2, "b", {}}, "./Save/TEST.es3"));
  engine::Storage::SetFailureHook({});
  EXPECT_EQ(engine::SaveFile::Load<Progress>("Save", "./Save/TEST.es3")->coin, 1);
}

TEST_F(StorageTest, FileNamesThatLeaveTheDataDirAreRefused) {
  // Each name must be refused for where it ends up, not for containing dots:
  // "Save/../../escape.es3" goes down one level and up two, while "Save/.." stays inside but names
  // the data dir itself.
  for (const char* name : {"../escape.es3", "Save/../../escape.es3", "/tmp/escape.es3", "", "Save/.."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(engine::Storage::ResolveInDataDir(name).has_value());
    EXPECT_FALSE(engine::SaveFile::Save("Save", 1, name));
    EXPECT_FALSE(engine::SaveFile::Exists(name));
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.es3"));
  // Path equality compares element by element, so this also requires the leading "./" to be
  // normalised away.
  EXPECT_EQ(*engine::Storage::ResolveInDataDir("./Save/TEST.es3"), dir / "Save" / "TEST.es3");
}

TEST_F(StorageTest, PlayerPrefsKeepTypesAndSurviveAReload) {
  engine::PlayerPrefs::SetString("log", "{\"id\":1}");
  engine::PlayerPrefs::SetInt("count", 3);
  engine::PlayerPrefs::SetFloat("volume", 0.5f);
  // No explicit save was made, so the values read after this show that the setters themselves
  // reach the disk.
  engine::PlayerPrefs::Reload();

  EXPECT_EQ(engine::PlayerPrefs::GetString("log"), "{\"id\":1}");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("count"), 3);
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("volume"), 0.5f);
  // A key read as another type than it was written gives the default, not a conversion.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("log", -1), -1);
  EXPECT_EQ(engine::PlayerPrefs::GetString("count", "d"), "d");
  EXPECT_EQ(engine::PlayerPrefs::GetFloat("count", 9.f), 9.f);
  EXPECT_EQ(engine::PlayerPrefs::GetString("missing", "d"), "d");

  engine::PlayerPrefs::DeleteKey("count");
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("count"));
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("log"));
  engine::PlayerPrefs::DeleteAll();
  engine::PlayerPrefs::Reload();
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("log"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("volume"));
}

TEST_F(StorageTest, CorruptPrefsFileIsMovedAsideAndStartsEmpty) {
  Spit(dir / "prefs.json", "{\"log\": \"abc");
  // The damaged file is planted without a Reload, so this first read has to be the one that finds
  // it, moves it aside and falls back to the default.
  EXPECT_EQ(engine::PlayerPrefs::GetString("log", "none"), "none");
  EXPECT_TRUE(log.Contains("prefs.json")) << log.All();
  engine::PlayerPrefs::SetString("log", "fresh");
  int corrupt = 0;
  // Adds 1 for each name that begins with the prefix: find returns 0 only for a match at the very
  // start.
  for (auto& p : FilesIn(dir)) corrupt += p.filename().string().find("prefs.json.corrupt-") == 0;
  EXPECT_EQ(corrupt, 1);
}

// The version each write replaces stays as prefs.json.prev, so a damaged file has a way back;
// a wipe leaves nothing to come back.
TEST_F(StorageTest, DamagedPrefsComeBackFromTheirKeptPreviousVersion) {
  using Health = engine::PlayerPrefs::Health;
  struct Damage {
    const char* what;
    std::string bytes;
  };
  const Damage damages[] = {
      {"truncated", "{\n  \"log\": \"mY8iIIS0"}, {"garbled", "{\"log\"\xff\xfe: 12,,}"}, {"empty", ""}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (bool keptCopy : {true, false}) {
      SCOPED_TRACE(keptCopy ? "with its kept copy" : "without a usable copy");
      // Deleting the files does not touch values held in memory, so the Reload after this is
      // needed to start each round from empty prefs.
      fs::remove_all(dir);
      fs::create_directories(dir);
      engine::PlayerPrefs::Reload();
      engine::PlayerPrefs::SetString("log", "first");
      // Two writes are needed to get a kept copy: the first creates prefs.json, the second moves
      // that version to prefs.json.prev. The copy therefore holds "log" but not yet "push".
      engine::PlayerPrefs::SetInt("push", 3);  // replaces the version with only "log"
      EXPECT_NE(Slurp(dir / "prefs.json.prev").find("first"), std::string::npos);
      EXPECT_EQ(Slurp(dir / "prefs.json.prev").find("push"), std::string::npos) << "the previous version";
      Spit(dir / "prefs.json", d.bytes);
      // Damaging both files leaves nothing to restore from, which turns the expected health from
      // Restored to Lost and the number of files moved aside from 1 to 2.
      if (!keptCopy) Spit(dir / "prefs.json.prev", d.bytes);
      engine::PlayerPrefs::Reload();
      EXPECT_EQ(engine::PlayerPrefs::GetString("log", "none"), keptCopy ? "first" : "none");
      EXPECT_EQ(engine::PlayerPrefs::LastReadHealth(), keptCopy ? Health::Restored : Health::Lost);
      int aside = 0;
      for (auto& p : FilesIn(dir))
        aside += p.filename().string().rfind("prefs.json", 0) == 0 && p.filename().string().find(".corrupt-") != std::string::npos;
      EXPECT_EQ(aside, keptCopy ? 1 : 2) << "every unreadable copy is moved aside, none overwritten";
      if (keptCopy) {
        // Reading again tells a repair on disk from one in memory only: if the restored version
        // had not been written back, this read would not report Intact.
        engine::PlayerPrefs::Reload();
        EXPECT_EQ(engine::PlayerPrefs::GetString("log"), "first") << "the restored version is on disk";
        EXPECT_EQ(engine::PlayerPrefs::LastReadHealth(), Health::Intact);
      }
    }
  }
  engine::PlayerPrefs::DeleteAll();
  EXPECT_FALSE(fs::exists(dir / "prefs.json.prev"));
}

TEST_F(StorageTest, SettingsPersistPrivatelyWithTypedDefaults) {
  engine::Settings::SetString("post_data_key", "c2VjcmV0");
  engine::Settings::SetInt("window_width", 1600);
  engine::Settings::SetBool("fullscreen", true);
  engine::Settings::SetFloat("ui_scale", 1.25f);
  ASSERT_TRUE(engine::Settings::Save());

  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  // Masks off the file type bits and compares the permissions: 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  engine::Settings::Reload();
  EXPECT_EQ(engine::Settings::GetString("post_data_key"), "c2VjcmV0");
  EXPECT_EQ(engine::Settings::GetInt("window_width", 1280), 1600);
  EXPECT_TRUE(engine::Settings::GetBool("fullscreen"));
  EXPECT_FLOAT_EQ(engine::Settings::GetFloat("ui_scale"), 1.25f);
  EXPECT_EQ(engine::Settings::GetInt("missing", 720), 720);
  EXPECT_EQ(engine::Settings::GetBool("window_width", false), false);
  EXPECT_TRUE(engine::Settings::Has("fullscreen"));
  engine::Settings::Remove("fullscreen");
  EXPECT_FALSE(engine::Settings::Has("fullscreen"));
}

TEST_F(StorageTest, HandEditedSettingsAreReadLeniently) {
  // A float with a whole value is accepted as an int, so 1280.0 gives 1280. 1e12 is beyond the
  // 2,147,483,647 a 32-bit int can hold, and 5 is not a string, so both give the caller's default.
  Spit(dir / "settings.json", R"({"window_width": 1280.0, "port": 1e12, "name": 5})");
  EXPECT_EQ(engine::Settings::GetInt("window_width", 1), 1280);
  EXPECT_EQ(engine::Settings::GetInt("port", 1111), 1111);
  EXPECT_EQ(engine::Settings::GetString("name", "x"), "x");
}

// Settings are looked up every frame through a cached copy; moving the data dir, and coming
// back to it, must still read the file of the dir in use.
TEST_F(StorageTest, SettingsFollowTheDataDirThereAndBack) {
  const fs::path other = dir / "other";
  Spit(dir / "settings.json", R"({"keys.pause": "P"})");
  Spit(other / "settings.json", R"({"keys.pause": "O"})");
  engine::Settings::Reload();
  EXPECT_EQ(engine::Settings::GetString("keys.pause"), "P");
  const unsigned first = engine::Settings::FileStamp();
  // There is no Reload after the switch: the cached copy has to notice the new directory by
  // itself, and the changed stamp tells callers that values they derived earlier are stale.
  engine::Storage::SetDataDir(other);
  EXPECT_EQ(engine::Settings::GetString("keys.pause"), "O");
  EXPECT_EQ(engine::Settings::File(), other / "settings.json");
  EXPECT_NE(engine::Settings::FileStamp(), first);
  engine::Storage::SetDataDir(dir);
  EXPECT_EQ(engine::Settings::GetString("keys.pause"), "P");
  // Set again to the same dir: the values in memory stay, unsaved changes included.
  engine::Settings::SetString("keys.pause", "L");
  // Taken after SetString, so the comparison below isolates the effect of setting the same
  // directory again.
  const unsigned same = engine::Settings::FileStamp();
  engine::Storage::SetDataDir(dir);
  EXPECT_EQ(engine::Settings::GetString("keys.pause"), "L");
  EXPECT_EQ(engine::Settings::FileStamp(), same);
}

}  // namespace storage_test
