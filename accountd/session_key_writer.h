#pragma once
// Session keys go to the store in batches written by one thread: a handshake hands over its
// sealed key and is called back once the key is committed (visible to every process sharing
// the store, not yet waited on to reach the disk) with the index that names it. The handshake's
// thread never waits on the store, and one commit carries the keys of every handshake that
// arrived while the last one ran.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accountd/keys.h"

namespace sandrift::server {

class SessionKeyWriter {
 public:
  struct Row {
    std::int64_t idx = 0;
    std::string sealed;
    std::int64_t now = 0;
  };
  // Called on the writer's thread: the key's index, or the error that kept it from the store.
  using Done = std::function<void(std::int64_t idx, std::exception_ptr error)>;
  // Commits every row of the batch, or throws and keeps none.
  using WriteBatch = std::function<void(const std::vector<Row>&)>;

  SessionKeyWriter(WriteBatch write, SessionKeyIndexes::Durably reserve, std::size_t block = 1000,
                   std::size_t max_batch = 256);
  // Writes what was handed over, then stops.
  ~SessionKeyWriter();
  SessionKeyWriter(const SessionKeyWriter&) = delete;
  SessionKeyWriter& operator=(const SessionKeyWriter&) = delete;

  void Add(std::string sealed, std::int64_t now, Done done);

 private:
  struct Item {
    Row row;
    Done done;
  };
  void Loop();
  // Reserves the next block of indexes while the writer goes on with the current one.
  void ReserveLoop();

  WriteBatch write_;
  SessionKeyIndexes::Durably reserve_;
  SessionKeyIndexes indexes_;
  const std::size_t max_batch_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool stop_ = false;
  bool reserve_wanted_ = false;
  std::condition_variable reserve_cv_;
  std::thread thread_, reserver_;
};

}  // namespace sandrift::server
