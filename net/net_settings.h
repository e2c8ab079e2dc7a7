#pragma once
// Filling the ciphers' settings and the channels' addresses from the game's settings file.
#include "security/security_settings.h"

namespace QuorvelConnection {

// The cipher and digest values from engine::Settings (names as in security/README.md); the
// device identifier is left to the platform layer.
GameSecurity::SecuritySettings SecuritySettingsFromEngine();
// SecuritySettingsFromEngine, installed with GameSecurity::Configure.
void ApplyEngineSettings();

}  // namespace QuorvelConnection
