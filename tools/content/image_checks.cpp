// Pictures the game loads by a built name: the buff icons "Image/Buff/Buff_" + two-digit number.
#include <cstdio>

#include "tools/content/check.h"

SANDRIFT_CONTENT_CHECK(buff_icons) {
  const auto& buffs = ctx.Rows("Csv/Buff");
  for (size_t r = 1; r < buffs.size(); ++r) {
    // Buff numbers are the table row + 1, written with at least two digits.
    char name[48];
    std::snprintf(name, sizeof name, "Image/Buff/Buff_%02zu", r + 1);
    if (!ctx.Resolve(name, {".json", ".svg", ".png"}))
      ctx.ReportAt("Csv/Buff", int(r), 0, std::string("missing icon ") + name);
  }
}
