#include "net/www_pool.h"

#include <cstdio>

#include <httplib.h>

#include "net/in_flight.h"

namespace QuorvelConnection {

std::string WWWForm::Encoded() const {
  auto encode = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        // Three characters and the terminator. The unsigned loop variable keeps byte 0xE9 as %E9
        // without sign extension; "a b&c" becomes "a+b%26c".
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [k, v] : fields) {
    if (!body.empty()) body += '&';
    body += encode(k) + "=" + encode(v);
  }
  return body;
}

WWWRequest::WWWRequest(std::string u, bool post, std::string body, int timeout_seconds) : url(std::move(u)) {
  InFlight::Begin();
  worker_ = std::thread([this, post, body = std::move(body), timeout_seconds]() mutable {
    Run(post, std::move(body), timeout_seconds);
    InFlight::End();
  });
}

WWWRequest::~WWWRequest() {
  // Run uses this object's members, so dropping the last reference blocks until the request ends.
  if (worker_.joinable()) worker_.join();
}

void WWWRequest::Run(bool post, std::string body, int timeout_seconds) {
  std::string origin = url, path = "/";
  std::size_t scheme = url.find("://");
  std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash != std::string::npos) {
    origin = url.substr(0, slash);
    path = url.substr(slash);
  }
  if (scheme == std::string::npos) origin = "http://" + origin;
  std::string err, text;
  int code = 0;
  try {
    httplib::Client client(origin);
    client.set_connection_timeout(timeout_seconds, 0);
    client.set_read_timeout(timeout_seconds, 0);
    client.set_write_timeout(timeout_seconds, 0);
    auto res = post ? client.Post(path.c_str(), body, "application/x-www-form-urlencoded") : client.Get(path.c_str());
    if (!res) {
      err = "HTTP request failed: " + httplib::to_string(res.error());
    } else {
      code = res->status;
      text = res->body;
      if (code < 200 || code > 299) err = "HTTP " + std::to_string(code);
    }
  } catch (const std::exception& e) {
    // An exception leaving a thread function would end the process, so it becomes error text.
    err = std::string("HTTP request failed: ") + e.what();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(err);
    text_ = std::move(text);
  }
  status_ = code;
  // Set last, so a caller who sees isDone finds the final results.
  done_ = true;
}

std::string WWWRequest::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string WWWRequest::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

WWWPool::WWWPool() { mform.AddField("d", 0); }

WWWPool& WWWPool::instance() {
  static WWWPool pool;
  return pool;
}

std::shared_ptr<WWWRequest> WWWPool::GetWWW(const std::string& url, const WWWForm& form) {
  for (auto& item : pool) {
    if (item.taken) continue;
    item.taken = true;
    --available;
    item.www = std::make_shared<WWWRequest>(url, true, form.Encoded());
    return item.www;
  }
  return nullptr;
}

// An unknown or already released request matches no entry, which keeps available from being
// counted up twice.
void WWWPool::Release(const std::shared_ptr<WWWRequest>& www) {
  if (!www) return;
  for (auto& item : pool) {
    if (item.taken && item.www == www) {
      item.taken = false;
      item.www.reset();
      ++available;
      return;
    }
  }
}

std::shared_ptr<WWWRequest> WWWPool::Get(const std::string& url) {
  return std::make_shared<WWWRequest>(url, false, std::string());
}

}  // namespace QuorvelConnection
