// The designers' tables as a hostile editor might leave them: the reader, the row readers and
// the buff table must refuse bad text with an error that names where it is, and never crash.
#include <gtest/gtest.h>

#include <set>

#include "data/read_csv.h"
#include "data/records.h"
#include "skills/skill_data.h"
#include "tests/fuzz/fuzz_common.h"

namespace fuzz_csv {

using ReadCsv::MyReadCSV;
using ReadCsv::Row;
using ReadCsv::Table;

// Quotes, commas and line ends in the combinations that steer the parser, including a lone \r or
// \n as opposed to the \r\n that ends a row.
const std::vector<std::string> kTokens = {",", "\"", "\"\"", "\",", ",\"", "\r\n", "\n", "\r", "%", "$", "@",
                                          "-", ".", "stage_number", ",,", "\"\r\n"};

// Callers must check for an empty result before using it, since they choose a seed with a modulo
// by its size.
std::vector<std::string> ShippedTables() {
  std::vector<std::string> out;
  for (const auto& p : fuzz::FilesUnder(std::filesystem::path(SANDRIFT_CONTENT_DIR) / "Csv", ".csv"))
    out.push_back(fuzz::ReadFile(p));
  return out;
}

// Brackets keep empty cells and commas inside cells visible: a row of "a" and an empty cell prints
// as [a][].
std::string ShowRow(const Row& r) {
  std::string s;
  for (const auto& c : r) s += "[" + fuzz::Show(c, 60) + "]";
  return s;
}

// Parsed cells written back by the writer read as the same cells.
void ExpectLineRoundTrip(const Row& cells) {
  std::string line = MyReadCSV::GetCSVFormatLine(cells);
  // Also guards the resize below, which would wrap round on a line shorter than two characters. An
  // ASSERT leaves only this helper, so callers have to check for failure themselves.
  ASSERT_TRUE(line.ends_with("\r\n"));
  line.resize(line.size() - 2);
  auto back = MyReadCSV::ParseLine(line);
  ASSERT_TRUE(back.ok()) << "writer output does not read: " << fuzz::Show(line);
  EXPECT_EQ(*back, cells) << "line " << fuzz::Show(line);
}

// Each mutated table must either parse or be refused with the one quoting error. Rows and columns
// in the error count from 0, lines from 1.
TEST(CsvFuzz, MutatedTablesParseOrNameTheirFaultyLine) {
  const auto seeds = ShippedTables();
  ASSERT_FALSE(seeds.empty());
  fuzz::Mutator m(1001, kTokens);
  const int n = fuzz::Iterations(5000);
  for (int it = 0; it < n; ++it) {
    const std::string text = m.Mutate(seeds[it % seeds.size()], seeds);
    auto r = MyReadCSV::ParseTextLined(text, "Csv/Fuzz");
    if (!r.ok()) {
      const auto& e = r.error();
      EXPECT_EQ(e.table, "Csv/Fuzz") << "iteration " << it;
      EXPECT_EQ(e.message, ReadCsv::kQuoteEscapeError) << "iteration " << it;
      EXPECT_GE(e.row, 0);
      EXPECT_GE(e.column, 0);
      EXPECT_GE(e.line, 1);
      EXPECT_NE(e.ToString().find("Csv/Fuzz"), std::string::npos) << e.ToString();
      continue;
    }
    // rows and lines run in parallel, lines[i] being the source line of rows[i]. The numbers must
    // rise strictly but may jump, as empty lines give no row.
    ASSERT_EQ(r->rows.size(), r->lines.size()) << "iteration " << it;
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
      ASSERT_FALSE(r->rows[i].empty());
      if (i) {
        EXPECT_GT(r->lines[i], r->lines[i - 1]) << "iteration " << it;
      }
    }
    // Round-tripping every row is slow on big tables; a few rows per input are enough.
    for (int k = 0; k < 4 && !r->rows.empty(); ++k) {
      // The loop condition also keeps Below from being called with 0 when all rows were dropped.
      ExpectLineRoundTrip(r->rows[m.Below(r->rows.size())]);
      if (HasFatalFailure()) FAIL() << "iteration " << it;
    }
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(text);
  }
}

// Random cells take one of three paths: with a line end inside, only the single-line parser can
// read them back; a lone empty cell must vanish from a table; all others must come back through
// the table reader.
TEST(CsvFuzz, WrittenCellsReadBackAsTheSameRow) {
  fuzz::Mutator m(1002, kTokens);
  const int n = fuzz::Iterations(6000);
  for (int it = 0; it < n; ++it) {
    Row cells(1 + m.Below(6));
    for (auto& c : cells) c = m.RandomText(12);
    // A line holds no line end of its own, and one lone empty cell is an empty line, which a
    // table drops.
    bool lineEnd = false;
    for (const auto& c : cells) lineEnd |= c.find("\r\n") != std::string::npos;
    const std::string line = MyReadCSV::GetCSVFormatLine(cells);
    // Catches an inner line end in the written text as well. In "a,b\r\n" the first one is found
    // at 3, which is the size 5 minus 2, so the row counts as plain.
    lineEnd |= line.find("\r\n") != line.size() - 2;
    if (lineEnd) {
      ExpectLineRoundTrip(cells);
    } else if (cells.size() == 1 && cells[0].empty()) {
      auto t = MyReadCSV::ParseText(line, "Csv/Fuzz");
      ASSERT_TRUE(t.ok());
      EXPECT_TRUE(t->empty());
    } else {
      // The line is written twice to show that the reader ends the first row in the right place
      // and starts the second afresh.
      auto t = MyReadCSV::ParseText(line + line, "Csv/Fuzz");
      ASSERT_TRUE(t.ok()) << "iteration " << it << ": " << ShowRow(cells);
      ASSERT_EQ(t->size(), 2u) << "iteration " << it << ": " << ShowRow(cells);
      EXPECT_EQ((*t)[0], cells) << "iteration " << it << ": " << fuzz::Show(line);
      EXPECT_EQ((*t)[1], cells);
    }
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

// Runs a row reader and checks that a refusal says which table it met.
template <class Result>
void ExpectNamedError(const Result& r, const std::string& table, int it) {
  // Success is fine, since a mutation may leave a row valid; only the content of a refusal is
  // checked.
  if (r.ok()) return;
  EXPECT_EQ(r.error().table, table) << "iteration " << it;
  EXPECT_FALSE(r.error().message.empty()) << "iteration " << it;
}

TEST(CsvFuzz, RowReadersRefuseMutatedRowsWithTheirTableNamed) {
  const std::filesystem::path dir = std::filesystem::path(SANDRIFT_CONTENT_DIR) / "Csv";
  const struct {
    const char* file;
    const char* table;
  } tables[] = {{"Enemy.csv", "Csv/Enemy"}, {"Iteam.csv", "Csv/Iteam"}, {"Charater.csv", "Csv/Charater"},
                {"Steages.csv", "Csv/Steages"}, {"Idle.csv", "Csv/Idle"}};
  fuzz::Mutator m(1003, kTokens);
  const int n = fuzz::Iterations(150);
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    const std::string seed = fuzz::ReadFile(dir / t.file);
    ASSERT_FALSE(seed.empty());
    for (int it = 0; it < n; ++it) {
      const std::string text = m.Mutate(seed);
      auto parsed = MyReadCSV::ParseText(text, t.table);
      // Text that does not parse as a table is passed over, as the first test already covers those
      // errors.
      if (!parsed) continue;
      const Table& table = *parsed;
      const int rows = static_cast<int>(table.size());
      const std::string name = t.table;
      if (name == "Csv/Enemy") {
        // The bound is <= on purpose: with 3 rows, index 3 lies one past the end. That and the -1
        // below must come back as an error and not read outside the table.
        for (int r = 0; r <= rows; ++r) ExpectNamedError(ReadCsv::ReadEnemyRow(table, r), name, it);
        ExpectNamedError(ReadCsv::ReadEnemyRow(table, -1), name, it);
      } else if (name == "Csv/Iteam") {
        for (int r = 0; r <= rows; ++r) ExpectNamedError(ReadCsv::ReadIteamRow(table, r), name, it);
        ExpectNamedError(ReadCsv::FindIteamByNo(table, 1001), name, it);
        ExpectNamedError(ReadCsv::FindIteamByName(table, "箭矢"), name, it);
      } else if (name == "Csv/Charater") {
        for (int r = 0; r <= rows; ++r)
          ExpectNamedError(ReadCsv::ReadCharaterRow(table, r, 1 + static_cast<int>(m.Below(5))), name, it);
      } else if (name == "Csv/Steages") {
        ExpectNamedError(ReadCsv::ReadSteages(table), name, it);
      } else {
        // Whatever has no branch of its own ends up here, so a table added to the list above needs
        // one, or it is read as Idle.
        ExpectNamedError(ReadCsv::ReadIdle(table), name, it);
      }
      if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(text);
    }
  }
}

TEST(CsvFuzz, BuffTableAndInfoTextsAgreeOnWhatParses) {
  const std::string seed = fuzz::ReadFile(std::filesystem::path(SANDRIFT_CONTENT_DIR) / "Csv" / "Buff.csv");
  auto shipped = MyReadCSV::ParseText(seed, "Csv/Buff");
  ASSERT_TRUE(shipped.ok());
  std::set<std::string> names;
  std::vector<std::string> infos;
  // Row 0 holds headings and is skipped. Rows with a single cell are left out, since the info text
  // is read from the second.
  for (std::size_t r = 1; r < shipped->size(); ++r) {
    if ((*shipped)[r].size() > 1) {
      names.insert((*shipped)[r][0]);
      infos.push_back((*shipped)[r][1]);
    }
  }
  // Shows that the unaltered table builds with these names, so later refusals come from the
  // mutations.
  ASSERT_TRUE(BuildSkillData(*shipped, names).ok());

  // Mostly marker pairs, whole, doubled or with odd amounts inside. 1e38 is far beyond a 64-bit
  // integer, so an amount that wrapped round would show up as a minus sign in the check below.
  fuzz::Mutator m(1004, {"$", "@", "$$", "@@", "$10$", "@3@", "$1e38$", "$0.5$", "@-2@", "$-$", "%", "，"});
  const int n = fuzz::Iterations(4000);
  for (int it = 0; it < n; ++it) {
    const std::string info = m.Mutate(infos[it % infos.size()], infos);
    // CheckBuffInfo returns an empty string when the text is fine. Its verdict must match
    // ParseBuffInfo at levels 1 to 12, or a text accepted by the check could still fail when it is
    // parsed for display.
    const std::string bad = CheckBuffInfo(info);
    const int level = 1 + static_cast<int>(m.Below(12));
    auto text = ParseBuffInfo(info, level);
    EXPECT_EQ(text.has_value(), bad.empty()) << "iteration " << it << ": " << fuzz::Show(info) << " / " << bad;
    // No amount written without a minus sign may come out negative.
    if (text && info.find('-') == std::string::npos) {
      EXPECT_EQ(text->find('-'), std::string::npos) << "iteration " << it << ": " << fuzz::Show(info) << " -> "
                                                    << fuzz::Show(*text);
    }
    // No marker may survive, not even an unpaired one, whether or not the text parses.
    const std::string stripped = StripBuffMarkers(info);
    EXPECT_EQ(stripped.find_first_of("$@"), std::string::npos);
    if (HasFailure()) FAIL() << "iteration " << it;
  }

  for (int it = 0; it < fuzz::Iterations(300); ++it) {
    const std::string text = m.Mutate(seed);
    auto table = MyReadCSV::ParseText(text, "Csv/Buff");
    if (!table) continue;
    // names still comes from the shipped table, so a mutated skill name may not slip into the
    // result. A refusal has to name a row of at least 1, below the headings.
    auto built = BuildSkillData(*table, names);
    if (built) {
      for (const auto& d : *built) {
        EXPECT_TRUE(names.count(d.skillName));
        EXPECT_TRUE(CheckBuffInfo(d.skillEffect).empty());
        EXPECT_GE(d.Weight, 1);
        EXPECT_LE(d.Weight, 3);
      }
    } else {
      EXPECT_EQ(built.error().table, "Csv/Buff");
      EXPECT_GE(built.error().row, 1) << built.error().ToString();
      EXPECT_GE(built.error().column, 0) << built.error().ToString();
    }
    if (HasFailure()) FAIL() << "iteration " << it << ": " << fuzz::Show(text);
  }
}

}  // namespace fuzz_csv
