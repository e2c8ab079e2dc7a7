#pragma once
// The content checker: a registry of check functions over one content folder. A check lives in a
// file of its own and registers itself with SANDRIFT_CONTENT_CHECK; the tool runs them all.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/read_csv.h"

namespace content_check {

struct Finding {
  std::string file;  // path of the file, as reached from the content folder given
  int line = 0;      // 1-based; 0 when the fault is the file as a whole
  int column = 0;    // tables: the 0-based cell index as the layouts number columns; JSON: character
  std::string message;
  std::string ToString() const;  // "file:line:column: message"
};

class Context {
 public:
  explicit Context(std::filesystem::path contentDir);

  const std::filesystem::path& contentDir() const { return dir_; }

  // The table at a resource path ("Csv/Enemy"), parsed once. nullptr when it is missing or does not
  // parse; that fault is reported once, by whichever check asked first.
  const ReadCsv::LinedTable* Table(std::string_view resource);
  const ReadCsv::Table& Rows(std::string_view resource);  // empty when Table() is nullptr

  // The file behind a resource path with one of the extensions, if there is one.
  std::optional<std::filesystem::path> Resolve(std::string_view resource,
                                               std::initializer_list<const char*> extensions) const;
  std::string FileOfTable(std::string_view resource) const;

  void Report(Finding f);
  void Report(const std::filesystem::path& file, int line, int column, std::string message);
  // A fault at a row and column of a table; the row is turned into its file line.
  void ReportAt(std::string_view resource, int row, int column, std::string message);
  void Report(const ReadCsv::ContentError& e);

  const std::vector<Finding>& findings() const { return findings_; }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::unique_ptr<ReadCsv::LinedTable>, std::less<>> tables_;
  std::vector<Finding> findings_;
};

using CheckFn = void (*)(Context&);

struct Check {
  std::string name;
  CheckFn fn;
};

// Checks in registration order (file order within the tool, files in link order).
std::vector<Check>& Registry();

struct Registration {
  Registration(const char* name, CheckFn fn) { Registry().push_back({name, fn}); }
};

// Runs every registered check (or only `only`, when not empty) and returns the findings.
std::vector<Finding> RunChecks(const std::filesystem::path& contentDir,
                               const std::vector<std::string>& only = {});

}  // namespace content_check

#define SANDRIFT_CONTENT_CHECK_CAT2(a, b) a##b
#define SANDRIFT_CONTENT_CHECK_CAT(a, b) SANDRIFT_CONTENT_CHECK_CAT2(a, b)
// Defines and registers a check: SANDRIFT_CONTENT_CHECK(buff_table) { ctx.Report(...); }
#define SANDRIFT_CONTENT_CHECK(name)                                                           \
  static void SANDRIFT_CONTENT_CHECK_CAT(ContentCheck_, name)(::content_check::Context & ctx); \
  static const ::content_check::Registration SANDRIFT_CONTENT_CHECK_CAT(                       \
      contentCheckRegistration_, name)(#name, &SANDRIFT_CONTENT_CHECK_CAT(ContentCheck_, name)); \
  static void SANDRIFT_CONTENT_CHECK_CAT(ContentCheck_, name)(::content_check::Context & ctx)
