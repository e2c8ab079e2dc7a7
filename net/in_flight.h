#pragma once
// How many exchanges with a service have a worker thread under way. A run whose frames go on
// simulated time (headless) keeps pace with the wall clock only while one is, so that a reply
// lands after as much game time as it would in a window and no time-out runs ahead of it.
#include <atomic>

namespace QuorvelConnection {

class InFlight {
 public:
  static int Count() { return Counter().load(std::memory_order_acquire); }
  // Exchanges begun since the process started (tells a new one from one still waited for).
  static long long Begun() { return BegunCounter().load(std::memory_order_acquire); }
  // Counts one exchange from its start on the caller's thread to the end of its worker.
  static void Begin() {
    BegunCounter().fetch_add(1, std::memory_order_acq_rel);
    Counter().fetch_add(1, std::memory_order_acq_rel);
  }
  static void End() { Counter().fetch_sub(1, std::memory_order_acq_rel); }

 private:
  static std::atomic<int>& Counter() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<long long>& BegunCounter() {
    static std::atomic<long long> n{0};
    return n;
  }
};

}  // namespace QuorvelConnection
