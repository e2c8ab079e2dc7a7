/*
 * Keeps the game's data on disk so that an interrupted write leaves the old file or the new one,
 * not a mix. JSON is written through WriteFileAtomic and read through ReadJsonObject, which moves
 * an unusable file aside so the caller can go on with defaults. Two stores sit on top. Preferences
 * live in memory, are written at each change, and keep the previous version for recovery; save
 * files are read and rewritten whole on each call, under names that must resolve inside the data
 * dir.
 */
#include "engine/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/json_nesting.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace detail_storage {

// An unset dataDir means the environment decides, and dataDirStamp is then 0.
struct StorageState {
  std::optional<fs::path> dataDir;
  unsigned dataDirStamp = 0;
  Storage::FailureHook failureHook;
  std::atomic<unsigned> tempCounter{0};
};

StorageState& State() {
  static StorageState state;
  return state;
}

// Lets a hook make a named step of WriteFileAtomic fail; without a hook nothing is injected.
bool Inject(std::string_view step) {
  auto& hook = State().failureHook;
  return hook && hook(step);
}

std::string ErrnoText(int err) { return std::strerror(err); }

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal
    // before any byte was written is just tried again.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A rename or removal lives in the folder, so the folder is synced for it to survive a power cut.
// This is best effort: the change itself has already happened.
void SyncDir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates missing folders of the data dir private to the user.
bool MakeDirs(const fs::path& dir, std::string& error) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Parents come first. The recursion ends at a folder that exists or at the empty parent of a
  // relative path.
  if (!MakeDirs(dir.parent_path(), error)) return false;
  // EEXIST is accepted because another process may have made the folder since the check above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create folder " + dir.string() + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace detail_storage

// Tries the folder set by SetDataDir, then XDG_DATA_HOME, HOME, the home in the user database, and
// last the current folder. Nothing is created here.
fs::path Storage::DataDir() {
  auto& s = detail_storage::State();
  if (s.dataDir) return *s.dataDir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "sandrift";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  if (home && *home) return fs::path(home) / ".local" / "share" / "sandrift";
  return fs::current_path() / "sandrift-data";
}

void Storage::SetDataDir(const fs::path& dir) {
  std::error_code ec;
  detail_storage::State().dataDir = dir.empty() ? fs::path() : fs::absolute(dir, ec);
  if (dir.empty()) detail_storage::State().dataDir.reset();
  // Counts up and is not reset, so no two folders share a stamp: setting one, clearing it and
  // setting another gives 1, 0, 2.
  static unsigned stamps = 0;
  detail_storage::State().dataDirStamp = dir.empty() ? 0 : ++stamps;
}

unsigned Storage::DataDirStamp() { return detail_storage::State().dataDirStamp; }

bool Storage::EnsureDataDir() {
  std::string error;
  if (detail_storage::MakeDirs(DataDir(), error)) return true;
  Debug::LogError("storage: " + error);
  return false;
}

void Storage::SetFailureHook(FailureHook hook) {
  detail_storage::State().failureHook = std::move(hook);
}

// Writes a temporary file, syncs it, renames it over the target and syncs the folder. Readers see
// the old content or the new, and each failure path after the temporary file is created removes
// it.
bool Storage::WriteFileAtomic(const fs::path& file, std::string_view bytes, unsigned mode) {
  using namespace detail_storage;
  const fs::path dir = file.parent_path();
  std::string error;
  if (!MakeDirs(dir, error)) {
    Debug::LogError("storage: cannot write " + file.string() + ": " + error);
    return false;
  }
  // In the target's own folder, because rename cannot cross file systems. The process id and
  // counter keep concurrent writers apart: prefs.json may become .prefs.json.tmp-4711-0.
  const fs::path temp =
      dir / ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
             std::to_string(State().tempCounter.fetch_add(1)));
  auto fail = [&](const char* step, int err) {
    Debug::LogError("storage: cannot write " + file.string() + " (" + step +
                    "): " + ErrnoText(err) + "; the previous file is kept");
    return false;
  };

  int fd = -1;
  if (Inject("open")) return fail("open", EIO);
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail("open", errno);
  ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
  // The error number is passed in by value, since close and unlink may overwrite errno before it
  // is logged.
  auto abandon = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(step, err);
  };
  if (Inject("write")) return abandon("write", EIO);
  if (!WriteAll(fd, bytes)) return abandon("write", errno);
  if (Inject("fsync")) return abandon("fsync", EIO);
  // Must come before the rename; otherwise a power cut could leave the final name on a file whose
  // bytes never reached the disk.
  if (::fsync(fd) != 0) return abandon("fsync", errno);
  // Handled without abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("close", err);
  }
  if (Inject("rename") || ::rename(temp.c_str(), file.c_str()) != 0) {
    // An injected failure sets no errno, so EIO is used when it is zero.
    int err = errno ? errno : EIO;
    ::unlink(temp.c_str());
    return fail("rename", err);
  }
  SyncDir(dir);
  return true;
}

std::optional<std::string> Storage::ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file sets the fail bit on out, not on in, so it comes back as an empty string rather
  // than as an error.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

fs::path Storage::MoveAside(const fs::path& file, std::string_view why) {
  const std::string base = file.string() + ".corrupt-" + detail_storage::UtcStamp();
  fs::path target = base;
  std::error_code ec;
  // rename would replace an existing file, so a free name is looked for first: the plain stamp,
  // then "-2", "-3" and so on.
  for (int n = 2; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
  if (::rename(file.c_str(), target.c_str()) != 0) {
    Debug::LogError("storage: " + file.string() + " is unreadable (" + std::string(why) +
                    ") and could not be moved aside: " + detail_storage::ErrnoText(errno));
    return {};
  }
  Debug::LogError("storage: " + file.string() + " is unreadable (" + std::string(why) +
                  "); moved aside to " + target.string() + ", using defaults");
  return target;
}

std::optional<fs::path> Storage::ResolveInDataDir(std::string_view name) {
  // A NUL would end the name early once it reaches the system calls.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path p{std::string(name)};
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
  // Checked before normalising, which would fold "a/../b" into "b" and hide the step up.
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  // "./slot/a.json" becomes "slot/a.json"; "slot/" names no file and is refused.
  fs::path rel = p.lexically_normal();
  if (rel.empty() || rel == "." || !rel.has_filename()) return std::nullopt;
  return DataDir() / rel;
}

// ---- JSON object files shared by the preference store and the save files ----

namespace detail_storage {

}  // namespace detail_storage

// A missing file and an unusable one both give nullopt. movedTo is written only for the latter,
// and is empty if the move failed.
std::optional<json> Storage::ReadJsonObject(const fs::path& file, fs::path* movedTo) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto aside = [&](std::string_view why) -> std::optional<json> {
    fs::path to = MoveAside(file, why);
    if (movedTo) *movedTo = to;
    return std::nullopt;
  };
  auto text = ReadFile(file);
  if (!text) return aside("cannot be read");
  if (base::JsonNestedTooDeep(*text)) return aside("nested too deep");
  // With exceptions off, a syntax error comes back as a discarded value. An empty file ends up
  // here too.
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded()) return aside("not valid JSON");
  if (!j.is_object()) return aside("not a JSON object");
  return j;
}

bool Storage::WriteJsonObject(const fs::path& file, const json& j, unsigned mode) {
  // Invalid UTF-8 inside a string is replaced on output; by default dump would throw.
  return WriteFileAtomic(file, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n", mode);
}

namespace detail_storage {

std::optional<json> ReadObjectFile(const fs::path& file) { return Storage::ReadJsonObject(file); }
bool WriteObjectFile(const fs::path& file, const json& j) { return Storage::WriteJsonObject(file, j); }

struct PrefsState {
  bool loaded = false;
  fs::path file;
  json values = json::object();
  bool fileGood = false;  // the file on disk is one this process read or wrote whole
  PlayerPrefs::Health health = PlayerPrefs::Health::Intact;
};

PrefsState& RawPrefs() {
  static PrefsState state;
  return state;
}

fs::path KeptCopy(const fs::path& file) { return file.string() + ".prev"; }

// Loads on first use, after Reload, and when the data dir has changed; otherwise it returns the
// values in memory.
PrefsState& Prefs() {
  auto& state = RawPrefs();
  const fs::path want = Storage::DataDir() / "prefs.json";
  if (!state.loaded || state.file != want) {
    state.file = want;
    state.loaded = true;
    state.health = PlayerPrefs::Health::Intact;
    std::error_code ec;
    // Asked before the read, which moves a bad file away. Without it, a first run and a lost file
    // would look the same.
    const bool existed = fs::exists(want, ec);
    auto main = ReadObjectFile(want);
    state.fileGood = main.has_value();
    state.values = main.value_or(json::object());
    if (existed && !main) {
      // Unreadable and moved aside: the previous version, kept at every write, takes its place.
      state.health = PlayerPrefs::Health::Lost;
      const fs::path copy = KeptCopy(want);
      if (fs::exists(copy, ec)) {
        if (auto kept = ReadObjectFile(copy)) {
          state.values = std::move(*kept);
          state.health = PlayerPrefs::Health::Restored;
          // Written directly, so the kept copy stays as it is. If this fails, fileGood is false
          // and the next WritePrefs leaves the copy alone.
          state.fileGood = WriteObjectFile(want, state.values);
          Debug::LogWarning("storage: " + want.string() + " restored from its kept copy " + copy.string());
        }
      }
    }
  }
  return state;
}

// The version on disk becomes the kept copy (a second name for the same file, so nothing is
// copied), then the new one replaces it by rename.
bool WritePrefs(PrefsState& p) {
  std::error_code ec;
  // Only a file known to be whole may replace the kept copy, or a damaged one could push out the
  // last good version.
  if (p.fileGood && fs::exists(p.file, ec)) {
    const fs::path copy = KeptCopy(p.file);
    const fs::path temp = copy.string() + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // link fails if the name exists, so the link gets a temporary name and is renamed over the old
    // copy. It keeps the old content because WriteFileAtomic puts a new file in place instead of
    // writing into this one.
    if (::link(p.file.c_str(), temp.c_str()) == 0) {
      if (::rename(temp.c_str(), copy.c_str()) != 0) ::unlink(temp.c_str());
    } else {
      // A missing copy does not stop the write; the new values matter more.
      Debug::LogWarning("storage: cannot keep a copy of " + p.file.string() + ": " + ErrnoText(errno));
    }
  }
  const bool ok = WriteObjectFile(p.file, p.values);
  // A failed write leaves the former file in place, so the flag keeps its value.
  if (ok) p.fileGood = true;
  return ok;
}

const json* Find(std::string_view key) {
  auto& p = Prefs();
  auto it = p.values.find(std::string(key));
  return it == p.values.end() ? nullptr : &*it;
}

// Each call syncs to disk, so setting many keys in a row is slow. If the write fails, the value
// still holds in memory.
void Put(std::string_view key, json value) {
  auto& p = Prefs();
  p.values[std::string(key)] = std::move(value);
  WritePrefs(p);
}

}  // namespace detail_storage

std::string PlayerPrefs::GetString(std::string_view key, std::string_view fallback) {
  const json* v = detail_storage::Find(key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

int PlayerPrefs::GetInt(std::string_view key, int fallback) {
  const json* v = detail_storage::Find(key);
  // Accepts integers only, so a stored 3.0 gives the fallback.
  return v && v->is_number_integer() ? v->get<int>() : fallback;
}

float PlayerPrefs::GetFloat(std::string_view key, float fallback) {
  const json* v = detail_storage::Find(key);
  // Accepts floating-point numbers only. SetFloat(3) is written as 3.0 and reads back, but a value
  // from SetInt gives the fallback.
  return v && v->is_number_float() ? v->get<float>() : fallback;
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  detail_storage::Put(key, std::string(value));
}
void PlayerPrefs::SetInt(std::string_view key, int value) { detail_storage::Put(key, value); }
void PlayerPrefs::SetFloat(std::string_view key, float value) {
  detail_storage::Put(key, static_cast<double>(value));
}

bool PlayerPrefs::HasKey(std::string_view key) { return detail_storage::Find(key) != nullptr; }

void PlayerPrefs::DeleteKey(std::string_view key) {
  auto& p = detail_storage::Prefs();
  if (p.values.erase(std::string(key)) > 0) detail_storage::WritePrefs(p);
}

void PlayerPrefs::DeleteAll() {
  auto& p = detail_storage::Prefs();
  p.values = json::object();
  detail_storage::WritePrefs(p);
  // A wipe leaves nothing to come back: the kept copy goes as well.
  std::error_code ec;
  // Has to follow WritePrefs, which has just turned the wiped values into the kept copy.
  fs::remove(detail_storage::KeptCopy(p.file), ec);
}

bool PlayerPrefs::Save() {
  auto& p = detail_storage::Prefs();
  return detail_storage::WritePrefs(p);
}

void PlayerPrefs::Reload() { detail_storage::RawPrefs().loaded = false; }

PlayerPrefs::Health PlayerPrefs::LastReadHealth() { return detail_storage::Prefs().health; }

// ---- save files ----

namespace detail_storage {

// Names given to SaveFile become paths here, so a refused name is logged once and never reaches
// the disk.
std::optional<fs::path> SavePath(std::string_view file) {
  auto p = Storage::ResolveInDataDir(file);
  if (!p) Debug::LogError("save file: refused name \"" + std::string(file) + "\"");
  return p;
}

}  // namespace detail_storage

void SaveFile::Quarantine(std::string_view file, const std::string& why) {
  if (auto p = detail_storage::SavePath(file)) Storage::MoveAside(*p, why);
}

bool SaveFile::SaveJson(std::string_view key, const json& value, std::string_view file) {
  auto path = detail_storage::SavePath(file);
  if (!path) return false;
  // The other keys in the file are carried over. A missing file starts empty, and so does an
  // unusable one, after being moved aside.
  json doc = detail_storage::ReadObjectFile(*path).value_or(json::object());
  doc[std::string(key)] = value;
  return detail_storage::WriteObjectFile(*path, doc);
}

std::optional<json> SaveFile::LoadJson(std::string_view key, std::string_view file) {
  auto path = detail_storage::SavePath(file);
  if (!path) return std::nullopt;
  auto doc = detail_storage::ReadObjectFile(*path);
  if (!doc) return std::nullopt;
  auto it = doc->find(std::string(key));
  // Only a missing key is warned about here; a missing file returns quietly.
  if (it == doc->end()) {
    Debug::LogWarning("save file " + std::string(file) + ": no key " + std::string(key));
    return std::nullopt;
  }
  return *it;
}

bool SaveFile::Exists(std::string_view file) {
  auto path = detail_storage::SavePath(file);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

bool SaveFile::KeyExists(std::string_view key, std::string_view file) {
  auto path = detail_storage::SavePath(file);
  if (!path) return false;
  // Reads and parses the whole file, so even this query can move an unusable one aside.
  auto doc = detail_storage::ReadObjectFile(*path);
  return doc && doc->contains(std::string(key));
}

bool SaveFile::DeleteFile(std::string_view file) {
  auto path = detail_storage::SavePath(file);
  if (!path) return false;
  std::error_code ec;
  bool removed = fs::remove(*path, ec);
  // Without the sync a deleted save could come back after a power cut.
  if (removed) detail_storage::SyncDir(path->parent_path());
  return removed;
}

bool SaveFile::DeleteKey(std::string_view key, std::string_view file) {
  auto path = detail_storage::SavePath(file);
  if (!path) return false;
  auto doc = detail_storage::ReadObjectFile(*path);
  // False also when the key was not there; the file is then not rewritten.
  if (!doc || doc->erase(std::string(key)) == 0) return false;
  return detail_storage::WriteObjectFile(*path, *doc);
}

}  // namespace engine
