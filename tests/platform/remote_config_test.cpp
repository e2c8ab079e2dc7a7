// The control-mode switch of the remote configuration.
#include <gtest/gtest.h>

#include "platform/remote_config.h"
#include "tests/platform/platform_fixture.h"

namespace {

// A remote-configuration service that answers at once with the values it is given.
class AnsweringService : public platform::IRemoteConfigService {
 public:
  std::optional<std::string> value;  // Control_Switch on the service; nullopt: not set there
  bool fetchFails = false;
  std::map<std::string, std::string> defaults;
  // Keeps the whole map, so a test can compare the defaults as they were registered, then reports
  // success. All three callbacks run inside the call itself, so a fetch is finished when Fetch
  // returns and no frames have to be stepped.
  void SetDefaults(std::map<std::string, std::string> d, std::function<void(bool)> done) override {
    defaults = std::move(d);
    done(true);
  }
  void Fetch(int, std::function<void(bool, const std::string&)> done) override { done(!fetchFails, "offline"); }
  void Activate(std::function<void(bool)> done) override { done(true); }
  // A set value wins, but just for the control switch. Any other key, and the switch while unset,
  // is looked up in the registered defaults, and a key found in neither place gives nullopt.
  std::optional<std::string> GetString(const std::string& key) const override {
    if (key == RemoteConfig::kControlSwitch && value) return value;
    auto it = defaults.find(key);
    return it == defaults.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

class RemoteSwitch : public platform_test::PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    service = std::make_shared<AnsweringService>();
    // The factory hands out this one shared object, so a test can change value or fetchFails
    // between two Create calls. It captures the fixture, which is why TearDown has to clear it.
    RemoteConfig::serviceFactory = [this] { return service; };
    RemoteConfig::ResetRun();
  }
  void TearDown() override {
    RemoteConfig::serviceFactory = nullptr;
    RemoteConfig::ResetRun();
    PlatformFixture::TearDown();
  }
  std::shared_ptr<AnsweringService> service;
};

TEST_F(RemoteSwitch, ChoosesTheModeOnlyForAPlayerWithoutOne) {
  // nullopt: the service does not set the switch, which reads as the empty value.
  struct Case { std::optional<std::string> value; ControlleMode saved; ControlleMode after; };
  // With no saved mode, Way_Weapon gives modeA and the other three inputs give modeB. A saved mode
  // stays whatever the service says, as in the row with Way_Weapon and modeB.
  const Case cases[] = {
      {"Way_Weapon", ControlleMode::nothing, ControlleMode::modeA},
      {"Way_Magic", ControlleMode::nothing, ControlleMode::modeB},
      {"", ControlleMode::nothing, ControlleMode::modeB},
      {std::nullopt, ControlleMode::nothing, ControlleMode::modeB},
      {"Way_Weapon", ControlleMode::modeA, ControlleMode::modeA},
      {"Way_Weapon", ControlleMode::modeB, ControlleMode::modeB},
      {"Way_Magic", ControlleMode::modeA, ControlleMode::modeA},
      {"", ControlleMode::modeB, ControlleMode::modeB},
      {std::nullopt, ControlleMode::modeA, ControlleMode::modeA},
  };
  // The reported events pile up over the loop, so the first row expects one line, the second two,
  // and so on.
  int n = 0;
  for (const auto& c : cases) {
    const std::string shown = c.value.value_or("");
    const std::string what = "value '" + (c.value ? *c.value : "(unset)") + "' saved " +
                             std::to_string(static_cast<int>(c.saved));
    // Written to disk before the fetch: a row that starts at nothing then proves that the fetch
    // saved its choice, and a row with a mode proves that the file kept it.
    save->saveData.controlleMode = c.saved;
    save->Save();
    service->value = c.value;
    bool called = false;
    RemoteConfig::Create()->Fetch([&] { called = true; });
    EXPECT_TRUE(called) << what;
    EXPECT_EQ(save->abTestStr, shown) << what;
    EXPECT_EQ(save->saveData.controlleMode, c.after) << what;
    // A second manager reads the file, so this check does not depend on the copy in memory.
    SaveManager reread;
    reread.Load();
    EXPECT_EQ(reread.saveData.controlleMode, c.after) << what << ": saved";
    auto lines = Secondary();
    ASSERT_EQ(lines.size(), static_cast<size_t>(++n)) << what << ": the event is reported every time";
    EXPECT_EQ(lines.back()["event"], "Check_1_AppOpen");
    EXPECT_EQ(lines.back()["params"],
              (nlohmann::ordered_json::array({{"Check_1_AppOpen", "Control_Switch"}, {"Control_Switch", shown}})));
  }
}

TEST_F(RemoteSwitch, NoFetchLeavesTheModeAsItIs) {
  struct Case { const char* why; bool fetchFails; std::optional<std::string> value; };
  // The second row differs from a successful fetch without a switch, which would choose modeB:
  // here the mode stays nothing and the callback is not run.
  const Case cases[] = {{"the fetch fails", true, "Way_Weapon"}, {"the fetch fails, no switch", true, std::nullopt}};
  for (const auto& c : cases) {
    save->saveData.controlleMode = ControlleMode::nothing;
    service->fetchFails = c.fetchFails;
    service->value = c.value;
    bool called = false;
    RemoteConfig::Create()->Fetch([&] { called = true; });
    EXPECT_FALSE(called) << c.why;
    EXPECT_EQ(save->saveData.controlleMode, ControlleMode::nothing) << c.why;
    EXPECT_EQ(save->abTestStr, "") << c.why;
  }
  // Checked once after the loop, since the event lines add up over both rows.
  EXPECT_TRUE(Secondary().empty());
}

TEST_F(RemoteSwitch, FetchedOncePerRunWithTheTestDefault) {
  service->value = "Way_Weapon";
  save->abTestStr = "";
  int calls = 0;
  engine::GameObject* startup = engine::GameObject::Create("Startup");
  startup->AddComponent<RemoteConfigTrigger>();
  startup->SetActive(false);  // hiding the start-up object starts the fetch
  // The run's fetch is already used up by the trigger, so this callback must not run. Hiding the
  // object a second time must not report a second event either.
  RemoteConfig::FetchOncePerRun([&] { ++calls; });
  startup->SetActive(true);
  startup->SetActive(false);
  EXPECT_EQ(calls, 0) << "the trigger's fetch was the run's one";
  EXPECT_EQ(Secondary().size(), 1u);
  EXPECT_EQ(service->defaults, (std::map<std::string, std::string>{{"Control_test", ""}}));
}

}  // namespace
