// The identifier a device login sends: random, made once per data folder and kept where only
// this user can read it; the one earlier versions derived from the machine goes beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "engine/storage.h"
#include "account_client/service_ports.h"

namespace {

std::filesystem::path Fresh(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("sandrift-devid-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(DeviceId, RandomKeptPrivateAndStablePerDataFolder) {
  const auto a = Fresh("a"), b = Fresh("b");
  auto ports = QuorvelLogin::DefaultPorts();
  engine::Storage::SetDataDir(a);
  const std::string first = ports.deviceId();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(ports.deviceId(), first) << "the same folder keeps its id";
  struct stat st {};
  ASSERT_EQ(::stat((a / "device-id").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const std::string legacy = ports.legacyDeviceId();
  EXPECT_NE(first, legacy) << "the new id is not the one anyone on the machine can compute";
  EXPECT_EQ(legacy.size(), 40u);
  engine::Storage::SetDataDir(b);
  EXPECT_NE(ports.deviceId(), first) << "another user's folder gets an id of its own";
  std::filesystem::remove_all(a);
  std::filesystem::remove_all(b);
}

}  // namespace
