#pragma once
// A price in one of the account's currencies.
#include <cstdint>

struct ItemCost {
  int32_t currency = 0;  // 0 coin, 1 credit, 2 gem
  double amount = 0;
};
