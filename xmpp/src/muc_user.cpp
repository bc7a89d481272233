// Reading the muc#user payload of a room presence.
#include "xmpp/muc_user.h"

#include <charconv>

#include "xmpp/namespaces.h"

namespace xmpp {
namespace {

// Reads the muc#user payload of a presence into one MucUserInfo, or nullopt when the presence
// carries no such x element. ReadMucUser walks the children once and passes the first item and the
// first destroy to their readers, which fill the same result. Text taken from the payload is cut
// to kMaxMucText bytes, and status codes become set bits that Has tests.
std::string Bounded(std::string_view text) { return std::string(text.substr(0, kMaxMucText)); }

std::string AttrBounded(const xml::ElementView& e, std::string_view name) {
  return Bounded(e.Attr(name).value_or(""));
}

// The whole text must be a number: "110" gives 110, while "", "110x" and a value too large for int
// give nullopt.
std::optional<int> StatusCode(std::string_view text) {
  int code = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

void ReadItem(const xml::ElementView& item, MucUserInfo& out) {
  out.affiliation = AttrBounded(item, "affiliation");
  out.role = AttrBounded(item, "role");
  out.nick = AttrBounded(item, "nick");
  for (const auto& child : item.Children()) {
    if (child.Namespace() != kMucUserNs) continue;
    if (child.Name() == "actor") {
      // The nick is preferred; the jid stands in only when the nick is missing or empty.
      out.actor = AttrBounded(child, "nick");
      if (out.actor.empty()) out.actor = AttrBounded(child, "jid");
    } else if (child.Name() == "reason") {
      out.reason = Bounded(child.Text());
    }
  }
}

void ReadDestroy(const xml::ElementView& destroy, MucUserInfo& out) {
  out.destroyed = true;
  out.alternateVenue = AttrBounded(destroy, "jid");
  if (auto reason = destroy.Child("reason", kMucUserNs)) out.destroyReason = Bounded(reason->Text());
}

}  // namespace

// The bounds are tested first because test() throws past the end, and a negative code would become
// a huge index.
bool MucUserInfo::Has(int code) const {
  return code >= 0 && static_cast<std::size_t>(code) < statusCodes.size() && statusCodes.test(static_cast<std::size_t>(code));
}

std::optional<MucUserInfo> ReadMucUser(xml::ElementView presence) {
  auto x = presence.Child("x", kMucUserNs);
  if (!x) return std::nullopt;
  MucUserInfo out;
  bool itemSeen = false;
  for (const auto& child : x->Children()) {
    if (child.Namespace() != kMucUserNs) continue;
    if (child.Name() == "status") {
      auto code = StatusCode(child.Attr("code").value_or(""));
      // Codes such as 99 or 1000 are dropped without failing the rest of the payload.
      if (code && *code >= 100 && *code <= 999) out.statusCodes.set(static_cast<std::size_t>(*code));
    } else if (child.Name() == "item" && !itemSeen) {
      itemSeen = true;
      ReadItem(child, out);
    } else if (child.Name() == "destroy" && !out.destroyed) {
      ReadDestroy(child, out);
    }
  }
  return out;
}

}  // namespace xmpp
