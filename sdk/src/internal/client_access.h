#pragma once
// The library's own fields of a client that its tests check. The application
// never includes this: only the library's sources and its tests have this
// folder on their include path.
#include <memory>
#include <utility>
#include <vector>

#include "sdk/client.h"

namespace sdk::internal {

struct ClientAccess {
  static const std::vector<xmpp::Jid>& mucsToJoin(const XmppClient& client) { return client.mucsToJoin; }
  static MucChannelMap& mucChannels(XmppClient& client) { return client.mucChannels; }
  static const MucChannelMap& mucChannels(const XmppClient& client) { return client.mucChannels; }
  static SentMessages& sentMessages(XmppClient& client) { return client.sentMessages; }
  static void joinRooms(XmppClient& client, std::shared_ptr<xmpp::Session> session) {
    client.joinRooms(std::move(session));
  }
};

}  // namespace sdk::internal
