/*
 * Reads facts about the machine from environment variables, sysfs, the machine-id files, uname and
 * the host name, and starts the system's opener for addresses. The lookups fall through a list of
 * sources, an empty string meaning "try the next one". St() holds the opener program and the
 * machine-id paths; the setters replace them and later calls see the change.
 * deviceUniqueIdentifier finds an id and passes it to UniqueIdentifierFor for hashing.
 */
#include "platform/device.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/debug.h"

#ifndef SANDRIFT_VERSION
#define SANDRIFT_VERSION "0.0.0"
#endif

namespace platform {

namespace detail_device {

struct State {
  std::string browser = "xdg-open";
  std::filesystem::path machineId = "/etc/machine-id";
  std::filesystem::path machineIdFallback = "/var/lib/dbus/machine-id";
};

// Built on first use, so a caller running during static initialisation still finds the defaults in
// place.
State& St() {
  static State s;
  return s;
}

// Gives the first line without trailing white space. A file that cannot be opened and a blank one
// both give an empty string, which the callers take as "no value here".
std::string ReadTrimmed(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace detail_device

std::string Device::systemLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // A variable set to nothing counts as unset: LC_ALL="" with LANG="ja_JP.UTF-8" gives
    // "ja_JP.UTF-8".
    if (v && *v) return v;
  }
  return {};
}

SystemLanguage Device::ParseLocale(std::string_view locale) {
  // Strip encoding and modifier: "zh_TW.UTF-8@stroke" -> "zh_tw".
  std::string name = detail_device::Lower(locale.substr(0, locale.find_first_of(".@")));
  // "C.UTF-8" has already been cut down to "c" here.
  if (name.empty() || name == "c" || name == "posix") return SystemLanguage::Unknown;
  for (char& c : name)
    if (c == '-') c = '_';
  std::string lang = name.substr(0, name.find('_'));
  // With "en" there is nothing after the language, and substr(3) on a two-letter name would throw;
  // hence the length test. "zh_hant_hk" gives "zh" and "hant_hk".
  std::string rest = name.size() > lang.size() ? name.substr(lang.size() + 1) : "";
  if (lang == "en") return SystemLanguage::English;
  if (lang == "ja") return SystemLanguage::Japanese;
  if (lang == "ko") return SystemLanguage::Korean;
  if (lang == "zh") {
    // The script is tested before the region, so "zh_hans_hk" is Simplified although "zh_hk" is
    // Traditional.
    if (rest.find("hant") != std::string::npos) return SystemLanguage::ChineseTraditional;
    if (rest.find("hans") != std::string::npos) return SystemLanguage::ChineseSimplified;
    if (rest == "tw" || rest == "hk" || rest == "mo") return SystemLanguage::ChineseTraditional;
    return SystemLanguage::ChineseSimplified;
  }
  return SystemLanguage::Other;
}

SystemLanguage Device::systemLanguage() { return ParseLocale(systemLocale()); }

std::string Device::deviceModel() {
  std::string vendor = detail_device::ReadTrimmed("/sys/devices/virtual/dmi/id/sys_vendor");
  std::string product = detail_device::ReadTrimmed("/sys/devices/virtual/dmi/id/product_name");
  std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
  if (!model.empty()) return model;
  struct utsname u {};
  if (uname(&u) == 0) return std::string(u.sysname) + " " + u.machine;
  return "Linux";
}

// The HMAC runs over "<machineId>:<userId>", for example "abc:1000". Changing the key, the
// separator or the order changes the identifier of existing users.
std::string Device::UniqueIdentifierFor(std::string_view machineId, unsigned userId) {
  // Keyed with the app's own name so the value cannot be matched against other programs'
  // digests of the same machine id.
  static const char kKey[] = "sandrift device identifier";
  std::string message = std::string(machineId) + ":" + std::to_string(userId);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), kKey, sizeof kKey - 1, reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &len);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < len; ++i) {
    // High half of the byte first: 0xa7 becomes "a7", and the 32 bytes of SHA-256 become 64
    // characters.
    text += hex[out[i] >> 4];
    text += hex[out[i] & 15];
  }
  return text;
}

std::string Device::deviceUniqueIdentifier() {
  auto& st = detail_device::St();
  std::string id = detail_device::ReadTrimmed(st.machineId);
  if (id.empty()) id = detail_device::ReadTrimmed(st.machineIdFallback);
  if (id.empty()) {
    // Zero-filled and passed one byte short, so a cut-off host name is still terminated.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) id = std::string("host:") + host;
  }
  return UniqueIdentifierFor(id, static_cast<unsigned>(getuid()));
}

std::string Device::appVersion() { return SANDRIFT_VERSION; }

bool Device::OpenURL(const std::string& url) {
  // The address goes to the opener as one argv entry; refuse what it could read as an option
  // and control characters.
  bool bad = url.empty() || url[0] == '-';
  // Read as unsigned, so UTF-8 bytes from 0x80 up pass; as signed chars they would be negative and
  // count as control characters.
  for (unsigned char c : url) bad = bad || c < 0x20 || c == 0x7f;
  if (bad) {
    engine::Debug::LogWarning("refused to open address");
    return false;
  }
  std::string prog = detail_device::St().browser;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The grandchild outlives us without becoming a zombie of the game.
    pid_t grand = fork();
    if (grand == 0) {
      const char* argv[] = {prog.c_str(), url.c_str(), nullptr};
      execvp(prog.c_str(), const_cast<char* const*>(argv));
      // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from the
      // game, which exit would run and flush a second time.
      _exit(127);
    }
    _exit(grand < 0 ? 1 : 0);
  }
  int status = 0;
  // A signal can interrupt the wait. Without the retry the child would stay unreaped and the
  // initial status 0 would read as success.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) engine::Debug::LogWarning("cannot start " + prog);
  return ok;
}

void Device::SetBrowserCommand(std::string command) { detail_device::St().browser = std::move(command); }

void Device::SetMachineIdFiles(std::filesystem::path primary, std::filesystem::path fallback) {
  detail_device::St().machineId = std::move(primary);
  detail_device::St().machineIdFallback = std::move(fallback);
}

}  // namespace platform

namespace platform {

namespace {
std::string& Copied() {
  static std::string last;
  return last;
}
}  // namespace

void Device::CopyText(const std::string& text) {
  // Stored before the hook runs, so LastCopied works with no clipboard set and already gives the
  // new text inside the hook.
  Copied() = text;
  if (clipboard) clipboard(text);
}

std::string Device::LastCopied() { return Copied(); }

}  // namespace platform
