#pragma once
// Callback and reply types shared by the channels and the account-service client.
#include <any>
#include <functional>

#include <nlohmann/json.hpp>

namespace QuorvelConnection {

// Replies keep their member order when shown or written back.
using JsonObject = nlohmann::ordered_json;

template <class T>
using GenericCallback = std::function<void(T value)>;
using GenericTrigger = std::function<void()>;

struct SNotification {
  int type = 0;
  std::any data;
};
using OnSNotificationDelegate = std::function<void(const SNotification& note)>;

// Real time in seconds, from the engine's unscaled frame clock.
double RealTimeNow();

}  // namespace QuorvelConnection
