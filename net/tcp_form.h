#pragma once
// Request forms: one JSON object whose members keep the order of the AddField calls.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QuorvelConnection {

// The key index of the current session ("17@"), empty before any handshake. Every enciphered
// request line starts with it; TcpNetwork::keyIndex refers to the same text.
std::string& SessionKeyIndex();

// JSON string body (without the quotes) for a text value. Quote, backslash, line feed, carriage
// return, tab, backspace and form feed get their two-character escapes, other control
// characters \u00XX; everything else, UTF-8 included, is written as it is.
std::string EscapeJsonText(std::string_view text);

// Shortest decimal text that reads back as the same double; JSON has no NaN or infinity, so
// those are written as null.
std::string FormatJsonNumber(double value);

// Adds "nonce", random per request. The session cipher is deterministic and the request
// number wraps at 999, so without it a new request can be the very line of an earlier one,
// which the service takes for a resend: answered with the earlier reply, or refused as handled.
// Resends of one request reuse its finished line, nonce and all.
class TcpForm;
void AddNonce(TcpForm& form);

class TcpForm {
 public:
  TcpForm();

  void AddField(std::string_view key, std::string_view text);
  void AddField(std::string_view key, const char* text) { AddField(key, std::string_view(text)); }
  void AddField(std::string_view key, const std::string& text) { AddField(key, std::string_view(text)); }
  void AddField(std::string_view key, int value);
  void AddField(std::string_view key, long value);
  void AddField(std::string_view key, long long value);
  void AddField(std::string_view key, double value);
  void AddField(std::string_view key, const nlohmann::json& object);
  void AddField(std::string_view key, const nlohmann::ordered_json& object);
  // The object's first member, in the same shape as AddField(key, member).
  void AddField(const nlohmann::json& object);
  void AddField(const nlohmann::ordered_json& object);

  // Closes the object, enciphers it with the session cipher and returns key index + Base64 +
  // line feed. The form then holds that line; later calls return it again and fields added
  // afterwards are ignored. Throws GameSecurity::CryptoError when the cipher cannot run.
  std::string FinalizeD();

  // The JSON text built so far ("{…" while open; the closed object once finalized).
  const std::string& JsonText() const { return json_; }
  bool Finalized() const { return finalized_; }
  const std::string& Line() const { return line_; }

  std::string sb;  // the text builder: JSON while open, the line once finalized
  bool isNew = true;

 protected:
  void Append(std::string_view key, std::string_view raw_value);
  // Closing step; the plain form overrides it to skip the cipher.
  virtual std::string Seal(const std::string& json);

 public:
  virtual ~TcpForm() = default;

 private:
  std::string json_;
  std::string line_;
  bool finalized_ = false;
};

// The room channel's form: same fields and escapes, not enciphered: the JSON text + line feed.
class TcpFormPlain : public TcpForm {
 protected:
  std::string Seal(const std::string& json) override;
};

}  // namespace QuorvelConnection
