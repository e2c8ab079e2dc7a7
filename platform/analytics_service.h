#pragma once
// The two analytics services the game reports to. On the desktop both are local sinks that
// append one JSON line per event to a file of the data dir; a real service implements the same.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using AnalyticsPairs = std::vector<std::pair<std::string, std::string>>;

// The first service: events with a map of parameters (one value per name), optionally timed.
class IPrimaryAnalytics {
 public:
  virtual ~IPrimaryAnalytics() = default;
  virtual void Start(const std::string& apiKey) = 0;
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  // `params` keeps the order the names first came in.
  virtual void LogEvent(const std::string& name, const AnalyticsPairs& params, bool timed) = 0;
};

// The second service: events with parameters in order, names may repeat.
class ISecondaryAnalytics {
 public:
  virtual ~ISecondaryAnalytics() = default;
  virtual void SetCollectionEnabled(bool on) = 0;
  virtual void LogEvent(const std::string& name, const AnalyticsPairs& params) = 0;
};

// {"time": epoch ms, "event": …, "params": {…}, "timed": …, "user": {…}} per line.
class PrimaryJsonlSink : public IPrimaryAnalytics {
 public:
  static constexpr const char* kFile = "analytics-primary.jsonl";
  void Start(const std::string& apiKey) override;
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void LogEvent(const std::string& name, const AnalyticsPairs& params, bool timed) override;

 private:
  std::vector<std::pair<std::string, std::string>> user_;
};

// {"time": epoch ms, "event": …, "params": [[name, value], …]} per line.
class SecondaryJsonlSink : public ISecondaryAnalytics {
 public:
  static constexpr const char* kFile = "analytics-secondary.jsonl";
  void SetCollectionEnabled(bool on) override { enabled_ = on; }
  void LogEvent(const std::string& name, const AnalyticsPairs& params) override;

 private:
  bool enabled_ = false;
};

// Appends one line to a file of the data dir (made with mode 0600); false on failure.
bool AppendLine(const std::filesystem::path& file, const std::string& line);

}  // namespace platform
