// The sign-in dialog, its identity tokens and where a sign-in goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/google_sigin_manager.h"
#include "platform/signin_standin.h"
#include "platform/standin_keys.h"
#include "security/crypto.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform::SignInStandIn;

// Puts a sign-in manager on the fixture's system object and records its three outcomes: a notice,
// a login or a link. Each test can then see both where a sign-in went and where it did not.
class SignIn : public platform_test::PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    manager = system->AddComponent<GoogleSiginManager>();
    GoogleSiginManager::notice = [this](const std::string& t) { notices.push_back(t); };
    GoogleSiginManager::onLogin = [this](const platform::SignInUser& u) { logins.push_back(u); };
    GoogleSiginManager::onLink = [this](const platform::SignInUser& u) { links.push_back(u); };
  }
  // The hooks are static and capture this fixture, so they are cleared before its lists are
  // destroyed. A later sign-in would otherwise write into freed memory.
  void TearDown() override {
    GoogleSiginManager::notice = nullptr;
    GoogleSiginManager::onLogin = nullptr;
    GoogleSiginManager::onLink = nullptr;
    PlatformFixture::TearDown();
  }
  GoogleSiginManager* manager = nullptr;
  std::vector<std::string> notices;
  std::vector<platform::SignInUser> logins, links;
};

TEST_F(SignIn, SuccessFailureAndCancel) {
  // A null notice marks a case that must succeed. Any other text is the one notice expected, with
  // no login, no link and no user.
  struct Case { const char* why; bool link; std::string email; std::string name; bool cancel; const char* notice; };
  const Case cases[] = {
      {"login", false, "sandy@example.com", "Sandy", false, nullptr},
      {"link", true, "Sandy@Example.com", "Sandy D", false, nullptr},
      {"not an address", false, "sandy.example.com", "Sandy", false, "Login Fail"},
      {"two @", false, "a@b@example.com", "Sandy", false, "Login Fail"},
      {"cancelled", false, "", "", true, "Login Cancel"},
  };
  for (const auto& c : cases) {
    // One manager and one set of lists serve every case, so what the previous case left is cleared
    // first.
    notices.clear();
    logins.clear();
    links.clear();
    manager->user.reset();
    // The two entry points show the same dialog; the one used decides whether the user reaches
    // onLink or onLogin.
    c.link ? manager->GoogleAccess() : manager->GoogleSiginClick();
    ASSERT_TRUE(SignInStandIn::instance().DialogShown()) << c.why;
    if (c.cancel) SignInStandIn::instance().CancelDialog();
    else SignInStandIn::instance().SubmitDialog(c.email, c.name);
    EXPECT_FALSE(SignInStandIn::instance().DialogShown()) << c.why;
    if (c.notice) {
      EXPECT_EQ(notices, std::vector<std::string>{c.notice}) << c.why;
      // A refused or cancelled dialog must not reach either hook, whichever entry point opened it.
      EXPECT_TRUE(logins.empty() && links.empty()) << c.why;
      EXPECT_FALSE(manager->user) << c.why;
      continue;
    }
    EXPECT_TRUE(notices.empty()) << c.why;
    const auto& got = c.link ? links : logins;
    ASSERT_EQ(got.size(), 1u) << c.why;
    EXPECT_TRUE((c.link ? logins : links).empty()) << c.why;
    EXPECT_EQ(got[0].email, c.email) << c.why;
    EXPECT_EQ(got[0].displayName, c.name) << c.why;
    EXPECT_EQ(manager->IdToken(), got[0].idToken) << c.why;
  }
  // The same address in another case is the same account.
  EXPECT_EQ(SignInStandIn::SubjectFor("sandy@example.com"), SignInStandIn::SubjectFor("Sandy@Example.com"));
  EXPECT_NE(SignInStandIn::SubjectFor("sandy@example.com"), SignInStandIn::SubjectFor("sandy2@example.com"));
  manager->LogOut();
  EXPECT_FALSE(manager->user);
  EXPECT_EQ(manager->IdToken(), "");
}

TEST_F(SignIn, TokenIsACompactRs256JwtThatOnlyTheStandInsKeyMakes) {
  // Issuing and checking both use this one moment, so the expiry case does not depend on how long
  // the test takes.
  const std::int64_t now = std::time(nullptr);
  const std::string token = SignInStandIn::IssueToken("sandy@example.com", "Sandy", now);
  const auto dot1 = token.find('.');
  const auto dot2 = token.rfind('.');
  // The first and last dot differ only when there are at least two, which the slicing below relies
  // on.
  ASSERT_NE(dot1, dot2);
  EXPECT_EQ(token.find_first_of("=+/"), std::string::npos) << "base64url without padding";
  EXPECT_EQ(*platform::Base64UrlDecode(token.substr(0, dot1)), R"({"alg":"RS256","typ":"JWT"})");
  // The claims lie between the dots. The 27-byte header encodes to 36 characters, so dot1 is 36
  // and the claims start at 37; the length leaves out both dots.
  auto claims = nlohmann::json::parse(*platform::Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(claims["iss"], "sandrift-signin");
  EXPECT_EQ(claims["aud"], "sandrift");
  EXPECT_EQ(claims["email"], "sandy@example.com");
  EXPECT_EQ(claims["name"], "Sandy");
  EXPECT_EQ(claims["sub"], SignInStandIn::SubjectFor("sandy@example.com"));
  EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);

  const std::string pub = platform::SignInStandInPublicKeyPem();
  // A well-formed key of the same kind but from another pair, so the refusal comes from the
  // signature and not from an unreadable key.
  const std::string other = GameSecurity::RsaPublicKeyPem(GameSecurity::RsaGeneratePrivateKeyPem(2048));
  std::string tampered = token;
  // Swaps the fifth character of the claims for another letter of the base64url alphabet. The text
  // still decodes, so it is the signature check that has to catch the change.
  tampered[dot1 + 5] = tampered[dot1 + 5] == 'A' ? 'B' : 'A';
  // Every case after the first differs from it in one argument, so a failure points at one check.
  // The expiry case asks at exactly now + 3600, which shows that the token is already refused in
  // the second named by exp.
  struct Case { const char* why; std::string token; std::string key; std::string issuer; std::int64_t at; bool ok; };
  const Case cases[] = {
      {"valid", token, pub, "sandrift-signin", now, true},
      {"claims changed", tampered, pub, "sandrift-signin", now, false},
      {"another key", token, other, "sandrift-signin", now, false},
      {"another issuer expected", token, pub, "someone-else", now, false},
      {"past its expiry", token, pub, "sandrift-signin", now + 3600, false},
      {"not a token", "abc.def", pub, "sandrift-signin", now, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::VerifyIdentityToken(c.token, c.key, c.issuer, "sandrift", c.at).has_value(), c.ok) << c.why;

  // The key lives in the data dir, readable by the user only, and stays the same.
  struct stat st{};
  // The path comes from StandInKeyFile, so the test follows a renamed key file.
  ASSERT_EQ(::stat((dir / platform::StandInKeyFile(platform::StandInKey::SignIn)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Asking again must return the stored key. A fresh pair would make tokens issued earlier fail
  // their check.
  EXPECT_EQ(platform::SignInStandInPublicKeyPem(), pub);
  EXPECT_NE(platform::StoreStandInPublicKeyPem(), pub) << "the store signs with a key of its own";
}

}  // namespace
