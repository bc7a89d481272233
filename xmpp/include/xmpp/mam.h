#pragma once
// Message archive queries (XEP-0313, urn:xmpp:mam:2) paged with result set
// management (XEP-0059). The client registers its route on the router; Query
// sends one query for one page and waits for its end (the IQ result with
// `fin`), collecting the archived messages that arrive before it.
//
// Threads: the route runs on the session's serving thread, Query on any
// other thread; they meet only in the table of pending queries under mu_.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/router.h"
#include "xmpp/session.h"
#include "xmpp/thread_annotations.h"
#include "xmpp/xml/element.h"

namespace xmpp {

struct ArchiveQuery {
  Jid archive;        // whose archive: a room's bare address
  std::string after;  // the page starts after this archive id; empty: at the start
  std::string start;  // only messages from this time on (XEP-0082), if not empty
  std::size_t max = 50;  // at most this many messages in the page
};

// One archived message as the archive forwarded it.
struct ArchivedMessage {
  std::string archiveId;   // the result's id: the room's stanza id of the message
  std::string delayStamp;  // when the archive received it, from the forwarding wrapper
  xml::Stanza message;     // the forwarded `message` element, as a stanza of its own
};

struct ArchivePage {
  std::vector<ArchivedMessage> messages;  // in archive order
  std::string last;       // archive id of the page's last message; empty when none
  bool complete = false;  // the archive has nothing after this page
  std::optional<std::size_t> count;  // messages the query matched in all, when told
};

class ArchiveClient {
 public:
  ArchiveClient() = default;
  ArchiveClient(const ArchiveClient&) = delete;
  ArchiveClient& operator=(const ArchiveClient&) = delete;

  // Messages that carry a `result` in urn:xmpp:mam:2.
  void RegisterRoutes(Router& router);

  // One page. Blocks the calling thread, which must not be the session's
  // owner thread. A refusal is an Errc::StanzaError naming the condition
  // (item-not-found when `after` is unknown to the archive); more results
  // than asked for are an Errc::Limit error.
  Result<ArchivePage> Query(const Context& ctx, Session& session, const ArchiveQuery& query);

  struct Pending;

 private:
  std::optional<Error> OnResult(const MessageHeader& header, xml::ElementView message);
  Mutex mu_;
  std::map<std::string, std::shared_ptr<Pending>> pending_ GUARDED_BY(mu_);  // by query id
};

}  // namespace xmpp
