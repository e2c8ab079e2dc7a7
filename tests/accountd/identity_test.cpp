// Platform logins and account links: only a token the sign-in provider signed names an account.
#include <gtest/gtest.h>

#include "tests/accountd/server_fixture.h"

namespace sandrift::server::testing {
namespace {

using OJson = nlohmann::ordered_json;

// Sends logins that carry no id or password, so the reply depends on the identity token. The
// default device differs from the owner's, so a matching device can't be what lets a request in.
class PlatformLogin : public IdentityFixture {
 protected:
  Json Login(Json extra) {
    Json r = {{"game", "SandriftTest"}, {"gameVer", "1.0"}, {"lang", "en"}, {"model", "t"}, {"nick", "Mallory"},
              {"device", "attacker-device"}, {"gcm", ""}};
    for (auto& [k, v] : extra.items()) r[k] = v;
    r["url"] = "qlogin";
    return Call(r);
  }
};

TEST_F(PlatformLogin, OnlyAVerifiedTokenNamesTheAccount) {
  const std::string victim = "victim@example.org";
  Json owner = Login({{"nick", "Vic"}, {"device", "victim-phone"}, {"idToken", Token(victim)}});
  ASSERT_FALSE(owner.contains("error")) << owner.dump();
  ASSERT_EQ(owner["googleID"], victim);

  IdentitySigner stranger(1024);
  // Starts from claims that would pass, changes them in one respect and signs with the accepted
  // key, so a refusal can only come from that change.
  auto claims = [&](auto change) {
    OJson c = IdentitySigner::Claims(victim, now_);
    change(c);
    return SharedSigner().Sign(c);
  };
  const std::string good = Token(victim);
  std::string bad_sig = good;
  // The swap always yields a different character. The fifth from the end lies inside a full group
  // of four Base64 characters, since an unpadded tail has at most three. The very last character
  // can carry unused bits, so a change there might leave the signature bytes alike.
  bad_sig[bad_sig.size() - 5] = bad_sig[bad_sig.size() - 5] == 'A' ? 'B' : 'A';
  // Keeps the second dot, so the token still has three parts, the last one empty.
  const std::string unsigned_part = good.substr(0, good.rfind('.') + 1);
  struct Case {
    const char* name;
    Json fields;
    const char* error;
  };
  // A missing or empty token gets its own reply; a token that is present but fails gets the same
  // text whatever the fault. The HS256 row carries a genuine RSA signature over its header and
  // claims, so the header alone must get it refused.
  const Case cases[] = {
      {"e-mail only", {{"google", victim}}, "Identity token required"},
      {"empty token", {{"google", victim}, {"idToken", ""}}, "Identity token required"},
      {"another signer", {{"idToken", stranger.Token(victim, now_)}}, "Invalid identity token"},
      {"changed signature", {{"idToken", bad_sig}}, "Invalid identity token"},
      {"no signature", {{"idToken", unsigned_part}}, "Invalid identity token"},
      {"algorithm none", {{"idToken", Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                                          Base64UrlEncode(IdentitySigner::Claims(victim, now_).dump()) + "."}},
       "Invalid identity token"},
      {"algorithm HS256 header", {{"idToken", SharedSigner().Sign(IdentitySigner::Claims(victim, now_),
                                                                  {{"alg", "HS256"}, {"typ", "JWT"}})}},
       "Invalid identity token"},
      {"another issuer", {{"idToken", claims([](OJson& c) { c["iss"] = "someone-else"; })}}, "Invalid identity token"},
      {"another audience", {{"idToken", claims([](OJson& c) { c["aud"] = "other-game"; })}}, "Invalid identity token"},
      {"expired", {{"idToken", claims([&](OJson& c) { c["exp"] = now_ - 3600; })}}, "Invalid identity token"},
      {"no expiry", {{"idToken", claims([](OJson& c) { c.erase("exp"); })}}, "Invalid identity token"},
      {"no e-mail", {{"idToken", claims([](OJson& c) { c.erase("email"); })}}, "Invalid identity token"},
      {"not a token", {{"idToken", "victim@example.org"}}, "Invalid identity token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = Login(c.fields);
    EXPECT_EQ(r["error"], c.error);
    EXPECT_FALSE(r.contains("pass"));
  }
  // The e-mail comes from the token, whatever the request says beside it.
  Json again = Login({{"google", "someone@example.org"}, {"idToken", good}});
  EXPECT_EQ(again["pid"], owner["pid"]);
  EXPECT_EQ(again["googleID"], victim);
  // An audience list that names this service is accepted.
  EXPECT_EQ(Login({{"idToken", claims([](OJson& c) { c["aud"] = OJson::array({"x", "sandrift"}); })}})["pid"], owner["pid"]);
}

// A refused token costs the service no password hash: only a new account needs one.
TEST_F(PlatformLogin, RefusedTokensCostNoPasswordHash) {
  const std::string email = "new@example.org";
  const std::string good = Token(email);
  std::string bad_sig = good;
  bad_sig[bad_sig.size() - 5] = bad_sig[bad_sig.size() - 5] == 'A' ? 'B' : 'A';
  IdentitySigner stranger(1024);
  struct Case {
    const char* name;
    Json fields;
    bool made;  // a new account, whose password is hashed once
  };
  // The order matters: the three refused rows come first and must leave no account, the fourth
  // creates it, and the fifth finds it and needs no hash.
  const Case cases[] = {
      {"e-mail only", {{"google", email}}, false},
      {"changed signature", {{"google", email}, {"idToken", bad_sig}}, false},
      {"another signer", {{"google", email}, {"idToken", stranger.Token(email, now_)}}, false},
      {"a good token for a new e-mail", {{"idToken", good}}, true},
      {"the same account again", {{"idToken", good}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on across requests, so each row looks at its own difference.
    const double before = Metric("sandrift_password_hashes_total");
    Json r = Login(c.fields);
    EXPECT_EQ(r.contains("pid"), c.made || std::string(c.name) == "the same account again") << r.dump();
    EXPECT_EQ(Metric("sandrift_password_hashes_total") - before, c.made ? 1 : 0);
  }
}

TEST_F(PlatformLogin, AccountLinksNeedTheTokenToo) {
  Json me = NewPlayer("my-phone");
  struct Case {
    const char* name;
    Json fields;
    const char* error;
  };
  IdentitySigner stranger(1024);
  const Case cases[] = {
      {"e-mail only", {{"googleID", "boss@example.org"}, {"googleNick", "Boss"}}, "Identity token required"},
      {"another signer", {{"idToken", stranger.Token("boss@example.org", now_)}, {"googleNick", "B"}}, "Invalid identity token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(As(me, "googleIDUpDate", c.fields))["error"], c.error);
  }
  // Nobody can claim an e-mail before its owner signs in with it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM players WHERE google = 'boss@example.org'"), 0);
  // The request's googleID and the token disagree on purpose: the token's e-mail is the one
  // linked, while the nickname comes from the request and not from the token's name claim,
  // "Display Name".
  Json linked = Call(As(me, "googleIDUpDate", {{"googleID", "other@example.org"}, {"idToken", Token("me@example.org")}, {"googleNick", "Me"}}));
  EXPECT_EQ(linked["googleID"], "me@example.org");
  EXPECT_EQ(linked["googleNick"], "Me");
}

// Runs on the plain service fixture. The token is well formed, so login and link alike must be
// turned down because the service has no key, with a reply that differs from the one for a bad
// token.
TEST_F(ServiceFixture, PlatformLoginWithoutAKeyIsRefusedClearly) {
  IdentitySigner signer(1024);
  Json r = Call({{"game", "SandriftTest"}, {"nick", "A"}, {"device", "d"}, {"idToken", signer.Token("a@example.org", now_)},
                 {"url", "qlogin"}});
  EXPECT_EQ(r["error"], "Platform sign-in is not available on this service");
  Json me = NewPlayer();
  EXPECT_EQ(Call(As(me, "googleIDUpDate", {{"idToken", signer.Token("a@example.org", now_)}, {"googleNick", "A"}}))["error"],
            "Platform sign-in is not available on this service");
}

TEST(IdentityKeys, AnyConfiguredKeyVerifiesAndBadKeysAreNamed) {
  IdentitySigner old_key(1024), new_key(1024);
  IdentityConfig cfg;
  cfg.public_keys_pem = {old_key.PublicPem(), new_key.PublicPem()};
  std::string error;
  auto v = IdentityVerifier::Create(cfg, &error);
  ASSERT_TRUE(v) << error;
  const std::int64_t now = 1800000000;
  for (const auto* s : {&old_key, &new_key}) EXPECT_EQ(v->Verify(s->Token("a@b.c", now), now, nullptr)->email, "a@b.c");
  // One bad key makes Create fail as a whole although two good ones precede it, and the message
  // counts keys from 1.
  cfg.public_keys_pem.push_back("not a key");
  EXPECT_FALSE(IdentityVerifier::Create(cfg, &error));
  EXPECT_EQ(error, "identity public key 3 is not a PEM RSA public key");
}

TEST(IdentityKeys, Base64UrlRoundTripsAndRefusesOtherSpellings) {
  // Lengths 0 to 4 cover each possible tail of a three-byte group. The last string needs its
  // explicit length because it contains a zero byte.
  for (std::string s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"), std::string("\xff\xfe\x00\x01", 4)})
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(s)), s);
  // The bits 11111011 11111111 split into 62, 63 and 60, which are -, _ and 8, so both characters
  // peculiar to the URL alphabet appear.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  // In turn: padding, a plus from the standard alphabet, a lone character too short for a byte,
  // and leftover bits that aren't zero. "Zg" is the proper spelling of "f"; "Zh" differs from it
  // only in those unused bits.
  for (const char* bad : {"Zm9v=", "Zm+v", "Z", "Zh"}) EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
}

}  // namespace
}  // namespace sandrift::server::testing
