// Files on disk that someone else touched: damaged save files, preference files and stored
// profiles. Loading never throws, never overwrites what it could not read, and what it accepts
// writes back to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/storage.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "security/ciphers.h"
#include "security/crypto.h"
#include "security/security_settings.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/persistence/pinned_save_clock.h"
#include "tests/security/test_settings.h"

namespace fuzz_storage {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string> kTokens = {"{", "}", "[", "]", "\"", ",", ":", "null", "true", "false", "\"Save\"",
                                          "\"coin\"", "\\u0000", "\\", "\\ud800", "1e999", "-", "{}", "[]"};

// Gives each test a folder of its own, points the storage and the preferences at it, and fixes the
// save clock. Write puts files there behind the storage's back, and Contents reads back what the
// storage set aside.
class StorageFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every write is synced; a memory-backed folder keeps the loops quick where there is one.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::path(SANDRIFT_BINARY_DIR);
    // Process id and test name together keep test processes that run side by side out of each
    // other's files.
    dir_ = base / ("sandrift-fuzz-storage-" + std::to_string(::getpid())) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine::Storage::SetDataDir(dir_);
    // Comes after SetDataDir, so the preferences are read anew from the empty folder and keep
    // nothing from another test.
    engine::PlayerPrefs::Reload();
    sandrift_test::PinSaveClock();
  }
  void TearDown() override {
    // These hooks are static members of SaveManager and would stay set for later tests in the same
    // process.
    SaveManager::localTime = nullptr;
    SaveManager::systemLanguage = nullptr;
    engine::PlayerPrefs::Reload();
    fs::remove_all(dir_);
  }

  void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a loader opens it. Binary mode keeps them unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Every file in `folder` whose name starts with `prefix`, by content.
  std::multiset<std::string> Contents(const fs::path& folder, const std::string& prefix) {
    // A multiset, because two damaged files may hold the same bytes and each must still be
    // counted.
    std::multiset<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(prefix)) out.insert(fuzz::ReadFile(e.path()));
    return out;
  }

  fs::path dir_;
};

// Uses values that differ from one another, with an empty slot in the middle of the item list, so
// a lost or swapped field shows. It is written indented and SeedDay compact, which gives the
// alterations both layouts.
std::string SeedSave() {
  SaveData d;
  d.skillItemList = {"箭矢", "火球", "長槍", "", "冰錐"};
  d.targetCharaterNo = 3;
  d.coin = 12345;
  d.lanuageType = LanuageType::日本語;
  d.BgmVolume = 0.25f;
  d.SEVolume = 0.75f;
  d.ClearStage = 4;
  d.HightStage = 5;
  d.controlleMode = ControlleMode::modeB;
  return json{{"Save", d}}.dump(2);
}

std::string SeedDay() {
  DaySave d;
  d.saveDay = {"2026", "12", "23"};
  d.coinGetCount = 2;
  d.freeDrawCount = {{"1", 1}, {"2", 0}};
  d.freeDrawMax = {{"1", 3}, {"2", 1}};
  d.CreateFlag = true;
  d.AdCount = 4;
  d.PageADCount = 1;
  return json{{"Save", d}}.dump();
}

TEST_F(StorageFuzz, UnreadableObjectFilesAreMovedAsideWholeAndReadAsMissing) {
  // The third seed holds JSON inside a string, so alterations also strike escaped quotes.
  const std::vector<std::string> seeds = {SeedSave(), SeedDay(), R"({"log":"{\"id\":123}","volume":0.5})"};
  fuzz::Mutator m(3001, kTokens);
  const fs::path file = dir_ / "object.json";
  // Grows over the whole loop, since nothing removes the files set aside; it mirrors what the
  // folder must contain.
  std::multiset<std::string> quarantined;
  for (int it = 0; it < fuzz::Iterations(500); ++it) {
    const std::string bytes = m.Mutate(seeds[it % seeds.size()], seeds);
    Write(file, bytes);
    std::optional<json> got;
    ASSERT_NO_THROW(got = engine::Storage::ReadJsonObject(file)) << "iteration " << it;
    if (got) {
      EXPECT_TRUE(got->is_object());
      // Compared before the write below, as that replaces the file.
      EXPECT_EQ(fuzz::ReadFile(file), bytes) << "a readable file was changed, iteration " << it;
      // Writing back what was read must work even when the text held malformed UTF-8.
      EXPECT_TRUE(engine::Storage::WriteJsonObject(file, *got)) << "iteration " << it;
      // What was written has to be readable in turn; its values are not compared here.
      auto again = engine::Storage::ReadJsonObject(file);
      EXPECT_TRUE(again.has_value()) << "iteration " << it << ": " << fuzz::Show(bytes);
    } else {
      // The file must be moved, not copied: left in place it would be met again at the next read
      // or be overwritten by the next write.
      EXPECT_FALSE(fs::exists(file)) << "an unreadable file stayed in place, iteration " << it;
      quarantined.insert(bytes);
      // Compares all files set aside so far, not just the newest, so a reused name that overwrote
      // an earlier one fails here.
      EXPECT_EQ(Contents(dir_, "object.json.corrupt-"), quarantined) << "the unreadable bytes were not kept, iteration " << it;
    }
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(bytes);
  }
}

// Damages the main save and the day save independently, loads and saves through SaveManager, then
// checks the records written and the files set aside.
TEST_F(StorageFuzz, SaveManagerLoadsDamagedSavesWithoutLosingThem) {
  const std::vector<std::string> seeds = {SeedSave(), SeedDay()};
  fuzz::Mutator m(3002, kTokens);
  const fs::path saveDir = dir_ / "Save";
  std::multiset<std::string> quarantinedSave, quarantinedDay;
  for (int it = 0; it < fuzz::Iterations(200); ++it) {
    // Part of the time a file stays intact, so a good save also meets a damaged day file and the
    // other way round.
    const std::string save = m.Chance(70) ? m.Mutate(seeds[0], seeds) : seeds[0];
    const std::string day = m.Chance(70) ? m.Mutate(seeds[1], seeds) : seeds[1];
    Write(saveDir / "TEST.es3", save);
    Write(saveDir / "DaySave.es3", day);
    // A new manager for each round, so no record from the previous load can stand in for one that
    // failed.
    SaveManager sm;
    ASSERT_NO_THROW(sm.Load()) << "iteration " << it;
    // The loaded records always save and read back as themselves.
    ASSERT_NO_THROW(sm.Save());
    // Reads past the manager, straight from the file, to see what Save really wrote.
    auto s = engine::SaveFile::Load<SaveData>(SaveManager::kSaveKey, SaveManager::kSaveFile);
    auto d = engine::SaveFile::Load<DaySave>(SaveManager::kSaveKey, SaveManager::kDayFile);
    // Must end the test on failure, as the next lines dereference both results.
    ASSERT_TRUE(s && d) << "iteration " << it << ": what was loaded does not save";
    EXPECT_EQ(json(*s), json(sm.saveData)) << "iteration " << it;
    EXPECT_EQ(json(*d), json(sm.daySave)) << "iteration " << it;
    // A file that did not load is kept aside byte for byte.
    auto asideSave = Contents(saveDir, "TEST.es3.corrupt-");
    auto asideDay = Contents(saveDir, "DaySave.es3.corrupt-");
    // Whether an altered text is still readable is not known beforehand, so a higher count in the
    // folder decides. With 3 kept and 4 found, `save` is added and the contents must then match,
    // which also proves that the new file holds exactly these bytes and the older ones are
    // untouched.
    if (asideSave.size() > quarantinedSave.size()) quarantinedSave.insert(save);
    if (asideDay.size() > quarantinedDay.size()) quarantinedDay.insert(day);
    EXPECT_EQ(asideSave, quarantinedSave) << "iteration " << it;
    EXPECT_EQ(asideDay, quarantinedDay) << "iteration " << it;
    if (HasFailure()) FAIL() << "iteration " << it << ":\n" << fuzz::Show(save) << "\n" << fuzz::Show(day);
  }
}

TEST_F(StorageFuzz, SavedNumbersLoadAsWrittenOrNotAtAll) {
  // A number that does not fit its field must not turn into another number.
  fuzz::Mutator m(3003, kTokens);
  const char* ints[] = {"targetCharaterNo", "coin", "ClearStage", "HightStage"};
  // Chosen around the edges of integer types: 2147483647 is the largest 32-bit value and
  // 2147483648 one too many, 4294967296 would turn into 0 if cut to 32 bits, and the last one
  // exceeds even 64 bits.
  const char* values[] = {"2147483647", "2147483648", "-2147483649", "4294967296", "1e10", "-1e300", "12.5", "7",
                          "-0", "1e2", "9223372036854775807", "18446744073709551615", "99999999999999999999"};
  for (int it = 0; it < fuzz::Iterations(400); ++it) {
    const char* field = ints[m.Below(std::size(ints))];
    const std::string value = values[m.Below(std::size(values))];
    json save = json::parse(SeedSave());
    // Parsed instead of assigned as text, so the field gets the number kind a file would give it.
    save["Save"][field] = json::parse(value);
    Write(dir_ / "Save" / "TEST.es3", save.dump());
    auto s = engine::SaveFile::Load<SaveData>(SaveManager::kSaveKey, SaveManager::kSaveFile);
    // Refusing the file is a correct answer; only a value that was accepted is compared.
    if (!s) continue;
    const json back = json(*s)[field];
    // Fractions of a whole-number field are cut off, as the record has always read them.
    const double want = std::trunc(save["Save"][field].get<double>());
    EXPECT_EQ(back.get<double>(), want) << field << " = " << value << " loaded as " << back.dump();
  }
}

TEST_F(StorageFuzz, PreferenceFileAndStoredProfileSurviveDamage) {
  // A fixed device name gives the same settings to the text enciphered below and to the later
  // loads.
  GameSecurity::Configure(sandrift_test::TestSecuritySettings([] { return std::string("fuzz-device"); }));

  nlohmann::ordered_json profile = nlohmann::ordered_json::object();
  profile["saveVersion"] = 1;
  profile["playerID"] = "123.456.789";
  profile["playerName"] = "名前";
  profile["coin"] = "250.5";
  profile["gem"] = 7;
  // Made from the same four values as the fields above, with the number 7 as text, so the
  // unaltered profile carries a matching hash. Changing one of those fields means changing it here
  // too.
  profile["hash"] = MjSave::StoredHash("123.456.789", "名前", "250.5", "7");
  profile["lang"] = "ja";
  const std::string plainProfile = profile.dump();
  const std::string sealedProfile = GameSecurity::StringCipher::Encrypt(plainProfile);
  const std::vector<std::string> profiles = {plainProfile, sealedProfile};

  fuzz::Mutator m(3004, kTokens);
  for (int it = 0; it < fuzz::Iterations(300); ++it) {
    // `data` is always altered, while `backup` is left whole about half the time, so loads happen
    // both with and without an intact second copy.
    json prefs = {{"data", m.Mutate(profiles[it % 2], profiles)}, {"backup", m.Chance(50) ? sealedProfile : m.Mutate(sealedProfile)},
                  {"log", m.Mutate(R"({"id":123456789,"pass":"abc"})")}};
    std::string bytes = prefs.dump(-1, ' ', false, json::error_handler_t::replace);
    // Up to here the file is valid JSON with damage inside its values; this also breaks the file
    // itself in some rounds.
    if (m.Chance(30)) bytes = m.Mutate(bytes);
    Write(dir_ / "prefs.json", bytes);
    // Without it the preferences already in memory would be used and the new bytes not looked at.
    engine::PlayerPrefs::Reload();
    // Besides the profile, the getters are asked for kinds that do not match the stored text, such
    // as an int from `log`. Reset drops the profile of the previous round before the load.
    ASSERT_NO_THROW({
      engine::PlayerPrefs::GetString("log");
      engine::PlayerPrefs::GetInt("log");
      engine::PlayerPrefs::GetFloat("data");
      MjSave::Reset();
      MjSave::instance().load();
      MjSave::instance().save();
    }) << "iteration " << it;
    // What load kept is a JSON object the profile can be stored from again.
    EXPECT_TRUE(MjSave::instance().saveJSON.is_object()) << "iteration " << it;
    // Holds even when the whole file was unreadable, because the save above must have stored the
    // profile again.
    EXPECT_TRUE(engine::PlayerPrefs::HasKey("data"));
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(bytes);
  }

  // The service's counters arrive in replies; any shape is taken without a throw.
  const std::vector<std::string> stats = {
      R"({"playerLvl":3,"xp":"12","coin":250.5,"credit":"7","gem":1e308,"tickC":null,"tickG":[1],"tutorialStage":"x","topPoint":-2147483649,"topCoin":"nan","win":true})"};
  for (int it = 0; it < fuzz::Iterations(1500); ++it) {
    const std::string text = m.Mutate(stats[0]);
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    // Only texts that are still JSON matter here, though they need not be objects any more.
    if (j.is_discarded()) continue;
    MjSave::Reset();
    ASSERT_NO_THROW(MjSave::instance().UpdateStats(j)) << "iteration " << it << ": " << fuzz::Show(text);
  }
  // Replaces the test settings with empty ones, so the fixed device name does not reach later
  // tests in this process.
  GameSecurity::Configure({});
}

TEST_F(StorageFuzz, DeeplyNestedFilesDoNotExhaustTheStack) {
  // The small depth is one a recursive reader can manage; the large one could use up the stack,
  // which would end the process instead of raising an exception.
  for (int depth : {100, 100000}) {
    const std::string text = fuzz::DeepJson(depth, "Save");
    Write(dir_ / "prefs.json", text);
    Write(dir_ / "Save" / "TEST.es3", text);
    Write(dir_ / "Save" / "DaySave.es3", text);
    // Drops the preferences in memory, so the calls below depend on the deeply nested file. They
    // also write, which shows that the storage still works after meeting it.
    engine::PlayerPrefs::Reload();
    ASSERT_NO_THROW({
      engine::PlayerPrefs::GetString("Save");
      engine::PlayerPrefs::SetString("other", "x");
      SaveManager sm;
      sm.Load();
      sm.Save();
    });
  }
}

}  // namespace fuzz_storage

