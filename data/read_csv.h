#pragma once
// The one reader of the designers' comma-separated tables. It returns raw string cells and never
// converts types; every consumer parses the cells it needs (see data/records.h for the row readers).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/content_error.h"

namespace ReadCsv {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

// Rows together with the 1-based file line each row came from, for pointing designers at a line.
struct LinedTable {
  Table rows;
  std::vector<int> lines;
};

inline constexpr const char* kQuoteEscapeError = "格式错误，错误的双引号转义";

class MyReadCSV {
 public:
  // Fixed at start-up. Only ASCII separators are supported: cells are split byte by byte, which is
  // safe for UTF-8 because no byte of a multi-byte sequence is ASCII.
  static inline char16_t _csvSeparator = u',';
  static inline bool _trimColumns = false;

  // Loads the text resource at `filePath` ("Csv/Enemy") and parses it. Read again on every call.
  static ContentResult<Table> Read(std::string_view filePath);

  // Parsing of text already in memory; `tableName` only labels errors.
  static ContentResult<Table> ParseText(std::string_view text, std::string_view tableName = {});
  static ContentResult<LinedTable> ParseTextLined(std::string_view text,
                                                  std::string_view tableName = {});

  // One line into cells. Fails only on a quote escape error (message kQuoteEscapeError).
  static ContentResult<Row> ParseLine(std::string_view line);

  // The writing side of the format: nothing in the game writes tables.
  static std::string GetCSVFormat(std::string_view str);
  static std::string GetCSVFormatLine(const std::vector<std::string>& strList);

  // Where Read gets its text. Defaults to the engine's resource loader; the content tool and tests
  // may point it elsewhere. Returning nullopt means the resource is missing.
  using TextLoader = std::function<std::optional<std::string>(std::string_view path)>;
  static void SetTextLoader(TextLoader loader);
  static void ResetTextLoader();
};

}  // namespace ReadCsv
