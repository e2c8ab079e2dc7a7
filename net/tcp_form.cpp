/*
 * Builds a request as JSON text field by field and seals it into one line for the wire. The
 * AddField overloads turn their value into JSON and pass it to Append, which extends the still
 * open object; FinalizeD closes it, has Seal encipher it or leave it plain, and keeps the result.
 * Fields, the nonce included, must be added before FinalizeD, since Append ignores later ones.
 */
#include "net/tcp_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "security/ciphers.h"
#include "security/rand.h"

namespace QuorvelConnection {

std::string& SessionKeyIndex() {
  static std::string index;
  return index;
}

void AddNonce(TcpForm& form) {
  char buf[17];
  // Sixteen hex digits with leading zeros, so 255 becomes 00000000000000ff; the 17th byte holds
  // the terminator, which the view leaves out.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(GameSecurity::Rand::Next64()));
  form.AddField("nonce", std::string_view(buf, 16));
}

std::string EscapeJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is
        // signed and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string FormatJsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Gives the shortest text that reads back as the same double, with a point whatever the locale:
  // 0.1 stays 0.1.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

namespace detail_tcp_form {
template <class J>
std::string Dump(const J& j) {
  // Invalid UTF-8 in a value must not abort the request; it is replaced.
  return j.dump(-1, ' ', false, J::error_handler_t::replace);
}
}  // namespace detail_tcp_form

TcpForm::TcpForm() : sb("{"), json_("{") {}

// raw_value must already be valid JSON. The comma goes before a field, not after it: {"a":1 grows
// to {"a":1,"b":2 and stays unclosed.
void TcpForm::Append(std::string_view key, std::string_view raw_value) {
  if (finalized_) return;
  if (!isNew) json_ += ',';
  isNew = false;
  json_ += '"';
  json_ += EscapeJsonText(key);  // keys may be taken from objects, so they are escaped like texts
  json_ += "\":";
  json_ += raw_value;
  sb = json_;
}

void TcpForm::AddField(std::string_view key, std::string_view text) {
  Append(key, "\"" + EscapeJsonText(text) + "\"");
}
void TcpForm::AddField(std::string_view key, int value) { Append(key, std::to_string(value)); }
void TcpForm::AddField(std::string_view key, long value) { Append(key, std::to_string(value)); }
void TcpForm::AddField(std::string_view key, long long value) { Append(key, std::to_string(value)); }
void TcpForm::AddField(std::string_view key, double value) { Append(key, FormatJsonNumber(value)); }
void TcpForm::AddField(std::string_view key, const nlohmann::json& object) { Append(key, detail_tcp_form::Dump(object)); }
void TcpForm::AddField(std::string_view key, const nlohmann::ordered_json& object) { Append(key, detail_tcp_form::Dump(object)); }

void TcpForm::AddField(const nlohmann::json& object) {
  if (!object.is_object() || object.empty()) return;
  // Only the first member is taken. nlohmann::json sorts its keys, so {"b":1,"a":2} adds a; the
  // ordered overload below adds b.
  auto it = object.begin();
  Append(it.key(), detail_tcp_form::Dump(it.value()));
}
void TcpForm::AddField(const nlohmann::ordered_json& object) {
  if (!object.is_object() || object.empty()) return;
  auto it = object.begin();
  Append(it.key(), detail_tcp_form::Dump(it.value()));
}

std::string TcpForm::FinalizeD() {
  if (finalized_) return line_;
  // The brace goes on a copy, so a call repeated after Seal threw does not add a second one.
  std::string closed = json_ + '}';
  line_ = Seal(closed);  // may throw; the form stays open then
  json_ = std::move(closed);
  finalized_ = true;
  sb = line_;
  return line_;
}

// The key index is read at sealing time and stands unenciphered in front of the text.
std::string TcpForm::Seal(const std::string& json) {
  return SessionKeyIndex() + GameSecurity::NodeEncrypt::Encrypt(json) + "\n";
}

std::string TcpFormPlain::Seal(const std::string& json) { return json + "\n"; }

}  // namespace QuorvelConnection
