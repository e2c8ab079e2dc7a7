// sandrift-synth --table content/Csv/SE.csv --out content/Sound
// Renders each distinct file name of the sound table once: kind "SE" into SE/, others into BGM/.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "data/read_csv.h"
#include "tools/synth/synth.h"

int main(int argc, char** argv) {
  std::string table, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--table") table = argv[i + 1];
    else if (a == "--out") out = argv[i + 1];
  }
  if (table.empty() || out.empty()) {
    std::fprintf(stderr, "usage: sandrift-synth --table SE.csv --out DIR\n");
    return 2;
  }
  std::ifstream in(table, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", table.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto rows = ReadCsv::MyReadCSV::ParseText(text.str(), "Csv/SE");
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().ToString().c_str());
    return 1;
  }
  std::set<std::string> done;
  int failures = 0;
  for (size_t r = 1; r < rows->size(); ++r) {
    const auto& row = (*rows)[r];
    if (row.size() < 3 || row[1].empty()) continue;
    const std::string& file = row[1];
    bool music = row[2] != "SE";
    // File names come from a table; keep them inside the output folder.
    if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
      std::fprintf(stderr, "Csv/SE row %zu: bad file name %s\n", r, file.c_str());
      ++failures;
      continue;
    }
    std::string dest = out + (music ? "/BGM/" : "/SE/") + file + ".wav";
    if (!done.insert(dest).second) continue;
    if (!synth::WriteWav(dest, synth::Render(file, music))) {
      std::fprintf(stderr, "cannot write %s\n", dest.c_str());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
