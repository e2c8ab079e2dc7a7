#pragma once
// Where the account service is and the secrets the client shares with it. The game reads them
// from its settings file; when it runs on the embedded service they are handed over directly.

#include <string>

#include "security/security_settings.h"

namespace QuorvelLogin {

struct ServiceConfig {
  std::string host;
  int tcpPort = 1111;
  int httpPort = 8080;
  // Secrets and device-cipher settings; fields left empty keep the ciphers' current values.
  GameSecurity::SecuritySettings security;
};

// Setting names: service_host, service_tcp_port, service_http_port, and the security settings
// by their own names (post_data_key, post_data_iv, hash_key, rsa_public_modulus,
// string_cipher_factor, string_cipher_multiplier, string_cipher_number_format, string_cipher_iv).
ServiceConfig ServiceConfigFromSettings();

// Points the query channel, the persistent socket, the HTTP requests and the ciphers at the service.
void ApplyServiceConfig(const ServiceConfig& config);

// "http://host:port/" of the service, as the last applied configuration gives it.
std::string ServiceHttpBase();

}  // namespace QuorvelLogin
