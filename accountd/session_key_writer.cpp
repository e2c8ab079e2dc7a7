/*
 * Queues sealed keys under mu_ for one writer thread, which numbers a batch, writes it with the
 * lock released and then answers each caller. When indexes run low, the writer raises
 * reserve_wanted_ and a second thread fetches the next block, so a batch seldom has to wait for
 * one.
 */
#include "accountd/session_key_writer.h"

#include <algorithm>
#include <utility>

namespace sandrift::server {

// A max_batch of 0 becomes 1; otherwise Loop would take nothing from a filled queue and spin.
SessionKeyWriter::SessionKeyWriter(WriteBatch write, SessionKeyIndexes::Durably reserve, std::size_t block,
                                   std::size_t max_batch)
    : write_(std::move(write)), reserve_(std::move(reserve)), indexes_(block), max_batch_(std::max<std::size_t>(1, max_batch)) {
  thread_ = std::thread([this] { Loop(); });
  reserver_ = std::thread([this] { ReserveLoop(); });
}

SessionKeyWriter::~SessionKeyWriter() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  reserve_cv_.notify_one();
  thread_.join();
  // The reserver may exit while the writer is still draining; Next can then reserve for itself.
  reserver_.join();
}

void SessionKeyWriter::ReserveLoop() {
  std::unique_lock lk(mu_);
  for (;;) {
    reserve_cv_.wait(lk, [&] { return stop_ || reserve_wanted_; });
    if (!reserve_wanted_) return;
    // Cleared before unlocking, so a request raised during the reservation causes another round.
    reserve_wanted_ = false;
    lk.unlock();
    std::vector<std::int64_t> block;
    try {
      block = reserve_([&](SqlConn& c) { return ReserveSessionKeyIndexes(c, indexes_.block()); });
    } catch (...) {}  // Low asks again; Next reserves itself when none are left
    indexes_.Refill(std::move(block));
    lk.lock();
  }
}

void SessionKeyWriter::Add(std::string sealed, std::int64_t now, Done done) {
  bool was_idle;
  {
    std::lock_guard lk(mu_);
    // Only the push that fills an empty queue needs to notify, since Loop rechecks the queue
    // before it waits.
    was_idle = queue_.empty();
    queue_.push_back({{0, std::move(sealed), now}, std::move(done)});
  }
  // A writer busy with a batch comes back for the queue by itself.
  if (was_idle) cv_.notify_one();
}

void SessionKeyWriter::Loop() {
  std::vector<Item> batch;
  std::vector<Row> rows;
  for (;;) {
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and every key handed over has been answered
      // With a limit of 256, 600 waiting keys go out as 256, 256 and 88.
      while (!queue_.empty() && batch.size() < max_batch_) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::exception_ptr error;
    try {
      for (auto& it : batch) it.row.idx = indexes_.Next(reserve_);
      if (indexes_.Low()) {
        std::lock_guard lk(mu_);
        reserve_wanted_ = true;
        reserve_cv_.notify_one();
      }
      rows.clear();
      for (auto& it : batch) rows.push_back(std::move(it.row));
      write_(rows);
    } catch (...) {
      error = std::current_exception();
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      try {
        // The error is tested first because, if Next threw, rows still holds the previous batch
        // and may be shorter than this one.
        batch[i].done(error ? 0 : rows[i].idx, error);
      } catch (...) {}  // one caller's failure is not the others'
    }
    batch.clear();
  }
}

}  // namespace sandrift::server
