#include "progression/iteam_panel.h"

#include "data/read_csv.h"
#include "engine/debug.h"

namespace {

float PercentCell(const std::vector<std::string>& row, size_t col) {
  if (col >= row.size()) return 0.f;
  std::string s;
  for (char c : row[col])
    if (c != '%') s += c;
  try {
    return s.empty() ? 0.f : std::stof(s);
  } catch (...) {
    return 0.f;
  }
}

}  // namespace

void IteamPanel::ReadTable() {
  auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam");
  if (table) IteamLists = *table;
  else engine::Debug::LogError(table.error().ToString());
}

void IteamPanel::Init() {
  ReadTable();
  itemLevelDic.clear();
  iteamDatas.clear();
}

int IteamPanel::FindItem(const std::string& itemNo) {
  if (IteamLists.empty()) ReadTable();
  for (size_t i = 0; i < IteamLists.size(); ++i)
    if (!IteamLists[i].empty() && IteamLists[i][0] == itemNo) return static_cast<int>(i);
  engine::Debug::Log("沒找到對應編號道具");
  return 0;
}

std::optional<std::vector<std::string>> IteamPanel::FindItemData(const std::string& name) {
  if (IteamLists.empty()) ReadTable();
  for (const auto& row : IteamLists)
    if (row.size() > 1 && row[1] == name) return row;
  engine::Debug::Log("沒找到對應編號道具");
  return std::nullopt;
}

std::shared_ptr<ReadCsv::SO_Iteam> IteamPanel::ItemInit(const std::shared_ptr<ReadCsv::SO_Iteam>& data) {
  if (!data) return nullptr;
  auto copy = std::make_shared<ReadCsv::SO_Iteam>(*data);
  auto row = FindItemData(data->IteamName);
  if (!row) return copy;
  const auto& r = *row;
  try {
    copy->ItemNo = r.size() > 0 && !r[0].empty() ? std::stoi(r[0]) : copy->ItemNo;
  } catch (...) {
  }
  copy->Hp = PercentCell(r, 9);
  copy->Mp = PercentCell(r, 8);
  copy->Atk = PercentCell(r, 5);
  copy->Speed = PercentCell(r, 11);
  copy->levelup = PercentCell(r, 6);
  return copy;
}
