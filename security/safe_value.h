#pragma once
// Numbers kept in memory only in masked form, so a memory scanner does not find the plain value.
// The mask is per value and random; the bit pattern is XORed, so every value (NaN and -0.0
// included) converts back exactly. They behave like the plain type in arithmetic and comparison.
#include <bit>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include "security/rand.h"

namespace GameSecurity {

template <class T>
class SafeValue {
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  static_assert(sizeof(T) == sizeof(Bits));

 public:
  SafeValue() : SafeValue(T{}) {}
  SafeValue(T v) : mask_(static_cast<Bits>(Rand::Next64())) { Set(v); }  // NOLINT: implicit by design
  SafeValue(const SafeValue& o) : SafeValue(o.Get()) {}
  SafeValue& operator=(const SafeValue& o) {
    Set(o.Get());
    return *this;
  }
  SafeValue& operator=(T v) {
    Set(v);
    return *this;
  }

  operator T() const { return Get(); }  // NOLINT: implicit by design
  T Get() const { return std::bit_cast<T>(static_cast<Bits>(stored_ ^ mask_)); }

  SafeValue& operator+=(T v) { return *this = static_cast<T>(Get() + v); }
  SafeValue& operator-=(T v) { return *this = static_cast<T>(Get() - v); }
  SafeValue& operator*=(T v) { return *this = static_cast<T>(Get() * v); }
  SafeValue& operator/=(T v) { return *this = static_cast<T>(Get() / v); }
  SafeValue& operator++() { return *this += T{1}; }
  SafeValue& operator--() { return *this -= T{1}; }
  T operator++(int) {
    T old = Get();
    ++*this;
    return old;
  }
  T operator--(int) {
    T old = Get();
    --*this;
    return old;
  }

  // Invariant-culture text: integers in decimal, floating values in the shortest form that reads back exactly.
  std::string ToString() const {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, Get());
    return std::string(buf, r.ptr);
  }

 private:
  void Set(T v) { stored_ = static_cast<Bits>(std::bit_cast<Bits>(v) ^ mask_); }
  Bits mask_;
  Bits stored_ = 0;
};

template <class T>
std::ostream& operator<<(std::ostream& os, const SafeValue<T>& v) {
  return os << v.ToString();
}
template <class T>
std::string to_string(const SafeValue<T>& v) {
  return v.ToString();
}

// JSON documents read and write the plain number.
template <class BasicJson, class T>
void to_json(BasicJson& j, const SafeValue<T>& v) {
  j = v.Get();
}
template <class BasicJson, class T>
void from_json(const BasicJson& j, SafeValue<T>& v) {
  v = j.template get<T>();
}

using safeInt = SafeValue<std::int32_t>;
using safeLong = SafeValue<std::int64_t>;
using safeFloat = SafeValue<float>;
using safeDouble = SafeValue<double>;

}  // namespace GameSecurity
