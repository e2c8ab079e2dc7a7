#pragma once
// The private keys of the store and sign-in stand-ins, kept in the data dir (mode 0600) and
// made on first use, and the signatures made with them. The account service trusts the
// public halves (--store-public-key, --identity-public-key).
#include <string>
#include <string_view>

namespace platform {

enum class StandInKey { Store, SignIn };

// PEM of the stand-in's private key; empty when the key can neither be read nor made (logged).
std::string StandInPrivateKeyPem(StandInKey which);
// File name of the key inside the data dir.
const char* StandInKeyFile(StandInKey which);

std::string StoreStandInPublicKeyPem();
std::string SignInStandInPublicKeyPem();

// RSASSA-PKCS1-v1_5 over `data`: raw signature bytes; empty on failure.
std::string SignPkcs1(std::string_view privatePem, std::string_view data, bool sha256);
bool VerifyPkcs1(std::string_view publicPem, std::string_view data, std::string_view signature, bool sha256);

}  // namespace platform
