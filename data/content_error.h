#pragma once
// A content fault located in a table: which table, which row and column, and what is wrong.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ReadCsv {

struct ContentError {
  std::string table;    // resource path such as "Csv/Enemy"
  int row = -1;         // 0-based row index after empty lines are dropped; -1 when not known
  int column = -1;      // 0-based cell index, as the column layouts number them; -1 when not known
  int line = -1;        // 1-based line of the file, when the text was at hand
  std::string message;

  // One log line: "Csv/Enemy row 7 column 13: 不是數字 "abc"".
  std::string ToString() const;
  // The one developer-log line with which bad content stops a set-up.
  void Log() const;
};

// Either a value or the content error that prevented it. Failures of content stop the set-up that
// met them; they are handed back instead of thrown so they never cross into the caller as exceptions.
template <typename T>
class ContentResult {
 public:
  ContentResult(T value) : state_(std::move(value)) {}
  ContentResult(ContentError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const ContentError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ContentError> state_;
};

}  // namespace ReadCsv
