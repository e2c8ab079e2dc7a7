/*
 * Turns the raw string cells of the content tables into typed records and reports the first bad
 * cell as an error that says where it sits. CellText checks the row and column bounds, CellInt and
 * CellFloat parse what it returns, and a RowReader strings such reads together for the enemy, item
 * and character rows. The stage and idle readers walk the whole table and use the cell functions
 * directly. No state is kept between calls.
 */
#include "data/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace ReadCsv {

namespace detail_records {

ContentError Error(std::string_view table, int row, int column, std::string message) {
  ContentError e;
  e.table = std::string(table);
  e.row = row;
  e.column = column;
  e.message = std::move(message);
  return e;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Collects the first failure of a series of cell reads so a row reader stays a flat list.
class RowReader {
 public:
  // Keeps a reference to the table and a view of the name, so both must outlive the reader.
  RowReader(const Table& table, int row, std::string_view name)
      : table_(table), row_(row), name_(name) {}

  int Int(int column) { return Take(CellInt(table_, row_, column, name_), 0); }
  float Float(int column, bool percent = false) {
    return Take(CellFloat(table_, row_, column, name_, percent), 0.0f);
  }
  // An empty cell reads 0; anything else must be a number.
  float OptionalFloat(int column) {
    auto text = CellText(table_, row_, column, name_);
    // Only a cell that exists and is empty counts as 0; a missing column falls through to Float,
    // which records the error.
    if (text && text->empty()) return 0.0f;
    return Float(column);
  }
  std::string Text(int column) { return Take(CellText(table_, row_, column, name_), std::string()); }

  bool failed() const { return error_.has_value(); }
  // Valid only once failed() is true, since it dereferences the optional.
  ContentError error() const { return *error_; }
  void Fail(int column, std::string message) {
    if (!error_) error_ = Error(name_, row_, column, std::move(message));
  }

 private:
  // Unwraps a cell result, or notes its error and hands back the fallback. Reads after a failure
  // still run, but only the first error is kept, so a row reader must test failed() before it
  // relies on a value.
  template <typename T>
  T Take(ContentResult<T> r, T fallback) {
    if (r) return std::move(*r);
    if (!error_) error_ = r.error();
    return fallback;
  }

  const Table& table_;
  int row_;
  std::string_view name_;
  std::optional<ContentError> error_;
};

// The pointer refers into the caller's table and holds only while that table is alive and
// unchanged. Column -1 in the error means that no single cell is to blame.
ContentResult<const Row*> RowAt(const Table& table, int row, std::string_view name) {
  if (row < 0 || row >= static_cast<int>(table.size()))
    return Error(name, row, -1, "missing row (the table has " + std::to_string(table.size()) +
                                    " rows)");
  return &table[row];
}

}  // namespace detail_records

// The whole text must be one integer: "12" and "+12" pass, "12 " and "1.5" do not. With "12x" the
// leading 12 is already stored in out when this returns false, so callers must check the result
// first.
bool ParseIntText(std::string_view text, int& out) {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;  // the invariant culture accepts an explicit sign
  // from_chars takes a minus but no plus, hence the skip above. This test refuses "+-5", which
  // would otherwise read as -5.
  if (b == e || (b != text.data() && *b == '-')) return false;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e;
}

bool ParseFloatText(std::string_view text, float& out) {
  if (text.empty()) return false;
  // Only digits, one point, a sign and an exponent: from_chars alone would accept "inf" and "nan".
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  }
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  if (b == e || (b != text.data() && *b == '-')) return false;
  // Going through double lets a tiny value such as 1e-50 become 0 instead of a range error. The
  // check after narrowing refuses one such as 1e39, which fits a double but not a float.
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return std::isfinite(out);
}

ContentResult<std::string> CellText(const Table& table, int row, int column,
                                    std::string_view tableName) {
  auto r = detail_records::RowAt(table, row, tableName);
  if (!r) return r.error();
  const Row& cells = **r;
  // Rows may differ in length, so the column is checked against this row's own cells.
  if (column < 0 || column >= static_cast<int>(cells.size()))
    return detail_records::Error(tableName, row, column,
                                 "missing column (the row has " + std::to_string(cells.size()) +
                                     " cells)");
  return cells[column];
}

ContentResult<int> CellInt(const Table& table, int row, int column, std::string_view tableName) {
  auto text = CellText(table, row, column, tableName);
  if (!text) return text.error();
  int v = 0;
  if (!ParseIntText(*text, v))
    return detail_records::Error(tableName, row, column,
                                 "not an integer: " + detail_records::Quoted(*text));
  return v;
}

ContentResult<float> CellFloat(const Table& table, int row, int column, std::string_view tableName,
                               bool percent) {
  auto text = CellText(table, row, column, tableName);
  if (!text) return text.error();
  std::string cell = *text;
  // Only the sign is dropped, nothing is scaled: "25%" reads as 25. The error below still quotes
  // the cell as written.
  if (percent) std::erase(cell, '%');
  float v = 0;
  if (!ParseFloatText(cell, v))
    return detail_records::Error(tableName, row, column,
                                 "not a number: " + detail_records::Quoted(*text));
  return v;
}

// The monster number is the row index itself; column 0 is not read or compared.
ContentResult<EnemyRow> ReadEnemyRow(const Table& table, int enemyNo, std::string_view tableName) {
  // Row 0 is the header; it is never a monster.
  if (enemyNo < 1 || enemyNo >= static_cast<int>(table.size()))
    return detail_records::Error(tableName, enemyNo, -1, "no monster with this number");
  detail_records::RowReader r(table, enemyNo, tableName);
  EnemyRow out;
  out.enemyNo = enemyNo;
  out.name = r.Text(1);
  out.hp = r.Float(3, true);
  // Stored as a fraction: "25%" becomes 0.25.
  out.generationRate = r.Float(4, true) / 100.0f;
  out.Atk = r.Int(5);
  out.speed = r.Float(6, true);
  out.repel = r.Float(8);
  out.weight = r.Float(9);
  out.scale = r.Float(10, true);
  const std::string shot = r.Text(13);
  // Column 13 both picks the layout and carries a value. Exactly "0" means no projectile, and the
  // interval comes from column 7. With "1.5" the interval is 1.5, and columns 12 and 14 to 16 must
  // hold numbers. The comparison is on text, so an empty cell takes the projectile branch and
  // fails there as not a number.
  if (!r.failed() && shot == "0") {
    out.Atk_wait = r.Float(7);
  } else if (!r.failed()) {
    out.hasBullot = true;
    out.Atk_wait = r.Float(13);
    out.bullotHp = r.Float(12, true);
    out.bullotAtk = r.Float(14);
    out.bullotSpeed = r.Float(15);
    out.bullotRepel = r.Float(16);
  }
  if (!r.failed() && out.name.empty()) r.Fail(1, "empty monster name");
  if (r.failed()) return r.error();
  return out;
}

ContentResult<IteamRow> ReadIteamRow(const Table& table, int row, std::string_view tableName) {
  if (row < 1 || row >= static_cast<int>(table.size()))
    return detail_records::Error(tableName, row, -1, "missing row");
  detail_records::RowReader r(table, row, tableName);
  IteamRow out;
  out.ItemNo = r.Int(0);
  out.IteamName = r.Text(1);
  out.Atk = r.Float(5, true);
  out.levelup = r.Float(6, true);
  // Columns 7, 12 and 13 may be blank, though the cells must exist; the other numeric columns must
  // hold a number.
  out.Atk_wait = r.OptionalFloat(7);
  out.Mp = r.Float(8);
  out.Hp = r.Float(9);
  out.size = r.Float(10);
  out.Speed = r.Float(11);
  out.bullotHp = r.OptionalFloat(12);
  out.bullotSpeed = r.OptionalFloat(13);
  out.Weight = r.Float(14);
  if (!r.failed() && out.IteamName.empty()) r.Fail(1, "empty item name");
  if (r.failed()) return r.error();
  return out;
}

ContentResult<IteamRow> FindIteamByNo(const Table& table, int itemNo, std::string_view tableName) {
  // Matching compares text, so item 7 finds "7" but not "07". The scan starts below the header,
  // and the first match wins when a number repeats.
  const std::string key = std::to_string(itemNo);
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!table[i].empty() && table[i][0] == key) return ReadIteamRow(table, static_cast<int>(i), tableName);
  }
  return detail_records::Error(tableName, -1, 0, "no item numbered " + key);
}

ContentResult<IteamRow> FindIteamByName(const Table& table, std::string_view name,
                                        std::string_view tableName) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Rows with fewer than two cells are passed over instead of ending the search with an error.
    if (table[i].size() > 1 && table[i][1] == name)
      return ReadIteamRow(table, static_cast<int>(i), tableName);
  }
  return detail_records::Error(tableName, -1, 1, "no item named " + detail_records::Quoted(name));
}

// The row's name, bullotHp and bullotSpeed are not copied; a caller that needs them must take them
// from the row.
void ApplyIteamRow(const IteamRow& row, SO_Iteam& item) {
  item.ItemNo = row.ItemNo;
  item.levelup = row.levelup;
  // levelup must be stored before this line, which reads it back from the item. The base comes
  // from the row, so applying a row twice does not add up: Atk 10, levelup 2 and level 3 give 10 +
  // 2 × 2 = 14 each time.
  item.Atk = row.Atk + item.levelup * (item.level - 1);
  // Column 7 holds the attack interval of a summon only; other kinds keep their asset's value.
  if (item.type == IteamType::召喚) item.Atk_wait = row.Atk_wait;
  item.Mp = row.Mp;
  item.Hp = row.Hp;
  item.size = row.size;
  item.Speed = row.Speed;
  item.Weight = row.Weight;
}

ContentResult<CharaterRow> ReadCharaterRow(const Table& table, int charaterNo, int skillLevels,
                                           std::string_view tableName) {
  if (charaterNo < 1 || charaterNo >= static_cast<int>(table.size()))
    return detail_records::Error(tableName, charaterNo, -1, "no character with this number");
  detail_records::RowReader r(table, charaterNo, tableName);
  CharaterRow out;
  out.no = r.Int(0);
  out.name = r.Text(1);
  out.hp = r.Int(3);
  out.mp = r.Int(4);
  out.REC = r.Float(5);
  out.atk = r.Int(6);
  out.atkPerRank = r.Float(7);
  out.hpPerRank = r.Float(8);
  out.mpPerRank = r.Float(9);
  // Each level spans four columns, of which three are read: level 1 uses 11 to 13, level 5 uses 27
  // to 29. The cap of 5 keeps k inside the skills array. Cells of levels beyond skillLevels are
  // not looked at, so they cannot fail the row.
  for (int k = 0; k < std::min(skillLevels, 5) && !r.failed(); ++k) {
    auto& s = out.skills[k];
    s.kind = r.Int(11 + 4 * k);
    s.x = r.Int(12 + 4 * k);
    if (r.failed()) break;
    if (s.kind < 1 || s.kind > 20) {
      r.Fail(11 + 4 * k, "passive skill kind " + std::to_string(s.kind) + " is not 1-20");
      break;
    }
    int y = 0;
    auto yText = CellText(table, charaterNo, 13 + 4 * k, tableName);
    // A missing, empty or non-integer cell gives 0 without failing the row. y counts only when the
    // parse succeeded, because "5x" leaves 5 in it.
    s.y = yText && ParseIntText(*yText, y) ? y : 0;
  }
  // Characters are fetched by row index, so column 0 must agree with it; otherwise a moved line
  // would silently supply another character's values.
  if (!r.failed() && out.no != charaterNo)
    r.Fail(0, "character number " + std::to_string(out.no) + " sits in row " +
                  std::to_string(charaterNo));
  if (r.failed()) return r.error();
  return out;
}

ContentResult<std::vector<Steages>> ReadSteages(const Table& table, std::string_view tableName) {
  std::vector<Steages> list;
  const int rows = static_cast<int>(table.size());
  int r = 0;
  while (r < rows) {
    Steages stage;
    // A row outside a block, even one with no cells, adds one default record and advances the scan
    // by a single row.
    if (table[r].empty() || table[r][0] != "stage_number") {
      list.push_back(std::move(stage));
      ++r;
      continue;
    }
    // Offsets 0 to 12 must exist, so a block starting at row 20 needs a table of at least 33 rows.
    if (r + 12 >= rows)
      return detail_records::Error(tableName, r, -1, "stage block ends before its 13 value rows");
    // Each value sits in column 1 of its row; column 0 is a label the reader ignores.
    std::optional<ContentError> err;
    // The first error stays in err and turns later calls into no-ops, so the reads below need just
    // one check after the last of them. With emptyIsOne a blank cell gives 1, while a missing cell
    // is still an error.
    auto takeInt = [&](int offset, bool emptyIsOne) -> int {
      if (err) return 0;
      auto text = CellText(table, r + offset, 1, tableName);
      if (!text) { err = text.error(); return 0; }
      if (emptyIsOne && text->empty()) return 1;
      auto x = CellInt(table, r + offset, 1, tableName);
      if (!x) { err = x.error(); return 0; }
      return *x;
    };
    auto takeText = [&](int offset) -> std::string {
      if (err) return {};
      auto text = CellText(table, r + offset, 1, tableName);
      if (!text) { err = text.error(); return {}; }
      return *text;
    };
    // Offset 0 is the "stage_number" row itself, which carries the number in column 1.
    stage.steageNumber = takeInt(0, false);
    stage.WaveSecond = static_cast<float>(takeInt(1, false));
    stage.steageName = takeText(2);
    stage.map = takeInt(3, false);
    stage.Bgm = takeText(4);
    stage.BBgm = takeText(5);
    stage.monster1 = takeInt(6, true);
    stage.monster2 = takeInt(7, true);
    stage.Boss = takeInt(8, true);
    const std::string all = takeText(9);
    stage.BaseHp = static_cast<float>(takeInt(10, false));
    stage.BounsCoin = takeInt(11, false);
    stage.FirstCoin = takeInt(12, false);
    if (err) return *err;
    // Splits at each comma and keeps empty pieces: "3,5,,8" gives four entries, the third empty. A
    // blank cell gives one empty entry, so allMonster has at least one element.
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = all.find(',', start);
      stage.allMonster.push_back(all.substr(start, comma == std::string::npos ? std::string::npos
                                                                              : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    int w = r + 13;
    auto column0Is = [&](int row, std::string_view text) {
      return !table[row].empty() && table[row][0] == text;
    };
    // Wave rows are copied whole and unparsed. For a block at row 0 with "end" in row 16, rows 13
    // to 15 become the waves and the scan resumes at row 17.
    while (w < rows && !column0Is(w, "end") && !column0Is(w, "stage_number")) {
      stage.waveDate.push_back(table[w]);
      ++w;
    }
    // Without its "end" row the block would swallow the later stages: their value rows would
    // become wave rows and the list would lose a stage.
    if (w >= rows || !column0Is(w, "end"))
      return detail_records::Error(tableName, r, 0,
                                   "stage block " + std::to_string(stage.steageNumber) +
                                       " has no \"end\" row");
    if (stage.waveDate.empty())
      return detail_records::Error(tableName, r, 0,
                                   "stage block " + std::to_string(stage.steageNumber) +
                                       " has no wave rows");
    list.push_back(std::move(stage));
    r = w + 1;
  }
  return list;
}

ContentResult<IdleLists> ReadIdle(const Table& table, std::string_view tableName) {
  IdleLists out;
  // Reads from row 0, as this table has no header, and stops at the first empty or missing cell:
  // 4, 7, blank, 9 yields 4 and 7. Each column stops on its own, so the lists may differ in
  // length.
  auto column = [&](int c, std::vector<int>& into) -> std::optional<ContentError> {
    for (int r = 0; r < static_cast<int>(table.size()); ++r) {
      if (static_cast<int>(table[r].size()) <= c || table[r][c].empty()) break;
      auto v = CellInt(table, r, c, tableName);
      if (!v) return v.error();
      into.push_back(*v);
    }
    return std::nullopt;
  };
  if (auto e = column(0, out.enemies)) return *e;
  if (auto e = column(1, out.bosses)) return *e;
  return out;
}

}  // namespace ReadCsv
