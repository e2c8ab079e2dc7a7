// The battle's statistics: what each skill slot is credited with, the time of each wave, the
// best of earlier battles kept per player and stage, and the battle speed the player chose.
#include <filesystem>
#include <fstream>

#include "battle/battle_keys.h"
#include "battle/battle_records.h"
#include "battle/buff_choice_panel.h"
#include "battle_fixture.h"
#include "engine/input.h"

namespace battle_test {
namespace {

namespace fs = std::filesystem;
using Battle = BattleFixture;

// In the data dir the fixture's battles use.
fs::path RecordsFile() { return BattleDataDir() / "Save" / "BattleRecords.json"; }

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Battle, StatisticsCreditEachSlotWithItsHitsKillsAndMp) {
  ASSERT_TRUE(Start({.stage = 2, .items = {"箭矢", "火球"}}));
  const BattleStats& s = BattleTrace::stats;
  EXPECT_EQ(s.slots[0].item, "箭矢");
  EXPECT_EQ(s.slots[1].item, "火球");
  for (int i = 2; i < BattleStats::kSlots; ++i) EXPECT_TRUE(s.slots[i].item.empty()) << i;

  // A shot from each slot: its cast and its MP.
  player().mp = 100;
  const float arrowMp = gm()->SkillButtonLists[0]->iteamData->Mp, fireMp = gm()->SkillButtonLists[1]->iteamData->Mp;
  PressSkill(0);
  PressSkill(1);
  EXPECT_EQ(s.slots[0].casts, 1);
  EXPECT_EQ(s.slots[1].casts, 1);
  EXPECT_DOUBLE_EQ(s.slots[0].mp, arrowMp);
  EXPECT_DOUBLE_EQ(s.mp_skills, arrowMp + fireMp);

  // Hits go to the slot of the striking object's item; anything else to "other". The kill
  // belongs to the slot of the hit that brought the monster down.
  engine::GameObject* m = Release("慢史萊姆", 0);
  ASSERT_TRUE(m);
  Stetas& st = *m->GetComponent<Stetas>();
  auto striker = [&](int slot) {
    engine::GameObject* o = Pool(gm()->iteamGround_Player.get(), s.slots[slot].item)->GetChild(0)->gameObject();
    o->GetComponent<Stetas>()->iteam = gm()->SkillButtonLists[slot]->iteamData;
    return o;
  };
  st.Hp = st.HpMax = 1000;
  struct Hit { engine::GameObject* by; float damage; } hits[] = {{striker(0), 40}, {nullptr, 7}, {striker(1), 30}, {striker(0), 2000}};
  for (const Hit& h : hits) st.TakeDamage2(h.damage, "", h.by);
  Frames(3);
  EXPECT_DOUBLE_EQ(s.slots[0].damage, 2040);
  EXPECT_DOUBLE_EQ(s.slots[1].damage, 30);
  EXPECT_DOUBLE_EQ(s.other.damage, 7);
  EXPECT_EQ(s.slots[0].kills, 1);
  EXPECT_EQ(s.slots[1].kills + s.other.kills, 0);
  EXPECT_EQ(s.kills, 1);
  double sum = s.other.damage;
  for (const SlotStats& slot : s.slots) sum += slot.damage;
  EXPECT_DOUBLE_EQ(sum, s.damage_dealt);

  // A monster brought down without a hit of this life is nobody's kill.
  engine::GameObject* m2 = Release("慢史萊姆", 1);
  ASSERT_TRUE(m2);
  m2->GetComponent<Stetas>()->Hp = 0;
  Frames(3);
  EXPECT_EQ(s.other.kills, 1);
  EXPECT_EQ(s.slots[0].kills, 1);

  // An arrow a buff fires carries the arrow slot's item, yet it is the buff's: no cast of the
  // slot, and its hits are the buffs'.
  engine::GameObject* m3 = Release("慢史萊姆", 2);
  ASSERT_TRUE(m3);
  Stetas& st3 = *m3->GetComponent<Stetas>();
  st3.Hp = st3.HpMax = 1000;
  engine::GameObject* fired = gm()->SetPlayerIteam(*gm()->SkillButtonLists[0]->iteamData, 2, false);
  ASSERT_TRUE(fired);
  fired->GetComponent<Stetas>()->iteam = gm()->SkillButtonLists[0]->iteamData;
  const double arrowBefore = s.slots[0].damage, otherBefore = s.other.damage;
  st3.TakeDamage2(25, "", fired);
  EXPECT_DOUBLE_EQ(s.slots[0].damage, arrowBefore);
  EXPECT_DOUBLE_EQ(s.other.damage, otherBefore + 25);
  EXPECT_EQ(s.slots[0].casts, 1);

  // A draw's MP, and each buff taken from its offer.
  player().mp = gm()->BuffCost;
  const float price = gm()->BuffCost;
  gm()->BuyBuff();
  EXPECT_DOUBLE_EQ(s.mp_buffs, price);
  EXPECT_DOUBLE_EQ(s.mp_spent(), arrowMp + fireMp + price);
  gm()->skillPanel->GetComponent<BuffChoicePanel>()->Choose(0);
  EXPECT_EQ(s.buffs_taken, 1);
}

TEST_F(Battle, StatisticsTimeEachWaveAndTheClearGoesIntoTheStagesBest) {
  std::error_code ec;
  fs::remove(RecordsFile(), ec);  // from an earlier run
  ASSERT_TRUE(Start({.stage = 0}));
  EXPECT_FALSE(gm()->bestBefore);
  gm()->mudekiFlag = true;
  ASSERT_TRUE(Until([&] { return bool(gm()->TargetBoss); }, 70));
  Seconds(4);
  gm()->TargetBoss->GetComponent<Stetas>()->Hp = 0;
  ASSERT_TRUE(Until([&] { return !ended.empty(); }, 10));
  ASSERT_EQ(ended, "clear");
  const BattleStats s = BattleTrace::stats;
  // Two waves of 30 s, then the boss wave up to its defeat.
  ASSERT_EQ(s.wave_seconds.size(), 3u);
  EXPECT_NEAR(s.wave_seconds[0], 30.0, 0.05);
  EXPECT_NEAR(s.wave_seconds[1], 30.0, 0.05);
  EXPECT_GT(s.wave_seconds[2], 4.0);
  // Looking later does not stretch a finished battle.
  Seconds(2);
  BattleTrace::WavesUpTo(engine::Time::time);
  EXPECT_DOUBLE_EQ(BattleTrace::stats.wave_seconds[2], s.wave_seconds[2]);

  auto best = BattleRecords::Best("", 0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->battles, 1);
  EXPECT_EQ(best->waves, s.waves);
  EXPECT_NEAR(best->clearSeconds, s.battle_seconds(), 1e-9);
  // The next battle on the stage starts with it as the best before.
  ASSERT_TRUE(Start({.stage = 0}));
  ASSERT_TRUE(gm()->bestBefore);
  EXPECT_EQ(gm()->bestBefore->battles, 1);
}

TEST(BattleRecords, TheBestOfEachFigureOverABattlesEnds) {
  auto battle = [](const char* result, double damage, int kills, int waves, std::vector<double> times) {
    BattleStats s;
    s.result = result;
    s.damage_dealt = damage;
    s.kills = kills;
    s.waves = waves;
    s.wave_seconds = std::move(times);
    return s;
  };
  struct Case {
    const char* what;
    BattleStats battle;
    bool again;
    int battles, kills, waves;
    double damage, clear;
  } cases[] = {
      {"a first loss sets no clear time", battle("lose", 500, 5, 3, {20, 20, 5}), false, 1, 5, 3, 500, 0},
      {"a clear sets it", battle("clear", 400, 9, 4, {20, 20, 20, 30}), false, 2, 9, 4, 500, 90},
      {"a slower clear keeps the faster", battle("clear", 900, 2, 4, {20, 20, 20, 40}), false, 3, 9, 4, 900, 90},
      {"a faster clear replaces it", battle("clear", 100, 1, 4, {20, 20, 20, 10}), false, 4, 9, 4, 900, 70},
      {"a revived battle ending again is no new battle", battle("lose", 950, 3, 5, {20, 20, 20, 20, 9}), true, 4, 9, 5, 950, 70},
  };
  std::optional<StageBest> best;
  for (const Case& c : cases) {
    best = BattleRecords::Merge(best, c.battle, c.again);
    EXPECT_EQ(best->battles, c.battles) << c.what;
    EXPECT_EQ(best->kills, c.kills) << c.what;
    EXPECT_EQ(best->waves, c.waves) << c.what;
    EXPECT_DOUBLE_EQ(best->damage, c.damage) << c.what;
    EXPECT_DOUBLE_EQ(best->clearSeconds, c.clear) << c.what;
  }
}

class BattleRecordsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(SANDRIFT_BINARY_DIR) / "battle_records_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::Storage::SetDataDir(dir);
    engine::Debug::SetStderr(false);
  }
  void TearDown() override { engine::Debug::SetStderr(true); }
  static BattleStats Won(double damage) {
    BattleStats s;
    s.result = "clear";
    s.damage_dealt = damage;
    s.kills = 3;
    s.waves = 2;
    s.wave_seconds = {30, 12};
    return s;
  }
  fs::path dir;
};

TEST_F(BattleRecordsFile, EachPlayerAndStageKeepsItsOwnBestAcrossARestart) {
  ASSERT_TRUE(BattleRecords::Add("alice", 1, Won(100)));
  ASSERT_TRUE(BattleRecords::Add("alice", 2, Won(200)));
  ASSERT_TRUE(BattleRecords::Add("bob", 1, Won(300)));
  ASSERT_TRUE(BattleRecords::Add("alice", 1, Won(50)));
  // Nothing is held in memory: each read is the file's.
  struct Case { const char* who; int stage; bool has; int battles; double damage; } cases[] = {
      {"alice", 1, true, 2, 100}, {"alice", 2, true, 1, 200}, {"bob", 1, true, 1, 300},
      {"bob", 2, false, 0, 0},    {"carol", 1, false, 0, 0}};
  for (const Case& c : cases) {
    auto b = BattleRecords::Best(c.who, c.stage);
    ASSERT_EQ(b.has_value(), c.has) << c.who << " " << c.stage;
    if (!b) continue;
    EXPECT_EQ(b->battles, c.battles) << c.who << " " << c.stage;
    EXPECT_DOUBLE_EQ(b->damage, c.damage) << c.who << " " << c.stage;
    EXPECT_DOUBLE_EQ(b->clearSeconds, 42) << c.who << " " << c.stage;
  }
}

TEST_F(BattleRecordsFile, ADamagedFileOrEntryLosesNothingElse) {
  const fs::path file = dir / "Save" / "BattleRecords.json";
  const fs::path save = dir / "Save" / "TEST.es3";
  WriteText(save, "{\"Save\": {\"coin\": 7}}\n");

  // Not JSON at all: no best, the file is moved aside (kept, not overwritten), the save stays.
  for (const char* text : {"{\"accounts\": {\"alice\": ", "[1, 2]", "\x01\x02garbage"}) {
    WriteText(file, text);
    EXPECT_FALSE(BattleRecords::Best("alice", 1)) << text;
    EXPECT_FALSE(fs::exists(file)) << text;
    ASSERT_TRUE(BattleRecords::Add("alice", 1, Won(10))) << text;
    EXPECT_EQ(BattleRecords::Best("alice", 1)->battles, 1) << text;
    fs::remove(file);
  }
  int aside = 0;
  for (auto& e : fs::directory_iterator(dir / "Save")) aside += e.path().filename().string().find(".corrupt-") != std::string::npos;
  EXPECT_EQ(aside, 3);
  EXPECT_EQ(ReadText(save), "{\"Save\": {\"coin\": 7}}\n");

  // A damaged entry reads as none and is the only part replaced.
  WriteText(file, R"({"accounts": {"alice": {"1": {"battles": -3, "damage": "lots"}, "2": {"battles": 1, "damage": 5,
      "kills": 1, "waves": 1, "buffs": 0, "clear_seconds": 0, "mp_spent": 0}}, "bob": "not a player"},
      "keep": [1, 2, 3]})");
  EXPECT_FALSE(BattleRecords::Best("alice", 1));
  EXPECT_FALSE(BattleRecords::Best("bob", 1));
  ASSERT_TRUE(BattleRecords::Best("alice", 2));
  ASSERT_TRUE(BattleRecords::Add("alice", 1, Won(80)));
  EXPECT_DOUBLE_EQ(BattleRecords::Best("alice", 1)->damage, 80);
  EXPECT_EQ(BattleRecords::Best("alice", 1)->battles, 1);
  EXPECT_DOUBLE_EQ(BattleRecords::Best("alice", 2)->damage, 5);
  const auto doc = nlohmann::json::parse(ReadText(file));
  EXPECT_EQ(doc["keep"], nlohmann::json({1, 2, 3}));
  EXPECT_EQ(doc["accounts"]["bob"], "not a player");
}

TEST_F(Battle, SpeedKeyCyclesOneToFourStepsThatManyFramesAndIsKeptInTheSave) {
  ASSERT_TRUE(Start({.stage = 2}));
  EXPECT_EQ(BattleKeys::gameSpeed, 1);
  auto tap = [&](engine::KeyCode k) {
    engine::Input::TapKey(k);
    Frames(2);
  };
  for (int want : {2, 3, 4, 1, 2, 3}) {
    tap(BattleKeys::Bindings().Key("speed"));
    EXPECT_EQ(BattleKeys::gameSpeed, want);
    EXPECT_EQ(BattleKeys::StepsPerFrame(), want);
    EXPECT_EQ(SaveManager::instance->saveData.gameSpeed, want);
  }
  // The HUD button shows it and cycles it too.
  auto* keys = gm()->GetComponent<BattleKeys>();
  ASSERT_TRUE(keys && keys->speedButton && keys->speedText);
  EXPECT_EQ(keys->speedText->text, "3\u00d7");
  keys->speedButton->onClick.Invoke();
  EXPECT_EQ(keys->speedText->text, "4\u00d7");
  // Paused, or over, the window keeps the wall clock's pace.
  tap(engine::KeyCode::Escape);
  EXPECT_EQ(BattleKeys::StepsPerFrame(), 1);
  tap(engine::KeyCode::Escape);
  EXPECT_EQ(BattleKeys::StepsPerFrame(), 4);
  // Kept in the save file: the next battle, after a restart, starts at it; a bad number at 1x.
  auto kept = engine::SaveFile::Load<SaveData>(SaveManager::kSaveKey, SaveManager::kSaveFile);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->gameSpeed, 4);
  for (int stored : {4, 9, 0, -2}) {
    SaveManager::instance->saveData.gameSpeed = stored;
    engine::GameObject::Create("Keys")->AddComponent<BattleKeys>();
    EXPECT_EQ(BattleKeys::gameSpeed, stored >= 1 && stored <= 4 ? stored : 1) << stored;
  }
}

}  // namespace
}  // namespace battle_test
