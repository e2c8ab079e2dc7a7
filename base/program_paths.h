#pragma once
// Where an installed program finds what was installed with it: `cmake --install` puts the
// programs in P/bin and their data in P/share/<package>, so the data lies relative to the
// program wherever P is.
#include <filesystem>
#include <string>
#include <system_error>

namespace base {

// The folder of the running program, or empty when the system does not say.
inline std::filesystem::path ProgramDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// `<program dir>/../share/<package>/<sub>` when that folder exists, else empty.
inline std::filesystem::path InstalledData(const std::string& package, const std::string& sub) {
  const auto dir = ProgramDir();
  if (dir.empty()) return {};
  const auto p = dir.parent_path() / "share" / package / sub;
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

}  // namespace base
