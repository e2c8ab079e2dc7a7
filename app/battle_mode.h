#pragma once
// `--battle N`: straight into stage N with a loadout, for designers, tests and benchmarks.
#include "app/options.h"

namespace app {

// Save, loadout, stage and trace for `--battle`; makes "GamePlay" the scene to start in.
// Returns 0, or an exit code after one line on stderr.
int PrepareBattle(Options& options);
// Headless battle: steps frames at 1/60 s until clear or loss and prints one JSON line.
int RunBattleHeadless(const Options& options);
// The bot takes the first buff an offer shows (an empty offer is closed).
void InstallBotBuffChoice();
// The engine services a headless run needs: everything but drawing.
void InstallHeadlessServices();

}  // namespace app
