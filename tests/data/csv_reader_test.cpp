/*
 * Pins the CSV dialect of MyReadCSV from single lines up to whole texts, then the writing side and
 * the loader behind Read. Only a carriage return with line feed ends a row, blank rows are
 * dropped, and a quote counts only at the start of a cell. Trimming and the text loader are static
 * settings shared by all tests, so a test that changes one puts it back before its checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/read_csv.h"

namespace {

using ReadCsv::MyReadCSV;
using Cells = std::vector<std::string>;

// GoogleTest appends name to the test's own name, so it must be unique in its list and made of
// letters, digits and underscores.
struct LineCase {
  const char* name;
  std::string line;
  Cells cells;
};

class ParseLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineCases, Cells) {
  const auto& c = GetParam();
  auto got = MyReadCSV::ParseLine(c.line);
  ASSERT_TRUE(got.ok()) << got.error().ToString();
  EXPECT_EQ(*got, c.cells);
}

// A quote inside an unquoted cell is plain text. A quoted cell that is still open at the end of
// the line takes in the line end, so "abc comes back with a carriage return and line feed that the
// input did not have; a lone quote gives an empty cell instead.
INSTANTIATE_TEST_SUITE_P(
    Csv, ParseLineCases,
    ::testing::Values(
        LineCase{"plain", "a,b,c", {"a", "b", "c"}},
        LineCase{"trailing_separator", "a,b,", {"a", "b", ""}},
        LineCase{"only_separator", ",", {"", ""}},
        LineCase{"empty_middle", "a,,c", {"a", "", "c"}},
        LineCase{"empty_line", "", {""}},
        LineCase{"quoted_keeps_separator", "\"1,2,3\",x", {"1,2,3", "x"}},
        LineCase{"doubled_quote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        LineCase{"quoted_last_cell", "x,\"a,b\"", {"x", "a,b"}},
        LineCase{"quoted_then_trailing_separator", "\"a\",", {"a", ""}},
        LineCase{"quote_inside_unquoted", "ab\"cd,e", {"ab\"cd", "e"}},
        LineCase{"open_quote_at_end", "x,\"abc", {"x", "abc\r\n"}},
        LineCase{"lone_quote", "\"", {""}},
        LineCase{"spaces_kept", " a , b ", {" a ", " b "}},
        LineCase{"utf8_cells", "\"史萊姆,貓又\",鳳凰", {"史萊姆,貓又", "鳳凰"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Csv, BadQuoteEscapeIsAnErrorWithTheFixedText) {
  // After a closing quote only a separator or the end of the line may follow. In the third line
  // the doubled quote is fine, and the blank before the comma is what breaks the rule.
  for (const char* line : {"\"abc\"x,y", "a,\"b\"c", "\"a\"\"b\" ,c"}) {
    auto got = MyReadCSV::ParseLine(line);
    ASSERT_FALSE(got.ok()) << line;
    EXPECT_EQ(got.error().message, "格式错误，错误的双引号转义") << line;
  }
}

TEST(Csv, BadQuoteInTableNamesTableAndLine) {
  // Row 1 sits on line 3 because the blank line in between is dropped.
  auto got = MyReadCSV::ParseText("h1,h2\r\n\r\n\"x\"y,2\r\n", "Csv/Test");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().table, "Csv/Test");
  EXPECT_EQ(got.error().row, 1);
  EXPECT_EQ(got.error().line, 3);
  EXPECT_EQ(got.error().column, 0);
  EXPECT_NE(got.error().ToString().find("Csv/Test"), std::string::npos);
  EXPECT_NE(got.error().ToString().find("line 3"), std::string::npos);
}

struct TextCase {
  const char* name;
  std::string text;
  std::vector<Cells> rows;
};

class ParseTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParseTextCases, Rows) {
  const auto& c = GetParam();
  auto got = MyReadCSV::ParseText(c.text);
  ASSERT_TRUE(got.ok()) << got.error().ToString();
  EXPECT_EQ(*got, c.rows);
}

// A line feed alone stays inside its cell. Lines are split before quotes are looked at, so an open
// quote ends with its line, and the rest, c", is read as an unquoted cell with its quote kept.
INSTANTIATE_TEST_SUITE_P(
    Csv, ParseTextCases,
    ::testing::Values(
        TextCase{"crlf_rows", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        TextCase{"no_final_line_end", "a\r\nb", {{"a"}, {"b"}}},
        TextCase{"blank_lines_vanish", "\r\n\r\na\r\n\r\nb\r\n\r\n", {{"a"}, {"b"}}},
        TextCase{"lf_only_is_one_line", "a,b\nc,d\n", {{"a", "b\nc", "d\n"}}},
        TextCase{"quote_does_not_span_lines", "\"a,b\r\nc\"\r\n", {{"a,b\r\n"}, {"c\""}}},
        TextCase{"empty_text", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Csv, LinesFollowTheFile) {
  auto got = MyReadCSV::ParseTextLined("a\r\n\r\nb\nc\r\nd");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->lines, (std::vector<int>{1, 3, 5}));
}

TEST(Csv, TrimSetting) {
  MyReadCSV::_trimColumns = true;
  auto got = MyReadCSV::ParseLine(" a ,\" b \", c ");
  // Switched back before the assertions, as a failed ASSERT would leave the test with trimming
  // still on. Blanks inside quotes are trimmed too.
  MyReadCSV::_trimColumns = false;
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (Cells{"a", "b", "c"}));
}

TEST(Csv, FormatCell) {
  struct Case {
    std::string in, out;
  };
  // A comma or a leading quote is what makes a cell quoted, and only then are its inner quotes
  // doubled.
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \"hi\""},      // quotes without a comma stay as they are
      {"two\r\nlines", "two\r\nlines"},  // so do line breaks
      {"a,b", "\"a,b\""},
      {"x \"y\",z", "\"x \"\"y\"\",z\""},
      {"\"lead", "\"\"\"lead\""},  // a leading quote would otherwise open a quoted cell
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MyReadCSV::GetCSVFormat(c.in), c.out) << c.in;
}

TEST(Csv, FormattedLineReadsBack) {
  // The cells cover both sides of that choice: end" is written as it is, because a quote that does
  // not lead a cell reads back as text.
  const Cells cells = {"1,2", "say \"hi\"", "", "\"lead", "end\""};
  const std::string line = MyReadCSV::GetCSVFormatLine(cells);
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  auto back = MyReadCSV::ParseText(line);
  ASSERT_TRUE(back.ok()) << back.error().ToString();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front(), cells);
}

TEST(Csv, ReadUsesTheLoaderAndReportsMissingResources) {
  MyReadCSV::SetTextLoader([](std::string_view path) -> std::optional<std::string> {
    if (path == "Csv/Here") return std::string("a,b\r\n");
    return std::nullopt;
  });
  auto here = MyReadCSV::Read("Csv/Here");
  auto gone = MyReadCSV::Read("Csv/Gone");
  // The loader is put back before the results are checked, so a failed ASSERT cannot leave the
  // stub in place for later tests.
  MyReadCSV::ResetTextLoader();
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(*here, (std::vector<Cells>{{"a", "b"}}));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().table, "Csv/Gone");
}

}  // namespace
