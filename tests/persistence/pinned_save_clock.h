#pragma once
// The save rules read the local date and the system language; tests that replay saved files
// pin both, so a file means the same on every day and every machine.
#include <ctime>
#include <string>

#include "persistence/save_manager.h"

namespace sandrift_test {

inline void PinSaveClock() {
  SaveManager::localTime = [] {
    std::tm t{};
    t.tm_year = 126;  // 2026-12-23
    t.tm_mon = 11;
    t.tm_mday = 23;
    return t;
  };
  SaveManager::systemLanguage = [] { return std::string("en_US.UTF-8"); };
}

}  // namespace sandrift_test
