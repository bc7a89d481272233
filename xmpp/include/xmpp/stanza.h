#pragma once
// Stanza headers: the attributes of a message, presence or IQ start tag.
#include <optional>
#include <string>

#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/xml/element.h"

namespace xmpp {

// A namespace and local name, as read (or empty for records built to send).
struct QName {
  std::string Space;
  std::string Local;
  friend bool operator==(const QName&, const QName&) = default;
};

// The header of a message stanza, parsed from its start tag.
struct MessageHeader {
  QName XMLName{std::string(kClientNs), "message"};
  std::string ID;
  Jid To;
  Jid From;
  std::string Lang;
  std::string Type;
};

struct PresenceHeader {
  std::string ID;
  Jid To;
  Jid From;
  std::string Lang;
  std::string Type;
};

struct IqHeader {
  std::string ID;
  Jid To;
  Jid From;
  std::string Lang;
  std::string Type;
};

// The addresses of the message headers read last, as sent and as parsed,
// so that a stream of stanzas prepares its own address and each sender's
// bare address once while they repeat. Owned by one reader, used by one
// thread at a time.
struct HeaderMemo {
  std::string toText;
  Jid to;
  std::string fromBareText;  // the part of `from` before its first "/"
  Jid fromBare;
};

// Parse the header attributes; a `to` or `from` that is not an address fails
// with Errc::Address.
Result<MessageHeader> ParseMessageHeader(xml::ElementView message);
// The same header, taking from `memo` what repeats and leaving there what
// is new.
Result<MessageHeader> ParseMessageHeader(xml::ElementView message, HeaderMemo& memo);
Result<PresenceHeader> ParsePresenceHeader(xml::ElementView presence);
Result<IqHeader> ParseIqHeader(xml::ElementView iq);

// A stanza error (RFC 6120 section 8.3) read from an error stanza.
struct StanzaError {
  std::string type;       // "cancel", "auth", ...
  std::string condition;  // "service-unavailable", ...
  std::string text;       // optional human-readable text
  // "service-unavailable (cancel): text"
  std::string Describe() const;
};
// The error child of a stanza of type "error", if it has one.
std::optional<StanzaError> ReadStanzaError(xml::ElementView stanza);

}  // namespace xmpp
