#pragma once
// The buff catalogue rows, the live level of each buff, and the info-text markers.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/content_error.h"
#include "data/read_csv.h"

struct SkillData {
  std::string skillName;
  std::string skillEffect;
  int skillNo = 0;  // 1-based line of the table file; the header is line 1
  int maxLevel = 0;
  int Weight = 0;  // draw class 1-3
};

class ISkill {
 public:
  int buffLevel = 0;
  SkillData data;
  std::function<void()> action;

  bool BuffLevelUp() {
    if (!CheckCanLevelUp()) return false;
    ++buffLevel;
    return true;
  }
  bool CheckCanLevelUp() const { return buffLevel < data.maxLevel; }
};

// "$x$" becomes x × level (halves to even), "@x@" becomes x ÷ level rounded up; the character
// after a closing marker is dropped. Empty when a marker is never closed or holds no number.
std::optional<std::string> ParseBuffInfo(std::string_view info, int level);
// The level-0 text: every "$" and "@" removed, nothing else changed.
std::string StripBuffMarkers(std::string_view info);
// The error text of a bad info text, or empty when it parses.
std::string CheckBuffInfo(std::string_view info);

// Builds the catalogue rows from the table (row 0 is the header). `names` are the registered
// handler names; a row naming none, a name given twice, or a bad number cell is a content error.
ReadCsv::ContentResult<std::vector<SkillData>> BuildSkillData(const ReadCsv::Table& rows,
                                                              const std::set<std::string>& names,
                                                              std::string_view table = "Csv/Buff");
