#pragma once
// Service discovery (XEP-0030): info and items queries, and a depth-first
// walk of the items tree.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/session.h"

namespace xmpp {

struct DiscoIdentity {
  std::string category;
  std::string type;
  std::string name;
  std::string lang;
};

struct FormField {
  std::string var;
  std::string type;
  std::vector<std::string> values;
};

struct DataForm {
  std::string type;                  // "result", "form", ...
  std::vector<FormField> fields;     // in document order
  // First value of the field `var`, if the field exists and has a value.
  std::optional<std::string> Value(std::string_view var) const;
};

struct DiscoInfo {
  std::vector<DiscoIdentity> identities;  // in document order
  std::vector<std::string> features;
  std::vector<DataForm> forms;
};

struct DiscoItem {
  Jid jid;
  std::string name;
  std::string node;
};

// An error answer is an Errc::StanzaError naming its condition.
Result<DiscoInfo> GetDiscoInfo(const Context& ctx, Session& session, const Jid& to, std::string_view node = {});
Result<std::vector<DiscoItem>> GetDiscoItems(const Context& ctx, Session& session, const Jid& to,
                                             std::string_view node = {});

enum class WalkAction { Descend, Skip };
// Called for each item, the root at depth 0. `err` is reserved for the walk
// to report a problem with the item.
using WalkFunc = std::function<WalkAction(int depth, const DiscoItem& item, const std::optional<Error>& err)>;

// Depth first from `root`: the visitor is called for each item; unless it
// says Skip, and unless an item with the same address and node was already
// listed, the item's own items are fetched and walked at the next depth in the
// server's order. A failed items query gives the item no children; the walk
// itself fails only when ctx ends or the session closes, or when it has
// done its share: more than 1,000 items visited or 20,000 items listed in
// all is an Errc::Limit error that ends it. Items at depth 16 are listed but
// not expanded, and an answer of more than 10,000 items is an Errc::Limit
// error (the item gets no children).
Result<void> WalkDiscoItems(const Context& ctx, Session& session, const DiscoItem& root, const WalkFunc& visit);

}  // namespace xmpp
