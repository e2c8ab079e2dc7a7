#pragma once
// What the account-service client needs from the rest of the program. The defaults bind the
// real channels, ciphers and stores; tests may replace single members.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account_client/records.h"

namespace QuorvelLogin {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct ServicePorts {
  // One query of the query channel: fields in order, the action name, the reply on the main thread
  // (the empty object when no reply came).
  std::function<void(const std::string& url, const Json& fields, std::function<void(const Json&)> onReply)> query;
  // HTTP GET of the public key: (error text or "", body); `done` false while it runs.
  std::function<void(std::function<void(const std::string& err, const std::string& body)> onDone)> getPublicKey;
  // Cloud save POST through the HTTP pool; `onDone` gets (error text or "", body).
  std::function<bool()> httpAvailable;
  std::function<void(const std::string& path, const FormPairs& form,
                     std::function<void(const std::string& err, const std::string& body)> onDone)>
      httpPost;

  std::function<bool(const std::string& key)> prefsHas;
  std::function<std::string(const std::string& key)> prefsGet;
  std::function<void(const std::string& key, const std::string& value)> prefsSet;

  std::function<std::string(const std::string&)> md5Sum;
  std::function<std::string(const std::string&)> postEncrypt;
  // nullopt when the text does not decipher.
  std::function<std::optional<std::string>(const std::string&)> postDecrypt;
  // Installs the service's public key (Base64 modulus); false when it is unusable.
  std::function<bool(const std::string&)> rsaInit;
  std::function<int(int, int)> randomRange;

  std::function<std::string()> deviceId;
  // The identifier earlier versions derived from the machine; sent beside the new one so that
  // the service moves the account over at the next login. Empty or unset: none.
  std::function<std::string()> legacyDeviceId;
  std::function<std::string()> deviceModel;
  std::function<DateTime()> deviceNow;
  std::function<void(const std::string&)> log;
  // The local save takes the service's coin total and cleared stage, then saves.
  std::function<void(int coin, int stage)> saveLocal;
  // Called once per frame on the main thread; finished transfers report from here.
  std::function<void()> poll;
  // The logged-in player's id as the profile store shows it (dotted).
  std::function<std::string()> profilePlayerID;
};

// The ports bound to the real program; members whose subsystem is not built stay empty.
ServicePorts DefaultPorts();

}  // namespace QuorvelLogin
