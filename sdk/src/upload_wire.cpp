// Wire form of the upload records: the slot request, the slot answer and
// the IQ header operations the answer carries.
#include <string>

#include "sdk/upload.h"
#include "types_elements.h"

namespace sdk {
namespace {

using xmpp::xml::Builder;
using xmpp::xml::ElementView;

// Translates between the upload records and their XML. The header operations share one builder for
// the iq start tag, and the two replies first run a copy of the header through the address swap.
// Encoding a request yields the payload alone, which the caller places in an iq; decoding an
// answer reads the header first, then the slot.
Builder StartIq(const xmpp::IqHeader& h) {
  Builder b("iq");
  if (!h.ID.empty()) b.Attr("id", h.ID);
  if (!h.To.Empty()) b.Attr("to", h.To.String());
  if (!h.From.Empty()) b.Attr("from", h.From.String());
  b.Attr("type", h.Type);
  if (!h.Lang.empty()) b.Attr(xmpp::xml::kXmlNamespace, "lang", h.Lang);
  return b;
}

// Works on a copy, so the answered header keeps its addresses. A request from A to B gives a reply
// from B to A with the same id, which lets the requester match the two.
xmpp::IqHeader Answer(const xmpp::IqHeader& h, std::string type) {
  xmpp::IqHeader reply = h;
  std::swap(reply.To, reply.From);
  reply.Type = std::move(type);
  return reply;
}

// A null or empty payload adds no child, so a result without one is a bare acknowledgement.
Builder& AppendPayload(Builder& b, const xmpp::xml::Stanza* payload) {
  if (payload != nullptr && !payload->Empty()) b.Append(payload->Root());
  return b;
}

// After this, a missing attribute and an empty one look the same.
std::string AttrOrEmpty(ElementView element, std::string_view name) {
  return std::string(element.Attr(name).value_or(std::string_view{}));
}

PutURL DecodePut(ElementView put) {
  PutURL out{AttrOrEmpty(put, "url"), {}};
  for (ElementView child : put.Children()) {
    // Headers are kept in order, unfiltered and with duplicates; RequestHeaders picks the usable
    // ones before the PUT.
    if (child.Name() == "header") out.Headers.push_back(Header{AttrOrEmpty(child, "name"), child.Text()});
  }
  return out;
}

}  // namespace

xmpp::xml::Stanza IqHeaderOps::StartElement() const { return std::move(StartIq(*this)).Finish(); }

xmpp::xml::Stanza IqHeaderOps::Wrap(const xmpp::xml::Stanza* payload) const {
  auto b = StartIq(*this);
  return std::move(AppendPayload(b, payload)).Finish();
}

xmpp::xml::Stanza IqHeaderOps::Result(const xmpp::xml::Stanza* payload) const {
  auto b = StartIq(Answer(*this, "result"));
  return std::move(AppendPayload(b, payload)).Finish();
}

xmpp::xml::Stanza IqHeaderOps::Error(const xmpp::StanzaError& error) const {
  auto b = StartIq(Answer(*this, "error"));
  detail::AppendStanzaError(b, error);
  return std::move(b).Finish();
}

xmpp::xml::Stanza Encode(const UploadRequestDetails& request) {
  Builder b("request", kHttpUploadNs);
  b.Attr("filename", request.Filename).Attr("size", std::to_string(request.Size));
  // Left out entirely when unset, as in UploadFileFromBytes, which fills in just the name and
  // size.
  if (request.ContentType) b.Attr("content-type", *request.ContentType);
  return std::move(b).Finish();
}

xmpp::Result<UploadSlotResponse> DecodeUploadSlotResponse(ElementView iq) {
  auto header = xmpp::ParseIqHeader(iq);
  if (!header) return xmpp::Fail(header.error());
  UploadSlotResponse out;
  // The cast selects the header base, so the assignment leaves the Slot member alone.
  static_cast<xmpp::IqHeader&>(out) = std::move(*header);
  for (ElementView child : iq.Children()) {
    // Other children are skipped. With no slot at all the decode still succeeds with empty URLs,
    // and UploadFileFromBytes reports the empty download URL as BadSlot.
    if (child.Name() != "slot") continue;
    if (child.Namespace() != kHttpUploadNs) {
      return xmpp::Fail(xmpp::Errc::Decode,
                        "expected element \"slot\" in namespace \"" + std::string(kHttpUploadNs) + "\"");
    }
    for (ElementView part : child.Children()) {
      if (part.Name() == "put") {
        // A repeated put replaces the earlier one whole, headers included.
        out.Slot.Put = DecodePut(part);
      } else if (part.Name() == "get") {
        out.Slot.Get = GetURL{AttrOrEmpty(part, "url")};
      }
    }
  }
  return out;
}

}  // namespace sdk
