/*
 * Collects request counts and times per action and prints them with the connection counters.
 * observe touches only the calling thread's shard; render adds the shards up in a local map and
 * formats from that, so no lock is held while text is built. Output made during traffic is not one
 * instant's picture, as the shards are locked one after another.
 */
#include "accountd/metrics.h"

#include <sstream>

namespace sandrift::server {

void Metrics::observe(const std::string& action, bool error, double seconds) {
  static std::atomic<std::size_t> next{0};
  // A thread gets its number on its first call and keeps it. The 17th thread shares shard 0 with
  // the first, which is why a shard still needs its lock.
  thread_local const std::size_t mine = next++ % kShards;
  Shard& sh = shards_[mine];
  std::lock_guard lk(sh.mu);
  auto it = sh.actions.find(action);
  if (it == sh.actions.end()) it = sh.actions.emplace(action, PerAction{}).first;
  auto& a = it->second;
  ++a.requests;
  if (error) ++a.errors;
  // Buckets are cumulative, as Prometheus expects: 0.003 s counts in the 0.005 bucket and in all
  // the larger ones. A request over 1 s counts in none and shows only in +Inf, which render takes
  // from count.
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++a.buckets[i];
  ++a.count;
  a.sum += seconds;
}

std::string Metrics::render() const {
  std::ostringstream o;
  std::map<std::string, PerAction> actions_;
  for (const auto& sh : shards_) {
    std::lock_guard lk(sh.mu);
    for (const auto& [name, a] : sh.actions) {
      PerAction& t = actions_[name];
      t.requests += a.requests;
      t.errors += a.errors;
      for (std::size_t i = 0; i < kBuckets.size(); ++i) t.buckets[i] += a.buckets[i];
      t.count += a.count;
      t.sum += a.sum;
    }
  }
  o << "# HELP sandrift_requests_total Requests handled, by action.\n# TYPE sandrift_requests_total counter\n";
  for (const auto& [name, a] : actions_) o << "sandrift_requests_total{action=\"" << name << "\"} " << a.requests << "\n";
  o << "# HELP sandrift_errors_total Requests answered with an error, by action.\n# TYPE sandrift_errors_total counter\n";
  for (const auto& [name, a] : actions_) o << "sandrift_errors_total{action=\"" << name << "\"} " << a.errors << "\n";
  o << "# HELP sandrift_request_seconds Time to handle one request.\n# TYPE sandrift_request_seconds histogram\n";
  for (const auto& [name, a] : actions_) {
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
      o << "sandrift_request_seconds_bucket{action=\"" << name << "\",le=\"" << kBuckets[i] << "\"} " << a.buckets[i] << "\n";
    o << "sandrift_request_seconds_bucket{action=\"" << name << "\",le=\"+Inf\"} " << a.count << "\n";
    o << "sandrift_request_seconds_sum{action=\"" << name << "\"} " << a.sum << "\n";
    o << "sandrift_request_seconds_count{action=\"" << name << "\"} " << a.count << "\n";
  }
  o << "# HELP sandrift_open_connections TCP connections open now.\n# TYPE sandrift_open_connections gauge\n";
  o << "sandrift_open_connections " << open_connections_.load() << "\n";
  o << "# HELP sandrift_rejected_lines_total Lines that closed their connection.\n# TYPE sandrift_rejected_lines_total counter\n";
  o << "sandrift_rejected_lines_total " << rejected_lines_.load() << "\n";
  o << "# HELP sandrift_password_hashes_total Runs of the slow password hash.\n# TYPE sandrift_password_hashes_total counter\n";
  o << "sandrift_password_hashes_total " << password_hashes_.load() << "\n";
  return o.str();
}

}  // namespace sandrift::server
