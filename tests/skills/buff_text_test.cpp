// The numbers a buff's info text shows at level N are the ones its handler applies at level N,
// in every language of the text table.
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "skills/buff_manager.h"
#include "skills/skill_data.h"
#include "tests/battle/battle_fixture.h"

namespace detail_buff_text_test {

constexpr int kLanguages = 4;  // columns 1-4 of the text table

// The signed whole numbers of a shown text, in order ("+30%" -> 30, "-36%" -> -36).
std::vector<int> Numbers(const std::string& text) {
  static const std::regex number("[-+]?[0-9]+");
  std::vector<int> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi(it->str()));
  return out;
}

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

// What the probe's reading is compared with: the reading itself after the Nth take, its change
// since before the first take, its change made by the Nth take, or that change in percent.
enum class Change { Now, Total, Step, StepPercent };

class BuffTextBattle : public battle_test::BattleFixture {
 public:
  // The cases' probes are lambdas outside the fixture.
  using BattleFixture::Frames;
  using BattleFixture::gm;
  using BattleFixture::player;

  BuffManager& bm() { return *BuffManager::instance; }
  SO_Iteam& slot(int i) { return *gm()->SkillButtonLists[i]->iteamData; }
  void Take(const std::string& name) { bm().BuffsDic.Find(name)->action(); }

  // The info text of a buff in every language, as the screens show it at `level`.
  std::vector<std::string> Shown(const std::string& name, int level) {
    ISkill* s = bm().BuffsDic.Find(name);
    EXPECT_NE(s, nullptr) << name;
    if (!s) return {};
    auto table = ReadCsv::MyReadCSV::Read("Csv/Language");
    EXPECT_TRUE(table);
    const std::string key = "Buff_" + std::to_string(s->data.skillNo) + "_info";
    std::vector<std::string> out;
    for (const auto& row : *table) {
      if (row.empty() || row[0] != key) continue;
      for (int c = 1; c <= kLanguages && c < static_cast<int>(row.size()); ++c) {
        auto parsed = level == 0 ? std::optional(StripBuffMarkers(row[c])) : ParseBuffInfo(row[c], level);
        EXPECT_TRUE(parsed) << key << " column " << c;
        out.push_back(parsed.value_or(""));
      }
    }
    EXPECT_EQ(out.size(), static_cast<size_t>(kLanguages)) << key;
    return out;
  }

  // A fresh fired object's combat stats, for the hooks that act on a shot.
  Stetas* Shot(Stetas::Type type, std::shared_ptr<SO_Iteam> item, float hpMax = 0) {
    engine::GameObject* obj = engine::GameObject::Create("Shot", gm()->transform());
    Stetas* st = obj->AddComponent<Stetas>();
    st->type = type;
    st->iteam = std::move(item);
    st->HpMax = hpMax;
    return st;
  }
};

struct Case {
  const char* buff;
  int level;
  std::function<void(BuffTextBattle&)> setup;  // before the first take; may be empty
  std::function<double(BuffTextBattle&)> probe;
  Change change;
  // The reading the text promises, from the numbers it shows at `level`.
  std::function<double(const std::vector<int>&)> promised;
  double tolerance = 1e-3;
};

double Nth(const std::vector<int>& n, size_t i) { return i < n.size() ? n[i] : NAN; }

// The battle hands item pointers to the hooks; the slots keep the records alive.
struct Probes {
  static double RollsPerUse(BuffTextBattle& t) {
    int rolls = 0;
    t.bm().roll = [&](int, int) {
      ++rolls;
      return 99;
    };
    t.gm()->testAction.Invoke(&t.player(), &t.slot(1));
    t.bm().roll = nullptr;
    return rolls;
  }
  // The highest roll that still gives the free cast: a chance of p acts for every roll up to p.
  static double HighestFreeRoll(BuffTextBattle& t) {
    int highest = -1;
    for (int r = 0; r < 100; ++r) {
      t.bm().roll = [r](int, int) { return r; };
      auto freed = t.gm()->testAction.Invoke(&t.player(), &t.slot(1));
      if (freed && *freed) highest = r;
    }
    t.bm().roll = nullptr;
    return highest;
  }
  // Seconds from the shot that comes with the level-up to the next one.
  static double SpiritInterval(BuffTextBattle& t) {
    int shots = 0;
    t.bm().roll = [&](int, int hi) {
      if (hi == 3) ++shots;  // one lane pick per shot
      return 0;
    };
    int frames = 0;
    while (shots == 0 && frames < 60 * 30) {
      t.Frames(1);
      ++frames;
    }
    t.bm().roll = nullptr;
    return frames / 60.0;
  }
};

TEST_F(BuffTextBattle, ShownNumbersMatchWhatTheLevelDoes) {
  const Case cases[] = {
      // Durability compounds: level 3 adds 30% of the value levels 1 and 2 left.
      {"耐久度提升", 3, nullptr, [](BuffTextBattle& t) { return t.slot(0).Hp; }, Change::StepPercent,
       [](const std::vector<int>& n) { return Nth(n, 1); }},
      // Fire MP cost: level 2 takes 36% off what level 1 left (the slot keeps whole MP).
      {"召炎", 2, [](BuffTextBattle& t) { t.slot(1).Mp = 1000; },
       [](BuffTextBattle& t) { return t.slot(1).Mp; }, Change::StepPercent,
       [](const std::vector<int>& n) { return Nth(n, 1); }, 0.1},
      // Wind attack: each level adds 18 x its level, so level 3 adds 54 on top of 18 and 36.
      {"狂風", 3, [](BuffTextBattle& t) { t.slot(0).attributesType = ReadCsv::AttributesType::風; },
       [](BuffTextBattle& t) { return t.slot(0).atkUp; }, Change::Step,
       [](const std::vector<int>& n) { return Nth(n, 1); }},
      // Weapon attack is a fixed step; the text's second number is the total.
      {"武具強化", 4, nullptr, [](BuffTextBattle& t) { return t.slot(0).atkUp; }, Change::Total,
       [](const std::vector<int>& n) { return Nth(n, 1); }},
      {"凝縮魔力", 3, nullptr, [](BuffTextBattle& t) { return t.slot(0).atkUp; }, Change::Total,
       [](const std::vector<int>& n) { return Nth(n, 2); }},
      {"凝縮魔力", 3, nullptr, [](BuffTextBattle& t) { return t.player().mpUp; }, Change::Total,
       [](const std::vector<int>& n) { return Nth(n, 3); }},
      // The switch bonus is set, not added, once per subscription.
      {"千變", 3, nullptr,
       [](BuffTextBattle& t) {
         Stetas* st = t.Shot(Stetas::Type::道具, t.gm()->SkillButtonLists[1]->iteamData);
         t.gm()->IteamATKUp.Invoke(&t.slot(0), &t.slot(1), st);
         return st->BuffAtkUp;
       },
       Change::Now, [](const std::vector<int>& n) { return Nth(n, 0); }},
      // Free cast: one roll per level, each with the level's chance.
      {"雙重施法", 3, nullptr, Probes::RollsPerUse, Change::Now,
       [](const std::vector<int>& n) { return Nth(n, 1); }},
      {"雙重施法", 3, nullptr, Probes::HighestFreeRoll, Change::Now,
       [](const std::vector<int>& n) { return Nth(n, 0); }},
      // Life drain heals the level's share once per level: 15% three times at level 3.
      {"召靈附能 - 轉命", 3, nullptr,
       [](BuffTextBattle& t) {
         Stetas* st = t.Shot(Stetas::Type::召喚, nullptr, 1000);
         t.gm()->damageInvokedAction.Invoke(st->gameObject());
         return st->Hp;
       },
       Change::Now, [](const std::vector<int>& n) { return 1000 * Nth(n, 0) / 100 * Nth(n, 1); }},
      // One shockwave per level on a breaking weapon.
      {"破滅衝擊", 2, nullptr,
       [](BuffTextBattle& t) {
         Stetas* st = t.Shot(Stetas::Type::道具, t.gm()->SkillButtonLists[0]->iteamData);
         t.gm()->CreatIteam_AddDeath.Invoke(st);
         return static_cast<double>(st->gameObject()->GetComponents<ShatteringShock>().size());
       },
       Change::Now, [](const std::vector<int>& n) { return Nth(n, 0); }},
      // The slime's charge is 50 / level rounded to nearest (8 at level 6; rounding up gives 9).
      {"召命 - 史萊姆", 6, nullptr,
       [](BuffTextBattle& t) { return static_cast<double>(t.bm().FindDir("召命 - 史萊姆")->cost); }, Change::Now,
       [](const std::vector<int>& n) { return std::round(Nth(n, 0) / 6); }},
      // The spear's interval is 15 / level rounded up: 5 s at level 3.
      {"武靈 - 長槍", 3, nullptr, Probes::SpiritInterval, Change::Now,
       [](const std::vector<int>& n) { return Nth(n, 0); }, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.buff) + " level " + std::to_string(c.level));
    ASSERT_TRUE(Start({}));
    if (c.setup) c.setup(*this);
    // Probes may need the buff in place, so they read only what the comparison needs.
    const bool step = c.change == Change::Step || c.change == Change::StepPercent;
    const double start = c.change == Change::Total ? c.probe(*this) : 0;
    double before = 0;
    for (int i = 0; i < c.level; ++i) {
      if (step && i == c.level - 1) before = c.probe(*this);
      Take(c.buff);
    }
    ASSERT_EQ(bm().BuffsDic.Find(c.buff)->buffLevel, c.level);
    const double after = c.probe(*this);
    double measured = after;
    if (c.change == Change::Total) measured = after - start;
    if (c.change == Change::Step) measured = after - before;
    if (c.change == Change::StepPercent) measured = (after / before - 1) * 100;
    for (const std::string& text : Shown(c.buff, c.level))
      EXPECT_NEAR(measured, c.promised(Numbers(text)), c.tolerance) << text;
    TearDown();
  }
}

// Every language shows the same numbers at every level, so a translation cannot drift.
TEST_F(BuffTextBattle, LanguagesShowTheSameNumbers) {
  ASSERT_TRUE(Start({}));
  for (const auto& [name, s] : bm().BuffsDic) {
    for (int level = 0; level <= std::min(s.data.maxLevel, 12); ++level) {
      auto texts = Shown(name, level);
      if (texts.size() != static_cast<size_t>(kLanguages)) continue;
      for (int c = 1; c < kLanguages; ++c)
        EXPECT_EQ(Join(Numbers(texts[c])), Join(Numbers(texts[0])))
            << name << " level " << level << ": \"" << texts[c] << "\" vs \"" << texts[0] << "\"";
    }
  }
}

}  // namespace detail_buff_text_test
