#pragma once
// What the game shows when it cannot reach the start: its built-in account service does not
// start, or the settings name a remote service that cannot be used. In a window the player
// reads the reason and what to do until they close it; every mode logs it.
#include <string>

namespace app {

struct StartupError {
  std::string what;  // what went wrong, with the file or folder it concerns
  std::string todo;  // what the player can do about it
};

// The advice for a built-in service that did not start with `error`, its data in `dir`.
StartupError EmbeddedServiceError(const std::string& error, const std::string& dir);

// Logs the error (sandrift.log and stderr) and keeps it for the window's start.
void SetStartupError(const StartupError& e);
// The error kept by SetStartupError; empty `what` when there is none.
const StartupError& PendingStartupError();
// The error screen, built in code (the content may be what failed): a title, the reason, what
// to do and a close button. True when it was built.
bool BuildStartupErrorScene(const StartupError& e);

}  // namespace app
