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

  // Both socket channels resend an unanswered line after one retry interval and again after
  // two; true (and one retry used up) when the line at this age is due again.
  bool takeResend(double age, double retryInterval) {
    if ((age > 2 * retryInterval && retry > 0) || (age > retryInterval && retry >= 2)) {
      --retry;
      return true;
    }
    return false;
  }
};

}  // namespace QuorvelConnection
