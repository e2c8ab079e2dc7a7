#pragma once
// A reward record as the shared client describes it; this game credits rewards elsewhere.
#include <cstdint>
#include <string>

struct ClientReward {
  int32_t type = 0;
  int32_t rewardEnum = 0;
  std::string rewardString = "";
  double amount = 0;
  void collect() {}
};
