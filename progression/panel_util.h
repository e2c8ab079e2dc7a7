#pragma once
// Small helpers the menu screens share: children by index, sounds, and the number forms shown.
#include <charconv>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "data/records.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "ui/audio_manager.h"

namespace panel {

inline engine::GameObject* ChildAt(engine::GameObject* g, int i) {
  if (!g || i < 0 || i >= g->transform()->childCount()) return nullptr;
  return g->transform()->GetChild(i)->gameObject();
}

inline void PlaySE(const std::string& key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

// The shortest text that reads back as the same single-precision value ("7.5", "10").
inline std::string ShortFloat(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A fixed number of decimals, '.' as the point, no grouping.
inline std::string Fixed(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
  return buf;
}

// `text` with its "{0}" replaced by `value`; a text without one gets the value after a space.
inline std::string Fill(std::string text, const std::string& value) {
  const auto at = text.find("{0}");
  return at == std::string::npos ? text + " " + value : text.replace(at, 3, value);
}

// A reply member as an integer, whether the service wrote it as a number or as text; 0 otherwise.
inline int JsonInt(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_number()) return static_cast<int>(it->get<double>());
  int v = 0;
  if (it->is_string()) ReadCsv::ParseIntText(it->get<std::string>(), v);
  return v;
}

inline std::string JsonText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return it->dump();
}

}  // namespace panel
