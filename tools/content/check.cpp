/*
 * Runs the registered checks over one content folder and gathers what they find. RunChecks sorts a
 * copy of the registry by name and passes one Context to each chosen check in turn. The Context
 * loads a table when it is first asked for and keeps the result, good or bad, so later checks
 * share both the parsed rows and the silence about a fault already reported. The Report overloads
 * and ReportAt end in the same list of findings, which is returned at the end.
 */
#include "tools/content/check.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace content_check {

namespace fs = std::filesystem;

std::string Finding::ToString() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

Context::Context(fs::path contentDir) : dir_(std::move(contentDir)) {}

std::optional<fs::path> Context::Resolve(std::string_view resource,
                                         std::initializer_list<const char*> extensions) const {
  // The error code overload makes a path that cannot be examined count as absent instead of
  // throwing.
  std::error_code ec;
  for (const char* ext : extensions) {
    fs::path p = dir_ / fs::path(std::string(resource));
    // This appends the text as it is, without a separator: "Buff_02" becomes "Buff_02.json". The
    // first extension that matches wins.
    p += ext;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::string Context::FileOfTable(std::string_view resource) const {
  return (dir_ / fs::path(std::string(resource) + ".csv")).string();
}

const ReadCsv::LinedTable* Context::Table(std::string_view resource) {
  // An entry holding a null pointer means an earlier load failed; it is returned as nullptr with
  // no second report.
  if (auto it = tables_.find(resource); it != tables_.end()) return it->second.get();
  // The empty slot is made before loading, so both failure returns below leave it behind as the
  // mark of a failed table.
  auto& slot = tables_[std::string(resource)];
  const std::string file = FileOfTable(resource);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Report(file, 0, 0, "missing table " + std::string(resource));
    return nullptr;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  auto parsed = ReadCsv::MyReadCSV::ParseTextLined(ss.str(), resource);
  if (!parsed) {
    const auto& e = parsed.error();
    Report(file, e.line, std::max(e.column, 0), e.message);
    return nullptr;
  }
  slot = std::make_unique<ReadCsv::LinedTable>(std::move(*parsed));
  return slot.get();
}

const ReadCsv::Table& Context::Rows(std::string_view resource) {
  // Callers get a reference, so the empty table has to outlive the call.
  static const ReadCsv::Table empty;
  const auto* t = Table(resource);
  return t ? t->rows : empty;
}

void Context::Report(Finding f) { findings_.push_back(std::move(f)); }

void Context::Report(const fs::path& file, int line, int column, std::string message) {
  Report(Finding{file.string(), line, column, std::move(message)});
}

void Context::ReportAt(std::string_view resource, int row, int column, std::string message) {
  int line = 0;
  if (const auto* t = Table(resource); t && row >= 0 && row < static_cast<int>(t->lines.size()))
    line = t->lines[row];
  Report(FileOfTable(resource), line, std::max(column, 0), std::move(message));
}

void Context::Report(const ReadCsv::ContentError& e) {
  std::string message = e.message;
  if (e.row >= 0) message = "row " + std::to_string(e.row) + ": " + message;
  ReportAt(e.table, e.row, e.column, std::move(message));
}

std::vector<Check>& Registry() {
  // Registrations run during static initialization in several files; a local static is built on
  // first use, so it exists whichever file comes first.
  static std::vector<Check> checks;
  return checks;
}

std::vector<Finding> RunChecks(const fs::path& contentDir, const std::vector<std::string>& only) {
  // A copy is sorted, so the registry itself keeps its registration order.
  auto checks = Registry();
  // Registration order across files is up to the linker; name order keeps the output stable.
  std::stable_sort(checks.begin(), checks.end(),
                   [](const Check& a, const Check& b) { return a.name < b.name; });
  Context ctx(contentDir);
  for (const auto& c : checks) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
    // A check that trips over content it did not expect must not hide the other checks' findings.
    try {
      c.fn(ctx);
    } catch (const std::exception& e) {
      ctx.Report(contentDir, 0, 0, "check " + c.name + " stopped: " + e.what());
    }
  }
  return ctx.findings();
}

}  // namespace content_check
