/*
 * Checks what the platform layer reports about the machine and how it opens a web address. The
 * tests work on process-wide state: environment variables, the paths of the machine id files and
 * the browser command. Those that replace the paths or the command put the usual values back at
 * their end, while the locale test leaves its variables unset. Files they need are written to
 * directories made by TempDir.
 */
#include "platform/device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::Device;
using platform::SystemLanguage;

// Deletes whatever the directory held, so two tests must not share a name.
fs::path TempDir(const char* name) {
  fs::path dir = fs::path(SANDRIFT_BINARY_DIR) / "tmp" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A script tag outranks the region: zh_Hant_SG is traditional although zh_SG is simplified. Both
// "_" and "-" separate the parts. "C", "POSIX" and an empty name give Unknown, while a real
// language without its own value, such as German, gives Other.
TEST(Device, ParsesLocaleNames) {
  const std::pair<const char*, SystemLanguage> cases[] = {
      {"en_US.UTF-8", SystemLanguage::English},
      {"en", SystemLanguage::English},
      {"ja_JP.UTF-8", SystemLanguage::Japanese},
      {"zh_TW.UTF-8", SystemLanguage::ChineseTraditional},
      {"zh_HK", SystemLanguage::ChineseTraditional},
      {"zh_Hant_SG", SystemLanguage::ChineseTraditional},
      {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_SG", SystemLanguage::ChineseSimplified},
      {"zh-Hans", SystemLanguage::ChineseSimplified},
      {"ko_KR.UTF-8", SystemLanguage::Korean},
      {"de_DE@euro", SystemLanguage::Other},
      {"C", SystemLanguage::Unknown},
      {"POSIX", SystemLanguage::Unknown},
      {"C.UTF-8", SystemLanguage::Unknown},
      {"", SystemLanguage::Unknown},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Device::ParseLocale(in), out) << in;
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. The answer follows each change, so it must
// be worked out from the environment on every call, not remembered.
TEST(Device, LocaleVariablesInPrecedenceOrder) {
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(Device::systemLanguage(), SystemLanguage::ChineseTraditional);
  setenv("LC_ALL", "", 1);  // set but empty counts as unset
  EXPECT_EQ(Device::systemLanguage(), SystemLanguage::Japanese);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(Device::systemLanguage(), SystemLanguage::English);
  unsetenv("LC_ALL");
  unsetenv("LANG");
  EXPECT_EQ(Device::systemLanguage(), SystemLanguage::Unknown);
}

TEST(Device, UniqueIdentifierIsStableAndHidesTheMachineId) {
  fs::path dir = TempDir("device_id");
  const std::string machineId = "0123456789abcdef0123456789abcdef";
  std::ofstream(dir / "machine-id") << machineId << "\n";
  // The first path is the main file and the second the fallback, here one that does not exist.
  Device::SetMachineIdFiles(dir / "machine-id", dir / "none");

  std::string a = Device::deviceUniqueIdentifier();
  EXPECT_EQ(a, Device::deviceUniqueIdentifier());
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}"))) << a;
  EXPECT_EQ(a.find(machineId), std::string::npos);
  // The file ends with a newline but the id passed here does not, so the reader has to strip it;
  // otherwise the two results would differ.
  EXPECT_EQ(a, Device::UniqueIdentifierFor(machineId, getuid()));
  // Another user or another machine gets another identifier.
  EXPECT_NE(a, Device::UniqueIdentifierFor(machineId, getuid() + 1));
  EXPECT_NE(a, Device::UniqueIdentifierFor("fedcba9876543210fedcba9876543210", getuid()));

  // The dbus copy serves when /etc/machine-id is missing.
  Device::SetMachineIdFiles(dir / "none", dir / "machine-id");
  EXPECT_EQ(a, Device::deviceUniqueIdentifier());
  Device::SetMachineIdFiles("/etc/machine-id", "/var/lib/dbus/machine-id");
}

TEST(Device, VersionAndModelAreFilled) {
  EXPECT_TRUE(std::regex_match(Device::appVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_FALSE(Device::deviceModel().empty());
}

TEST(Device, BrowserGetsTheAddressAsOneArgument) {
  fs::path dir = TempDir("device_browser");
  fs::path out = dir / "args.txt";
  fs::path script = dir / "opener.sh";
  // The script records its argument count and its first argument on separate lines, so an address
  // split at its space would show as a count above 1.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  Device::SetBrowserCommand(script.string());

  // The space, the semicolon and the $(id) would be split or run if the address passed through a
  // shell; they must arrive unchanged.
  const std::string url = "https://example.invalid/a b?q=1&lang=en;touch $(id)";
  ASSERT_TRUE(Device::OpenURL(url));
  // The opener runs detached; wait a bounded time for its record.
  std::string count, arg;
  // Waits at most 200 times 10 ms, about 2 seconds, and stops at the first non-empty count.
  for (int i = 0; i < 200 && count.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::getline(in, count);
    std::getline(in, arg);
  }
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);

  // An empty text, one that starts with a dash and so could be read as an option, and one with a
  // line break are refused.
  for (const char* bad : {"", "--help", "https://x\n--y"}) EXPECT_FALSE(Device::OpenURL(bad)) << bad;
  Device::SetBrowserCommand("xdg-open");
}

}  // namespace
