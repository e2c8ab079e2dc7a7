#pragma once
// The text keys that code asks for by a fixed name (keys built from a table's rows are found
// from the tables). Each user registers its own beside the code that asks, and the content check
// reports every registered key that "Csv/Language" lacks:
//   SANDRIFT_LANGUAGE_KEYS(login_screen, "the login screen", "Login_Account_error", "Login_failed");
#include <initializer_list>
#include <string>
#include <vector>

namespace language_keys {

struct Wanted {
  std::string key;
  std::string who;  // names the asker in the check's report
};

// Every registration of the linked program, in registration order.
const std::vector<Wanted>& All();

struct Registration {
  Registration(const char* who, std::initializer_list<const char*> keys);
};

}  // namespace language_keys

#define SANDRIFT_LANGUAGE_KEYS_CAT2(a, b) a##b
#define SANDRIFT_LANGUAGE_KEYS_CAT(a, b) SANDRIFT_LANGUAGE_KEYS_CAT2(a, b)
// `id` names the registration; it must be unique within its library (unity builds share a file).
#define SANDRIFT_LANGUAGE_KEYS(id, who, ...)                                                   \
  static const ::language_keys::Registration SANDRIFT_LANGUAGE_KEYS_CAT(languageKeys_, id)( \
      who, {__VA_ARGS__})
