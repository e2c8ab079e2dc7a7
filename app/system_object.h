#pragma once
// The persistent system object: the save, the sounds and the texts, made once and kept across
// scene changes. The saved language drives the texts.
namespace engine {
class GameObject;
}

namespace app {

// Makes what is missing of it (each part at most once) and returns the object.
engine::GameObject* EnsureSystemObject();

}  // namespace app
