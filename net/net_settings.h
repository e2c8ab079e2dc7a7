#pragma once
// Filling the ciphers' settings and the channels' addresses from the game's settings file.
#include "security/security_settings.h"

namespace QuorvelConnection {

// The cipher and digest values from engine::Settings (names as in security/README.md), laid
// over `base`: a setting that is present replaces the base value, one that is absent or of the
// wrong type keeps it. The factors are read at full double precision, so every caller derives
// the same device key. The device identifier is left to the platform layer.
GameSecurity::SecuritySettings SecuritySettingsFromEngine(GameSecurity::SecuritySettings base = {});
// SecuritySettingsFromEngine, installed with GameSecurity::Configure.
void ApplyEngineSettings();

}  // namespace QuorvelConnection
