/*
 * Redirects the engine's static logging and storage for the length of a test and puts them back
 * afterwards. LogCapture collects debug lines in memory, while DataDirTest points Storage at a
 * fresh temporary directory that it deletes at the end.
 */
#pragma once
// Shared by the engine-services tests: a private data dir per test and a log capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/debug.h"
#include "engine/settings.h"
#include "engine/storage.h"

namespace svc_test {

class LogCapture {
 public:
  LogCapture() {
    engine::Debug::SetStderr(false);
    // The sink holds a pointer to this object, so the object must stay in place until its
    // destructor clears the sink.
    engine::Debug::SetSink([this](engine::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() {
    engine::Debug::SetSink({});
    engine::Debug::SetStderr(true);
  }
  bool Contains(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;
};

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sandrift-svc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    engine::Storage::SetDataDir(dir);
    // Values read from an earlier directory may still be in memory, so both stores are reloaded
    // once the new one is set.
    engine::PlayerPrefs::Reload();
    engine::Settings::Reload();
  }
  void TearDown() override {
    // A failure hook left by a test that ended early would break writes in later tests.
    engine::Storage::SetFailureHook({});
    engine::Storage::SetDataDir({});
    engine::PlayerPrefs::Reload();
    engine::Settings::Reload();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& d) const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives an empty list instead of
    // throwing.
    for (auto& e : std::filesystem::directory_iterator(d, ec)) out.push_back(e.path());
    return out;
  }
  std::filesystem::path dir;
  LogCapture log;
};

}  // namespace svc_test
