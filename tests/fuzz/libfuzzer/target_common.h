#pragma once
// Set-up shared by the coverage-guided targets. Every input makes a parser complain; the
// complaints are expected and kept out of the fuzzer's output.
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/debug.h"

namespace fuzz_target {

inline bool Quiet() {
  engine::Debug::SetStderr(false);
  engine::Debug::SetSink([](engine::LogLevel, const std::string&) {});
  spdlog::set_level(spdlog::level::off);
  return true;
}

inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz_target
