#pragma once
// The program: options, start-up, the two listeners, and the operator commands.
#include <string>
#include <vector>

namespace sandrift::server {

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
