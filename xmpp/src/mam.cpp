// Archive queries. Results are taken only for a query in flight, from the
// address the query went to, and at most as many as the page asked for, so a
// peer cannot make the client store more than it asked for.
#include "xmpp/mam.h"

#include "xmpp/stanza.h"

namespace xmpp {

struct ArchiveClient::Pending {
  Jid archive;
  std::size_t max = 0;
  std::vector<ArchivedMessage> messages;  // filled on the serving thread under mu_
  bool overflow = false;
};

namespace {

xml::Stanza QueryIq(const ArchiveQuery& q, std::string_view queryId) {
  xml::Builder b("iq");
  b.Attr("type", "set").Attr("to", q.archive.String());
  b.Start("query", kMamNs).Attr("queryid", queryId);
  if (!q.start.empty()) {
    b.Start("x", kDataFormsNs).Attr("type", "submit");
    b.Start("field").Attr("var", "FORM_TYPE").Attr("type", "hidden").Start("value").Text(kMamNs).End().End();
    b.Start("field").Attr("var", "start").Start("value").Text(q.start).End().End();
    b.End();
  }
  b.Start("set", kRsmNs);
  b.Start("max").Text(std::to_string(q.max)).End();
  if (!q.after.empty()) b.Start("after").Text(q.after).End();
  b.End();
  b.End();
  return std::move(b).Finish();
}

// A decimal count as RSM writes it; anything else is left out.
std::optional<std::size_t> ReadCount(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

void ArchiveClient::RegisterRoutes(Router& router) {
  auto onResult = [this](const MessageHeader& header, xml::ElementView message) { return OnResult(header, message); };
  // Archives send results without a type; some say "normal".
  router.AddMessageRoute("", "result", onResult, std::string(kMamNs));
  router.AddMessageRoute("normal", "result", onResult, std::string(kMamNs));
}

// Serving thread. Never returns an error: what an archive sends must not end
// the stream.
std::optional<Error> ArchiveClient::OnResult(const MessageHeader& header, xml::ElementView message) {
  auto result = message.Child("result", kMamNs);
  if (!result) return std::nullopt;
  const std::string queryId(result->Attr("queryid").value_or(""));
  auto forwarded = result->Child("forwarded", kForwardNs);
  auto inner = forwarded ? forwarded->Child("message") : std::nullopt;
  if (!inner) return std::nullopt;

  MutexLock lock(mu_);
  auto it = pending_.find(queryId);
  if (it == pending_.end()) return std::nullopt;  // not asked for, or given up
  Pending& p = *it->second;
  // The archive of a room answers from the room's address; a result from
  // anybody else is not part of it.
  if (!(header.From == p.archive)) return std::nullopt;
  if (p.messages.size() == p.max) {
    p.overflow = true;
    return std::nullopt;
  }
  ArchivedMessage m;
  m.archiveId = std::string(result->Attr("id").value_or(""));
  if (auto delay = forwarded->Child("delay", kDelayNs)) m.delayStamp = std::string(delay->Attr("stamp").value_or(""));
  xml::Builder copy("message");
  for (const auto& attr : inner->Attrs()) {
    if (attr.ns.empty()) copy.Attr(attr.name, attr.value);
  }
  for (const auto& child : inner->Children()) copy.Append(child);
  m.message = std::move(copy).Finish();
  p.messages.push_back(std::move(m));
  return std::nullopt;
}

Result<ArchivePage> ArchiveClient::Query(const Context& ctx, Session& session, const ArchiveQuery& query) {
  const std::string what = "archive query to " + query.archive.String();
  auto pending = std::make_shared<Pending>();
  pending->archive = query.archive;
  pending->max = query.max;
  const std::string queryId = session.NewStanzaId();
  {
    MutexLock lock(mu_);
    pending_[queryId] = pending;
  }
  // Registered before sending; the results come before the IQ's answer on
  // the one serving thread, so all of them are in once SendIq returns.
  auto answer = session.SendIq(ctx, QueryIq(query, queryId));
  {
    MutexLock lock(mu_);
    pending_.erase(queryId);
  }
  if (!answer) return Fail(Error::Wrap(what + ": ", answer.error()));
  const auto type = answer->Root().Attr("type").value_or("");
  if (type == "error") {
    auto err = ReadStanzaError(answer->Root());
    return Fail(Errc::StanzaError, what + " refused: " + (err ? err->Describe() : "error without a condition"));
  }
  auto fin = answer->Root().Child("fin", kMamNs);
  if (type != "result" || !fin) return Fail(Errc::Decode, what + ": answer without fin");
  if (pending->overflow) {
    return Fail(Errc::Limit, what + ": more than " + std::to_string(query.max) + " results in one page");
  }

  ArchivePage page;
  page.messages = std::move(pending->messages);
  const auto complete = fin->Attr("complete").value_or("");
  page.complete = complete == "true" || complete == "1";
  if (auto set = fin->Child("set", kRsmNs)) {
    if (auto last = set->Child("last", kRsmNs)) page.last = last->Text();
    if (auto count = set->Child("count", kRsmNs)) page.count = ReadCount(count->Text());
  }
  if (page.last.empty() && !page.messages.empty()) page.last = page.messages.back().archiveId;
  return page;
}

}  // namespace xmpp
