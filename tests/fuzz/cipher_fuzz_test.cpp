// Deciphering what arrives from outside: garbage, cut or altered ciphertext and wrong key sizes
// fail with CryptoError and nothing else; whatever enciphers deciphers back.
#include <gtest/gtest.h>

#include "security/ciphers.h"
#include "security/crypto.h"
#include "security/rijndael.h"
#include "security/security_settings.h"
#include "tests/security/test_settings.h"
#include "tests/fuzz/fuzz_common.h"

namespace fuzz_cipher {

using namespace GameSecurity;

// Pieces that matter to Base64: padding, also in its percent-encoded form, characters of the
// standard and URL-safe alphabets, white space, and a character that belongs to neither alphabet.
const std::vector<std::string> kTokens = {"=", "==", "+", "/", "A", "\n", " ", "\r\n", "-", "_", "%3D", "@"};

class CipherFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings come first, then the session key is installed; the cipher calls below that take
    // no key depend on this setup. The device callback returns a constant, so the device cipher
    // sees the same device throughout a test.
    Configure(sandrift_test::TestSecuritySettings([] { return std::string("fuzz-device"); }));
    NodeEncrypt::init();
  }
  // Empty settings replace the test ones, so that they do not stay behind for other tests in the
  // process.
  void TearDown() override { Configure({}); }
};

// Runs `decrypt`; a failure must be a CryptoError. Returns the plaintext when it deciphered.
template <class F>
std::optional<std::string> Attempt(F&& decrypt, const std::string& input, const char* what, int it) {
  // The CryptoError handler stands first, since handlers are tried in order and a wider one above
  // it could take the expected error. ADD_FAILURE does not return, so a wrong exception also ends
  // in nullopt, and callers must look at HasFailure to notice it.
  try {
    return decrypt(input);
  } catch (const CryptoError&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << " iteration " << it << " threw a non-cipher error: " << e.what() << " on "
                  << fuzz::Show(input);
  } catch (...) {
    ADD_FAILURE() << what << " iteration " << it << " threw a foreign exception on " << fuzz::Show(input);
  }
  return std::nullopt;
}

TEST_F(CipherFuzz, Base64DecodeRefusesWhatIsNotBase64) {
  fuzz::Mutator m(2001, kTokens);
  for (int it = 0; it < fuzz::Iterations(20000); ++it) {
    const std::string bytes = m.RandomText(40);
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(Base64Decode(text), bytes) << "iteration " << it;
    const std::string bad = m.Mutate(text);
    auto back = Attempt([](const std::string& s) { return Base64Decode(s); }, bad, "Base64Decode", it);
    // What decodes is what the encoder would have written for it, give or take whitespace.
    if (back) {
      // White space is left out before measuring, as it carries no data. Four Base64 characters
      // hold at most three bytes, so 8 characters may give no more than 6. The cast is needed
      // because isspace is undefined for negative char values.
      std::string compact;
      for (char c : bad)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
      EXPECT_EQ(Base64Decode(Base64Encode(*back)), *back);
      EXPECT_LE(back->size(), compact.size() * 3 / 4) << "iteration " << it << ": " << fuzz::Show(bad);
    }
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

// Each cipher must first bring back its own text unchanged. For the altered and random inputs the
// result is ignored, as some may still decipher by chance; what counts is that a refusal is a
// CryptoError.
TEST_F(CipherFuzz, AlteredCiphertextFailsCleanlyUnderEveryCipher) {
  const std::string key16 = std::string(16, '\x33'), iv16 = std::string(16, '\x44');
  const std::string key32 = std::string(32, '\x55'), iv32 = std::string(32, '\x66');
  struct Cipher {
    const char* name;
    std::function<std::string(const std::string&)> enc;
    std::function<std::string(const std::string&)> dec;
  };
  // The table holds both the forms that take a key and those that use the configured one. The
  // lambdas refer to the local keys, so the table must not outlive them.
  const Cipher ciphers[] = {
      {"session", [&](const std::string& p) { return NodeEncrypt::EncryptWith(p, key16, iv16); },
       [&](const std::string& c) { return NodeEncrypt::DecryptWith(c, key16, iv16); }},
      {"session (installed key)", [](const std::string& p) { return NodeEncrypt::Encrypt(p); },
       [](const std::string& c) { return NodeEncrypt::Decrypt(c); }},
      {"fixed key", [](const std::string& p) { return postData::Encrypt(p); },
       [](const std::string& c) { return postData::Decrypt(c); }},
      {"fixed key (raw)", [&](const std::string& p) { return postData::EncryptWith(p, key32, iv32); },
       [&](const std::string& c) { return postData::DecryptWith(c, key32, iv32); }},
      {"device", [](const std::string& p) { return StringCipher::Encrypt(p); },
       [](const std::string& c) { return StringCipher::Decrypt(c); }},
  };
  fuzz::Mutator m(2002, kTokens);
  for (const auto& c : ciphers) {
    SCOPED_TRACE(c.name);
    // The count hangs on the first letter of the name: "device" gets a tenth of the rounds. A new
    // row whose name starts with d would get the small count too.
    for (int it = 0; it < fuzz::Iterations(c.name[0] == 'd' ? 150 : 1500); ++it) {
      const std::string plain = m.RandomText(80);
      const std::string sealed = c.enc(plain);
      ASSERT_EQ(c.dec(sealed), plain) << "iteration " << it;
      Attempt(c.dec, m.Mutate(sealed), c.name, it);
      // Valid Base64 of bytes that are no ciphertext of ours: short, odd-sized or random blocks.
      Attempt(c.dec, Base64Encode(m.RandomText(70)), c.name, it);
      if (HasFailure()) FAIL() << "iteration " << it;
    }
  }
}

// Key and IV lengths run from 0 to 39 independently, so a fitting pair can turn up and deciphering
// is then allowed.
TEST_F(CipherFuzz, WrongKeyAndBlockSizesAreRefused) {
  fuzz::Mutator m(2003, kTokens);
  for (int it = 0; it < fuzz::Iterations(400); ++it) {
    const std::string key = std::string(m.Below(40), 'k'), iv = std::string(m.Below(40), 'v');
    // One to four blocks of 16 bytes: with 16-byte blocks the length is never the reason for a
    // refusal, while 48 bytes, say, are a cut text for a 32-byte block.
    const std::string sealed = Base64Encode(std::string(16 * (1 + m.Below(4)), 'x'));
    Attempt([&](const std::string& s) { return NodeEncrypt::DecryptWith(s, key, iv); }, sealed, "session", it);
    Attempt([&](const std::string& s) { return postData::DecryptWith(s, key, iv); }, sealed, "fixed key", it);
    Attempt([&](const std::string& s) { return AesCbcDecrypt(Base64Decode(s), key, iv); }, sealed, "aes", it);
    // The last argument switches padding, so both modes meet the odd sizes.
    Attempt([&](const std::string& s) { return RijndaelCbcDecrypt(Base64Decode(s), key, iv, m.Chance(50)); },
            sealed, "rijndael", it);
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

// Rijndael lets the block size vary as well as the key size, unlike AES with its fixed 16 bytes,
// so all nine pairs can come up. The IV is as long as the block.
TEST_F(CipherFuzz, RijndaelWholeBlocksRoundTripAndCutBlocksFail) {
  fuzz::Mutator m(2004, kTokens);
  const std::size_t sizes[] = {16, 24, 32};
  for (int it = 0; it < fuzz::Iterations(1500); ++it) {
    const std::size_t ks = sizes[m.Below(3)], bs = sizes[m.Below(3)];
    const std::string key(ks, static_cast<char>(it)), iv(bs, static_cast<char>(it * 7));
    const std::string plain = m.RandomText(100);
    const std::string sealed = RijndaelCbcEncrypt(plain, key, iv, true);
    ASSERT_EQ(sealed.size() % bs, 0u);
    ASSERT_EQ(RijndaelCbcDecrypt(sealed, key, iv, true), plain) << "iteration " << it;
    // The cut is strictly shorter than the whole. If it happens to end on a block boundary, as 32
    // of 48 bytes do with 16-byte blocks, either outcome is accepted; only a partial block has to
    // be refused.
    const std::string cut = sealed.substr(0, m.Below(sealed.size()));
    auto back = Attempt([&](const std::string& s) { return RijndaelCbcDecrypt(s, key, iv, true); }, cut, "rijndael",
                        it);
    if (cut.size() % bs != 0) {
      EXPECT_FALSE(back) << "a cut block deciphered, iteration " << it;
    }
    Attempt([&](const std::string& s) { return RijndaelCbcDecrypt(s, key, iv, false); }, m.Mutate(sealed),
            "rijndael unpadded", it);
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

TEST_F(CipherFuzz, HandshakePayloadsThatAreNotOursFail) {
  // Generated once for the whole test and not in each round, as making an RSA key is slow.
  const std::string pem = RsaGeneratePrivateKeyPem(2048);
  const std::string modulus = RsaModulusFromPem(pem);
  RSAEncrypt::init(Base64Encode(modulus));
  fuzz::Mutator m(2005, kTokens);
  for (int it = 0; it < fuzz::Iterations(200); ++it) {
    const std::string plain = m.RandomText(60);
    const std::string sealed = RSAEncrypt::Encrypt(plain);
    ASSERT_EQ(RSAEncrypt::DecryptWith(sealed, pem), plain) << "iteration " << it;
    Attempt([&](const std::string& s) { return RSAEncrypt::DecryptWith(s, pem); }, m.Mutate(sealed), "rsa", it);
    // A 2048-bit key works on 256 bytes, and the limit of 300 lets the random text go beyond that.
    Attempt([&](const std::string& s) { return RSAEncrypt::DecryptWith(s, pem); }, Base64Encode(m.RandomText(300)),
            "rsa", it);
    // Here the ciphertext is intact and the private key is altered; a PEM that cannot be read must
    // also end in CryptoError.
    Attempt([&](const std::string& s) { return RSAEncrypt::DecryptWith(sealed, s); }, m.Mutate(pem), "rsa key", it);
    if (HasFailure()) FAIL() << "iteration " << it;
  }
}

}  // namespace fuzz_cipher
