/*
 * Asks the service for the current profile's draw history in one pool and hands the reply on
 * unread, reporting failures through the same callback.
 */
#include "account_client/game_server.h"
#include "account_client/reply_read.h"

namespace QuorvelLogin {

void GameServer::LoadDrawHistory_Server(const std::string& poolType, QuorvelJsonCallback cb) {
  if (GuardFailsTo("LoadDrawHistory_Server", cb, Json())) return;
  Json f = Head();
  f["pid"] = ProfilePid();
  f["PoolType"] = poolType;
  Send("drawHistory", f, [cb](const Json& reply) {
    if (reply::Failed(reply, cb, Json())) return;
    if (cb) cb("", reply);
  });
}

}  // namespace QuorvelLogin
