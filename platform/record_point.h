#pragma once
// Analytics: the manager that reports events to both analytics services, and the scene
// checkpoints that report when a button is tapped or an object is shown or hidden.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "platform/analytics_service.h"

class RecordPointManager : public engine::Behaviour {
 public:
  static inline RecordPointManager* instance = nullptr;

  // The first service's key: a setting (analytics_api_key).
  std::string apiKey;
  std::unique_ptr<platform::IPrimaryAnalytics> primary;
  std::unique_ptr<platform::ISecondaryAnalytics> secondary;

  // The services; the local sinks unless a real provider or a test sets them.
  static inline std::function<std::unique_ptr<platform::IPrimaryAnalytics>()> primaryFactory;
  static inline std::function<std::unique_ptr<platform::ISecondaryAnalytics>()> secondaryFactory;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Starts the first service (at launch).
  void AnalyticsInit();

  // False when the setting analytics_enabled is false: nothing is recorded then.
  static bool Enabled();
  // Without a manager (or with analytics off) the events are dropped: analytics never fail
  // their caller.
  static void LogEvent(const std::string& name);
  static void RecordNormalEvent(const std::string& title, const std::vector<std::string>& type,
                                const std::vector<std::string>& content);
  static void PrimaryLog(const std::string& title, const std::vector<std::string>& type,
                         const std::vector<std::string>& content);
  static void SecondaryLog(const std::string& title, const std::vector<std::string>& type,
                           const std::vector<std::string>& content);

 private:
  bool started_ = false;
};

enum class StartCheckType : int {
  No = 0,
  Check_6_HomePage = 1,
  Check_7_GameStartButton = 2,
  Check_8_GameLoadingStart = 3,
  Check_9_GameLoadingEnd = 4,
  Check_10_GamePlayStart = 5,
};

class RecordPointBase : public engine::Behaviour {
 public:
  StartCheckType startCheckType = StartCheckType::No;
  // True always for No; otherwise true the first time in this run (setting the flag).
  bool CheckStart();
};

class RecordPoint_Button : public RecordPointBase {
 public:
  std::string title;
  std::vector<std::string> type;
  std::vector<std::string> content;
  engine::Ref<engine::Button> button;
  void Start() override;
  void Report();

 private:
  bool listening_ = false;
};

class RecordPoint_Oneable : public RecordPointBase {
 public:
  std::string title;
  std::vector<std::string> type;
  std::vector<std::string> content;
  void OnEnable() override;
};

class RecordPoint_Ondisable : public RecordPointBase {
 public:
  std::string title;
  std::vector<std::string> type;
  std::vector<std::string> content;
  void OnDisable() override;
};

REGISTER_COMPONENT(RecordPointManager, "RecordPointManager")
REGISTER_COMPONENT(RecordPoint_Button, "RecordPoint_Button", startCheckType, title, type, content, button)
REGISTER_COMPONENT(RecordPoint_Oneable, "RecordPoint_Oneable", startCheckType, title, type, content)
REGISTER_COMPONENT(RecordPoint_Ondisable, "RecordPoint_Ondisable", startCheckType, title, type, content)
