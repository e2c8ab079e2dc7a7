#pragma once
// What the game asks of a platform account sign-in and of the authentication service that
// turns its identity token into a signed-in user. The desktop stand-in is signin_standin.h.
#include <functional>
#include <string>

namespace platform {

struct SignInUser {
  std::string userId;       // "sub" of the identity token
  std::string email;
  std::string displayName;
  std::string idToken;      // the signed identity token (JWT)
};

struct SignInResult {
  enum class Status { Succeeded, Failed, Cancelled };
  Status status = Status::Failed;
  std::string idToken;
  std::string error;
};

class ISignInService {
 public:
  virtual ~ISignInService() = default;
  // Asks the player to sign in; `done` on the main thread.
  virtual void SignIn(std::function<void(const SignInResult&)> done) = 0;
  virtual void SignOut() = 0;
};

class IAuthService {
 public:
  virtual ~IAuthService() = default;
  // Signs in with an identity token; `done(ok, user)` on the main thread.
  virtual void SignInWithIdToken(const std::string& idToken, std::function<void(bool ok, const SignInUser&)> done) = 0;
  virtual void SignOut() = 0;
};

}  // namespace platform
