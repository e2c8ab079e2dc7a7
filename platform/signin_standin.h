#pragma once
// The desktop sign-in: a dialog asking for an e-mail address and a display name, with Sign in
// and Cancel. Signing in issues an identity token: a compact JWT signed RS256 with the
// stand-in's sign-in key, issuer "sandrift-signin", audience "sandrift", valid one hour.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/object.h"
#include "platform/signin_service.h"

namespace engine {
class GameObject;
class InputField;
}  // namespace engine

namespace platform {

inline constexpr const char* kIdentityIssuer = "sandrift-signin";
inline constexpr const char* kIdentityAudience = "sandrift";
inline constexpr std::int64_t kIdentityLifetimeSeconds = 3600;

class SignInStandIn : public ISignInService, public IAuthService {
 public:
  static SignInStandIn& instance();

  void SignIn(std::function<void(const SignInResult&)> done) override;
  void SignOut() override;
  void SignInWithIdToken(const std::string& idToken, std::function<void(bool, const SignInUser&)> done) override;

  // The dialog, for a driver and tests as for the player's keyboard and pointer.
  bool DialogShown() const;
  // Fills the fields and presses Sign in.
  void SubmitDialog(const std::string& email, const std::string& displayName);
  void CancelDialog();

  // The token the stand-in issues for that account at `issuedAt` (epoch seconds); empty when
  // the e-mail address is not one.
  static std::string IssueToken(const std::string& email, const std::string& displayName, std::int64_t issuedAt);
  // The stable account id of an address: keyed by the stand-in's key, so it names nobody elsewhere.
  static std::string SubjectFor(const std::string& email);
  static bool ValidEmail(const std::string& email);

 private:
  void Submit();
  void Finish(SignInResult r);
  std::function<void(const SignInResult&)> pending_;
  engine::Ref<engine::GameObject> dialog_;
  engine::Ref<engine::InputField> email_;
  engine::Ref<engine::InputField> name_;
};

// The claims of an identity token whose signature, issuer, audience and expiry hold at `now`;
// nullopt otherwise.
std::optional<SignInUser> VerifyIdentityToken(const std::string& token, const std::string& publicPem,
                                              const std::string& issuer, const std::string& audience,
                                              std::int64_t now);

std::string Base64UrlEncode(const std::string& bytes);
std::optional<std::string> Base64UrlDecode(const std::string& text);

}  // namespace platform
