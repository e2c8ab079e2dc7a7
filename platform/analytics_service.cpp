/*
 * Turns analytics events into single JSON lines and appends them to local files. Each LogEvent
 * builds an ordered object, Dump serialises it and AppendLine writes it; the result of the write
 * is not passed on to the caller. The primary sink adds the user properties set so far to each
 * event, while the secondary one drops events until collection is enabled.
 */
#include "platform/analytics_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "engine/debug.h"
#include "engine/storage.h"

namespace platform {

namespace detail_analytics {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Dump(const nlohmann::ordered_json& j) {
  // Indent -1 keeps the object on one line, as the file format needs. The replace handler
  // substitutes invalid UTF-8, where the default one would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace detail_analytics

bool AppendLine(const std::filesystem::path& file, const std::string& line) {
  if (!engine::Storage::EnsureDataDir()) return false;
  // O_CLOEXEC keeps the descriptor out of programs the game starts, such as the browser.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    engine::Debug::LogWarning("analytics: cannot open " + file.string());
    return false;
  }
  const std::string text = line + "\n";
  // One write per line: O_APPEND keeps a line whole even when two runs share the file.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void PrimaryJsonlSink::Start(const std::string& apiKey) {
  // The key only names the account of a real service; nothing is sent anywhere.
  (void)apiKey;
}

void PrimaryJsonlSink::SetUserProperty(const std::string& name, const std::string& value) {
  // A known name is updated in place, so it keeps its position in the output.
  for (auto& [k, v] : user_)
    if (k == name) {
      v = value;
      return;
    }
  user_.emplace_back(name, value);
}

void PrimaryJsonlSink::LogEvent(const std::string& name, const AnalyticsPairs& params, bool timed) {
  nlohmann::ordered_json line;
  line["time"] = detail_analytics::NowMs();
  line["event"] = name;
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  // A repeated name keeps its first position and takes the last value: a=1, b=2, a=3 gives
  // {"a":"3","b":"2"}.
  for (const auto& [k, v] : params) p[k] = v;
  line["params"] = std::move(p);
  line["timed"] = timed;
  nlohmann::ordered_json u = nlohmann::ordered_json::object();
  for (const auto& [k, v] : user_) u[k] = v;
  line["user"] = std::move(u);
  AppendLine(engine::Storage::DataDir() / kFile, detail_analytics::Dump(line));
}

void SecondaryJsonlSink::LogEvent(const std::string& name, const AnalyticsPairs& params) {
  if (!enabled_) return;
  nlohmann::ordered_json line;
  line["time"] = detail_analytics::NowMs();
  line["event"] = name;
  nlohmann::ordered_json p = nlohmann::ordered_json::array();
  // Each pair becomes a two-element array, which preserves the order and repeated names that an
  // object would merge.
  for (const auto& [k, v] : params) p.push_back({k, v});
  line["params"] = std::move(p);
  AppendLine(engine::Storage::DataDir() / kFile, detail_analytics::Dump(line));
}

}  // namespace platform
