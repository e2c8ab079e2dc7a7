/*
 * Signs the player in through two callbacks: the sign-in service gives an identity token, then the
 * authentication service checks it and returns the user. The user is kept here and handed to the
 * login or the link, depending on which entry point started the flow. Awake has to run first,
 * since it picks both services, and SignIn does nothing without them.
 */
#include "platform/google_sigin_manager.h"

#include "engine/debug.h"
#include "engine/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/graphic.h"
#include "engine/settings.h"
#include "platform/overlay_ui.h"
#include "platform/signin_standin.h"
#include "account_client/game_server.h"
#include "ui/main_ui_manager.h"

namespace detail_sigin {

// Tries the notice hook, then the main UI, then the overlay, so a message has somewhere to go even
// before the main UI exists.
void Notice(const std::string& text) {
  if (GoogleSiginManager::notice) GoogleSiginManager::notice(text);
  else if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else platform::overlay::ShowNotice(text);
}

}  // namespace detail_sigin

void GoogleSiginManager::Awake() {
  if (instance && instance != this) {
    // A second manager removes itself and returns before choosing services. The check in OnDestroy
    // then keeps its removal from clearing the first one's instance pointer.
    engine::Destroy(gameObject());
    return;
  }
  instance = this;
  GoogleWebAPI = engine::Settings::GetString("signin_web_client_id");
  signIn_ = signInFactory ? signInFactory() : &platform::SignInStandIn::instance();
  auth_ = authFactory ? authFactory() : &platform::SignInStandIn::instance();
}

void GoogleSiginManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void GoogleSiginManager::GoogleSiginClick() { SignIn(false); }
void GoogleSiginManager::GoogleAccess() { SignIn(true); }

void GoogleSiginManager::LogOut() {
  if (!user) return;
  engine::Debug::Log("登出測試");
  if (auth_) auth_->SignOut();
  if (signIn_) signIn_->SignOut();
  // Cleared last; from here IdToken gives an empty string and another LogOut returns at once.
  user.reset();
}

void GoogleSiginManager::SignIn(bool forLink) {
  if (!signIn_ || !auth_) return;
  // The callbacks hold a Ref and test it on arrival, because the manager may be destroyed while a
  // service is still working.
  engine::Ref<GoogleSiginManager> self(this);
  signIn_->SignIn([self, forLink](const platform::SignInResult& r) {
    GoogleSiginManager* m = self.get();
    if (!m) return;
    if (r.status == platform::SignInResult::Status::Failed) {
      engine::Debug::Log("sign-in failed: " + r.error);
      detail_sigin::Notice("Login Fail");
      return;
    }
    if (r.status == platform::SignInResult::Status::Cancelled) {
      engine::Debug::Log("sign-in cancelled");
      detail_sigin::Notice("Login Cancel");
      return;
    }
    m->auth_->SignInWithIdToken(r.idToken, [self, forLink](bool ok, const platform::SignInUser& u) {
      GoogleSiginManager* m = self.get();
      if (!m) return;
      if (!ok) {
        engine::Debug::Log("sign-in: the authentication service refused the token");
        detail_sigin::Notice("Login Fail");
        return;
      }
      // Set once the token is accepted and before the hooks run, so a hook can already call
      // IdToken.
      m->user = u;
      if (forLink) {
        if (onLink) onLink(u);
        else platform::PlatformLink(u, nullptr);
      } else {
        if (onLogin) onLogin(u);
        else platform::PlatformLogin(u, QuorvelLogin::GameServer::lang, nullptr);
      }
    });
  });
}

namespace platform {

// The service takes the account from the verified identity token, never from a name the
// client sends: the token goes where the client's login and link carry the account.
void PlatformLogin(const SignInUser& user, const std::string& language, QuorvelLogin::QuorvelProfileCallback cb) {
  QuorvelLogin::GameServer::instance().loginGoogle(language, user.idToken, user.displayName, std::move(cb));
}

void PlatformLink(const SignInUser& user, QuorvelLogin::QuorvelJsonCallback cb) {
  QuorvelLogin::GameServer::instance().GoogleIdUpdate_Server(user.idToken, user.displayName, std::move(cb));
}

}  // namespace platform
