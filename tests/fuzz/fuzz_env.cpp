// Fuzz inputs make every parser complain; the complaints are expected, so they are kept out of
// the test output.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "engine/debug.h"

namespace fuzz_env {

class QuietLogs : public ::testing::Environment {
 public:
  void SetUp() override {
    engine::Debug::SetStderr(false);
    engine::Debug::SetSink([](engine::LogLevel, const std::string&) {});
    spdlog::set_level(spdlog::level::off);
  }
};

const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLogs);

}  // namespace fuzz_env
