/*
 * Matches IQ responses to requests by address, and builds error and result replies, which go out
 * with the request's sender and recipient swapped.
 */
#include "session_iq.h"

namespace xmpp::detail {
namespace {

bool IsAccountOrServer(const Jid& address, const Jid& account) {
  return address.Empty() || address == account.Bare() ||
         (address.Local().empty() && address.Resource().empty() && address.Domain() == account.Domain());
}

// An empty address leaves its attribute out, so a request without 'from' gets a reply without
// 'to'.
void AddReplyAddresses(xml::Builder& b, std::string_view id, std::string_view to, std::string_view from) {
  b.Attr("id", id);
  if (!to.empty()) b.Attr("to", to);
  if (!from.empty()) b.Attr("from", from);
}

}  // namespace

bool IqResponseAccepted(const Jid& to, const Jid& from, const Jid& account) {
  if (from == to) return true;
  // Both must be in the group: the server may answer for the bare account, but not for a contact.
  return IsAccountOrServer(to, account) && IsAccountOrServer(from, account);
}

xml::Stanza IqErrorReply(const IqHeader& request, const StanzaError& error) {
  return IqErrorReply(request.ID, request.From.String(), request.To.String(), error);
}

xml::Stanza IqErrorReply(std::string_view id, std::string_view to, std::string_view from, const StanzaError& error) {
  xml::Builder b("iq");
  b.Attr("type", "error");
  AddReplyAddresses(b, id, to, from);
  b.Start("error").Attr("type", error.type.empty() ? "cancel" : error.type);
  // The fallback keeps the element name from being empty.
  b.Start(error.condition.empty() ? "undefined-condition" : error.condition, kStanzasNs).End();
  if (!error.text.empty()) b.Start("text", kStanzasNs).Text(error.text).End();
  b.End();
  return std::move(b).Finish();
}

xml::Stanza IqResultReply(const IqHeader& request, const xml::Stanza* payload) {
  xml::Builder b("iq");
  b.Attr("type", "result");
  AddReplyAddresses(b, request.ID, request.From.String(), request.To.String());
  if (payload != nullptr && !payload->Empty()) b.Append(payload->Root());
  return std::move(b).Finish();
}

}  // namespace xmpp::detail
