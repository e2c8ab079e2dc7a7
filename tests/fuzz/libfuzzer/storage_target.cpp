// Files on disk that someone else touched: the save file (first byte 0), the day file (1) and
// the preference file holding the stored account profile (2). The rest of the input is the
// file; loading, then saving what was loaded, must hold up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/storage.h"
#include "persistence/mj_save.h"
#include "persistence/save_manager.h"
#include "security/security_settings.h"
#include "tests/fuzz/libfuzzer/target_common.h"
#include "tests/persistence/pinned_save_clock.h"
#include "tests/security/test_settings.h"

namespace fs = std::filesystem;

namespace {

fs::path Dir() {
  static const fs::path dir = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fuzz_target::Quiet();
    sandrift_test::PinSaveClock();
    GameSecurity::Configure(sandrift_test::TestSecuritySettings([] { return std::string("fuzz-device"); }));
    return base / ("sandrift-fuzz-storage-" + std::to_string(::getpid()));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path dir = Dir();
  fs::remove_all(dir);
  fs::create_directories(dir / "Save");
  engine::Storage::SetDataDir(dir);
  const std::string bytes = fuzz_target::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
    case 1: {
      std::ofstream(dir / "Save" / (data[0] % 3 == 0 ? "TEST.es3" : "DaySave.es3"), std::ios::binary) << bytes;
      engine::PlayerPrefs::Reload();
      SaveManager sm;
      sm.Load();
      sm.Save();
      break;
    }
    default: {
      std::ofstream(dir / "prefs.json", std::ios::binary) << bytes;
      engine::PlayerPrefs::Reload();
      MjSave::Reset();
      MjSave::instance().load();
      MjSave::instance().save();
      break;
    }
  }
  return 0;
}
