/*
 * Turns CSV text into rows of cells and formats cells back into CSV. Read gets the text from the
 * installed loader, or from LoadTableText if there is none, and passes it down through ParseText
 * and ParseTextLined to ParseLine. ParseLine knows just the column of a fault; ParseTextLined adds
 * table, row and line on the way back. The loader is a single setting shared by all reads.
 */
#include "data/read_csv.h"

#include <utility>

#include "data/text_source.h"

namespace ReadCsv {

namespace detail_read_csv {

MyReadCSV::TextLoader& Loader() {
  static MyReadCSV::TextLoader loader;
  return loader;
}

std::string Trimmed(std::string s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace detail_read_csv

void MyReadCSV::SetTextLoader(TextLoader loader) { detail_read_csv::Loader() = std::move(loader); }
void MyReadCSV::ResetTextLoader() { detail_read_csv::Loader() = nullptr; }

ContentResult<Table> MyReadCSV::Read(std::string_view filePath) {
  std::optional<std::string> text;
  // An installed loader replaces the default source completely: if it returns no text, the result
  // is "missing resource" and LoadTableText is not tried.
  if (auto& loader = detail_read_csv::Loader()) {
    text = loader(filePath);
  } else {
    text = LoadTableText(filePath);
  }
  if (!text) {
    ContentError err;
    err.table = std::string(filePath);
    err.message = "missing resource";
    return err;
  }
  return ParseText(*text, filePath);
}

ContentResult<Table> MyReadCSV::ParseText(std::string_view text, std::string_view tableName) {
  auto lined = ParseTextLined(text, tableName);
  if (!lined) return lined.error();
  return std::move(lined->rows);
}

ContentResult<LinedTable> MyReadCSV::ParseTextLined(std::string_view text,
                                                    std::string_view tableName) {
  LinedTable out;
  int line = 1;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find("\r\n", pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view piece = text.substr(pos, end - pos);
    if (!piece.empty()) {
      auto cells = ParseLine(piece);
      if (!cells) {
        ContentError err = cells.error();
        err.table = std::string(tableName);
        err.row = static_cast<int>(out.rows.size());
        err.line = line;
        // A lone line feed does not split rows, so the faulty text may sit on a later file line.
        return err;
      }
      out.rows.push_back(std::move(*cells));
      // Kept in step with rows: lines[i] is the file line on which rows[i] starts.
      out.lines.push_back(line);
    }
    // A quoted cell may hold lone line feeds. They are counted after the row is stored, so its own
    // number stays that of its first line.
    for (char c : piece) {
      if (c == '\n') ++line;
    }
    if (last) break;
    ++line;
    pos = end + 2;
  }
  return out;
}

ContentResult<Row> MyReadCSV::ParseLine(std::string_view line) {
  const char sep = static_cast<char>(_csvSeparator);
  Row result;
  std::string cell;
  bool inQuotes = false;
  bool started = false;
  bool openAtEnd = false;

  auto finish = [&] {
    result.push_back(_trimColumns ? detail_read_csv::Trimmed(std::move(cell)) : std::move(cell));
    cell.clear();
    inQuotes = false;
    started = false;
  };

  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = line[i];
    // A quote opens a quoted cell only as its first character; later in an unquoted cell it is
    // ordinary text, so a"b is read as it stands.
    if (c == '"' && !started) {
      inQuotes = true;
      started = true;
    } else if (inQuotes) {
      // Checked first because the branches below look at line[i + 1]. A quote here closes the
      // cell; any other character means the cell was left open.
      if (i + 1 == n) {
        if (c == '"') {
          inQuotes = false;
        } else {
          cell.push_back(c);
          openAtEnd = true;
        }
      } else if (c != '"') {
        cell.push_back(c);
      } else if (line[i + 1] == sep) {
        finish();
        ++i;
      } else if (line[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else {
        ContentError err;
        err.column = static_cast<int>(result.size());
        err.message = kQuoteEscapeError;
        return err;
      }
    } else if (c == sep) {
      finish();
    } else {
      cell.push_back(c);
      started = true;
    }
  }

  // Nothing has begun since the last separator, so the line ends in an empty cell: "a," gives two
  // cells.
  if (!started) {
    result.emplace_back();
  } else {
    if (openAtEnd) cell += "\r\n";
    result.push_back(_trimColumns ? detail_read_csv::Trimmed(std::move(cell)) : std::move(cell));
  }
  return result;
}

std::string MyReadCSV::GetCSVFormat(std::string_view str) {
  // A leading quote must be quoted too, or the reader would take it for an opening quote and the
  // cell would come back with a line end appended.
  const bool needsQuotes =
      str.find(',') != std::string_view::npos || (!str.empty() && str.front() == '"');
  if (!needsQuotes) return std::string(str);
  std::string out = "\"";
  for (char c : str) {
    // Quotes inside a quoted cell are doubled, which ParseLine undoes: a,"b" is written as
    // "a,""b""".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string MyReadCSV::GetCSVFormatLine(const std::vector<std::string>& strList) {
  std::string out;
  for (std::size_t i = 0; i < strList.size(); ++i) {
    if (i) out.push_back(',');
    out += GetCSVFormat(strList[i]);
  }
  // Ends the row the way ParseTextLined splits it. An empty list gives a bare line end, which
  // reads back as no row.
  out += "\r\n";
  return out;
}

}  // namespace ReadCsv
