// The designers' tables: the CSV reader and every row reader over what it parsed. The first
// byte picks the reader, the rest is the table text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/read_csv.h"
#include "data/records.h"
#include "tests/fuzz/libfuzzer/target_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = fuzz_target::Quiet();
  if (size == 0 || !ready) return 0;
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto lined = ReadCsv::MyReadCSV::ParseTextLined(text, "Csv/Fuzz");
  if (!lined) return 0;
  const ReadCsv::Table& t = lined->rows;
  const int rows = static_cast<int>(t.size());
  switch (pick % 6) {
    case 0:
      for (int r = -1; r <= rows; ++r) (void)ReadCsv::ReadEnemyRow(t, r);
      break;
    case 1:
      for (int r = -1; r <= rows; ++r) (void)ReadCsv::ReadIteamRow(t, r);
      (void)ReadCsv::FindIteamByNo(t, 1001);
      (void)ReadCsv::FindIteamByName(t, "箭矢");
      break;
    case 2:
      for (int r = -1; r <= rows; ++r) (void)ReadCsv::ReadCharaterRow(t, r, 1 + (pick >> 3) % 5);
      break;
    case 3:
      (void)ReadCsv::ReadSteages(t);
      break;
    case 4:
      (void)ReadCsv::ReadIdle(t);
      break;
    default:
      // What the writer makes of the cells reads back.
      for (const auto& row : t) (void)ReadCsv::MyReadCSV::ParseLine(ReadCsv::MyReadCSV::GetCSVFormatLine(row));
      break;
  }
  return 0;
}
