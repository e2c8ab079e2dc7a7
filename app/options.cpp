/*
 * Turns the command line into an Options value. AddOptions binds its flags to fields and attaches
 * the checks; ParseOptions runs CLI11 over argv and turns its exceptions into an exit code, or
 * returns nullopt when the program should carry on. The checks run before a value is converted and
 * stored, so a malformed number, key script or service address ends in one line on stderr and a
 * non-zero code instead of reaching a game mode. A field whose flag is absent keeps its default
 * from options.h.
 */
#include "app/options.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>

#include "app/embedded_service.h"
#include "app/key_script.h"
#include "app/pad_script.h"

namespace app {

namespace {

// Digits only, and small enough for the option's type: the converter would otherwise wrap "-3"
// or cap a number that is too big without a word.
template <typename T>
CLI::Validator WholeNumber() {
  // CLI11 takes an empty string from a validator as acceptance and other text as the reason for
  // refusal; "N" is the value's name in the help.
  return CLI::Validator(
      [](std::string& s) -> std::string {
        T value{};
        const char* end = s.data() + s.size();
        // The empty test is needed because find_first_not_of also returns npos for an empty
        // string, which would then pass as digits.
        const bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return "must be a whole number of 0 or more";
        auto [ptr, ec] = std::from_chars(s.data(), end, value);
        // With only digits left, overflow is what from_chars can still report. For int64_t,
        // 9223372036854775808 is one too many and is refused with the limit 9223372036854775807 in
        // the message.
        if (ec != std::errc() || ptr != end) return "must be at most " + std::to_string(std::numeric_limits<T>::max());
        return "";
      },
      "N");
}

}  // namespace

// The options keep references to the fields of o, and the --battle callback captures o itself, so
// o has to outlive the parse.
void AddOptions(CLI::App& cli, Options& o) {
  cli.add_flag("--headless", o.headless, "Run without a window: null renderer and audio");
  cli.add_option("--frames", o.frames, "Headless: number of frames of 1/60 s to step, then exit")
      ->check(WholeNumber<int64_t>());
  cli.add_option("--seed", o.seed, "Seed of the game's random numbers")->check(WholeNumber<uint64_t>());
  cli.add_option("--scene", o.scene, "Scene to load from content/Scenes/ (default: the start-up scene)");
  cli.add_option("--content", o.contentDir, "Content folder (default: ./content)");
  cli.add_option("--data-dir", o.dataDir, "Folder for saves, settings and the log (default: $XDG_DATA_HOME/sandrift)");
  cli.add_flag("--realtime", o.realtime, "Headless and --screenshot: step frames by the wall clock");
  // A later flag wins, so wrapper scripts can override what they pass by default.
  for (CLI::Option* opt : cli.get_options())
    if (opt->get_type_size() > 0) opt->take_last();
  // Options from here on are registered after the loop above and so don't get its take_last; one
  // that should let a later value win has to ask for it itself, as --service does.
  cli.add_option("--shots", o.shots,
                 "With --screenshot: also write FILE.png at FRAME, each with its list of texts (FILE@FRAME,...)");
  // main tests --headless and --campaign before this one, so together with either of them no
  // screenshot run starts.
  cli.add_option("--screenshot", o.screenshot, "Render frame --frames (default 10) of the scene in a hidden window, write this PNG, exit");
  auto* full = cli.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen (F11 toggles)");
  // Giving both --fullscreen and --windowed is a parse error, so neither silently wins.
  cli.add_flag("--windowed", o.windowed, "Start in a window even when fullscreen was remembered")->excludes(full);
  // "tutorial" stands for the tutorial stage, wherever the list has it (resolved at battle set-up).
  cli.add_option_function<std::string>(
         "--battle",
         [&o](const std::string& v) { o.battle = v == "tutorial" ? -1 : std::stoi(v); },
         "Start stage index N of the stage list straight away, or \"tutorial\"")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // The limit of eight digits keeps std::stoi in the callback from throwing: 99999999
            // still fits an int. The callback maps "tutorial" to -1, which can't be typed as a
            // number because the minus sign is refused. Index 0 is valid, and since the field is
            // optional it still counts as given.
            return s == "tutorial" || (!s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string::npos)
                       ? ""
                       : "must be a stage index or tutorial";
          },
          "N|tutorial"));
  cli.add_flag("--autoplay", o.autoplay, "With --battle: a simple bot plays the battle");
  cli.add_option("--mode", o.battleMode, "With --battle: control mode A or B")->check(CLI::IsMember({"A", "B"}));
  // The field's 0 means that no character was chosen, so a typed 0 is refused.
  cli.add_option("--character", o.battleCharacter, "With --battle: character number")
      ->check(CLI::PositiveNumber);
  cli.add_option("--items", o.battleItems, "With --battle: item names for the skill slots, comma-separated");
  cli.add_option("--trace", o.trace, "With --battle: write one JSON line per battle event to FILE");
  cli.add_option("--press", o.press, "Press keys or click at frames counted from the start, e.g. B@1500,1@1530,click:980:540@1600")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // The parsed presses are thrown away: this run only checks the text and gets the
            // reason for a refusal, while o.press keeps the string.
            std::vector<KeyPress> presses;
            std::string why;
            return ParseKeyScript(s, presses, &why) ? "" : why;
          },
          "KEY@FRAME,..."));
  cli.add_option("--pad", o.pad, "In the window: a virtual controller presses buttons at frames, e.g. down@60,a@80,start@300")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // StartPadScript parses the same text again but asks for no reason, so this check is
            // where the player learns what is wrong with it.
            std::vector<PadPress> presses;
            std::string why;
            return ParsePadScript(s, presses, &why) ? "" : why;
          },
          "BUTTON@FRAME,..."));
  // The field is optional and main takes its presence as the switch to campaign mode, so the range
  // leaves no way to ask for a campaign of 0 battles.
  cli.add_option("--campaign", o.campaign,
                 "Play N battles as a player would, through login, tutorial and menu, one JSON line per step: in the "
                 "window (at the wall clock, --speed K to go faster) or --headless")
      ->check(CLI::Range(1, 100000));
  cli.add_option("--speed", o.speed, "With --campaign in the window: frames K times faster than the wall clock")
      ->check(CLI::Range(0.1, 64.0));
  cli.add_flag("--keys", o.keys, "With --campaign: the battles and the tutorial are played with the keys");
  cli.add_flag("--tour", o.tour, "With --campaign: the first menu visit opens every tab");
  // The range starts at 1, so the field's default of 0 can't be typed; the same holds for --lose.
  cli.add_option("--give-up", o.giveUp, "With --campaign: give battle N up from the pause screen")
      ->check(CLI::Range(1, 100000));
  cli.add_option("--lose", o.lose, "With --campaign: do nothing in battle N, to the game-over panel")
      ->check(CLI::Range(1, 100000));
  cli.add_option("--step-shots", o.stepShots,
                 "With --campaign in the window: write a picture of each moment of note (battle, end panels, tabs) "
                 "into this folder, each with its list of texts");
  cli.add_option("--purchase", o.purchase, "With --campaign: buy this pack (www_coin_01 ... www_coin_06) once after the first battle");
  cli.add_option("--sign-in", o.signIn, "With --campaign: a new player comes in through the platform account with this e-mail");
  cli.add_flag("--logout", o.logout, "With --campaign: a logged-in player first logs out through the settings (the full wipe)");
  // The password comes from the environment, not the command line other users can read.
  cli.add_option("--login", o.login,
                 "With --campaign: log in through the id/password panel with this account id and the password "
                 "in SANDRIFT_LOGIN_PASSWORD");
  cli.add_option("--account-file", o.accountFile,
                 "With --campaign: write the new account's id and password (as the create panel shows them) to "
                 "this file, readable by you alone");
  // For balance comparisons: the battles with what a new player starts with.
  cli.add_flag("--default-loadout", o.defaultLoadout, "With --campaign: no draws, level-ups or equipment changes")
      ->group("");
  // This only sets a flag. main adds battle 1 when none was named and turns autoplay on, and does
  // both only when --headless is given too.
  cli.add_flag("--bench", o.bench,
               "With --headless: play a battle (--battle N, default 1; the bot plays) and add frame times and "
               "peak memory to the summary");
  cli.add_option("--service", o.service,
                 "Account service HOST[:TCP[:HTTP]] (default: service_host of the settings, else the built-in one)")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // Only the form of the address is checked here; the text is stored as typed.
            std::string why;
            return ParseServiceAddress(s, &why) ? "" : why;
          },
          "HOST[:TCP[:HTTP]]"))
      ->take_last();
  cli.add_flag("--dev", o.dev, "Developer keys: D wipes the save, K runs the buff shortcut");
}

// A returned value, even 0, tells main to leave at once with that code; nullopt means carry on.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App cli{"Sandrift: a lane-defense action game", "sandrift"};
  AddOptions(cli, options);
  // The two strings are joined at compile time, so SANDRIFT_VERSION has to be a string literal.
  cli.set_version_flag("--version", "sandrift " SANDRIFT_VERSION);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The help and version requests derive from CLI::ParseError, so their handlers must stand
    // before the general one, or --help would be reported as an error. exit prints the text and
    // returns 0.
    return cli.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line, so scripts and tests can show the reason as it is.
    std::string why = e.what();
    for (char& c : why)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "sandrift: %s (see --help)\n", why.c_str());
    // The fallback to 2 keeps the promise that bad flags never end with code 0.
    return e.get_exit_code() != 0 ? e.get_exit_code() : 2;
  }
  return std::nullopt;
}

}  // namespace app
