/*
 * Converts an item record to and from JSON. One shared field list drives both directions for the
 * plain fields, while the sprite and the two enums are handled by hand because they need loading
 * or a range check. Reading goes through the keys of the object, so a key that matches nothing is
 * noticed, and any fault is thrown as an exception.
 */
#include "data/iteam_asset.h"

#include "engine/resources.h"

#include <stdexcept>
#include <string>

namespace ReadCsv {

namespace detail_iteam_asset {

// A plain field added here is both read and written. The name is the JSON key, so renaming one
// breaks existing assets.
template <typename Fn>
void ForEachField(Fn&& fn, SO_Iteam& i) {
  fn("IteamName", i.IteamName);
  fn("IteamString", i.IteamString);
  fn("iteamSpecal", i.iteamSpecal);
  fn("ItemNo", i.ItemNo);
  fn("Hp", i.Hp);
  fn("BaseHp", i.BaseHp);
  fn("BaseMp", i.BaseMp);
  fn("Mp", i.Mp);
  fn("Atk", i.Atk);
  fn("Atk_wait", i.Atk_wait);
  fn("Speed", i.Speed);
  fn("atkUp", i.atkUp);
  fn("IteamPerfab", i.IteamPerfab);
  fn("repel", i.repel);
  fn("Weight", i.Weight);
  fn("level", i.level);
  fn("levelup", i.levelup);
  fn("BullotPerfab", i.BullotPerfab);
  fn("size", i.size);
}

bool ValidType(int v) { return v >= 0 && v <= 2; }
// The accepted values are 0 to 5 and 100; 6 to 99 are refused before the cast to the enum.
bool ValidAttributes(int v) { return (v >= 0 && v <= 5) || v == 100; }

}  // namespace detail_iteam_asset

void from_json(const nlohmann::json& j, SO_Iteam& item) {
  if (!j.is_object()) throw std::runtime_error("item asset is not a JSON object");
  // Filled in place of item, so an exception part-way leaves the caller's record unchanged.
  SO_Iteam out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    bool known = false;
    detail_iteam_asset::ForEachField(
        [&](const char* name, auto& field) {
          if (key == name) {
            it.value().get_to(field);
            known = true;
          }
        },
        out);
    if (key == "IteamImage") {
      // A sprite resource path; a missing picture is logged by the loader and leaves no icon.
      out.IteamImage = it.value().is_null() ? engine::Sprite{}
                                            : engine::Resources::LoadSprite(it.value().get<std::string>());
      known = true;
    } else if (key == "type") {
      const int v = it.value().get<int>();
      if (!detail_iteam_asset::ValidType(v)) throw std::runtime_error("field type: unknown kind " + std::to_string(v));
      out.type = static_cast<IteamType>(v);
      known = true;
    } else if (key == "attributesType") {
      const int v = it.value().get<int>();
      if (!detail_iteam_asset::ValidAttributes(v))
        throw std::runtime_error("field attributesType: unknown element " + std::to_string(v));
      out.attributesType = static_cast<AttributesType>(v);
      known = true;
    }
    if (!known) throw std::runtime_error("unknown field \"" + key + "\"");
  }
  item = std::move(out);
}

void to_json(nlohmann::json& j, const SO_Iteam& item) {
  j = nlohmann::json::object();
  // ForEachField takes a non-const record because reading needs one, so writing goes through a
  // copy.
  SO_Iteam copy = item;
  detail_iteam_asset::ForEachField([&](const char* name, auto& field) { j[name] = field; }, copy);
  // An item without a valid sprite is written as null, which from_json turns back into an empty
  // sprite.
  j["IteamImage"] = item.IteamImage.valid() ? nlohmann::json(item.IteamImage.path) : nlohmann::json();
  j["type"] = static_cast<int>(item.type);
  j["attributesType"] = static_cast<int>(item.attributesType);
}

}  // namespace ReadCsv
