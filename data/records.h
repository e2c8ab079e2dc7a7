#pragma once
// Content records the battle and the menus build from the tables. Plain data; the scene objects
// they point at (templates, icons) are filled by the code that builds them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "data/read_csv.h"
#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/resources.h"

namespace ReadCsv {

enum class IteamType : int { 武具 = 0, 魔法 = 1, 召喚 = 2 };

enum class AttributesType : int { 打 = 0, 刃 = 1, 火 = 2, 水 = 3, 風 = 4, 雷 = 5, No = 100 };

struct SO_Iteam {
  std::string IteamName;
  std::string IteamString;
  std::string iteamSpecal;
  engine::Sprite IteamImage;  // icon
  IteamType type = IteamType::武具;
  AttributesType attributesType = AttributesType::No;
  int ItemNo = 0;
  float Hp = 0;
  float BaseHp = 0;
  float BaseMp = 0;
  float Mp = 0;
  float Atk = 0;
  float Atk_wait = 0;
  float Speed = 0;
  float atkUp = 0;
  std::string IteamPerfab;  // template resource path of what is launched
  float repel = 0;
  float Weight = 0;
  float level = 1;
  float levelup = 0;
  std::string BullotPerfab;  // template resource path of a ranged summon's projectile; empty: none
  std::shared_ptr<SO_Iteam> bullotData;  // projectile data of an enemy; none otherwise
  float size = 1;
};

struct SO_Enemy {
  int enemyNo = 0;
  std::string name;
  std::string explanation;
  float generationRate = 0;
  float mp = 0;
  float hp = 0;
  float speed = 0;
  int Atk = 0;
  float Atk_wait = 0;
  engine::Ref<engine::GameObject> enemyPerfab;  // the configured copy of "Perfab/Enemy/Enemy_" + number
  std::shared_ptr<SO_Iteam> bullotData;  // none for melee monsters
};

struct SO_Player {
  std::string PlayerName;
  int Level = 0;
  float Hp = 0;
  float Mp = 0;
  float REC = 0;
  float Atk = 0;
  int Def = 0;
  int Overfulfil = 0;
};

// Hit and effect templates, one resource path per field.
struct SO_Particle {
  std::string Hit_player_01, Hit_blade_01, Hit_strike_01, Hit_fire_01, Hit_water_01, Hit_water_02,
      Hit_wind_01, Hit_thunder_01, Hit_thunder_02, Hit_thunder_03, Effect_buff_27,
      Effect_skill_summon_01, Effect_skill_summon_02, Effect_buff_22_23_24, Effect_buff_25,
      Effect_buff_26, Effect_buff_29, Effect_Buff_30_37, Effect_Buff_21_23;
};

struct Steages {
  int steageNumber = 0;
  float WaveSecond = 0;
  std::string steageName;
  int map = 0;
  std::string Bgm;
  std::string BBgm;
  int monster1 = 0;
  int monster2 = 0;
  int Boss = 0;
  std::vector<std::string> allMonster;
  float BaseHp = 0;
  int BounsCoin = 0;
  int FirstCoin = 0;
  std::vector<Row> waveDate;
};

struct ItemStetas {
  std::string Name;
  int Level = 0;
  int Rank = 0;
  int HP = 0;
  int MP = 0;
  int ATK = 0;
  float REC = 0;
};

// ---- Parsed table rows -------------------------------------------------------------------------

// One row of "Csv/Enemy" (row index = monster number).
struct EnemyRow {
  int enemyNo = 0;
  std::string name;
  float hp = 0;              // percent of the stage's BaseHp
  float generationRate = 0;  // fraction
  int Atk = 0;
  float speed = 0;     // seconds to walk the lane
  float Atk_wait = 0;  // column 7 for melee, column 13 for a monster with a projectile
  float repel = 0;
  float weight = 0;
  float scale = 100;  // percent
  bool hasBullot = false;
  float bullotHp = 0;
  float bullotAtk = 0;
  float bullotSpeed = 0;
  float bullotRepel = 0;
};

// One row of "Csv/Iteam".
struct IteamRow {
  int ItemNo = 0;
  std::string IteamName;
  float Atk = 0;
  float levelup = 0;
  float Atk_wait = 0;  // empty cell reads 0
  float Mp = 0;
  float Hp = 0;
  float size = 1;
  float Speed = 0;
  float bullotHp = 0;     // ranged summons only; empty cell reads 0
  float bullotSpeed = 0;  // ranged summons only; empty cell reads 0
  float Weight = 0;
};

struct PassiveSkillCells {
  int kind = 0;  // 1..20
  int x = 0;
  int y = 0;  // 0 when the cell is not an integer
};

// One row of "Csv/Charater" (row index = character number).
struct CharaterRow {
  int no = 0;
  std::string name;
  int hp = 0;
  int mp = 0;
  float REC = 0;
  int atk = 0;
  float atkPerRank = 0;
  float hpPerRank = 0;
  float mpPerRank = 0;
  std::array<PassiveSkillCells, 5> skills{};  // skills[k]: level k + 1
};

// ---- Row readers -------------------------------------------------------------------------------
// `tableName` labels errors. Every numeric cell must be a plain decimal number ("%" stripped where
// the layout allows it); anything else is a ContentError naming table, row and column.

ContentResult<EnemyRow> ReadEnemyRow(const Table& table, int enemyNo,
                                     std::string_view tableName = "Csv/Enemy");

// Row `row` of the item table (row 0 is the header).
ContentResult<IteamRow> ReadIteamRow(const Table& table, int row,
                                     std::string_view tableName = "Csv/Iteam");
// The row whose column 0 is the item number / whose column 1 is the item name.
ContentResult<IteamRow> FindIteamByNo(const Table& table, int itemNo,
                                      std::string_view tableName = "Csv/Iteam");
ContentResult<IteamRow> FindIteamByName(const Table& table, std::string_view name,
                                        std::string_view tableName = "Csv/Iteam");

// Overwrites the numeric fields of an item asset from its table row. The battle attack grows with
// the asset's level: Atk = base + levelup × (level − 1).
void ApplyIteamRow(const IteamRow& row, SO_Iteam& item);

// Reads the passive skills of the first `skillLevels` levels (a character of level L uses the
// skills of levels 1 to L); the others stay 0.
ContentResult<CharaterRow> ReadCharaterRow(const Table& table, int charaterNo, int skillLevels = 5,
                                           std::string_view tableName = "Csv/Charater");

// The stage list: one record per scan position (see the stage table layout). A stray line
// yields an empty record, kept so that list indexes still match what the file intends.
ContentResult<std::vector<Steages>> ReadSteages(const Table& table,
                                                std::string_view tableName = "Csv/Steages");

struct IdleLists {
  std::vector<int> enemies;  // column 0 down to its first empty cell
  std::vector<int> bosses;   // column 1 down to its first empty cell
};
ContentResult<IdleLists> ReadIdle(const Table& table, std::string_view tableName = "Csv/Idle");

// Cell parsers shared by the readers and the battle's own row readers (wave rows, boss rows).
// `percent` strips every "%" before parsing.
ContentResult<int> CellInt(const Table& table, int row, int column, std::string_view tableName);
ContentResult<float> CellFloat(const Table& table, int row, int column, std::string_view tableName,
                               bool percent = false);
ContentResult<std::string> CellText(const Table& table, int row, int column,
                                    std::string_view tableName);

// Plain number parsing in the invariant form (point as decimal separator, no grouping).
bool ParseIntText(std::string_view text, int& out);
bool ParseFloatText(std::string_view text, float& out);

}  // namespace ReadCsv
