#pragma once
// Command-line options of the game. Each mode adds its fields here and its flags in
// AddOptions (options.cpp); main.cpp only parses and dispatches.
#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace app {

struct Options {
  bool headless = false;
  std::optional<int64_t> frames;  // headless: frames to step; unset = until the game quits
  std::optional<uint64_t> seed;
  std::string scene;        // empty: the start-up scene
  std::string contentDir;   // empty: SANDRIFT_CONTENT_DIR, ./content, then the source tree's
  std::string dataDir;      // empty: $XDG_DATA_HOME/sandrift
  bool realtime = false;    // headless: step by the wall clock instead of 1/60 s per frame
  std::string screenshot;   // write frame --frames (default 10) of the scene to this PNG and exit
  std::string shots;        // more pictures of one run: FILE@FRAME,FILE@FRAME,...
  bool fullscreen = false;  // window: start fullscreen (F11 toggles)
  bool windowed = false;    // window: start windowed even when fullscreen was remembered
  // --battle N: straight into stage index N (battle engineer's flags).
  std::optional<int> battle;
  bool autoplay = false;      // a bot plays the battle
  std::string battleMode;     // "A" or "B": control mode for this battle
  int battleCharacter = 0;    // character number; 0: the saved one, else 1
  std::string battleItems;    // item names for the five slots, comma-separated
  std::string trace;          // battle events as JSON lines into this file
  bool dev = false;           // developer keys (save wipe, buff shortcut)
  std::optional<int> campaign;  // headless: play this many battles as a new player through the real scenes
  std::string purchase;   // campaign: buy this product once after the first battle
  std::string signIn;     // campaign: come in through the platform account with this e-mail
  bool logout = false;    // campaign: a logged-in player logs out first (the full wipe)
  std::string login;      // campaign: an account id typed into the id/password panel
  bool defaultLoadout = false;  // campaign: no menu actions, the battles with the default loadout
  std::string accountFile;      // campaign: where the new account's ID:PASSWORD is written (0600)
  bool keys = false;            // campaign: battles and the tutorial played with the keys
  bool tour = false;            // campaign: the first menu visit opens every tab
  int giveUp = 0;               // campaign: that battle is given up from the pause screen
  int lose = 0;                 // campaign: in that battle the player does nothing
  double speed = 1.0;           // windowed campaign: frames this many times faster than the wall clock
  std::string stepShots;        // windowed campaign: a picture of each moment of note goes into this folder
  bool bench = false;         // headless battle: add frame-time and memory figures to the summary
  std::string press;          // KEY@FRAME,...: keys pressed at those frames (app/key_script.h)
  std::string pad;            // BUTTON@FRAME,...: a virtual controller's presses (app/pad_script.h)
  std::string service;        // HOST[:TCP[:HTTP]] of a remote account service; empty: settings, else built in
};

void AddOptions(CLI::App& cli, Options& options);

// Parses argv. Returns the exit code to leave with when the program should stop now
// (--help: 0 after printing; bad flags: non-zero after one line on stderr).
std::optional<int> ParseOptions(int argc, char** argv, Options& options);

}  // namespace app
