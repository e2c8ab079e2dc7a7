#pragma once
// A small pool of HTTP requests (the cloud save) and a one-off GET (the public key). Each
// request runs on a worker thread; the main thread polls isDone and reads the result.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QuorvelConnection {

class WWWForm {
 public:
  void AddField(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
  void AddField(std::string key, int value) { fields.emplace_back(std::move(key), std::to_string(value)); }
  // application/x-www-form-urlencoded body.
  std::string Encoded() const;

  std::vector<std::pair<std::string, std::string>> fields;
};

class WWWRequest {
 public:
  // Starts at once; `post` false makes it a GET without a body.
  WWWRequest(std::string url, bool post, std::string body, int timeout_seconds = 10);
  ~WWWRequest();
  WWWRequest(const WWWRequest&) = delete;
  WWWRequest& operator=(const WWWRequest&) = delete;

  const std::string url;
  bool isDone() const { return done_.load(); }
  // Empty on success (HTTP 2xx); the reason otherwise. Valid once isDone.
  std::string error() const;
  std::string text() const;
  int status() const { return status_.load(); }

 private:
  void Run(bool post, std::string body, int timeout_seconds);
  std::thread worker_;
  mutable std::mutex mutex_;
  std::string error_;
  std::string text_;
  std::atomic<int> status_{0};
  std::atomic<bool> done_{false};
};

class WWWPool {
 public:
  static constexpr int Size = 10;
  struct WWWItem {
    std::shared_ptr<WWWRequest> www;
    bool taken = false;
  };

  static WWWPool& instance();

  bool Available() const { return available > 0; }
  // Takes the first free entry and starts a form-encoded POST; nullptr when all are taken.
  std::shared_ptr<WWWRequest> GetWWW(const std::string& url, const WWWForm& form);
  std::shared_ptr<WWWRequest> GetWWW(const std::string& url) { return GetWWW(url, mform); }
  void Release(const std::shared_ptr<WWWRequest>& www);
  // A GET outside the pool.
  static std::shared_ptr<WWWRequest> Get(const std::string& url);

  std::array<WWWItem, Size> pool;
  int available = Size;
  const std::string header = "Content-Type=application/x-www-form-urlencoded";
  WWWForm mform;

  WWWPool();
};

}  // namespace QuorvelConnection
