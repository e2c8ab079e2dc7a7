#pragma once
// A request waiting for its reply on one of the long-lived channels.
#include <optional>
#include <string>

#include "net/net_types.h"

namespace QuorvelConnection {

struct TcpQuery {
  int idx = 0;
  std::string query;  // the finalized line; empty while it waits for the session key
  int retry = 2;
  double startTime = 0;  // real time, seconds
  GenericCallback<JsonObject> callback;

  // Ask the persistent socket channel for this query's reply (TcpNetwork::isResponeReady /
  // fetchResponse with this number).
  bool isDone() const;
  std::optional<JsonObject> result() const;
};

}  // namespace QuorvelConnection
