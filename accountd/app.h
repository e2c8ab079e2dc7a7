#pragma once
// The program: options, start-up, the two listeners, and the operator commands. The game's
// embedded default runs the same service in its own process through `Accountd`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accountd/keys.h"

namespace sandrift::server {

struct AccountdOptions {
  std::string data_dir;
  std::string bind = "127.0.0.1";
  std::string db_url;       // empty: SQLite in data_dir
  std::string content_dir;  // the game's content folder for the first-start seed
  std::string time_zone;    // empty: the machine's
  int tcp_port = 1111, http_port = 8080;  // 0 picks a free port
  int threads = 0;  // workers for requests that need the store; 0: the machine's cores
  int io_threads = 0;  // network loops of the line port; 0: the machine's cores
  // Balancers whose PROXY protocol header (line port) and X-Forwarded-For (HTTP port) name
  // the client: addresses or networks. Empty: nobody's is believed.
  std::vector<std::string> trusted_proxies;
  std::int64_t max_stage_reward = 0;  // 0: from the stage table
  // Set: draws follow a generator seeded from it, so a seeded game repeats its campaign.
  // Unset: the system's random source, as a service shared by players must use.
  std::optional<std::uint64_t> draw_seed;
  // Stage coins no faster than one largest reward per quickest battle. The game's own service,
  // which keeps only its player's progress, may turn it off (its campaign driver is instant).
  bool coin_pace = true;
  std::int64_t max_daily_stage_coins = 0;  // 0: a hundred largest stage rewards; below 0: none
  // Sign-in provider keys (PEM texts); none: platform login and account links are refused.
  std::vector<std::string> identity_public_keys_pem;
  std::string identity_issuer = "sandrift-signin";
  std::string identity_audience = "sandrift";
  std::string store_public_key_pem;   // empty: purchases are refused
  std::size_t max_line = 64 * 1024;
  int idle_ms = 10000;
  int max_conn_per_addr = 256;
  int max_conn = 0;  // TCP connections in all; 0: what the descriptor limit leaves
  int write_ms = 10000;             // a reply the peer does not take in this time ends the connection
  int new_accounts_per_addr = 10;   // accounts one address may create per hour; 0: no limit
  std::int64_t mail_coins_per_day = 10000;  // coins one player may send by mail per day
  int handshakes_per_addr_minute = 60;      // key handshakes one address may make per minute; 0: no limit
  int http_max_conn = 1024, http_max_conn_per_addr = 64;
  int http_header_ms = 10000;  // a request's headers must arrive within this
  int http_body_ms = 30000;    // and its body within this
};

// A running service: listeners up on return of Start, stopped (requests in flight finished)
// by Stop or the destructor.
class Accountd {
 public:
  // nullptr and `error` set when the keys, the store or a port cannot be used.
  static std::unique_ptr<Accountd> Start(const AccountdOptions& opt, std::string* error);
  ~Accountd();
  int tcp_port() const;
  int http_port() const;
  // The secrets a client needs (post_data_key, post_data_iv, hash_key, the public modulus).
  const Keys& keys() const;
  bool postgres() const;
  void Stop();

  struct Impl;

 private:
  explicit Accountd(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs `sandrift-accountd` with its command line; returns the exit status.
int RunAccountd(int argc, char** argv);

// `admin` commands on the store of `data_dir` (or `db_url`); output goes to `out`.
struct AdminArgs {
  std::string data_dir, db_url;
};
int RunAdmin(const AdminArgs& where, const std::vector<std::string>& words, std::string& out);

// "sqlite:DIR/accounts.db" unless a URL is given.
std::string StoreUrl(const std::string& data_dir, const std::string& db_url);

}  // namespace sandrift::server
