#pragma once
// Position in the hierarchy and in the plane. Rotation is about z only (degrees); world
// values compose parent position, z rotation and per-axis scale.
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

class Transform : public Component {
 public:
  Vector3 localPosition{};
  Vector3 localEulerAngles{};  // only z is used for world math
  Vector3 localScale{1.f, 1.f, 1.f};

  Transform* parent() const { return parent_; }
  Transform* root();
  // Moves under `parent` (nullptr = scene root), appended as last child. With
  // worldPositionStays the world position, rotation and scale are kept.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  bool IsChildOf(const Transform* ancestor) const;

  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped to the valid range
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Path of child names separated by '/', relative to this transform; inactive children count.
  Transform* Find(std::string_view path) const;
  // A live view: copy it before changing the hierarchy inside the loop.
  const std::vector<Transform*>& children() const { return children_; }

  Vector3 position() const;
  void SetPosition(const Vector3& world);
  float rotationZ() const;  // world z angle in degrees
  void SetRotationZ(float worldDegrees);
  Vector3 lossyScale() const;
  void GetWorldPositionAndScale(Vector3& position, Vector3& scale) const;
  Vector3 eulerAngles() const { return {0.f, 0.f, rotationZ()}; }
  void Translate(const Vector3& delta) { localPosition += delta; }
  // World point of a local point, and back.
  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;

 private:
  friend class GameObject;
  friend struct detail::ComponentAccess;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace engine
