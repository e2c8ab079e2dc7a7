#pragma once
// The persistent system object: the save, the sounds, the texts, analytics, adverts and sign-in,
// made once and kept across scene changes. The saved language drives the texts.
namespace engine {
class GameObject;
}

namespace app {

// Makes what is missing of it (each part at most once) and returns the object.
engine::GameObject* EnsureSystemObject();

}  // namespace app
