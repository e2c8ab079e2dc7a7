#pragma once
// Sign-in with the platform account, for the login (a platform-account login) and for linking
// the account in the settings. Over the desktop sign-in stand-in unless another is set.
#include <functional>
#include <optional>
#include <string>

#include "engine/component.h"
#include "platform/signin_service.h"
#include "account_client/records.h"

class GoogleSiginManager : public engine::Behaviour {
 public:
  static inline GoogleSiginManager* instance = nullptr;

  // The web client id asked for the identity token: a setting (signin_web_client_id).
  std::string GoogleWebAPI;
  std::optional<platform::SignInUser> user;

  static inline std::function<platform::ISignInService*()> signInFactory;
  static inline std::function<platform::IAuthService*()> authFactory;
  // Where a sign-in goes: the login screen's platform login and the settings' link (the
  // screens set them). Without one, a login goes straight to the account-service client.
  static inline std::function<void(const platform::SignInUser&)> onLogin;
  static inline std::function<void(const platform::SignInUser&)> onLink;
  // The notice box; an overlay line when the screens set none.
  static inline std::function<void(const std::string&)> notice;

  void Awake() override;
  void OnDestroy() override;

  void GoogleSiginClick();
  void GoogleAccess();
  void LogOut();
  // The identity token of the signed-in user; empty when nobody is signed in.
  std::string IdToken() const { return user ? user->idToken : std::string(); }

 private:
  void SignIn(bool forLink);
  platform::ISignInService* signIn_ = nullptr;
  platform::IAuthService* auth_ = nullptr;
};

namespace platform {
// The account-service calls that carry a platform account, kept in one place: the login
// with it and the link of the logged-in player to it.
void PlatformLogin(const SignInUser& user, const std::string& language, QuorvelLogin::QuorvelProfileCallback cb);
void PlatformLink(const SignInUser& user, QuorvelLogin::QuorvelJsonCallback cb);
}  // namespace platform
