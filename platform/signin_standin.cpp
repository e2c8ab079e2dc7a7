#include "platform/signin_standin.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "platform/overlay_ui.h"
#include "platform/standin_keys.h"

namespace platform {

namespace detail_signin {

using OJson = nlohmann::ordered_json;

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // UTF-8 bytes above 0x7F would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

// Code points of a UTF-8 text.
size_t Chars(const std::string& s) {
  // Continuation bytes look like 10xxxxxx and are skipped, so "é" (C3 A9) counts as one.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace detail_signin

using namespace detail_signin;

std::string Base64UrlEncode(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  // Three bytes make 24 bits, written as four 6-bit characters: "Man" is 0x4D616E, indices 19, 22,
  // 5 and 46, so "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  // One byte left over gives two characters and two bytes give three, with no '=' padding, as JWT
  // requires: "M" becomes "TQ" and "Ma" becomes "TWE".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    if (i + 1 < bytes.size()) out += a[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> Base64UrlDecode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    // This also covers '=', '+' and '/', so padded or standard base64 text using them is refused
    // as a whole.
    return -1;
  };
  // A single leftover character holds 6 bits, less than one byte, so no encoded text has such a
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // `acc` is not cleared between bytes: old bits shift out at the top and the mask below picks
    // the current byte. For "TQ" 12 bits arrive, the upper 8 give "M" and the last 4 are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool SignInStandIn::ValidEmail(const std::string& email) {
  if (email.empty() || email.size() > 254) return false;
  const auto at = email.find('@');
  // Exactly one '@' is allowed, and not as the first character.
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  if (domain.empty() || dot == std::string::npos || dot == 0 || domain.back() == '.') return false;
  // Reading the bytes as unsigned keeps those of non-ASCII letters from falling under the `c <= '
  // '` test.
  return std::none_of(email.begin(), email.end(),
                      [](unsigned char c) { return c <= ' ' || c == '"' || c == '<' || c == '>' || c == 0x7f; });
}

std::string SignInStandIn::SubjectFor(const std::string& email) {
  const std::string key = StandInPrivateKeyPem(StandInKey::SignIn);
  const std::string who = Lower(email);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(who.data()),
       who.size(), mac, &len);
  // The first 16 of the 32 MAC bytes give an id of 32 hex characters. Changing this length, the
  // hash or the key changes the id of existing accounts.
  return Hex(mac, 16);
}

std::string SignInStandIn::IssueToken(const std::string& email, const std::string& displayName,
                                      std::int64_t issuedAt) {
  if (!ValidEmail(email)) return {};
  const std::string key = StandInPrivateKeyPem(StandInKey::SignIn);
  if (key.empty()) return {};
  OJson header;
  header["alg"] = "RS256";
  header["typ"] = "JWT";
  OJson claims;
  claims["iss"] = kIdentityIssuer;
  claims["aud"] = kIdentityAudience;
  claims["sub"] = SubjectFor(email);
  claims["email"] = email;
  claims["name"] = displayName;
  claims["iat"] = issuedAt;
  claims["exp"] = issuedAt + kIdentityLifetimeSeconds;
  // The signature covers the encoded text with its dot, not the JSON, so a verifier has to check
  // the characters as received and not a new dump of the claims.
  const std::string input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(claims.dump());
  const std::string sig = SignPkcs1(key, input, true);
  if (sig.empty()) return {};
  return input + "." + Base64UrlEncode(sig);
}

std::optional<SignInUser> VerifyIdentityToken(const std::string& token, const std::string& publicPem,
                                              const std::string& issuer, const std::string& audience,
                                              std::int64_t now) {
  const auto d1 = token.find('.');
  // A token has exactly two dots. `d2` is npos when there are fewer, and the next line also
  // refuses a third.
  const auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) return std::nullopt;
  const auto header = Base64UrlDecode(token.substr(0, d1));
  const auto body = Base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
  const auto sig = Base64UrlDecode(token.substr(d2 + 1));
  if (!header || !body || !sig) return std::nullopt;
  const auto h = nlohmann::json::parse(*header, nullptr, false);
  // Only RS256 goes on to the key check; a header naming another algorithm, or "none", ends here.
  if (!h.is_object() || h.value("alg", "") != "RS256") return std::nullopt;
  if (!VerifyPkcs1(publicPem, token.substr(0, d2), *sig, true)) return std::nullopt;
  // The claims are parsed after the signature has held, so the checks below work only on text
  // signed with the matching private key.
  const auto c = nlohmann::json::parse(*body, nullptr, false);
  if (!c.is_object()) return std::nullopt;
  // A missing claim or one of another type reads as empty. An empty "sub" or "email" is refused
  // below, while an empty "name" is accepted.
  auto text = [&](const char* k) { return c.contains(k) && c[k].is_string() ? c[k].get<std::string>() : std::string(); };
  if (text("iss") != issuer || text("aud") != audience) return std::nullopt;
  // An expiry equal to `now` is already too late: a token issued at 1000 has exp 4600 and is last
  // accepted at 4599.
  if (!c.contains("exp") || !c["exp"].is_number_integer() || c["exp"].get<std::int64_t>() <= now) return std::nullopt;
  if (text("sub").empty() || text("email").empty()) return std::nullopt;
  return SignInUser{text("sub"), text("email"), text("name"), token};
}

SignInStandIn& SignInStandIn::instance() {
  static SignInStandIn s;
  return s;
}

bool SignInStandIn::DialogShown() const { return static_cast<bool>(dialog_); }

void SignInStandIn::SignIn(std::function<void(const SignInResult&)> done) {
  if (DialogShown()) {
    // One dialog at a time: the earlier request ends as cancelled.
    CancelDialog();
  }
  pending_ = std::move(done);
  engine::GameObject* root = overlay::MakeRoot("SignInDialog");
  dialog_ = engine::Ref<engine::GameObject>(root);
  engine::Transform* panel = overlay::MakePanel(root->transform(), {640, 420});
  overlay::MakeLabel(panel, "Title", overlay::Text("SignIn_Title"), 32, {580, 50}, {0, 160},
                     engine::Color{0.95f, 0.83f, 0.61f, 1.f});
  overlay::MakeLabel(panel, "EmailLabel", overlay::Text("SignIn_Email"), 22, {580, 38}, {0, 107});
  email_ = engine::Ref<engine::InputField>(overlay::MakeInput(panel, "Email", "name@example.com", {520, 56}, {0, 65},
                                                              engine::InputField::ContentType::EmailAddress));
  if (auto* f = email_.get()) f->characterLimit = 254;
  overlay::MakeLabel(panel, "NameLabel", overlay::Text("SignIn_Name"), 22, {580, 38}, {0, 17});
  name_ = engine::Ref<engine::InputField>(overlay::MakeInput(panel, "Name", "", {520, 56}, {0, -25}));
  overlay::MakeButton(panel, "Cancel", overlay::Text("SignIn_Cancel"), {220, 70}, {-130, -140}, [] {
    SignInStandIn::instance().CancelDialog();
  });
  overlay::MakeButton(panel, "SignIn", overlay::Text("SignIn_Submit"), {220, 70}, {130, -140}, [] {
    SignInStandIn::instance().Submit();
  });
}

void SignInStandIn::SubmitDialog(const std::string& email, const std::string& displayName) {
  if (!DialogShown()) return;
  if (auto* f = email_.get()) f->SetTextWithoutNotify(email);
  if (auto* f = name_.get()) f->SetTextWithoutNotify(displayName);
  Submit();
}

void SignInStandIn::Submit() {
  if (!DialogShown()) return;
  const std::string email = Trim(email_ ? email_->text : std::string());
  std::string name = Trim(name_ ? name_->text : std::string());
  if (name.empty()) name = email.substr(0, email.find('@'));
  SignInResult r;
  if (!ValidEmail(email) || Chars(name) > 100) {
    r.status = SignInResult::Status::Failed;
    r.error = "invalid e-mail address or name";
  } else {
    r.idToken = IssueToken(email, name, static_cast<std::int64_t>(std::time(nullptr)));
    // The address has already passed ValidEmail, so an empty token here means that the key could
    // not be had or signing failed.
    r.status = r.idToken.empty() ? SignInResult::Status::Failed : SignInResult::Status::Succeeded;
    if (r.idToken.empty()) r.error = "no sign-in key";
  }
  Finish(std::move(r));
}

void SignInStandIn::CancelDialog() {
  if (!DialogShown()) return;
  SignInResult r;
  r.status = SignInResult::Status::Cancelled;
  Finish(std::move(r));
}

void SignInStandIn::Finish(SignInResult r) {
  if (engine::GameObject* d = dialog_.get()) engine::Destroy(d);
  dialog_ = nullptr;
  email_ = nullptr;
  name_ = nullptr;
  // The dialog references are cleared and the callback is moved out before it runs, so it may call
  // SignIn again without this method wiping the new dialog or request.
  auto done = std::move(pending_);
  pending_ = nullptr;
  if (done) done(r);
}

// Serves both interfaces. No session is kept here once Finish has run, so there is nothing to end.
void SignInStandIn::SignOut() {}

void SignInStandIn::SignInWithIdToken(const std::string& idToken, std::function<void(bool, const SignInUser&)> done) {
  // Checked against this data directory's own key, so a token signed under another directory's key
  // fails. On failure the callback gets false and an empty user.
  auto user = VerifyIdentityToken(idToken, SignInStandInPublicKeyPem(), kIdentityIssuer, kIdentityAudience,
                                  static_cast<std::int64_t>(std::time(nullptr)));
  if (done) done(user.has_value(), user.value_or(SignInUser{}));
}

}  // namespace platform
