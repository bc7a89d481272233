#pragma once
// The inbound stanza router. Routes are keyed by stanza kind, type attribute
// and the local name of a child element (in any namespace unless a route
// names one). For each inbound stanza the router visits its children in
// document order and calls each matching route once, at the first child it
// matches, handing over the stanza's header and the whole stanza: a child
// that repeats costs nothing more. Routes, the drop report and the read hooks
// are set before serving starts and are read only by the serving thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmpp/error.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"
#include "xmpp/xml/parser.h"

namespace xmpp {

// A message receiver gets a header of its own, which it may keep: the
// router's for the last receiver of a stanza, a copy for the others.
using MessageReceiver = std::function<std::optional<Error>(MessageHeader&& header, xml::ElementView message)>;
using PresenceReceiver = std::function<std::optional<Error>(const PresenceHeader&, xml::ElementView presence)>;

// Takes one diagnostic line (without its line break).
using LineSink = std::function<void(std::string_view line)>;

// An IQ get/set handler returns the response payload (or nothing for an
// empty result), or a stanza error that the router sends back.
using IqHandler = std::function<std::expected<std::optional<xml::Stanza>, StanzaError>(const IqHeader&, xml::ElementView iq)>;

class Router {
 public:
  // `type` is compared exactly ("" matches a stanza without a type).
  void AddMessageRoute(std::string type, std::string childName, MessageReceiver receiver,
                       std::optional<std::string> childNs = std::nullopt);
  // With an empty childName the route matches the presence itself, once.
  void AddPresenceRoute(std::string type, std::string childName, PresenceReceiver receiver,
                        std::optional<std::string> childNs = std::nullopt);
  // Handles IQs of `type` ("get" or "set") whose payload is childNs:childName.
  void AddIqHandler(std::string type, std::string childName, std::string childNs, IqHandler handler);

  // Calls the matching receivers in order. Every matching receiver runs even
  // after one failed; the errors are returned together (texts joined by a
  // line break). A header that does not parse is returned as an error.
  std::optional<Error> RouteMessage(xml::ElementView message) const;
  std::optional<Error> RoutePresence(xml::ElementView presence) const;
  // The handler for an inbound get/set, if any.
  const IqHandler* FindIqHandler(std::string_view type, xml::ElementView iq) const;

  // Where the lines about dropped stanzas go; standard output until set.
  void SetDropReport(LineSink sink);
  // Reports that `stanza` was dropped for `why`, in one line that names the
  // stanza's kind and its sender (its `from` as sent, quoted and cut to 64
  // bytes) and gives the reason, control characters escaped.
  void ReportDropped(xml::ElementView stanza, const Error& why) const;
  // Reports a stanza the parser skipped for going past a limit, in the
  // same form: its kind, its sender (quoted, cut to 64 bytes) and the limit.
  void ReportSkipped(const xml::SkippedStanza& skipped) const;

  // Run on the serving thread, so that work per stanza can be gathered per
  // read: `reading` when bytes have come in and their stanzas are about to
  // be handed on; `caughtUp` when every stanza that came in has been handled
  // and the thread is about to wait for more, and once more when serving
  // ends. Either may be empty.
  void SetReadHooks(std::function<void()> reading, std::function<void()> caughtUp);
  void Reading() const;
  void CaughtUp() const;

 private:
  // Hands a finished report line to the drop report, or writes it to
  // standard output.
  void Report(std::string line) const;

  struct MessageRoute {
    std::string type, childName;
    std::optional<std::string> childNs;
    MessageReceiver receiver;
  };
  // The message routes of one type attribute, by index in registration
  // order, so a stanza compares its type once per type rather than once
  // per route.
  struct MessageType {
    std::string type;
    std::vector<std::uint32_t> routes;
    // A bit for each child name of these routes (NameBit), so that most
    // children of a stanza are passed over without a look at the routes.
    std::uint64_t names = 0;
  };
  struct PresenceRoute {
    std::string type, childName;
    std::optional<std::string> childNs;
    PresenceReceiver receiver;
  };
  struct IqRoute {
    std::string type, childName, childNs;
    IqHandler handler;
  };
  std::vector<MessageRoute> messageRoutes_;
  std::vector<MessageType> messageTypes_;
  // The addresses of the message headers read last. Owner: the serving
  // thread, the only one that routes.
  mutable HeaderMemo headerMemo_;
  std::vector<PresenceRoute> presenceRoutes_;
  std::vector<IqRoute> iqRoutes_;
  LineSink dropReport_;
  std::function<void()> reading_;
  std::function<void()> caughtUp_;
};

}  // namespace xmpp
