/*
 * Turns hex text into bytes pair by pair, dropping an odd last digit.
 */
#pragma once
#include <string>
#include <string_view>

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}
