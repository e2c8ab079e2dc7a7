/*
 * Gathers the registered keys in one list that is built on first use, so static registrations in
 * other files may run in any order.
 */
#include "ui/language_keys.h"

namespace language_keys {

namespace {
std::vector<Wanted>& Mutable() {
  static std::vector<Wanted> all;
  return all;
}
}  // namespace

const std::vector<Wanted>& All() { return Mutable(); }

Registration::Registration(const char* who, std::initializer_list<const char*> keys) {
  for (const char* k : keys) Mutable().push_back({k, who});
}

}  // namespace language_keys
