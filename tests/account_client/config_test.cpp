#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/settings.h"
#include "engine/storage.h"
#include "net/network_manager.h"
#include "net/tcp_network.h"
#include "engine/engine.h"
#include "net/net_settings.h"
#include "security/security_settings.h"
#include "account_client/service_config.h"

TEST(ServiceConfig, ReadFromTheSettingsFileAndApplied) {
  auto dir = std::filesystem::temp_directory_path() / ("service_config_test_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  engine::Engine::Reset();
  engine::Storage::SetDataDir(dir);
  engine::Settings::Reload();
  GameSecurity::Configure({});

  // Without the settings the defaults stand and the secrets stay missing.
  auto none = QuorvelLogin::ServiceConfigFromSettings();
  EXPECT_EQ(none.host, "");
  EXPECT_EQ(none.tcpPort, 1111);
  EXPECT_EQ(none.httpPort, 8080);
  EXPECT_EQ(none.security.hash_key, "");

  engine::Settings::SetString("service_host", "10.1.2.3");
  engine::Settings::SetInt("service_tcp_port", 4111);
  engine::Settings::SetInt("service_http_port", 4080);
  engine::Settings::SetString("post_data_key", "S0VZ");
  engine::Settings::SetString("post_data_iv", "SVY=");
  engine::Settings::SetString("hash_key", "0123456789abcdefghijkl");
  engine::Settings::SetFloat("string_cipher_factor", 2.5f);
  auto cfg = QuorvelLogin::ServiceConfigFromSettings();
  EXPECT_EQ(cfg.host, "10.1.2.3");
  EXPECT_EQ(cfg.tcpPort, 4111);
  EXPECT_EQ(cfg.httpPort, 4080);
  EXPECT_EQ(cfg.security.post_data_key, "S0VZ");
  EXPECT_EQ(cfg.security.post_data_iv, "SVY=");
  EXPECT_EQ(cfg.security.hash_key, "0123456789abcdefghijkl");
  ASSERT_TRUE(cfg.security.string_cipher_factor.has_value());
  EXPECT_DOUBLE_EQ(*cfg.security.string_cipher_factor, 2.5);

  QuorvelLogin::ApplyServiceConfig(cfg);
  EXPECT_EQ(QuorvelConnection::NetworkManager::instance()->ip_addr, "10.1.2.3");
  EXPECT_EQ(QuorvelConnection::NetworkManager::instance()->port, 4111);
  EXPECT_EQ(QuorvelConnection::TcpNetwork::instance()->Host, "10.1.2.3");
  EXPECT_EQ(QuorvelConnection::TcpNetwork::instance()->Port, 4111);
  EXPECT_EQ(QuorvelLogin::ServiceHttpBase(), "http://10.1.2.3:4080/");
  EXPECT_EQ(GameSecurity::CurrentSettings().hash_key, "0123456789abcdefghijkl");

  // Values handed over directly (the embedded service) replace only what they carry.
  QuorvelLogin::ServiceConfig direct;
  direct.host = "127.0.0.1";
  direct.tcpPort = 5000;
  direct.httpPort = 5001;
  direct.security.hash_key = "zyxwvutsrqponmlkjihgfe";
  QuorvelLogin::ApplyServiceConfig(direct);
  EXPECT_EQ(GameSecurity::CurrentSettings().hash_key, "zyxwvutsrqponmlkjihgfe");
  EXPECT_EQ(GameSecurity::CurrentSettings().post_data_key, "S0VZ");
  EXPECT_EQ(QuorvelLogin::ServiceHttpBase(), "http://127.0.0.1:5001/");

  GameSecurity::Configure({});
  engine::Engine::Reset();
  std::filesystem::remove_all(dir);
  engine::Settings::Reload();
}

// The client's configuration and the ciphers' own reader must see the same factors to the last
// bit, or the two derive different device keys; a factor of the wrong type is left unset.
TEST(ServiceConfig, CipherFactorsReadAtFullPrecision) {
  auto dir = std::filesystem::temp_directory_path() / ("service_config_factor_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  engine::Engine::Reset();
  engine::Storage::SetDataDir(dir);
  GameSecurity::Configure({});
  {
    std::ofstream out(engine::Settings::File());
    out << R"({"string_cipher_factor": 0.1, "string_cipher_multiplier": 1234567.891,)"
           R"( "string_cipher_iv": "0123456789abcdef", "hash_key": 7})";
  }
  engine::Settings::Reload();

  auto cfg = QuorvelLogin::ServiceConfigFromSettings();
  auto own = QuorvelConnection::SecuritySettingsFromEngine();
  ASSERT_TRUE(cfg.security.string_cipher_factor.has_value());
  ASSERT_TRUE(cfg.security.string_cipher_multiplier.has_value());
  EXPECT_EQ(*cfg.security.string_cipher_factor, 0.1);
  EXPECT_EQ(*cfg.security.string_cipher_multiplier, 1234567.891);
  EXPECT_EQ(cfg.security.string_cipher_factor, own.string_cipher_factor);
  EXPECT_EQ(cfg.security.string_cipher_multiplier, own.string_cipher_multiplier);
  EXPECT_EQ(cfg.security.string_cipher_iv, "0123456789abcdef");
  EXPECT_EQ(cfg.security.hash_key, "");

  {
    std::ofstream out(engine::Settings::File());
    out << R"({"string_cipher_factor": "2.5"})";
  }
  engine::Settings::Reload();
  EXPECT_FALSE(QuorvelConnection::SecuritySettingsFromEngine().string_cipher_factor.has_value());

  GameSecurity::Configure({});
  engine::Engine::Reset();
  std::filesystem::remove_all(dir);
  engine::Settings::Reload();
}
