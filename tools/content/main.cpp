// sandrift-content: checks the designers' content and prints tables as the game reads them.
#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/program_paths.h"
#include "data/read_csv.h"
#include "engine/debug.h"
#include "engine/resources.h"
#include "tools/content/check.h"

int main(int argc, char** argv) {
  CLI::App app{"Checks the game content and prints its tables as the game reads them."};
  // Exactly one subcommand is required, so once check is ruled out below, dump is the one that was
  // given.
  app.require_subcommand(1);
  app.set_version_flag("--version", "sandrift-content " SANDRIFT_VERSION);
  std::string contentDir = SANDRIFT_DEFAULT_CONTENT_DIR;
  // Three sources in rising order of strength: the built-in default, an installed content folder,
  // then --content, which writes to this same variable. This must come before the options are
  // added, as they capture the value as the default shown in the help.
  if (auto installed = base::InstalledData("sandrift", "content"); !installed.empty()) contentDir = installed.string();

  auto* check = app.add_subcommand(
      "check",
      "Parse every table, prefab, item asset and scene; list each fault as file:line:column: message "
      "(for tables the column is the 0-based cell index). Exit 1 when there is any.");
  check->add_option("--content", contentDir, "content folder")->capture_default_str();
  std::vector<std::string> only;
  check->add_option("--only", only, "run only the named checks");
  bool list = false;
  check->add_flag("--list", list, "list the checks and exit");

  auto* dump = app.add_subcommand("dump", "Print a table (\"Csv/Enemy\") as one JSON array of rows of strings.");
  std::string table;
  dump->add_option("TABLE", table, "resource path of the table")->required();
  dump->add_option("--content", contentDir, "content folder")->capture_default_str();

  // This macro returns from main by itself for a bad command line, and for --help and --version.
  CLI11_PARSE(app, argc, argv);

  if (*check) {
    // Listing touches no content, so it works without a content folder. The names come in
    // registration order, while a run goes by name.
    if (list) {
      for (const auto& c : content_check::Registry()) std::cout << c.name << "\n";
      return 0;
    }
    // Loader complaints become findings; the log would only repeat them.
    engine::Debug::SetStderr(false);
    // Item assets resolve their sprites through the resource root, which is otherwise the
    // working folder's content/.
    engine::Resources::SetContentRoot(contentDir);
    const auto findings = content_check::RunChecks(contentDir, only);
    // Findings go to standard output and the count to standard error, so piped output holds
    // findings only.
    for (const auto& f : findings) std::cout << f.ToString() << "\n";
    if (!findings.empty()) {
      std::cerr << findings.size() << " problem(s) found\n";
      return 1;
    }
    return 0;
  }

  // Read is given just the resource path, so the content root has to be set before it.
  engine::Resources::SetContentRoot(contentDir);
  auto rows = ReadCsv::MyReadCSV::Read(table);
  if (!rows) {
    const auto& e = rows.error();
    std::cerr << e.ToString() << "\n";
    return 1;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& row : *rows) out.push_back(row);
  // An indent of -1 prints everything on one line. The replace handler puts a replacement
  // character where a cell is not valid UTF-8; the default handler would throw.
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}
