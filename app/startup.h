#pragma once
// What every mode of the program does first, and the headless mode.
#include <string>

#include "app/options.h"

namespace app {

// Data dir and log, content root, random seed, settings and preference store. Returns 0, or
// an exit code after printing one line on stderr.
int StartUp(const Options& options);
// The scene to start in when --scene is not given.
std::string StartScene();
// Null renderer and audio, 1/60 s per frame (or the wall clock with --realtime); steps
// --frames frames or until the game quits.
int RunHeadless(const Options& options);
// Ends the scene (OnDestroy runs), drops loaded content and closes the log; every mode calls
// it before returning from main.
void ShutDown();
// The window back end is not part of this build.
int NoWindow(const Options& options);

}  // namespace app
