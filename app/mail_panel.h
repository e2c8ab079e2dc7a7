#pragma once
// The mail screen: the service's mail for the player, one mail with its attachment, collecting
// the attachment into the coin balance and deleting after a confirmation; and the support form
// that sends a question to the service's support queue.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/prefab_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "account_client/records.h"

enum class RewardType : int32_t { currency = 0, item = 1, pet = 2 };

// The attachment of the mail shown.
struct ClientReward {
  RewardType type = RewardType::currency;
  int32_t rewardEnum = 0;
  std::string rewardString;
  double amount = 0;
};

// One listed mail.
class MailButtonUI : public engine::Behaviour {
 public:
  engine::Ref<engine::Button> button;
  engine::Ref<engine::Text> mainText;
  QuorvelLogin::Mail mail;
};

class MailPanel : public engine::Behaviour {
 public:
  static inline MailPanel* instance = nullptr;

  engine::Ref<engine::Transform> mailCreateTran;
  engine::Ref<engine::GameObject> mailButton;
  std::vector<engine::Ref<MailButtonUI>> buttonList;
  engine::Ref<engine::Text> TitleText;
  engine::Ref<engine::Text> MessageText;
  engine::Ref<engine::Text> reWardText;
  engine::Ref<engine::Button> GetButton;
  engine::Ref<engine::Button> DeleteButton;
  ClientReward reward;
  engine::Ref<engine::GameObject> MailDeletConfirmPanel;
  engine::Ref<engine::Button> ConfirmButton;
  engine::Ref<engine::Button> SendMailButton;
  engine::Ref<engine::GameObject> SendMailPanel;
  int32_t mailID = 0;
  // Beside the confirmation's own button: leaves the mail undeleted.
  engine::Ref<engine::Button> CancelDeleteButton;
  // Shown over the list while it is empty.
  engine::Ref<engine::Text> emptyText;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Rebuilds the list from the service client's mail list.
  void MailInit();
  // Shows the listed mail (the tap on its entry).
  void ShowMail(const QuorvelLogin::Mail& mail);
  void Collect();
  void Delete();
  void ConfirmDelete();

  // The texts of a shown mail, as the screen writes them.
  static std::string TitleOf(const QuorvelLogin::Mail& mail);
  static std::string MessageOf(const QuorvelLogin::Mail& mail);
  // The default text form of a number: "250", "0.5", "2.9".
  static std::string NumberText(double v);
  // The coins an attachment adds: coin amounts truncated to a whole number, 0 otherwise.
  static int32_t CoinsOf(const QuorvelLogin::Reward& r);
  // The attachment's name as shown: an item's or a character's name when it names one by number.
  static std::string AttachmentName(const ClientReward& r);
  // After an item or character was collected, the screens that list them read them again.
  static void ReloadOwned(const QuorvelLogin::Reward& r);
  // Adds coins to the save's balance and saves at once.
  static void AddCoins(int32_t coins);

  // For the campaign driver and tests: fetches the mail list, collects every uncollected
  // attachment one after the other, and reports the mails collected and the coins added to
  // the save (0 and 0 when the list could not be fetched; `err` holds why).
  using CollectAllCallback = std::function<void(const std::string& err, int collected, int coins)>;
  static void CollectAll(CollectAllCallback done);

 private:
  void ResetShown();
  engine::GameObject* AttachmentArea() const;
  bool wired_ = false;
};

class SendMail : public engine::Behaviour {
 public:
  engine::Ref<engine::InputField> receiverID;
  engine::Ref<engine::InputField> subject;
  engine::Ref<engine::InputField> message;
  engine::Ref<engine::Button> SendButton;
  engine::Ref<engine::Button> CloseButton;
  static inline int32_t sendID = 0;
  static const std::map<std::string, char>& numDict();

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

  // Normalises the receiver field to at most three groups of three digits.
  void FixID();
  static std::string FixID(const std::string& text);
  // Returns whether a question went out.
  bool Send();
  // The receiver id prefilled for `id` ("" when there is none).
  static std::string PrefillID(int32_t id);

 private:
  bool sending_ = false;
  bool wired_ = false;
};

REGISTER_COMPONENT(MailButtonUI, "MailButtonUI", button, mainText)
REGISTER_COMPONENT(MailPanel, "MailPanel", mailCreateTran, mailButton, TitleText, MessageText, reWardText, GetButton,
                   DeleteButton, MailDeletConfirmPanel, ConfirmButton, SendMailButton, SendMailPanel, CancelDeleteButton,
                   emptyText)
REGISTER_COMPONENT(SendMail, "SendMail", receiverID, subject, message, SendButton, CloseButton)
