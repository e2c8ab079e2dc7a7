/*
 * Sends named events with name and value pairs to two analytics sinks. The record points fire on a
 * click, an enable or a disable, ask CheckStart whether they may report, and pass their title and
 * lists to the manager's static calls. These drop the event when there is no manager or analytics
 * is switched off in the settings. The manager makes the sinks in Awake, and AnalyticsInit starts
 * the first one with its key.
 */
#include "platform/record_point.h"

#include "engine/debug.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/settings.h"
#include "persistence/save_manager.h"

namespace detail_record_point {

// Flags of a run without a save manager (tests, tools): they live as long as the process.
StartFlag& FallbackFlags() {
  static StartFlag flags;
  return flags;
}

// Maps a check type to its own flag. A type without one gives null, which CheckStart takes as a
// refusal to report.
bool* FlagOf(StartFlag& f, StartCheckType t) {
  switch (t) {
    case StartCheckType::Check_6_HomePage: return &f.Check_6_HomePage;
    case StartCheckType::Check_7_GameStartButton: return &f.Check_7_GameStartButton;
    case StartCheckType::Check_8_GameLoadingStart: return &f.Check_8_GameLoadingStart;
    case StartCheckType::Check_9_GameLoadingEnd: return &f.Check_9_GameLoadingEnd;
    case StartCheckType::Check_10_GamePlayStart: return &f.Check_10_GamePlayStart;
    default: return nullptr;
  }
}

}  // namespace detail_record_point

void RecordPointManager::Awake() {
  // The first manager stays; a later one removes itself before it makes sinks of its own.
  if (instance && instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
  apiKey = engine::Settings::GetString("analytics_api_key");
  primary = primaryFactory ? primaryFactory() : std::make_unique<platform::PrimaryJsonlSink>();
  secondary = secondaryFactory ? secondaryFactory() : std::make_unique<platform::SecondaryJsonlSink>();
}

void RecordPointManager::Start() {
  // The second service checks what it needs and starts collecting.
  if (secondary) secondary->SetCollectionEnabled(true);
}

void RecordPointManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void RecordPointManager::AnalyticsInit() {
  // Runs once. Without a primary sink it returns before started_ is set, so a later call can still
  // start it.
  if (started_ || !primary) return;
  started_ = true;
  primary->Start(apiKey);
  // No location reporting and no device identifier: the desktop records neither.
  primary->SetUserProperty("registered", "True");
  // Events may come before Start runs in the next frame.
  if (secondary) secondary->SetCollectionEnabled(true);
}

bool RecordPointManager::Enabled() { return engine::Settings::GetBool("analytics_enabled", true); }

void RecordPointManager::LogEvent(const std::string& name) {
  if (!instance || !Enabled()) return;
  if (instance->primary) instance->primary->LogEvent(name, {}, false);
  if (instance->secondary) instance->secondary->LogEvent(name, {});
}

void RecordPointManager::RecordNormalEvent(const std::string& title, const std::vector<std::string>& type,
                                           const std::vector<std::string>& content) {
  PrimaryLog(title, type, content);
  SecondaryLog(title, type, content);
}

void RecordPointManager::PrimaryLog(const std::string& title, const std::vector<std::string>& type,
                                    const std::vector<std::string>& content) {
  if (!instance || !instance->primary || !Enabled()) return;
  platform::AnalyticsPairs params;
  // Pairs the lists up to the shorter one: three names and two values send two pairs.
  const size_t n = std::min(type.size(), content.size());
  for (size_t i = 0; i < n; ++i) {
    bool seen = false;
    for (const auto& p : params) seen = seen || p.first == type[i];
    // Names a, b, a with values 1, 2, 3 send a=1 and b=2 here, while SecondaryLog passes on all
    // three pairs.
    if (seen) continue;  // the first of two equal names wins
    params.emplace_back(type[i], content[i]);
    engine::Debug::Log(type[i] + " " + content[i]);
  }
  instance->primary->LogEvent(title, params, true);
}

void RecordPointManager::SecondaryLog(const std::string& title, const std::vector<std::string>& type,
                                      const std::vector<std::string>& content) {
  if (!instance || !instance->secondary || !Enabled()) return;
  platform::AnalyticsPairs params;
  const size_t n = std::min(type.size(), content.size());
  for (size_t i = 0; i < n; ++i) params.emplace_back(type[i], content[i]);
  instance->secondary->LogEvent(title, params);
}

// Lets a start step report once: the first call finds the flag false, sets it and returns true,
// and later calls return false. Type No has no flag and may report every time.
bool RecordPointBase::CheckStart() {
  if (startCheckType == StartCheckType::No) return true;
  // The flags are shared, so two record points with the same check type report once between them.
  StartFlag& flags = SaveManager::instance ? SaveManager::instance->startFlag : detail_record_point::FallbackFlags();
  bool* flag = detail_record_point::FlagOf(flags, startCheckType);
  if (!flag || *flag) return false;
  *flag = true;
  return true;
}

void RecordPoint_Button::Start() {
  // Uses the button on the same object when none was set in the scene; without either, nothing is
  // listened to.
  if (!button) button = engine::Ref<engine::Button>(GetComponent<engine::Button>());
  if (engine::Button* b = button.get(); b && !listening_) {
    // Guards against a second listener, which would report each click twice.
    listening_ = true;
    // The button can outlive this record point, so the listener checks the Ref before reporting.
    engine::Ref<RecordPoint_Button> self(this);
    b->onClick.AddListener([self] {
      if (RecordPoint_Button* p = self.get()) p->Report();
    });
  }
}

void RecordPoint_Button::Report() {
  if (CheckStart()) RecordPointManager::RecordNormalEvent(title, type, content);
}

// Fires at each enable, so an object shown again reports again unless its check type limits it to
// once.
void RecordPoint_Oneable::OnEnable() {
  if (CheckStart()) RecordPointManager::RecordNormalEvent(title, type, content);
}

// The same on the way out: it reports when the object is hidden, and also when an active one is
// destroyed.
void RecordPoint_Ondisable::OnDisable() {
  if (CheckStart()) RecordPointManager::RecordNormalEvent(title, type, content);
}
