#pragma once
// Counters for /metrics, in the Prometheus text format.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace sandrift::server {

class Metrics {
 public:
  void observe(const std::string& action, bool error, double seconds);
  void connection_opened() { ++open_connections_; }
  void connection_closed() { --open_connections_; }
  void line_rejected() { ++rejected_lines_; }
  // One run of the slow password hash (made or checked).
  void password_hashed() { ++password_hashes_; }
  std::string render() const;

 private:
  static constexpr std::array<double, 10> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                      0.025,  0.05,  0.1,    0.25,  1.0};
  struct PerAction {
    std::uint64_t requests = 0, errors = 0;
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  // Threads count into shards of their own, so that the network loops do not queue on one
  // lock per request; /metrics adds them up.
  struct alignas(64) Shard {
    mutable std::mutex mu;
    std::map<std::string, PerAction, std::less<>> actions;
  };
  static constexpr std::size_t kShards = 16;
  std::array<Shard, kShards> shards_;
  std::atomic<long> open_connections_{0};
  std::atomic<long> rejected_lines_{0};
  std::atomic<long> password_hashes_{0};
};

}  // namespace sandrift::server
