#pragma once
// The windowed modes: the game in an SDL window, and one rendered frame written as a PNG.
#include <memory>
#include <string>

#include "app/options.h"

namespace app {

// Plays in a window until it is closed. Exit code 2 with one line when no window can be made.
int RunWindowed(const Options& options);
// `--campaign N` in a window: the campaign driver plays at the wall clock times --speed, and
// --step-shots pictures its moments of note.
int RunCampaignWindowed(const Options& options);
// Renders frame --frames (default 10) of --scene in a hidden window and writes --screenshot.
int RunScreenshot(const Options& options);

// Builds the art demo scene in code ("ArtDemo": texts in all four languages, emoji sprites,
// bars, a button, a filmed portrait); true when it was built.
bool BuildArtDemoScene();

}  // namespace app
