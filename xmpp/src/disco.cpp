// Service discovery queries and the items walk. Answers come from other
// entities, so every list read from them is bounded: a longer one is an
// Errc::Limit error rather than a partial answer.
#include "xmpp/disco.h"

#include <set>
#include <utility>

#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace xmpp {
namespace {

constexpr std::size_t kMaxItems = 10'000;       // items of one disco#items answer
constexpr std::size_t kMaxInfoEntries = 10'000;  // identities, features, forms, fields or values of one list
constexpr int kMaxWalkDepth = 16;               // items below this depth are listed but not expanded
// The whole walk: items visited (each costs the visitor a query of its
// own) and items read from all answers together. A server that lists new
// items in every answer would otherwise keep the walk busy for ever.
constexpr std::size_t kMaxWalkVisits = 1'000;
constexpr std::size_t kMaxWalkListed = 20'000;

std::string Target(const Jid& to, std::string_view node) {
  std::string s = to.String();
  if (!node.empty()) s += " (node " + std::string(node) + ")";
  return s;
}

// Sends an IQ get with an empty query of `ns` and returns the answer's query
// element's stanza, or the refusal as Errc::StanzaError.
Result<xml::Stanza> Query(const Context& ctx, Session& session, const Jid& to, std::string_view node,
                          std::string_view ns, std::string_view what) {
  xml::Builder b("iq");
  b.Attr("type", "get").Attr("to", to.String());
  b.Start("query", ns);
  if (!node.empty()) b.Attr("node", node);
  b.End();
  auto answer = session.SendIq(ctx, std::move(b).Finish());
  if (!answer) return Fail(Error::Wrap(std::string(what) + " of " + Target(to, node) + ": ", answer.error()));
  auto type = answer->Root().Attr("type").value_or("");
  if (type == "error") {
    auto err = ReadStanzaError(answer->Root());
    return Fail(Errc::StanzaError, std::string(what) + " of " + Target(to, node) + " refused: " +
                                       (err ? err->Describe() : "error without a condition"));
  }
  if (type != "result") {
    return Fail(Errc::Decode, std::string(what) + " of " + Target(to, node) + ": answer of type \"" +
                                  std::string(type) + "\"");
  }
  if (!answer->Root().Child("query", ns)) {
    return Fail(Errc::Decode, std::string(what) + " of " + Target(to, node) + ": result without a query");
  }
  return answer;
}

std::string AttrText(xml::ElementView e, std::string_view name) { return std::string(e.Attr(name).value_or("")); }

// Children of `parent` named `name` in `ns`, at most `limit` of them.
Result<std::vector<xml::ElementView>> ChildrenNamed(xml::ElementView parent, std::string_view name,
                                                    std::string_view ns, std::size_t limit) {
  std::vector<xml::ElementView> out;
  for (const auto& child : parent.Children()) {
    if (child.Name() != name || child.Namespace() != ns) continue;
    if (out.size() == limit) {
      return Fail(Errc::Limit, "more than " + std::to_string(limit) + " " + std::string(name) + " elements");
    }
    out.push_back(child);
  }
  return out;
}

Result<DataForm> DecodeForm(xml::ElementView x) {
  DataForm form;
  form.type = AttrText(x, "type");
  auto fields = ChildrenNamed(x, "field", kDataFormsNs, kMaxInfoEntries);
  if (!fields) return Fail(fields.error());
  for (const auto& f : *fields) {
    FormField field{AttrText(f, "var"), AttrText(f, "type"), {}};
    auto values = ChildrenNamed(f, "value", kDataFormsNs, kMaxInfoEntries);
    if (!values) return Fail(values.error());
    for (const auto& v : *values) field.values.push_back(v.Text());
    form.fields.push_back(std::move(field));
  }
  return form;
}

Result<DiscoInfo> DecodeInfo(xml::ElementView query) {
  DiscoInfo info;
  auto identities = ChildrenNamed(query, "identity", kDiscoInfoNs, kMaxInfoEntries);
  if (!identities) return Fail(identities.error());
  for (const auto& id : *identities) {
    info.identities.push_back({AttrText(id, "category"), AttrText(id, "type"), AttrText(id, "name"),
                               std::string(id.Attr(xml::kXmlNamespace, "lang").value_or(""))});
  }
  auto features = ChildrenNamed(query, "feature", kDiscoInfoNs, kMaxInfoEntries);
  if (!features) return Fail(features.error());
  for (const auto& f : *features) info.features.push_back(AttrText(f, "var"));
  auto forms = ChildrenNamed(query, "x", kDataFormsNs, kMaxInfoEntries);
  if (!forms) return Fail(forms.error());
  for (const auto& x : *forms) {
    auto form = DecodeForm(x);
    if (!form) return Fail(form.error());
    info.forms.push_back(std::move(*form));
  }
  return info;
}

// Depth-first walk state; lives on the walking thread only.
class Walker {
 public:
  Walker(const Context& ctx, Session& session, const WalkFunc& visit) : ctx_(ctx), session_(session), visit_(visit) {}

  Result<void> Walk(const DiscoItem& item, int depth) {
    if (auto err = ctx_.Err()) return Fail(*err);
    if (visits_ == kMaxWalkVisits) {
      return Fail(Errc::Limit, "disco walk: more than " + std::to_string(kMaxWalkVisits) + " items visited");
    }
    ++visits_;
    // Every listing counts, so a repeated item (or a cycle) is shown again
    // but expanded only once.
    const bool listedBefore = !listed_.emplace(item.jid.String(), item.node).second;
    if (visit_(depth, item, std::nullopt) == WalkAction::Skip) return {};
    if (listedBefore || depth >= kMaxWalkDepth) return {};

    auto children = GetDiscoItems(ctx_, session_, item.jid, item.node);
    if (!children) {
      // Only the end of the context or of the session ends the walk; any
      // other failed query just leaves the item without children.
      if (auto err = ctx_.Err()) return Fail(Error::Wrap("disco walk: ", *err));
      if (children.error().Is(Errc::Closed) || session_.Closed()) {
        return Fail(Error::Wrap("disco walk: ", children.error()));
      }
      return {};
    }
    listedCount_ += children->size();
    if (listedCount_ > kMaxWalkListed) {
      return Fail(Errc::Limit, "disco walk: more than " + std::to_string(kMaxWalkListed) + " items listed");
    }
    for (const auto& child : *children) {
      if (auto walked = Walk(child, depth + 1); !walked) return walked;
    }
    return {};
  }

 private:
  const Context& ctx_;
  Session& session_;
  const WalkFunc& visit_;
  std::set<std::pair<std::string, std::string>> listed_;  // (address, node)
  std::size_t visits_ = 0;       // visitor calls so far
  std::size_t listedCount_ = 0;  // items of every answer so far
};

}  // namespace

std::optional<std::string> DataForm::Value(std::string_view var) const {
  for (const auto& field : fields) {
    if (field.var != var) continue;
    if (field.values.empty()) return std::nullopt;
    return field.values.front();
  }
  return std::nullopt;
}

Result<DiscoInfo> GetDiscoInfo(const Context& ctx, Session& session, const Jid& to, std::string_view node) {
  auto answer = Query(ctx, session, to, node, kDiscoInfoNs, "disco#info");
  if (!answer) return Fail(answer.error());
  auto info = DecodeInfo(*answer->Root().Child("query", kDiscoInfoNs));
  if (!info) return Fail(Error::Wrap("disco#info of " + Target(to, node) + ": ", info.error()));
  return info;
}

Result<std::vector<DiscoItem>> GetDiscoItems(const Context& ctx, Session& session, const Jid& to,
                                             std::string_view node) {
  auto answer = Query(ctx, session, to, node, kDiscoItemsNs, "disco#items");
  if (!answer) return Fail(answer.error());
  auto elements = ChildrenNamed(*answer->Root().Child("query", kDiscoItemsNs), "item", kDiscoItemsNs, kMaxItems);
  if (!elements) return Fail(Error::Wrap("disco#items of " + Target(to, node) + ": ", elements.error()));
  std::vector<DiscoItem> items;
  items.reserve(elements->size());
  for (const auto& e : *elements) {
    // An item whose address does not parse cannot be queried or used: left out.
    auto jid = Jid::Parse(e.Attr("jid").value_or(""));
    if (!jid) continue;
    items.push_back({std::move(*jid), AttrText(e, "name"), AttrText(e, "node")});
  }
  return items;
}

Result<void> WalkDiscoItems(const Context& ctx, Session& session, const DiscoItem& root, const WalkFunc& visit) {
  Walker walker(ctx, session, visit);
  return walker.Walk(root, 0);
}

}  // namespace xmpp
