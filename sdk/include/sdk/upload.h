#pragma once
// HTTP file upload (XEP-0363): the slot request and the slot answer records
// with their wire form.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/namespaces.h"
#include "xmpp/error.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace sdk {

// The `request` element asking for a slot.
struct UploadRequestDetails {
  xmpp::QName XMLName;  // empty when built to send
  std::string Filename;
  std::int64_t Size = 0;  // bytes
  std::optional<std::string> ContentType;
};

struct Header {
  std::string Name;
  std::string Value;
};

struct PutURL {
  std::string URL;
  std::vector<Header> Headers;  // document order
};

struct GetURL {
  std::string URL;
};

// The `slot` element.
struct UploadSlotResponsePayload {
  PutURL Put;
  GetURL Get;
};

// An IQ header with the operations of an IQ.
struct IqHeaderOps : xmpp::IqHeader {
  // The `iq` start element: id, to and from (when set), type, xml:lang.
  xmpp::xml::Stanza StartElement() const;
  // The start element wrapping `payload` (its root, when given).
  xmpp::xml::Stanza Wrap(const xmpp::xml::Stanza* payload) const;
  // A result reply: same id, to and from exchanged, type "result".
  xmpp::xml::Stanza Result(const xmpp::xml::Stanza* payload) const;
  // An error reply: same id, to and from exchanged, type "error".
  xmpp::xml::Stanza Error(const xmpp::StanzaError& error) const;
};

// The whole answer to a slot request.
struct UploadSlotResponse : IqHeaderOps {
  UploadSlotResponsePayload Slot;
};

// What the PUT of an upload may cost in time: it is given up when it stalls,
// and when the whole transfer takes longer than a limit that grows with the
// file's size, so a large file on a slow line has time while a server that
// takes the bytes just fast enough cannot hold an upload for hours.
struct UploadTransferLimits {
  std::chrono::seconds connectTimeout{30};
  // A transfer slower than this many bytes a second for `lowSpeedTime`
  // (waiting for the server's answer included) is given up.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime{30};
  // The whole PUT: `totalBase`, plus `totalPerMiB` for every MiB of the
  // file (the defaults allow an average of 16 KiB/s).
  std::chrono::milliseconds totalBase{60000};
  std::chrono::milliseconds totalPerMiB{64000};
};

// How long the PUT of `bytes` bytes may take under `limits`.
std::chrono::milliseconds TransferDeadline(const UploadTransferLimits& limits, std::uint64_t bytes);

// Told how far a PUT has come: bytes of the body sent and the body's size.
// Called on the uploading thread, whenever the count has moved.
using UploadProgress = std::function<void(std::int64_t sent, std::int64_t total)>;

// The `request` element in the upload namespace.
xmpp::xml::Stanza Encode(const UploadRequestDetails& request);
// Decodes an answer IQ. Its type is not examined, so an error answer gives a
// slot with empty URLs; a `slot` in another namespace fails (Errc::Decode).
xmpp::Result<UploadSlotResponse> DecodeUploadSlotResponse(xmpp::xml::ElementView iq);

}  // namespace sdk
